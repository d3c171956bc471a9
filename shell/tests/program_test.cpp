// Runs the built programs as a user or the touch utility would, in batch
// mode without a display, and checks their output and exit status; with
// kvx-sim serving a simulated controller through the socket backend. The
// two programs are built from the same sources and differ only in the end
// of the window title: the cases run on KVX431X_Kitwell_2010, and the title
// check covers both.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Settings.h"
#include "shell/tests/ShellTestSupport.h"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

// Declared outside the unnamed namespace, since it has to name the C library's own variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    // Stays -1 if the program could not be started or was ended by a signal. An exit status lies
    // between 0 and 255, so -1 cannot be mistaken for one.
    int status = -1;
    std::string out, err;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.path();
        // Owner-only access is needed for a run to get as far as the controller search; a file
        // that others can read ends the program earlier, as a test below checks.
        WriteSettings("TempDir = " + m_dir + "/temp\n", 0600);
    }

    // The temporary stream is closed at the end of its statement, so the text is on file before
    // the mode changes. The chmod is needed because the umask affects a new file and an existing
    // one keeps its old mode.
    void WriteSettings(const std::string& text, mode_t mode) {
        const std::string path = m_dir + "/settings.ini";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    // A missing file reads as empty text, so callers that check for absent words must also check
    // that something was read.
    static std::string Slurp(const std::string& path) { return plat::ReadFile(path).value_or(std::string()); }

    // Runs the program in the test folder with no display, its own settings
    // file, and standard output and error redirected to files.
    RunResult Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                    const std::string& program = KVX_PROGRAM_2010) {
        // Variables of extraEnv take the place of the inherited ones.
        std::vector<std::string> drops = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "KVX431X_SETTINGS=",
                                          "KVX431X_HID="};
        for (const std::string& v : extraEnv) drops.push_back(v.substr(0, v.find('=') + 1));
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            for (const std::string& drop : drops)
                if (v.rfind(drop, 0) == 0) v.clear();
            if (!v.empty()) env.push_back(v);
        }
        env.push_back("KVX431X_SETTINGS=" + m_dir + "/settings.ini");
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);

        std::vector<std::string> argvText = {program};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string out = m_dir + "/out.txt", err = m_dir + "/err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
        pid_t pid = -1;
        RunResult r;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int ws = 0;
            if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }

    plattest::ScratchDir m_scratch;
    std::string m_dir;
};

// These runs use the real clock, so the time can be checked only by its form. The text is a
// regular expression to be appended to a message, and it includes the closing CR LF.
const std::string kStamp = R"( - \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\r\n)";

