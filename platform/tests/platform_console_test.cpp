/*
 * Checks that console output goes out as whole, literal lines and that a lost standard output does
 * not stop the program. FdCapture puts a socket or another readable end behind the real
 * descriptor, so the sink is tested through actual writes. The last test swaps the global sink and
 * line ending, which are shared state and have to be put back.
 */
#include "platform/Console.h"
#include "FdCapture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace plat;
using plattest::FdCapture;

TEST(StdoutSink, EachLineIsOneLiteralWrite) {
    std::vector<std::string> reads;
    {
        FdCapture out(STDOUT_FILENO, FdCapture::Kind::Datagrams);
        StdoutSink sink;
        // The percent sequences would change if the text were ever used as a format. Two threads
        // of 100 lines give 200 writes, each of 40 + 10 = 50 bytes; a split or merged line would
        // break one of these numbers.
        auto writer = [&sink](char tag) {
            for (int i = 0; i < 100; ++i) sink.Write(std::string(40, tag) + " %s%d %n\r\n");
        };
        std::thread a(writer, 'a'), b(writer, 'b');
        a.join();
        b.join();
        sink.Flush();
        reads = out.Reads();
    }
    // A datagram socket keeps write boundaries: every read is one write.
    ASSERT_EQ(reads.size(), 200u);
    for (const std::string& r : reads) {
        ASSERT_EQ(r.size(), 50u);
        EXPECT_TRUE(r == std::string(40, 'a') + " %s%d %n\r\n" || r == std::string(40, 'b') + " %s%d %n\r\n") << r;
    }
}

TEST(StdoutSink, AClosedStandardOutputLosesTheLineAndTheRunGoesOn) {
    // One sink lives through all three stages, so an earlier write error must not keep it from
    // writing later.
    StdoutSink sink;
    {
        FdCapture out(STDOUT_FILENO);
        out.CloseReader();
        sink.Write("to a reader that went away\n");  // EPIPE, no SIGPIPE
        sink.Flush();
    }
    {
        FdCapture out(STDOUT_FILENO);
        ::close(STDOUT_FILENO);
        sink.Write("to a closed descriptor\n");  // EBADF
    }
    FdCapture out(STDOUT_FILENO);
    sink.Write("after\n");
    EXPECT_EQ(out.Text(), "after\n");
}

TEST(Console, LineEndAndInstalledSink) {
    SetConsoleCrLf(true);
    EXPECT_STREQ(ConsoleLineEnd(), "\r\n");
    SetConsoleCrLf(false);
    EXPECT_STREQ(ConsoleLineEnd(), "\n");

    CaptureConsole capture;
    SetConsole(&capture);
    console().Write("one\n");
    console().Write("two\n");
    // The capture is a local object, so it must be uninstalled before it goes out of scope.
    SetConsole(nullptr);
    EXPECT_EQ(capture.writes(), (std::vector<std::string>{"one\n", "two\n"}));
    EXPECT_NE(&console(), static_cast<ConsoleSink*>(&capture));
}
