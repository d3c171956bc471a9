// The socket backend of the HID bus against a scripted server: no server,
// a server that goes away and comes back, and a server that sends data the
// protocol does not allow.
#include "platform/Dispatcher.h"
#include "platform/hid/FixtureBus.h"
#include "platform/hid/SimProtocol.h"
#include "platform/hid/SocketBus.h"
#include "platform/tests/FdCapture.h"
#include "platform/tests/ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace plat::hid;
using namespace plat::hid::simproto;

namespace {

// A listening socket and the frames of its connections, played by the test.
class ScriptedServer {
public:
    // Binds and listens right away, so a client may connect before the script thread reaches
    // Accept: the kernel holds the connection until then.
    explicit ScriptedServer(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr starts zeroed and one byte is kept back, so the path stays terminated even when it
        // has to be cut.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 4) != 0) {
            ::close(m_fd);
            // ok() reports the failure, and the destructor then has nothing left to close.
            m_fd = -1;
        }
    }
    ~ScriptedServer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    int Accept() {
        // The wait is bounded at five seconds, so a client that never connects ends the script
        // with -1 instead of hanging the join.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // The next frame of the connection; type 0 when it ended.
    static Frame Next(int fd, FrameBuffer& in) {
        // One recv may bring part of a frame or several frames. What is left over stays in the
        // buffer, so a connection must keep the same FrameBuffer for all its calls. Five seconds
        // of silence also give type 0.
        Frame f;
        while (in.Next(f) != FrameBuffer::Status::Frame) {
            uint8_t buf[4096];
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return Frame{};
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return Frame{};
            in.Append(buf, static_cast<size_t>(n));
        }
        return f;
    }

    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would kill the test process. The result is dropped, since the client's behaviour is what
    // gets checked.
    static void Send(int fd, const std::string& bytes) { (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Answer the client's greeting; false when it did not come.
    static bool Greet(int fd, FrameBuffer& in) {
        Frame f = Next(fd, in);
        if (f.type != static_cast<uint8_t>(Msg::Hello)) return false;
        // The reply repeats the request's id, by which the client pairs the two, and states the
        // protocol version.
        Send(fd, Writer(ReplyOf(Msg::Hello), f.id).U32(kVersion).Frame());
        return true;
    }

    // Answer enumerations with n interfaces until the connection ends.
    static void ServeEnumerations(int fd, FrameBuffer& in, uint32_t n) {
        for (;;) {
            Frame f = Next(fd, in);
            // Any other frame ends the loop, including the type 0 that Next gives for a closed or
            // silent connection.
            if (f.type != static_cast<uint8_t>(Msg::Enumerate)) return;
            Writer w(ReplyOf(Msg::Enumerate), f.id);
            w.U32(n);
            // The loop index serves as the interface number, which keeps the n device paths
            // distinct.
            for (uint32_t i = 0; i < n; ++i) w.Info(FixtureInterface(0x1A2B, 0x0001, static_cast<int>(i), 0, 9, 9, 9));
            Send(fd, w.Frame());
        }
    }

    // The next connection greeted and served enumerations with n
    // interfaces until it ends.
    void AcceptAndServeEnumerations(uint32_t n) {
        const int fd = Accept();
        FrameBuffer in;
        if (fd >= 0 && Greet(fd, in)) ServeEnumerations(fd, in, n);
        if (fd >= 0) ::close(fd);
    }

private:
    int m_fd = -1;
};

// A scripted server in a fresh folder and a client of it.
struct ScriptedSetup {
    // The member order matters. The folder must exist before the socket is bound in it, and the
    // server listens before the client is made; destruction runs backwards, so the folder goes
    // last.
    plattest::ScratchDir dir;
    ScriptedServer server{dir / "sim.sock"};
    Services s = MakeSocketServices(dir / "sim.sock");
};

TEST(HidSocketClient, WithoutAServerThereIsNoController) {
    plattest::ScratchDir dir;
    Services s = MakeSocketServices(dir / "nobody.sock");
    EXPECT_TRUE(s.bus->Enumerate().empty());
    // Starts as Ok so that the check below proves the failing open has written its result.
    OpenResult r = OpenResult::Ok;
    EXPECT_EQ(s.bus->Open("\\\\?\\hid#x", Access::Read, &r), nullptr);
    EXPECT_EQ(r, OpenResult::NotFound);
    EXPECT_EQ(s.bus->NodeStatus("\\\\?\\hid#x"), std::nullopt);
    EXPECT_FALSE(s.bus->SetDeviceStarted("hid\\vid_1a2b", false));
    EXPECT_EQ(s.touchSource->Subscribe([](const TouchReport&) {}), -1);
    EXPECT_EQ(s.touchSource->Subscriptions(), 0);
}

TEST(HidSocketClient, KvxHidSimSelectsTheSocketBus) {
    plattest::ScratchDir dir;
    ScriptedServer server(dir / "sim.sock");
    ASSERT_TRUE(server.ok());
    std::thread script([&] { server.AcceptAndServeEnumerations(1); });
    {
        Services s = MakeServices("sim:" + (dir / "sim.sock"));
        EXPECT_EQ(s.bus->Enumerate().size(), 1u);
    }
    script.join();
}

TEST(HidSocketClient, ReconnectsAfterTheServerWentAwayAndOldHandlesStayDead) {
    ScriptedSetup setup;
    ScriptedServer& server = setup.server;
    Services& s = setup.s;
    ASSERT_TRUE(server.ok());

    std::thread script([&] {
        int fd = server.Accept();
        FrameBuffer in;
        if (fd < 0 || !ScriptedServer::Greet(fd, in)) return;
        Frame f = ScriptedServer::Next(fd, in);  // the open
        if (f.type == static_cast<uint8_t>(Msg::Open))
            ScriptedServer::Send(fd, Writer(ReplyOf(Msg::Open), f.id).U8(0).U8(1).U32(5).Frame());
        ::close(fd);  // the server goes away

        fd = server.Accept();
        FrameBuffer again;
        if (fd >= 0 && ScriptedServer::Greet(fd, again)) ScriptedServer::ServeEnumerations(fd, again, 2);
        if (fd >= 0) ::close(fd);
    });

    OpenResult r;
    auto h = s.bus->Open("\\\\?\\hid#any", Access::ReadWrite, &r);
    ASSERT_TRUE(h);
    EXPECT_EQ(r, OpenResult::Ok);
    uint8_t buf[9] = {0xF2};
    // Fails because the script closed the connection after answering the open, without reading
    // this request.
    EXPECT_FALSE(h->GetFeature(buf, sizeof buf));

    // The next call connects again once the loss is seen.
    std::vector<InterfaceInfo> list;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The client may not have noticed the loss yet, so one call can still come back empty. Only
    // the second connection answers with two interfaces, so a size of 2 proves the reconnect; the
    // deadline keeps a failure from looping for ever.
    for (;;) {
        list = s.bus->Enumerate();
        if (list.size() == 2 || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(list.size(), 2u);
    // The handle belongs to the lost connection.
    EXPECT_FALSE(h->GetFeature(buf, sizeof buf));
    // Handle and services are both let go before the join, because the script runs until the
    // connection is closed.
    h.reset();
    s = {};  // the connection ends, and with it the script
    script.join();
}

TEST(HidSocketClient, ASubscriberSeesTheServersInterfacesGoAndComeBack) {
    ScriptedSetup setup;
    ASSERT_TRUE(setup.server.ok());
    Services& s = setup.s;
    std::thread script([&] {
        // Killed: the connection ends with no removal of its own.
        FrameBuffer in;
        int fd = setup.server.Accept();
        if (fd >= 0 && ScriptedServer::Greet(fd, in)) {
            Frame f = ScriptedServer::Next(fd, in);
            Writer w(ReplyOf(Msg::Enumerate), f.id);
            w.U32(2);
            for (int i = 0; i < 2; ++i) w.Info(FixtureInterface(0x1A2B, 0x0001, i, 0, 9, 9, 9));
            ScriptedServer::Send(fd, w.Frame());
        }
        if (fd >= 0) ::close(fd);
        // Started again: the client comes back by itself.
        fd = setup.server.Accept();
        FrameBuffer again;
        if (fd >= 0 && ScriptedServer::Greet(fd, again)) ScriptedServer::ServeEnumerations(fd, again, 2);
        if (fd >= 0) ::close(fd);
    });

    std::vector<DeviceEvent> seen;
    const int sub = s.notifier->Subscribe([&](const DeviceEvent& e) { seen.push_back(e); });
    const std::vector<InterfaceInfo> list = s.bus->Enumerate();
    ASSERT_EQ(list.size(), 2u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        plat::dispatcher().Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].kind, i < 2 ? DeviceEvent::RemoveComplete : DeviceEvent::Arrival) << i;
        EXPECT_EQ(seen[i].interfaceName, list[i % 2].devicePath) << i;
    }
    EXPECT_EQ(s.bus->Enumerate().size(), 2u);
    s.notifier->Unsubscribe(sub);
    s = {};
    script.join();
}

TEST(HidSocketClient, AServerThatStopsAnsweringCostsOneReplyTime) {
    plattest::ScratchDir dir;
    ScriptedServer server(dir / "sim.sock");
    ASSERT_TRUE(server.ok());
    std::atomic<int> framesAfterSilence{0};
    std::thread script([&] {
        int fd = server.Accept();
        FrameBuffer in;
        if (fd < 0 || !ScriptedServer::Greet(fd, in)) return;
        Frame f = ScriptedServer::Next(fd, in);  // the open is answered ...
        ScriptedServer::Send(fd, Writer(ReplyOf(Msg::Open), f.id).U8(0).U8(1).U32(5).Frame());
        ScriptedServer::Next(fd, in);  // ... the feature read is not
        while (ScriptedServer::Next(fd, in).type != 0) ++framesAfterSilence;
        ::close(fd);
        // The next enumeration connects again.
        server.AcceptAndServeEnumerations(1);
    });

    plattest::FdCapture err(2);
    {
        Services s = MakeSocketServices(dir / "sim.sock", 100);
        OpenResult r;
        auto h = s.bus->Open("\\\\?\\hid#any", Access::ReadWrite, &r);
        ASSERT_TRUE(h);
        uint8_t buf[9] = {0xF2};
        EXPECT_FALSE(h->GetFeature(buf, sizeof buf));
        // Every later transfer of the handle fails without asking the server.
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(h->GetFeature(buf, sizeof buf));
        size_t got = 0;
        EXPECT_EQ(h->ReadInput(buf, sizeof buf, &got, 1000), IoResult::Error);
        EXPECT_EQ(h->WriteOutput(buf, sizeof buf, 1000), IoResult::Error);
        // Once a reply time has passed, the next enumeration connects again.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(s.bus->Enumerate().size(), 1u);
        h.reset();
    }
    script.join();
    err.Restore();
    EXPECT_EQ(framesAfterSilence, 0);
    std::string text;
    for (const std::string& part : err.Reads()) text += part;
    EXPECT_EQ(text, "KVX431X_HID: kvx-sim at " + (dir / "sim.sock") +
                        " did not answer within 100 ms; connection dropped, its controllers are lost\n");
}

TEST(HidSocketClient, AReconnectionToAServerThatJustFailedToAnswerFailsAtOnce) {
    plattest::ScratchDir dir;
    ScriptedServer server(dir / "sim.sock");
    ASSERT_TRUE(server.ok());
    std::thread script([&] {
        // The first connection: greeted, then the enumeration is not answered.
        int fd = server.Accept();
        FrameBuffer in;
        if (fd < 0 || !ScriptedServer::Greet(fd, in)) return;
        while (ScriptedServer::Next(fd, in).type != 0) {}
        ::close(fd);
        // The second (tried once a reply time has passed): its greeting
        // answered 500 ms late, well within a reply time but after the short
        // look a reconnection gets.
        fd = server.Accept();
        FrameBuffer late;
        if (fd < 0) return;
        Frame hello = ScriptedServer::Next(fd, late);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ScriptedServer::Send(fd, Writer(ReplyOf(Msg::Hello), hello.id).U32(kVersion).Frame());
        while (ScriptedServer::Next(fd, late).type != 0) {}
        ::close(fd);
        // The third: a server that answers again is taken back.
        server.AcceptAndServeEnumerations(1);
    });

    plattest::FdCapture err(2);
    {
        const int64_t replyMs = 2000;
        Services s = MakeSocketServices(dir / "sim.sock", replyMs);
        const auto afterReplyTime = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(replyMs + 100)); };
        EXPECT_TRUE(s.bus->Enumerate().empty());  // no answer: the connection dropped
        EXPECT_TRUE(s.bus->Enumerate().empty());  // not asked again yet
        afterReplyTime();
        EXPECT_TRUE(s.bus->Enumerate().empty());  // the late greeting is not waited for
        afterReplyTime();
        EXPECT_EQ(s.bus->Enumerate().size(), 1u);
    }
    script.join();
    err.Restore();
}

TEST(HidSocketClient, DataTheProtocolDoesNotAllowEndsTheConnection) {
    // Each entry builds the bytes sent in place of the open's reply. The two wrongly typed answers
    // carry the id of the waiting request, so only their type is at fault. The last event has the
    // kind 0x8000 and a name like a proper one, and fails just for the one byte after them.
    struct Case {
        const char* what;
        std::function<std::string(uint32_t id)> frame;
    } cases[] = {
        {"oversized length", [](uint32_t) { return std::string("\xff\xff\xff\xff", 4); }},
        {"a request type", [](uint32_t id) { return Writer(Msg::Open, id).Text("x").U8(0).Frame(); }},
        {"the reply of another request", [](uint32_t id) { return Writer(ReplyOf(Msg::Caps), id).U8(0).Frame(); }},
        {"an unknown event kind", [](uint32_t) { return Writer(Msg::DeviceEvent, 0).U32(7).Text("x").Frame(); }},
        {"an event with bytes left over",
         [](uint32_t) { return Writer(Msg::DeviceEvent, 0).U32(0x8000).Text("x").U8(0).Frame(); }},
    };
    for (const Case& c : cases) {
        // A new folder, server and client for each case, so that a connection ended by one case
        // cannot affect the next.
        ScriptedSetup setup;
        ScriptedServer& server = setup.server;
        ASSERT_TRUE(server.ok());
        std::thread script([&] {
            int fd = server.Accept();
            FrameBuffer in;
            if (fd < 0) return;
            if (ScriptedServer::Greet(fd, in)) {
                Frame f = ScriptedServer::Next(fd, in);
                ScriptedServer::Send(fd, c.frame(f.id));
                // Holding the connection open here leaves it to the client to end it; closing at
                // once would make the open fail whatever the frame contained.
                ScriptedServer::Next(fd, in);  // until the client closes
            }
            ::close(fd);
        });
        // The script would close the connection by itself after five seconds in Next. The
        // three-second bound below therefore tells a client that rejects the frame from one that
        // merely waits.
        const auto start = std::chrono::steady_clock::now();
        OpenResult r = OpenResult::Ok;
        EXPECT_EQ(setup.s.bus->Open("\\\\?\\hid#any", Access::Read, &r), nullptr) << c.what;
        // Error sets a broken connection apart from NotFound, which the client gives when no
        // server is there.
        EXPECT_EQ(r, OpenResult::Error) << c.what;
        // Ended by the closed connection, not by the reply's time limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.what;
        script.join();
    }
}

}  // namespace