// Each command line is a case of its own, so that their searches for a
// controller run in parallel.
class BatchWithoutController : public ProgramTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// The match covers the whole of standard output, so an additional line there fails the case. The
// reason for the failure is expected on standard error alone.
TEST_P(BatchWithoutController, EndsWithStatusOne) {
    const std::vector<std::string>& args = GetParam();
    RunResult r = Start(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Device not found !" + kStamp))) << r.out;
    EXPECT_EQ(r.err, "connection: no controller was found\n") << args[0];
}

// Order and number must agree with the names in NoControllerCase, which picks a name by index. A
// fourth command without a fourth name would read past that array.
const std::vector<std::vector<std::string>> kNoControllerCommands = {
    {"info", "3", "1"}, {"info", "3", "1", "1a2b", "000a", "usb#1"}, {"fw.bin", "1", "0"}};

std::string NoControllerCase(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
    const char* names[] = {"Information", "InformationFiltered", "Firmware"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Programs, BatchWithoutController, ::testing::ValuesIn(kNoControllerCommands),
                         NoControllerCase);

TEST(ProgramVariants, EachCarriesItsTitleSuffix) {
    // A sanitizer build is larger than any file the programs read whole.
    const size_t limit = size_t{1} << 31;
    const std::string win8 = plat::ReadFile(KVX_PROGRAM_2010, limit).value_or("");
    const std::string win7 = plat::ReadFile(KVX_PROGRAM_2008, limit).value_or("");
    ASSERT_FALSE(win8.empty());
    ASSERT_FALSE(win7.empty());
    EXPECT_NE(win8.find(" (WIN 8)"), std::string::npos);
    EXPECT_EQ(win8.find(" (WIN 7)"), std::string::npos);
    EXPECT_NE(win7.find(" (WIN 7)"), std::string::npos);
    EXPECT_EQ(win7.find(" (WIN 8)"), std::string::npos);
}

TEST_F(ProgramTest, BadVidOrPidIsAParameterError) {
    // One value for each way to be wrong: a 0x prefix, a number one past the 16-bit limit (10000
    // is 65536), and letters that are no hex digits.
    for (const char* vid : {"0x1a2b", "10000", "zz"}) {
        RunResult r = Start({"info", "3", "1", vid, "000a"});
        EXPECT_EQ(r.status, 1) << vid;
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Parameters error !" + kStamp))) << r.out;
    }
}

// A settings file others may read, or one of another user (even private
// to them), is refused with one line naming it.
TEST_F(ProgramTest, SettingsFileOthersCanReadOrOwnIsRefused) {
    const std::string path = m_dir + "/settings.ini";
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* reason;
    } cases[] = {
        {"others may read it", 0644, ::getuid(), "is accessible by other users"},
        {"another user's", 0600, ::getuid() + 4711, "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings("TempDir = " + m_dir + "/temp\n", c.mode);
        if (::chown(path.c_str(), c.owner, ::getgid()) != 0) continue;  // only root gives files away
        RunResult r = Start({"info", "3", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("settings.ini " + std::string(c.reason)), std::string::npos) << r.out;
        EXPECT_TRUE(std::regex_match(r.out, std::regex("[^\r\n]+" + kStamp))) << "one line ending in CR LF: " << r.out;
        EXPECT_EQ(r.out.find("Device not found"), std::string::npos) << r.out;
        ::chown(path.c_str(), ::getuid(), ::getgid());
    }
}

TEST_F(ProgramTest, WindowedModeWithoutDisplayExplainsAndFails) {
    // Three ways into windowed mode: no arguments, an empty first argument, and seven arguments.
    // Status 2 sets this failure apart from the 1 that batch runs return.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"", "1", "1", "12ab"}, {"a", "b", "c", "d", "e", "f", "g"}}) {
        RunResult r = Start(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, "") << args.size();
        EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    }
}

// kvx-sim serving one controller, for the lifetime of the object.
class SimProcess {
public:
    // Returns once the simulator is serving, could not be started, or 30 seconds have passed. The
    // constructor does not report which, so a test has to assert Serving() before it uses the
    // socket.
    SimProcess(const std::string& dir, const std::vector<std::string>& args) : m_socket(dir + "/sim/kvx-sim.sock") {
        std::vector<std::string> argvText = {KVX_SIM_PROGRAM, "--socket", m_socket};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The simulator gets this one variable and nothing from the test's own environment. It
        // reads the same settings file as the program, so that file must be written before the
        // object is created.
        std::vector<std::string> env = {"KVX431X_SETTINGS=" + dir + "/settings.ini"};
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir + "/sim-out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/sim-err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The pid is put back to -1 on failure, and the destructor relies on it: kill with -1
        // would signal every process the user is allowed to signal.
        if (posix_spawn(&m_pid, KVX_SIM_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Serving once it has printed the socket's path: that comes after
        // the socket listens (the file alone appears before it does).
        const std::string out = dir + "/sim-out.txt";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_pid > 0 && !m_serving && std::chrono::steady_clock::now() < end) {
            std::ifstream in(out);
            std::string line;
            // getline also accepts a last line without a line feed, but then sets end of file.
            // Asking for no end of file rejects a path that is only partly written.
            m_serving = std::getline(in, line) && !in.eof() && line == m_socket;
            if (!m_serving) ::usleep(10000);
        }
    }
    // Waiting after the signal removes the child's process entry and makes sure the simulator has
    // ended before the test folder goes.
    ~SimProcess() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int ws = 0;
        ::waitpid(m_pid, &ws, 0);
    }
    // A copy would signal and wait for the same process a second time.
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The printed line is remembered from the start, while the socket file is looked up at each
    // call.
    bool Serving() const { return m_serving && fs::exists(m_socket); }
    const std::string& socket() const { return m_socket; }

private:
    std::string m_socket;
    pid_t m_pid = -1;
    bool m_serving = false;
};

class KvxSimProgramTest : public ProgramTest {
protected:
    // The program copied into the test folder (it reads its templates
    // beside itself) with the family S controller's template.
    std::string InstallProgram() {
        const std::string settings = shelltest::SettingsText(m_dir + "/temp");
        WriteSettings(settings, 0600);
        // The template is written by the test process itself, so the settings that the program
        // will read from its file are also in force here for that time, then emptied again.
        plat::SetSettings(plat::Settings::FromText(settings));
        const std::string bin = m_dir + "/bin";
        fs::create_directories(bin);
        const std::string program = bin + "/" + fs::path(KVX_PROGRAM_2010).filename().string();
        // copy_file throws if the target exists, so InstallProgram can be called once per test
        // folder.
        fs::copy_file(KVX_PROGRAM_2010, program);
        fs::permissions(program, fs::perms::owner_all);
        shelltest::WriteTemplate(bin, shelltest::kFamilySFirmware, shelltest::RowList("S1.3.30"));
        plat::SetSettings(plat::Settings::FromText(""));
        return program;
    }
};

TEST_F(KvxSimProgramTest, InformationCommand) {
    const std::string program = InstallProgram();
    SimProcess sim(m_dir, {"--family", "S", "--firmware-id", "13302025", "--vid", "1a2b", "--pid", "0001", "--row",
                           "XMLS_ID1 0012", "--row", "XMLS_ID2 ABCD"});
    ASSERT_TRUE(sim.Serving()) << Slurp(m_dir + "/sim-err.txt");
    const std::string trace = m_dir + "/hid-trace.txt";
    RunResult r = Start({"info", "3", "1", "1A2B", "0001", ""},
                        {"KVX431X_HID=sim:" + sim.socket(), "KVX431X_HID_TRACE=" + trace}, program);
    // A successful information command ends with status 1 as well, so the status cannot tell
    // success from failure; the output check below does. FWID 37 is 0x25, the last byte of
    // 0x13302025.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, " \r\nVid: 1A2B     Pid: 0001\r\nFWID: 37     XML_ID1: 0012     XML_ID2: ABCD\r\n \r\n") << r.err;

    // The trace holds the search and the identification: the interfaces
    // found, the opens, and the feature report that carries the firmware id
    // 0x13302025 (little-endian).
    const std::string text = Slurp(trace);
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(^ +\d+ -  +enumerate +ok  +[1-9]\d* interface\(s\) hid\\vid_1a2b&pid_0001)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n +\d+ mi_00\S* +open +ok  )"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n +\d+ mi_00\S* +get-feature +ok   [0-9a-f]*25203013)")))
        << text;
    // The expected steps could also appear after failed attempts, so the trace must hold no
    // failure at all.
    EXPECT_FALSE(std::regex_search(text, std::regex("FAIL"))) << text;
}

