// The controller descriptions kvx-sim reads, and the kvx-sim program itself
// serving a family S controller to the socket backend of the HID bus.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"
#include "platform/hid/SocketBus.h"
#include "platform/tests/ScratchDir.h"
#include "simulator/SimServer.h"
#include "simulator/image_config.h"
#include "simulator/tests/SimTestSupport.h"

// Two groups of tests: description texts are parsed inside the test process and checked as
// profiles and built controllers, and the real program is spawned as a child and used over its
// socket. The parsing tests install settings in this process, while the child gets its own through
// an environment variable. With the child, the order of calls matters: its first output line tells
// that the socket can be used, and a signal may go out only before its exit status has been
// collected.
extern char** environ;

namespace {

using sim::Bytes;

// An error from either step reaches the caller as an exception. The name passed here is what
// messages quote, as in "test.ini:2: unknown key".
std::vector<sim::ServedController> Read(const std::string& text) {
    sim::ProfileReader reader;
    reader.ReadText(text, "test.ini");
    return reader.Finish();
}

TEST(SimNetProfile, DescribesEachControllerOfAFile) {
    simtest::UseSettings();
    auto list = Read(
        "# two controllers\n"
        "[controller]\n"
        "family = S\n"
        "firmware-id = 0x13302025\n"
        "vid = 1A2B\n"
        "pid = 00C1\n"
        "row = XMLS_ID1 0012\n"
        "row = XMLS_ID2 abcd\n"
        "memory = 20000100 01 02 ff\n"
        "[Controller]\n"
        "firmware-id = 13301025\n"
        "topology = single\n"
        "serial-no = 4711\n"
        "port = 3-2\n");
    ASSERT_EQ(list.size(), 2u);
    const sim::Profile& s = list[0].profile;
    EXPECT_EQ(s.family, sim::Family::S);
    EXPECT_EQ(s.id.firmwareId, 0x13302025u);
    EXPECT_EQ(s.vendorId, 0x1A2B);
    EXPECT_EQ(s.productId, 0x00C1);
    // Without a topology key the controller gets two ports; "single" below leaves one.
    EXPECT_EQ(s.ports.size(), 2u);
    EXPECT_EQ(s.usbPort, "1-1");
    const sim::Profile& t = list[1].profile;
    EXPECT_EQ(t.family, sim::Family::T);   // from the firmware id
    EXPECT_EQ(t.vendorId, simtest::kVid);  // from the settings
    // Sections do not inherit: the 00C1 of the first controller does not carry over.
    EXPECT_EQ(t.productId, 0x0001);
    EXPECT_EQ(t.ports.size(), 1u);
    // Serial numbers are decimal, unlike firmware ids, which are hexadecimal with or without 0x.
    EXPECT_EQ(t.id.serialNo, 4711u);
    EXPECT_EQ(t.usbPort, "3-2");

    // The controller holds the default table's rows with the named ones
    // changed, and the memory bytes.
    auto c = sim::MakeServedController(list[0], nullptr);
    EXPECT_EQ(sim::ConfigValue(*c, "XMLS_ID1"), 0x0012);
    EXPECT_EQ(sim::ConfigValue(*c, "XMLS_ID2"), 0xABCD);
    EXPECT_EQ(sim::ConfigValue(*c, "Phy_Frmbuf_W"), 0x0040);  // the default table's value
    // Three bytes were given, so the fourth one read, at 20000103, is still zero.
    EXPECT_EQ(c->state().memory.Read(0x20000100, 4), Bytes({1, 2, 0xFF, 0}));
}

TEST(SimNetProfile, RefusesWhatItCannotServe) {
    simtest::UseSettings();
    // Keys ahead of any section header belong to controller 1, so most texts need no header. In
    // the last case the firmware ids differ, yet the two controllers clash because vid and pid
    // fall back to the same defaults and the port is equal.
    struct Case {
        const char* text;
        const char* message;  // part of the error text
    } cases[] = {
        {"firmware-id = 13302025\ncolour = red\n", "test.ini:2: unknown key"},
        {"firmware-id = 1330202G\n", "firmware-id"},
        {"firmware-id = 133020250\n", "at most 8 digits"},
        {"firmware-id = 13302025\nvid = 12345\n", "vid"},
        {"firmware-id = 13302025\nfamily = X\n", "family"},
        {"firmware-id = 13302025\nrow = NO_SUCH_ROW 1\n", "not a row"},
        {"firmware-id = 13302025\nrow = XMLS_ID1\n", "row"},
        {"firmware-id = 13302025\nmemory = 20000000\n", "memory"},
        {"firmware-id = 13302025\nserial-no = 12a\n", "serial-no"},
        {"[device]\n", "unknown section"},
        {"firmware-id 13302025\n", "expected key = value"},
        {"vid = 1A2B\n", "controller 1: firmware-id is missing"},
        {"firmware-id = 13302025\ntopology = protocol2\n", "controller 1:"},
        {"[controller]\nfirmware-id = 13302025\nport = 1-2\n[controller]\nfirmware-id = 13302026\n",
         "same vid, pid and port"},
    };
    for (const Case& c : cases) {
        // ADD_FAILURE records and goes on, so one accepted text does not hide the results of the
        // later ones.
        try {
            Read(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << " gave: " << e.what();
        }
    }
    // With empty settings there is no default vendor id, so a text that is otherwise complete is
    // refused. Nothing here puts the earlier settings back.
    plat::SetSettings(plat::Settings::FromText(""));
    try {
        Read("firmware-id = 13302025\n");
        ADD_FAILURE() << "a controller without a vendor id was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Controllers.VendorId1"), std::string::npos) << e.what();
    }
}

