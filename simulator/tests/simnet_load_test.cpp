// kvx-sim's server under load and faults: many idle connections, the
// connection limit, running out of file descriptors, bounded pending reads
// and transcripts, delayed replies, and a loop that sleeps while only touch
// subscriptions wait. Counts (passes, entries, replies), never timings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <cerrno>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Dispatcher.h"
#include "platform/hid/FixtureBus.h"
#include "platform/hid/SimProtocol.h"
#include "platform/hid/SocketBus.h"
#include "platform/tests/FdCapture.h"
#include "platform/tests/ScratchDir.h"
#include "simulator/SimServer.h"
#include "simulator/tests/SimTestSupport.h"

namespace {

using namespace plat::hid;
namespace sp = plat::hid::simproto;
using sim::Bytes;

int Connect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

bool SendFrame(int fd, const std::string& frame) {
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// The next frame from the server; type 0 when the connection ended.
sp::Frame NextFrame(int fd, sp::FrameBuffer& in) {
    sp::Frame f;
    while (in.Next(f) != sp::FrameBuffer::Status::Frame) {
        uint8_t buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return sp::Frame{};
        in.Append(buf, static_cast<size_t>(n));
    }
    return f;
}

// Closed by the server: the next receive sees the end of the stream.
bool ClosedByServer(int fd) {
    char b;
    return ::recv(fd, &b, 1, 0) == 0;
}

bool WaitFor(const std::function<bool()>& pred, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Fds {
    std::vector<int> fds;
    ~Fds() {
        for (int fd : fds) ::close(fd);
    }
};

class SimLoad : public ::testing::Test {
protected:
    void SetUp() override { simtest::UseSettings(); }

    void Serve(size_t maxConnections = sim::SimServer::kDefaultMaxConnections,
               size_t transcriptEntries = sim::SimServer::kDefaultTranscriptEntries) {
        sim::SimServer::Options options;
        options.socketPath = dir / "sim.sock";
        options.maxConnections = maxConnections;
        options.transcriptEntries = transcriptEntries;
        server = std::make_unique<sim::SimServer>(options);
        controller = &server->Add(sim::Profile::FamilyS(0x13302025));
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
    }

    // Identification as a program does it: enumerate, open the touch
    // collection, read the firmware id.
    bool Identify(Services& s) {
        for (const InterfaceInfo& i : s.bus->Enumerate()) {
            if (i.usagePage != 0x0D || i.usage != 0x04) continue;
            OpenResult r;
            auto h = s.bus->Open(i.devicePath, Access::ReadWrite, &r);
            Bytes f2(i.featureReportLength, 0);
            f2[0] = 0xF2;
            return h && h->GetFeature(f2.data(), f2.size()) && proto::GetLe(f2, 1, 4) == 0x13302025u;
        }
        return false;
    }

    plattest::ScratchDir dir;
    std::unique_ptr<sim::SimServer> server;
    sim::SimController* controller = nullptr;
};

TEST_F(SimLoad, TwoThousandIdleConnectionsAndAPendingReadDoNotStopAnIdentification) {
    Serve(2100);
    Fds idle;
    for (int i = 0; i < 2000; ++i) {
        idle.fds.push_back(Connect(server->socketPath()));
        ASSERT_GE(idle.fds.back(), 0) << i;
    }
    ASSERT_TRUE(WaitFor([&] { return server->Connections() == 2000; }));

    Services reader = MakeSocketServices(server->socketPath());
    const InterfaceInfo vendor = controller->PortInfo(*controller->PortIndex(sim::Port::Vendor));
    OpenResult r;
    auto h = reader.bus->Open(vendor.devicePath, Access::ReadWrite, &r);
    ASSERT_TRUE(h);
    std::atomic<bool> readEnded{false};
    std::thread pending([&] {
        uint8_t buf[64];
        size_t got = 0;
        h->ReadInput(buf, sizeof buf, &got, -1);  // ended by CancelIo
        readEnded = true;
    });
    // The read is pending once the server looks for its input every few
    // milliseconds (nothing else moves its loop).
    const uint64_t idlePasses = server->LoopPasses();
    ASSERT_TRUE(WaitFor([&] { return server->LoopPasses() > idlePasses + 3; }));

    Services s = MakeSocketServices(server->socketPath());
    const uint64_t before = server->LoopPasses();
    for (int run = 0; run < 5; ++run) EXPECT_TRUE(Identify(s)) << run;
    // Each identification takes a handful of passes, whatever the number
    // of connections (the pending read adds one look for input every few
    // milliseconds).
    EXPECT_FALSE(readEnded);
    h->CancelIo();
    pending.join();
    EXPECT_GT(server->LoopPasses(), before);
}

TEST_F(SimLoad, AtTheConnectionLimitNewClientsAreRefusedUntilOneLeaves) {
    Serve(3);
    Fds served;
    for (int i = 0; i < 3; ++i) served.fds.push_back(Connect(server->socketPath()));
    ASSERT_TRUE(WaitFor([&] { return server->Connections() == 3; }));

    plattest::FdCapture err(2);
    const int refused = Connect(server->socketPath());
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(ClosedByServer(refused));
    ::close(refused);
    // The client sees a server that would not talk to it, at once.
    Services s = MakeSocketServices(server->socketPath());
    EXPECT_TRUE(s.bus->Enumerate().empty());
    err.Restore();
    std::string text;
    for (const std::string& part : err.Reads()) text += part;
    EXPECT_NE(text.find("kvx-sim: refused a connection: 3 connections are being served, the limit"), std::string::npos)
        << text;
    EXPECT_EQ(server->Connections(), 3u);

    ::close(served.fds.back());
    served.fds.pop_back();
    ASSERT_TRUE(WaitFor([&] { return server->Connections() == 2; }));
    EXPECT_TRUE(Identify(s));
}

TEST_F(SimLoad, OutOfDescriptorsTheLoopPausesAcceptingInsteadOfSpinning) {
    // The process is out of descriptors while `full` holds: every accept
    // fails with EMFILE and the client waits in the listen queue.
    std::atomic<bool> full{true};
    std::atomic<int> attempts{0};
    sim::SimServer::Options options;
    options.socketPath = dir / "sim.sock";
    options.accept = [&](int listenFd) {
        ++attempts;
        if (full) {
            errno = EMFILE;
            return -1;
        }
        return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    };
    server = std::make_unique<sim::SimServer>(options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;

    plattest::FdCapture err(2);
    const int client = Connect(server->socketPath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitFor([&] { return attempts > 0; }));
    // Over the next half second the loop wakes only for its pause's end and
    // tries again then: a few passes, not thousands.
    const uint64_t before = server->LoopPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(server->LoopPasses() - before, 8u) << "the loop spins while it cannot accept";
    EXPECT_LE(attempts, 8);
    EXPECT_EQ(server->Connections(), 0u);

    // Descriptors back: the waiting client is served.
    full = false;
    EXPECT_TRUE(WaitFor([&] { return server->Connections() == 1; }));
    ::close(client);
    err.Restore();
    std::string text;
    for (const std::string& part : err.Reads()) text += part;
    EXPECT_NE(text.find("kvx-sim: out of file descriptors"), std::string::npos) << text;
    EXPECT_EQ(text.find("out of file descriptors"), text.rfind("out of file descriptors")) << "said more than once";
}

TEST_F(SimLoad, WhatOneConnectionMayHoldIsBounded) {
    Serve();
    const InterfaceInfo touch = controller->PortInfo(*controller->PortIndex(sim::Port::Touch));
    // A frame longer than any request closes its connection before it is
    // read in.
    {
        int fd = Connect(server->socketPath());
        const uint32_t len = 200 * 1024;
        Bytes head(4, 0);
        proto::PutLe(head, 0, len, 4);
        ASSERT_TRUE(SendFrame(fd, std::string(head.begin(), head.end()) + std::string(1000, 'x')));
        EXPECT_TRUE(ClosedByServer(fd));
        ::close(fd);
    }
    // Reads beyond the bound fail at once; the ones before it wait.
    int fd = Connect(server->socketPath());
    sp::FrameBuffer in;
    ASSERT_TRUE(SendFrame(fd, sp::Writer(sp::Msg::Open, 1).Text(touch.devicePath).U8(3).Frame()));
    sp::Frame opened = NextFrame(fd, in);
    sp::Reader r(opened.body);
    uint8_t outcome = 9, ok = 0;
    uint32_t handle = 0;
    ASSERT_TRUE(r.U8(outcome) && r.U8(ok) && r.U32(handle));
    ASSERT_EQ(ok, 1);
    std::string reads;
    for (uint32_t id = 10; id < 10 + 70; ++id)
        reads += sp::Writer(sp::Msg::Read, id).U32(handle).U32(64).I32(-1).Frame();
    ASSERT_TRUE(SendFrame(fd, reads));
    for (uint32_t id = 10 + 64; id < 10 + 70; ++id) {
        sp::Frame f = NextFrame(fd, in);
        EXPECT_EQ(f.id, id);
        ASSERT_FALSE(f.body.empty());
        EXPECT_EQ(f.body[0], static_cast<uint8_t>(IoResult::Error));
    }
    // The waiting reads end with the handle.
    ASSERT_TRUE(SendFrame(fd, sp::Writer(sp::Msg::Close, 0).U32(handle).Frame()));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(NextFrame(fd, in).type, sp::ReplyOf(sp::Msg::Read)) << i;
    ::close(fd);
}

TEST_F(SimLoad, TheTranscriptOfAServedControllerKeepsTheLastTransfers) {
    Serve(sim::SimServer::kDefaultMaxConnections, 100);
    Services s = MakeSocketServices(server->socketPath());
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(Identify(s));
    const auto entries = controller->transcript().Entries();
    EXPECT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.back().reportId(), 0xF2);

    // A test that wants the whole asks for it.
    sim::Transcript whole;
    for (int i = 0; i < 3000; ++i) whole.Add({});
    EXPECT_EQ(whole.Entries().size(), 3000u);
    whole.Keep(10);
    EXPECT_EQ(whole.Entries().size(), 10u);
}

TEST_F(SimLoad, ADelayedReplyHoldsBackOnlyItself) {
    Serve();
    controller->faults().Arm(sim::Fault::DelayNth(sim::Transfer::GetFeature, 1, 400, 0xF2));
    Services slow = MakeSocketServices(server->socketPath());
    Services other = MakeSocketServices(server->socketPath());
    std::atomic<bool> slowDone{false};
    std::atomic<bool> otherDoneFirst{false};
    std::thread t([&] {
        EXPECT_TRUE(Identify(slow));
        slowDone = true;
    });
    // The other client's requests are answered while the delayed reply
    // waits.
    ASSERT_TRUE(WaitFor([&] { return controller->transcript().Count(sim::Transfer::GetFeature, 0xF2) == 1; }));
    EXPECT_FALSE(other.bus->Enumerate().empty());
    otherDoneFirst = !slowDone;
    t.join();
    EXPECT_TRUE(otherDoneFirst);
}

TEST_F(SimLoad, AnIdleServerWithATouchSubscriberSleeps) {
    Serve();
    Services s = MakeSocketServices(server->socketPath());
    std::atomic<int> reports{0};
    const int id = s.touchSource->Subscribe([&](const TouchReport&) { ++reports; });
    ASSERT_GE(id, 0);
    ASSERT_TRUE(WaitFor([&] { return server->Connections() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t before = server->LoopPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(server->LoopPasses() - before, 2u);

    // Input a controller queues wakes the loop at once.
    controller->QueueInput(sim::Port::Touch, Bytes{1, 0x07, 0x10, 0x20});
    EXPECT_TRUE(WaitFor([&] {
        plat::dispatcher().Pump();
        return reports == 1;
    }));
    s.touchSource->Unsubscribe(id);
}

}  // namespace