TEST_F(KvxSimProgramTest, ImpossibleImageSizeEndsWithStatusOne) {
    const std::string program = InstallProgram();
    // The two rows describe an image of 200 by 60 (00C8 and 003C). The controller is found, so the
    // run fails later than a missing device and prints nothing on standard output.
    SimProcess sim(m_dir, {"--family", "S", "--firmware-id", "13302025", "--vid", "1a2b", "--row", "Phy_Frmbuf_W 00C8",
                           "--row", "Phy_Frmbuf_H 003C"});
    ASSERT_TRUE(sim.Serving()) << Slurp(m_dir + "/sim-err.txt");
    RunResult r = Start({"info", "3", "1"}, {"KVX431X_HID=sim:" + sim.socket()}, program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error in reading important parameters. Please restart the GUI."), std::string::npos) << r.err;
}

// Each kind of fault kvx-sim arms, on the information command: never a
// result line, always the reason on standard error. A server that stops
// answering costs one reply time per connection attempt.
struct FaultRun {
    const char* name;
    std::vector<std::string> faults;
    std::vector<std::string> reasons;  // each somewhere on standard error
};

// Google Test finds this through the argument's namespace and prints the name of a failing case;
// without it the parameter would appear as raw bytes.
void PrintTo(const FaultRun& run, std::ostream* os) { *os << run.name; }

class KvxSimFaults : public KvxSimProgramTest, public ::testing::WithParamInterface<FaultRun> {};

TEST_P(KvxSimFaults, InformationCommandFindsNoDeviceAndSaysWhy) {
    const FaultRun& run = GetParam();
    const std::string program = InstallProgram();
    std::vector<std::string> args = {"--family", "S", "--firmware-id", "13302025", "--vid", "1a2b", "--pid", "0001"};
    // Each fault becomes a separate --fault option, so one run can arm several at once.
    for (const std::string& f : run.faults) args.insert(args.end(), {"--fault", f});
    SimProcess sim(m_dir, args);
    ASSERT_TRUE(sim.Serving()) << Slurp(m_dir + "/sim-err.txt");
    RunResult r = Start({"info", "3", "1", "1A2B", "0001", ""}, {"KVX431X_HID=sim:" + sim.socket()}, program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Device not found !" + kStamp))) << r.out;
    // The reasons are looked up one by one, so other text may stand between them and their order
    // is not checked.
    for (const std::string& reason : run.reasons) EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
}

// A delay of 60000 ms is far beyond the 5000 ms the program waits for a reply. The faults limited
// to report f4 leave the firmware id readable, so those runs get further and fail at the
// authenticity check. A fault's words may be separated by blanks or commas.
const FaultRun kFaultRuns[] = {
    {"StoppedReplies",
     {"delay get-feature ms=60000 count=all"},
     {"did not answer within 5000 ms; connection dropped", "connection: the firmware id could not be read"}},
    {"FailedFeatureReads", {"fail get-feature count=all"}, {"connection: the firmware id could not be read"}},
    {"FailedFeatureWrites", {"fail,set-feature,count=all"}, {"connection: "}},
    {"DroppedReplies",
     {"drop get-feature report=f4 count=all"},
     {"connection: the controller did not pass the authenticity check"}},
    {"CorruptReplies",
     {"corrupt get-feature report=f4 offset=5 count=all"},
     {"connection: the controller did not pass the authenticity check"}},
    {"ControllerLeft", {"leave after=0"}, {"connection: no controller was found"}},
};

INSTANTIATE_TEST_SUITE_P(Programs, KvxSimFaults, ::testing::ValuesIn(kFaultRuns),
                         [](const ::testing::TestParamInfo<FaultRun>& info) { return std::string(info.param.name); });

// The configuration command against kvx-sim: the document written, stored
// in the controller's P-Flash and read back, and the identity line showing
// the document's fingerprints. Sub-flags 1 and 31 reset the controller and
// wait for it; 30 and an empty sub-flag run sub-flag 1.
struct XmlUpdateRun {
    const char* name;
    std::string subFlag;
    bool resets;
    bool readsBack;
};

void PrintTo(const XmlUpdateRun& run, std::ostream* os) { *os << run.name; }

class KvxSimXmlUpdate : public KvxSimProgramTest, public ::testing::WithParamInterface<XmlUpdateRun> {
protected:
    // The program, the settings with the flash codes both sides need, and
    // the document: the template's rows without the fingerprint rows.
    std::string InstallWithDocument() {
        // InstallProgram writes settings without the flash codes and clears those of the test
        // process, so both are set again afterwards.
        const std::string program = InstallProgram();
        const std::string settings =
            shelltest::SettingsText(m_dir + "/temp") + "FlashLockCode = c0ffee\nFlashUnlockCode = 0badc0\n";
        WriteSettings(settings, 0600);
        plat::SetSettings(plat::Settings::FromText(settings));
        m_document = m_dir + "/params.xmls";
        plat::WriteFileAtomic(m_document,
                              cfgdoc::BuildProtectedDocument(shelltest::RowList("S1.3.30", {"XMLS_ID1", "XMLS_ID2"}),
                                                             cfgdoc::KeyRole::Document),
                              0600);
        plat::SetSettings(plat::Settings::FromText(""));
        return program;
    }

    std::string m_document;
};

TEST_P(KvxSimXmlUpdate, PrintsThePassLinesWithTheDocumentsFingerprints) {
    const XmlUpdateRun& run = GetParam();
    const std::string program = InstallWithDocument();
    SimProcess sim(m_dir, {"--family", "S", "--firmware-id", "13302025", "--vid", "1a2b", "--pid", "0001", "--row",
                           "XMLS_ID1 0012", "--row", "XMLS_ID2 ABCD"});
    ASSERT_TRUE(sim.Serving()) << Slurp(m_dir + "/sim-err.txt");
    // An account without a documents folder: HOME a fresh empty folder.
    const std::string home = m_dir + "/home";
    fs::create_directories(home);
    const std::vector<std::string> env = {"KVX431X_HID=sim:" + sim.socket(), "HOME=" + home, "XDG_DOCUMENTS_DIR=",
                                          "XDG_CONFIG_HOME=", "XDG_DATA_HOME="};
    RunResult r = Start({m_document, "2", run.subFlag, "1A2B", "0001", ""}, env, program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("SaveXMLS Error"), std::string::npos) << r.err;
    // Every update that reads the controller back leaves its read-back
    // document in the documents folder, made private.
    EXPECT_EQ(fs::exists(home + "/Documents/tmpRestoreData.xml"), run.readsBack) << r.out;
    if (run.readsBack) {
        EXPECT_EQ(fs::status(home + "/Documents").permissions() & fs::perms::all, fs::perms::owner_all);
    }
    const cfgdoc::DocumentFingerprint f = *cfgdoc::FingerprintOfFile(m_document);
    const std::string lines = " \r\nVid: 1A2B     Pid: 0001\r\nFWID: 37     XML_ID1: " + HexUpper(f.id1, 4) +
                              "     XML_ID2: " + HexUpper(f.id2, 4) + "\r\n \r\nXml Update Pass !";
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^FWID: 37\r\n(.*\r\n)*" + lines + kStamp + "$")))
        << r.out << r.err;
    EXPECT_EQ(r.out.find("Reset done !!") != std::string::npos, run.resets) << r.out;

    // The information command reads the new fingerprints back.
    RunResult info = Start({"info", "3", "1", "1A2B", "0001", ""}, {"KVX431X_HID=sim:" + sim.socket()}, program);
    EXPECT_NE(info.out.find(lines.substr(0, lines.find(" \r\nXml"))), std::string::npos) << info.out;
}

const XmlUpdateRun kXmlUpdateRuns[] = {
    {"Update", "0", false, false},        {"UpdateAndReset", "1", true, true}, {"KeepCalibration", "2", false, true},
    {"NewWayAndReset", "31", true, true}, {"ThirtyIsOne", "30", true, true},   {"EmptyIsOne", "", true, true},
};

INSTANTIATE_TEST_SUITE_P(Programs, KvxSimXmlUpdate, ::testing::ValuesIn(kXmlUpdateRuns),
                         [](const ::testing::TestParamInfo<XmlUpdateRun>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(KvxSimProgramTest, XmlUpdateOfADocumentThatDoesNotLoadFails) {
    const std::string program = InstallProgram();
    const std::string document = m_dir + "/params.xmls";
    std::ofstream(document) << "not a protected document";
    SimProcess sim(m_dir, {"--family", "S", "--firmware-id", "13302025", "--vid", "1a2b", "--pid", "0001"});
    ASSERT_TRUE(sim.Serving()) << Slurp(m_dir + "/sim-err.txt");
    RunResult r = Start({document, "2", "0", "1A2B", "0001", ""}, {"KVX431X_HID=sim:" + sim.socket()}, program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\r\nXml Update Failed !" + kStamp + "$"))) << r.out << r.err;
    EXPECT_EQ(r.out.find("Writing Configuration ..."), std::string::npos) << r.out;
    // Why, on standard error: the job's end line with its code and message.
    EXPECT_NE(r.err.find("batch: >> FAIL <<, 1802, Open File Error\n"), std::string::npos) << r.err;
}

// A controller unplugged at some moment of the firmware command (during
// the connection, the identification or the job): the run still ends with
// a result line, and the reason is on standard error.
class KvxSimControllerLeaves : public KvxSimProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KvxSimControllerLeaves, FirmwareCommandEndsWithItsResultLineAndAReason) {
    const std::string program = InstallProgram();
    const std::string image = m_dir + "/fw.bin";
    plat::WriteFileAtomic(image, std::string(4096, '\x5A'));
    SimProcess sim(m_dir, {"--family", "S", "--firmware-id", "13302025", "--vid", "1a2b", "--pid", "0001", "--fault",
                           std::string("leave after=") + GetParam()});
    ASSERT_TRUE(sim.Serving()) << Slurp(m_dir + "/sim-err.txt");
    RunResult r = Start({image, "1", "0", "1A2B", "0001", ""}, {"KVX431X_HID=sim:" + sim.socket()}, program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("(Device not found !|Bin Update Failed !)" + kStamp + "$")))
        << r.out << r.err;
    EXPECT_EQ(r.out.find("feature report length"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^(connection|batch): .+\n", std::regex::multiline))) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, KvxSimControllerLeaves, ::testing::Values("1500", "2200", "3000", "4000"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("After") + info.param + "ms";
                         });

// Files that are no document are refused before anything is read or
// written, the reason on the failure line: a device that never ends, a FIFO
// that nobody writes, a file far larger than any document.
TEST_F(KvxSimProgramTest, XmlUpdateRefusesFilesThatAreNoDocument) {
    const std::string program = InstallProgram();
    const std::string fifo = m_dir + "/fifo.xmls";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = m_dir + "/huge.xml";
    std::ofstream(huge).close();
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 33), 0);
    SimProcess sim(m_dir, {"--family", "S", "--firmware-id", "13302025", "--vid", "1a2b", "--pid", "0001"});
    ASSERT_TRUE(sim.Serving()) << Slurp(m_dir + "/sim-err.txt");
    const struct {
        std::string document, reason;
    } cases[] = {
        {"/dev/zero", "a character device, not a regular file"},
        {fifo, "a FIFO, not a regular file"},
        {huge, "larger than any file of its kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        RunResult r = Start({c.document, "2", "1", "1A2B", "0001", ""}, {"KVX431X_HID=sim:" + sim.socket()}, program);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\r\nXml Update Failed !" + kStamp + "$"))) << r.out << r.err;
        EXPECT_EQ(r.out.find("Writing Configuration ..."), std::string::npos) << r.out;
        const std::string why = "Read failed with error: cannot read '" + c.document + "': " + c.reason;
        EXPECT_NE(r.out.find("\r\n" + why), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("batch: >> FAIL <<, 1802, Open File Error\n"), std::string::npos) << r.err;
    }
}

TEST_F(KvxSimProgramTest, XmlUpdateOfTheRecoveryDeviceIsRefused) {
    const std::string program = InstallProgram();
    const std::string document = m_dir + "/params.xmls";
    // The content does not matter, because the refusal depends on the device and not on the
    // document.
    std::ofstream(document) << "any";
    SimProcess sim(m_dir, {"--topology", "recovery"});
    ASSERT_TRUE(sim.Serving()) << Slurp(m_dir + "/sim-err.txt");
    RunResult r = Start({document, "2", "1"}, {"KVX431X_HID=sim:" + sim.socket()}, program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(
        std::regex_search(r.out, std::regex("Don't support the xml update in the recovery mode!" + kStamp + "$")))
        << r.out << r.err;
}

}  // namespace
