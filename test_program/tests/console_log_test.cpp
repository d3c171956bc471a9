/*
 * Checks the time texts and console lines against a virtual clock and a capturing console. The
 * fixture fixes the local time, so expected lines can be written out in full, and it puts the
 * capture in place of the real console. The tests cover the time formats, the exact text and line
 * ending of each write, and lines written from two threads at once.
 */
#include "test_program/ConsoleLog.h"

#include "platform/Clock.h"
#include "platform/Console.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

namespace {

class ConsoleLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 2 March 2026, 9:05:03.
        m_clock.SetLocal({2026, 3, 2, 9, 5, 3});
        plat::SetConsole(&m_capture);
    }
    void TearDown() override {
        // The console setting points at a member of this fixture, so it must be cleared before the
        // fixture is destroyed. The line ending is reset so that it does not leak into the next
        // test.
        plat::SetConsole(nullptr);
        plat::SetConsoleCrLf(false);
    }
    plat::VirtualClock m_clock;
    // Refers to m_clock and so is declared after it: members are destroyed in reverse order, and
    // the clock outlives its scope.
    plat::ScopedClock m_scoped{m_clock};
    plat::CaptureConsole m_capture;
};

// Type 1 and type 7 give the same text, while 99 gives hour and minute only, whatever showyear
// says.
TEST_F(ConsoleLogTest, TimeTextForms) {
    struct Case {
        bool showyear;
        int type;
        const char* text;
    } cases[] = {
        {true, 1, "2026/03/02 09:05:03"},
        {true, 7, "2026/03/02 09:05:03"},
        {true, 0, "20260302 09-05-03"},
        {false, 0, "09-05-03"},
        {false, 1, "09:05:03"},
        {true, 99, "0905"},
        {false, 99, "0905"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTimeNow(c.showyear, c.type), c.text) << c.showyear << " " << c.type;
}

TEST_F(ConsoleLogTest, LineFormsAreWrittenLiterallyInOneWrite) {
    struct Case {
        const char* msg;
        int showTime;  // -1: the one-argument form
        const char* line;
    } cases[] = {
        {"abc", -1, "abc - 2026/03/02 09:05:03"},
        {"abc", 1, "abc - 2026/03/02 09:05:03"},
        {"abc", 5, "abc - 2026/03/02 09:05:03"},
        {"abc", 0, "abc"},
        {"", -1, " - 2026/03/02 09:05:03"},
        {"", 0, ""},
        {"%s%d %n 100%", -1, "%s%d %n 100% - 2026/03/02 09:05:03"},
        {"%s%d", 0, "%s%d"},
    };
    for (bool crlf : {false, true}) {
        plat::SetConsoleCrLf(crlf);
        const std::string end = crlf ? "\r\n" : "\n";
        for (const Case& c : cases) {
            m_capture.Clear();
            if (c.showTime < 0)
                ConsoleShow(c.msg);
            else
                ConsoleShow(c.msg, c.showTime);
            // Comparing the whole list of writes also fails if the text and its line ending arrive
            // as two writes.
            EXPECT_EQ(m_capture.writes(), std::vector<std::string>{c.line + end}) << c.msg << " " << c.showTime;
        }
    }
}

TEST_F(ConsoleLogTest, LinesOfTwoThreadsNeverMix) {
    const std::string a(200, 'a'), b(200, 'b');
    auto writer = [](const std::string& text) {
        // i % 2 alternates between the plain and the timed form, so each thread writes 250 of
        // each.
        for (int i = 0; i < 500; ++i) ConsoleShow(text, i % 2);
    };
    std::thread t1(writer, a), t2(writer, b);
    t1.join();
    t2.join();
    const std::set<std::string> allowed = {a + "\n", b + "\n", a + " - 2026/03/02 09:05:03\n",
                                           b + " - 2026/03/02 09:05:03\n"};
    std::vector<std::string> writes = m_capture.writes();
    // Two threads of 500 lines make 1000 writes. As the clock stands still, only four distinct
    // lines are possible, and a mixed line matches none of them.
    EXPECT_EQ(writes.size(), 1000u);
    for (const std::string& w : writes) EXPECT_TRUE(allowed.count(w)) << w;
}

}  // namespace
