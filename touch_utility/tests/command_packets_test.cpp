// Command packets: their format, the local socket that receives them (only
// from the same user), the sender program, and what each command does to
// the dialog's parts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "touch_utility/CommandPackets.h"
#include "touch_utility/tests/parts_rig.h"

using namespace fennick;
using fennick::testing::Lines;
using fennick::testing::PartsRig;

extern char** environ;

namespace {

// The expected bytes pin the layout: bytes 0 to 3 hold the value with the low byte first, byte 4
// the command, bytes 5 to 7 the markers 55 55 54, and byte 8 the low byte of the sum of the eight
// before it. For the drawing command, EE + 55 + 55 + 54 is 0x1EC, so byte 8 is EC.
TEST(CommandPacketFormat, ChecksumMarkersAndValue) {
    const CommandPacket drawing{0x00, 0x00, 0x00, 0x00, 0xEE, 0x55, 0x55, 0x54, 0xEC};
    EXPECT_EQ(BuildCommandPacket(0, cmd::kDrawing), drawing);
    EXPECT_TRUE(IsValidCommandPacket(drawing));
    CommandPacket bad = drawing;
    bad[8] = 0xED;
    EXPECT_FALSE(IsValidCommandPacket(bad));
    // Rebuilt from scratch so that the marker is the only thing wrong this time. Raising byte 7
    // from 54 to 55 adds one to the sum, so the checksum goes up by one with it.
    bad = BuildCommandPacket(0, cmd::kDrawing);
    bad[7] = 0x55;
    bad[8] = static_cast<uint8_t>(bad[8] + 1);  // the sum still matches, the marker does not
    EXPECT_FALSE(IsValidCommandPacket(bad));
    const CommandPacket f = BuildCommandPacket(1000, cmd::kFrequency);
    // 1000 is 0x3E8, stored as E8 03 00 00. With command 33 and the markers the sum is 0x21C, of
    // which 1C is kept.
    EXPECT_EQ(f, (CommandPacket{0xE8, 0x03, 0x00, 0x00, 0x33, 0x55, 0x55, 0x54, 0x1C}));
    EXPECT_EQ(PacketValue(f), 1000u);
}

class Socket : public ::testing::Test {
protected:
    // Returns a copy made under the lock, so a test can compare the list while the callback is
    // still free to add to it.
    std::vector<CommandPacket> Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return got;
    }
    // Waits (real time, bounded) for n packets.
    bool WaitFor(size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Enough packets end the wait before the deadline is looked at. More than n also counts as
        // success, so a test that cares about extra packets must compare the whole list
        // afterwards.
        while (Received().size() < n)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }

    fennick::testing::ScratchCwd dir;
    std::string path = dir.path() + "/fennick-commands.sock";
    std::mutex mutex;
    std::vector<CommandPacket> got;
    PacketServer server{path, [this](const CommandPacket& p, PacketTicket) {
                            std::lock_guard<std::mutex> lock(mutex);
                            got.push_back(p);
                        }};
};

TEST_F(Socket, PacketsOfNineBytesFromTheSameUserArrive) {
    ASSERT_TRUE(server.Start());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The path is taken while this server lives.
    PacketServer second(path, [](const CommandPacket&, PacketTicket) {});
    EXPECT_FALSE(second.Start());

    // A message of another length is dropped; the next packet still arrives.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const uint8_t shortOne[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(send(fd, shortOne, sizeof shortOne, 0), 5);
    const CommandPacket p = BuildCommandPacket(7, cmd::kBeepOn);
    ASSERT_EQ(send(fd, p.data(), p.size(), 0), 9);
    close(fd);
    ASSERT_TRUE(WaitFor(1));

    // The sender program finds the socket in $XDG_RUNTIME_DIR.
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir.path()};
    std::vector<char*> envp = {env[0].data(), nullptr};
    std::string exe = FENNICK_SEND_EXE, value = "0x3e8", command = "51";
    char* argv[] = {exe.data(), value.data(), command.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(Received(), (std::vector<CommandPacket>{p, BuildCommandPacket(1000, cmd::kFrequency)}));
}