// The kvx-sim program, started with its standard output and error on pipes.
class SimProgram {
public:
    // If a pipe or the spawn fails, m_pid stays or becomes -1 and started() returns false, so
    // tests check that first.
    SimProgram(const std::vector<std::string>& args, const std::string& settingsPath) {
        int out[2], err[2];
        // Close-on-exec keeps the original descriptors out of the program; the copies made by
        // adddup2 lack the flag and survive as 1 and 2.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<std::string> argStore = {KVX_SIM_PROGRAM};
        argStore.insert(argStore.end(), args.begin(), args.end());
        // These pointers lead into argStore's strings, so argStore must not change from here until
        // the spawn.
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        // An inherited KVX431X_SETTINGS is dropped below, so the child sees just this one.
        std::vector<std::string> envStore = {"KVX431X_SETTINGS=" + settingsPath};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("KVX431X_SETTINGS=", 0) != 0) envStore.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, KVX_SIM_PROGRAM, &fa, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        // The parent's write ends are closed next; while one stayed open, Errors would never see
        // the end of the stream.
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    // A test that leaves early on a failed assertion still ends its child here, and Wait reaps it
    // so no zombie remains.
    ~SimProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out >= 0) ::close(m_out);
        if (m_err >= 0) ::close(m_err);
    }

    // The first line of its standard output (waiting up to 20 s).
    std::string FirstLine() {
        // Single-byte reads leave whatever follows the newline in the pipe. The time limit starts
        // anew for each byte; on timeout or end of stream the part received so far is returned,
        // possibly empty.
        std::string line;
        char ch;
        while (line.find('\n') == std::string::npos) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0 || ::read(m_out, &ch, 1) != 1) break;
            line.push_back(ch);
        }
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    // Blocks until each write end of the pipe is closed, normally when the child exits.
    std::string Errors() {
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = ::read(m_err, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        return text;
    }
    // Call only between a successful start and Wait: with m_pid at -1, kill would address every
    // process this user may signal.
    void Signal(int sig) { ::kill(m_pid, sig); }
    // The exit status, -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) return -1;
        // The pid may be reused once reaped, so it is forgotten; a second Wait returns -1 and the
        // destructor sends nothing.
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
};

TEST(SimNetProgram, ServesAFamilySControllerUntilSigterm) {
    plattest::ScratchDir dir;
    const std::string settings = dir / "settings.ini";
    ASSERT_TRUE(plat::WriteFileAtomic(settings, "Controllers.VendorId1 = 1a2b\n", 0600));
    ASSERT_TRUE(plat::WriteFileAtomic(dir / "s.ini", "[controller]\nfamily = S\nfirmware-id = 13302025\npid = 0001\n"));
    const std::string socket = dir / "run/kvx-sim.sock";

    SimProgram program({"--socket", socket, "--profile", dir / "s.ini"}, settings);
    ASSERT_TRUE(program.started());
    // Errors runs only if the comparison fails, so a passing test does not wait here for the
    // program to exit.
    ASSERT_EQ(program.FirstLine(), socket) << program.Errors();

    {
        plat::hid::Services s = plat::hid::MakeSocketServices(socket);
        const auto list = s.bus->Enumerate();
        // Points into list, which must outlive it.
        const plat::hid::InterfaceInfo* touch = nullptr;
        for (const auto& i : list)
            if (i.usagePage == 0x0D && i.usage == 0x04) touch = &i;
        ASSERT_NE(touch, nullptr);
        EXPECT_EQ(touch->vendorId, 0x1A2B);
        EXPECT_EQ(touch->productId, 0x0001);
        plat::hid::OpenResult r;
        auto h = s.bus->Open(touch->devicePath, plat::hid::Access::ReadWrite, &r);
        ASSERT_TRUE(h);
        // Byte 0 carries the report id and the firmware id follows little-endian: 25 20 30 13 in
        // bytes 1 to 4.
        Bytes f2(touch->featureReportLength, 0);
        f2[0] = 0xF2;
        ASSERT_TRUE(h->GetFeature(f2.data(), f2.size()));
        EXPECT_EQ(proto::GetLe(f2, 1, 4), 0x13302025u);
    }

    program.Signal(SIGTERM);
    // Death by the signal itself would give -1, so 0 shows that the program handled SIGTERM and
    // exited normally.
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the socket must be removed";
}

TEST(SimNetProgram, RefusesABadOption) {
    plattest::ScratchDir dir;
    const std::string settings = dir / "settings.ini";
    ASSERT_TRUE(plat::WriteFileAtomic(settings, "Controllers.VendorId1 = 1a2b\n", 0600));
    SimProgram program({"--socket", dir / "sim.sock", "--firmware-id", "13302025", "--vid", "zz"}, settings);
    ASSERT_TRUE(program.started());
    // Waiting before reading works because the short message fits in the pipe; a child filling the
    // pipe would block and never exit.
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_NE(program.Errors().find("vid"), std::string::npos);
}

}  // namespace