// The test has to give up root in a child process, so it is skipped when it is not run as root.
TEST_F(Socket, AnotherUsersProcessCannotConnect) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(server.Start());
    // The folder must be passable for the other user to reach the socket at all.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is changed first, because a process that has already given up root may no
        // longer change it. Exit code 3 keeps a failure here apart from code 1, which stands for a
        // refused send and is what the parent expects.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        // _exit ends the child at once, without running the exit handlers and the rest of the test
        // run that it copied from the parent.
        _exit(SendCommandPacket(path, BuildCommandPacket(0, cmd::kDrawing)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // A packet that was let through by mistake would arrive on the server's side a little later,
    // so the list is checked after a short pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Received().empty());
}

// What other processes of the user can make the server hold: a bounded
// number of connections, idle ones dropped, accepting paused while the
// process is out of descriptors, and nothing read while the packets handed
// on still wait. Real time, bounded waits.
class Limits : public ::testing::Test {
protected:
    ~Limits() override { server.reset(); }
    void Serve(PacketServerLimits limits) {
        server = std::make_unique<PacketServer>(
            path,
            [this](const CommandPacket& p, PacketTicket ticket) {
                std::lock_guard<std::mutex> lock(mutex);
                got.push_back(p);
                if (holdTickets) held.push_back(std::move(ticket));
            },
            std::move(limits));
        ASSERT_TRUE(server->Start());
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        held.clear();
    }
    static bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // A connection of a sender, or -1.
    int Connect() {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        if (fd >= 0) close(fd);
        return -1;
    }
    // The server closed this connection (it reads as ended).
    static bool ClosedByServer(int fd) {
        pollfd p{fd, POLLIN, 0};
        char b;
        return poll(&p, 1, 0) == 1 && recv(fd, &b, 1, MSG_DONTWAIT) == 0;
    }

    fennick::testing::ScratchCwd dir;
    std::string path = dir.path() + "/fennick-commands.sock";
    std::mutex mutex;
    std::vector<CommandPacket> got;
    bool holdTickets = false;
    std::vector<PacketTicket> held;
    std::unique_ptr<PacketServer> server;
};

TEST_F(Limits, ConnectionsBeyondTheCapAreRefusedAndIdleOnesDropped) {
    ::testing::internal::CaptureStderr();
    Serve({.maxConnections = 4, .idleMs = 300});
    std::vector<int> clients;
    for (int i = 0; i < 10; ++i) clients.push_back(Connect());
    for (int fd : clients) ASSERT_GE(fd, 0);
    // Four are served; the other six are closed at once.
    ASSERT_TRUE(WaitUntil([&] {
        return std::count_if(clients.begin(), clients.end(), ClosedByServer) == 6 && server->Connections() == 4;
    }));
    EXPECT_LE(server->Connections(), 4u);
    // Sending nothing, the four are dropped after the idle time.
    ASSERT_TRUE(WaitUntil([&] { return server->Connections() == 0; }));
    EXPECT_EQ(std::count_if(clients.begin(), clients.end(), ClosedByServer), 10);
    for (int fd : clients) close(fd);
    // A sender gets through afterwards.
    EXPECT_TRUE(SendCommandPacket(path, BuildCommandPacket(0, cmd::kDrawing)));
    EXPECT_TRUE(WaitUntil([&] { return Count() == 1; }));
    server.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Fennick: refused a command connection: 4 connections are open, the limit\n");
}

TEST_F(Limits, OutOfDescriptorsAcceptingPausesWithoutSpinning) {
    std::atomic<bool> full{true};
    std::atomic<int> attempts{0};
    PacketServerLimits limits;
    limits.accept = [&](int listenFd) {
        ++attempts;
        if (full) {
            errno = EMFILE;
            return -1;
        }
        return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    };
    ::testing::internal::CaptureStderr();
    Serve(std::move(limits));
    const int client = Connect();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitUntil([&] { return attempts > 0; }));
    // Over the next half second the loop wakes for its pause's ends only.
    const uint64_t before = server->LoopPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(server->LoopPasses() - before, 8u) << "the loop spins while it cannot accept";
    EXPECT_LE(attempts, 8);
    // Descriptors back: the waiting sender is served.
    full = false;
    const CommandPacket p = BuildCommandPacket(0xFF, cmd::kBeepOn);
    ASSERT_EQ(send(client, p.data(), p.size(), MSG_NOSIGNAL), 9);
    EXPECT_TRUE(WaitUntil([&] { return Count() == 1; }));
    close(client);
    server.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Fennick: out of file descriptors (", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "said more than once: " << err;
}

TEST_F(Limits, NothingIsReadWhileTheHandedOnPacketsWait) {
    holdTickets = true;
    Serve({.maxWaiting = 2});
    const int client = Connect();
    ASSERT_GE(client, 0);
    for (uint32_t v = 200; v < 205; ++v) {
        const CommandPacket p = BuildCommandPacket(v, cmd::kFrequency);
        ASSERT_EQ(send(client, p.data(), p.size(), MSG_NOSIGNAL), 9);
    }
    ASSERT_TRUE(WaitUntil([&] { return Count() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(server->Waiting(), 2u);
    // Their work done, the next ones are read, in order.
    Release();
    ASSERT_TRUE(WaitUntil([&] { return Count() == 4; }));
    Release();
    ASSERT_TRUE(WaitUntil([&] { return Count() == 5; }));
    Release();
    EXPECT_TRUE(WaitUntil([&] { return server->Waiting() == 0; }));
    for (uint32_t v = 200; v < 205; ++v) EXPECT_EQ(PacketValue(got[v - 200]), v);
    close(client);
}

TEST_F(Limits, AFloodOfConnectionsStaysBoundedAndASenderGetsThroughAfterIt) {
    ::testing::internal::CaptureStderr();
    Serve({.maxConnections = 16, .idleMs = 200});
    // As many connections as the test may open, held.
    std::vector<int> flood;
    for (int i = 0; i < 2000; ++i) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        flood.push_back(fd);
        EXPECT_LE(server->Connections(), 16u);
    }
    EXPECT_GT(flood.size(), 100u);
    EXPECT_LE(server->Connections(), 16u);
    for (int fd : flood) close(fd);
    EXPECT_TRUE(WaitUntil([&] { return SendCommandPacket(path, BuildCommandPacket(0, cmd::kDrawing)); }));
    EXPECT_TRUE(WaitUntil([&] { return Count() == 1; }));
    server.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Fennick: refused a command connection: 16 connections are open, the limit"), std::string::npos)
        << err;
}

// The commands on the dialog's parts: Monitor0 mapped, Monitor1 in use but
// not enabled.
class Commands : public ::testing::Test, public PartsRig {
protected:
    // Writes the settings, starts the parts and waits for the version queries, so that they do not
    // run into the test. The last Take throws away the lines produced so far; a later Take then
    // returns just what the test's own commands caused. Extra keys go into the general section,
    // ahead of the two records.
    void Open(const std::string& glidraKeys = "") {
        ASSERT_TRUE(
            WriteSettings("MultiTouch=0\r\nMultiMonitor=2\r\nOption=8\r\n" + glidraKeys,
                          Record(0, 1, 0x101, uniqueId, "Device_Path=" + info.devicePath + "\r\nFrequency=800\r\n") +
                              Record(1, 0, 0x202, "9&ff")));
        Start();
        glidra.versionQueries().Join();
        Take();
    }
    // Hands the packet straight to the dialog's handler, with no socket in between.
    void Send(uint32_t value, uint8_t command) { glidra.OnCopyDataCommand(BuildCommandPacket(value, command)); }
    MonitorData& Rec() { return opt().Monitor[0]; }
};

TEST_F(Commands, FrequencyAndDurationInRangeOnly) {
    Open();
    // The loaded frequency is 800, so a position of 0 can be told apart from one that a command
    // has set.
    view.positions[ctl::kFrequency] = 0;
    // One below and one above the accepted range: both the record and the slider must stay as they
    // were.
    for (uint32_t v : {199u, 2001u}) {
        Send(v, cmd::kFrequency);
        EXPECT_EQ(Rec().Frequency, 800) << v;
        EXPECT_EQ(view.positions[ctl::kFrequency], 0) << v;
    }
    // A copy, because the accepted command replaces the buffer in the record.
    const std::vector<uint8_t> before = Rec().WaveBuffer;
    Send(1000, cmd::kFrequency);
    EXPECT_EQ(Rec().Frequency, 1000);
    EXPECT_EQ(view.positions[ctl::kFrequency], 1000);
    EXPECT_NE(Rec().WaveBuffer, before);  // the tone was built again

    // Just the low 16 bits count for the duration: 0x0032 is 50, and the AB above them is ignored.
    // The 201 that follows is out of range and leaves the 50 in place.
    Send(0xAB0032, cmd::kDuration);  // bytes 0-1: 50
    EXPECT_EQ(Rec().Duration, 50);
    Send(201, cmd::kDuration);
    EXPECT_EQ(Rec().Duration, 50);

    // A packet with a wrong checksum does nothing.
    CommandPacket p = BuildCommandPacket(1500, cmd::kFrequency);
    p[8] ^= 1;
    glidra.OnCopyDataCommand(p);
    EXPECT_EQ(Rec().Frequency, 1000);
}

// The rows run in order on one dialog, so a refused command must show the value an earlier row
// left: region 6 keeps the 3, finger index 4 keeps the 2, and the unknown command 0x42 keeps the
// drag mode 2. Reordering the rows changes what they prove.
TEST_F(Commands, SettingCommandsTable) {
    Open();
    struct Case {
        uint32_t value;
        uint8_t command;
        // A function and not a value, since the field must be read after the command has run.
        std::function<int32_t()> field;
        int32_t expected;
    } cases[] = {
        {0, cmd::kSpeaker, [&] { return Rec().PlayMethod; }, 2},
        {0, cmd::kBuzzer, [&] { return Rec().PlayMethod; }, 0},
        {0, cmd::kBeepOn, [&] { return Rec().BeepOn; }, 0},
        {7, cmd::kBeepOn, [&] { return Rec().BeepOn; }, 0},
        {0xFF, cmd::kBeepOn, [&] { return Rec().BeepOn; }, 1},
        {0, cmd::kEmulation, [&] { return opt().MultiTouch; }, 1},
        {0xFF, cmd::kEmulation, [&] { return opt().MultiTouch; }, 0},
        {0, cmd::kClickOnTouch, [&] { return Rec().TouchDown; }, 1},
        {0, cmd::kClickOnRelease, [&] { return Rec().TouchDown; }, 0},
        {0, cmd::kDrag, [&] { return Rec().TouchDown; }, 2},
        {3, cmd::kRegion, [&] { return Rec().MouseEventRegion; }, 3},
        {6, cmd::kRegion, [&] { return Rec().MouseEventRegion; }, 3},
        {2, cmd::kFingers, [&] { return Rec().NTouch_Idx; }, 2},
        {4, cmd::kFingers, [&] { return Rec().NTouch_Idx; }, 2},
        // The second record is not enabled: the current one stays.
        {2, cmd::kSelectMonitor, [&] { return opt().CurrentMonitor; }, 0},
        {0, 0x42, [&] { return Rec().TouchDown; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.value));
        Send(c.value, c.command);
        EXPECT_EQ(c.field(), c.expected);
    }
    EXPECT_EQ(view.selections[ctl::kRegion], 3);
    EXPECT_EQ(view.selections[ctl::kFingers], 2);
    EXPECT_TRUE(view.checked[ctl::kBuzzer]);
    // The finger count went to the controller once.
    const Lines sent = Take();
    // Two finger commands were sent, but the one with index 4 was refused, so one line is
    // expected.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "C4:2"), 1);
}

TEST_F(Commands, ClickModesWaitForTheMappingAndMapDeviceShowsTheDialog) {
    Open();
    Send(0, cmd::kMapDevice);
    EXPECT_TRUE(view.visible);
    EXPECT_TRUE(core->state().MappingBusy);
    // When no mapping is running this command sets TouchDown to 1, as the table above shows. Here
    // MappingBusy is set, so the 2 stays.
    Send(0, cmd::kClickOnTouch);
    EXPECT_EQ(Rec().TouchDown, 2);
    // The default command is held back as well: the frequency stays at the 800 from the settings
    // and does not become 1000.
    Send(0, cmd::kDefault);
    EXPECT_EQ(Rec().Frequency, 800);
}

TEST_F(Commands, SelectingAnEnabledSecondRecordAndDefault) {
    // The second record must carry the id of a controller that is really attached, unlike the
    // made-up id in Open.
    const std::string second = AddController(0x0202, "1-2");
    ASSERT_TRUE(WriteSettings("MultiTouch=0\r\nMultiMonitor=2\r\n",
                              Record(0, 1, 0x101, uniqueId) + Record(1, 1, 0x202, second, "Frequency=700\r\n")));
    Start();
    glidra.versionQueries().Join();
    // The value counts from 1 while CurrentMonitor counts from 0: 1 picks the record that is
    // already current, 2 picks Monitor[1].
    Send(1, cmd::kSelectMonitor);
    EXPECT_EQ(opt().CurrentMonitor, 0);
    Send(2, cmd::kSelectMonitor);
    EXPECT_EQ(opt().CurrentMonitor, 1);
    EXPECT_EQ(view.positions[ctl::kFrequency], 700);
    // Default acts on the current record, so it is Monitor[1] that goes from 700 to 1000.
    Send(0, cmd::kDefault);
    EXPECT_EQ(opt().Monitor[1].Frequency, 1000);
}

}  // namespace
