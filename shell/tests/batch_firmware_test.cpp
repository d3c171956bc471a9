// The batch firmware command through the real program and kvx-sim, in real
// time: the lines it prints for an update with and without the reset, for
// the recovery device, for sub-flags out of range, a missing file and a
// controller that fails the command's authenticity check.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "shell/tests/ShellTestSupport.h"
#include "protocol/Family.h"
#include "simulator/flash/FlashS.h"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The low byte is the revision the program prints: 0x31 is 49, while the 0x25 of kFamilySFirmware
// is the 37 shown before the update.
constexpr uint32_t kNewFirmware = 0x13302031;  // revision 49
// Already a regular expression, so Lines appends it after the escaping; escaped itself, it would
// match no real date.
const std::string kStamp = R"( - \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\r\n)";

using Output = std::vector<std::pair<std::string, bool>>;  // each line, stamped or plain

// The expected output as a pattern: each line literal.
std::string Lines(const Output& lines) {
    // Without escaping, the parentheses of "ProgFlash::SetupDesc()" would be an empty group and
    // the pattern would not match the text. The replacement puts a backslash before each match,
    // giving "SetupDesc\(\)".
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string out;
    for (const auto& [text, stamped] : lines)
        out += std::regex_replace(text, special, R"(\$&)") + (stamped ? kStamp : std::string("\r\n"));
    return out;
}

// head, the job's trace lines of an update (with or without the reset),
// then tail.
std::string JobLines(Output head, bool reset, const Output& tail) {
    // The order is part of the check: the configuration is erased before the program, and flash
    // access is switched off after verifying. A trace line added, dropped or moved in the program
    // fails the tests that use this list.
    head.insert(head.end(), {{"ProgFlash::SetupDesc()", true},
                             {"ProgFlash::Execute()", true},
                             {"ProgFlash::UpdateFirmware()", true},
                             {"ExecItem::MOD_EnableFlash()", true},
                             {"ProgFlash::Erasing Config ...", true},
                             {"ProgFlash::Erasing Program ...", true},
                             {"ProgFlash::Programming ...", true},
                             {"ProgFlash::Verifying ...", true},
                             {"ExecItem::MOD_DisableFlash()", true}});
    if (reset) head.insert(head.end(), {{"ExecItem::MOD_SoftReset()", true}, {"Reset done !!", true}});
    head.insert(head.end(), tail.begin(), tail.end());
    return Lines(head);
}

// Each test gets its own scratch installation, simulator process and program runs. SetUp prepares
// the files, Serve must succeed before Run because Run passes on the socket path it stored, and
// TearDown stops the simulator.
class BatchFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string settings =
            shelltest::SettingsText(dir / "temp") + "FlashLockCode = c0ffee\nFlashUnlockCode = 0badc0\n";
        plat::WriteFileAtomic(dir / "settings.ini", settings, 0600);
        // The templates below are built in this process from the same settings text that the two
        // child processes read from settings.ini, so the keys agree. The settings are emptied
        // again once the templates are written.
        plat::SetSettings(plat::Settings::FromText(settings));
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "sim");
        fs::permissions(dir / "sim", fs::perms::owner_all);
        m_program = dir / "bin/KVX431X_Kitwell_2010";
        // The program is copied so that it sits beside bin/conf, where WriteTemplate puts the
        // templates, instead of running from the build folder.
        fs::copy_file(KVX_PROGRAM_2010, m_program);
        for (uint32_t id : {shelltest::kFamilySFirmware, proto::kRecoveryFirmwareId})
            shelltest::WriteTemplate(dir / "bin", id, shelltest::RowList("S1.3.30"));
        plat::SetSettings(plat::Settings::FromText(""));
        m_image = dir / "fw.bin";
        const sim::Bytes data = sim::ApplicationImage({kNewFirmware, shelltest::kVid, 0x0001}, 4096);
        plat::WriteFileAtomic(m_image, std::string(data.begin(), data.end()));
    }

    void TearDown() override {
        // Serve may not have run or may have failed to start the process. The check matters
        // because kill with -1 would signal every process this user may signal, and with 0 the
        // whole process group.
        if (m_sim <= 0) return;
        ::kill(m_sim, SIGTERM);
        // Waiting reaps the child, and the simulator is gone before the scratch folder with its
        // socket is destroyed.
        int ws = 0;
        ::waitpid(m_sim, &ws, 0);
    }

    // kvx-sim serving one controller; true once it listens.
    bool Serve(const std::vector<std::string>& options) {
        m_socket = dir / "sim/kvx-sim.sock";
        std::vector<std::string> args = {KVX_SIM_PROGRAM, "--socket", m_socket};
        args.insert(args.end(), options.begin(), options.end());
        // These pointers refer to the strings in args, so args must not change until posix_spawn
        // has returned. The list ends with a null pointer, as the call requires.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The simulator's environment holds this one variable and nothing inherited from the test.
        std::string env = "KVX431X_SETTINGS=" + (dir / "settings.ini");
        char* envp[] = {env.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "sim-out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "sim-err.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        const bool started = posix_spawn(&m_sim, KVX_SIM_PROGRAM, &actions, nullptr, argv.data(), envp) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // It prints the socket's path once the socket listens.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The comparison includes the newline, so a half-written path does not count as ready. A
        // failed spawn skips the loop and returns false at once; otherwise the wait is at most 30
        // seconds.
        while (started && std::chrono::steady_clock::now() < end) {
            if (plat::ReadFile(dir / "sim-out.txt").value_or("") == m_socket + "\n") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The program's standard output; its exit status in status.
    std::string Run(const std::vector<std::string>& args, int& status) {
        plat::ProcessRequest r;
        r.argv = {m_program};
        r.argv.insert(r.argv.end(), args.begin(), args.end());
        r.workingDir = dir.path();
        r.stdoutPath = dir / "out.txt";
        // The update runs in real time, so the limit is a generous two minutes.
        r.timeoutMs = 120000;
        // The variables are set in the test's own environment around the run and removed
        // afterwards. HID access is pointed at the simulator's socket, so Serve must have filled
        // m_socket.
        setenv("KVX431X_SETTINGS", (dir / "settings.ini").c_str(), 1);
        setenv("KVX431X_HID", ("sim:" + m_socket).c_str(), 1);
        // With no display server named, the program has to do the batch work without a window.
        // These two variables are not put back.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const plat::ProcessResult p = plat::RunProcess(r);
        unsetenv("KVX431X_HID");
        unsetenv("KVX431X_SETTINGS");
        // A program that did not exit by itself gives -1, which cannot be mistaken for the
        // expected status 1.
        status = p.exited ? p.exitCode : -1;
        return plat::ReadFile(dir / "out.txt").value_or("");
    }

    // The status is 1 for passed and failed commands alike, so the output is what tells them
    // apart. regex_match must cover the whole output, so an extra or missing line fails the test.
    void ExpectOutput(const std::vector<std::string>& args, const std::string& pattern) {
        int status = 0;
        const std::string out = Run(args, status);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << out;
    }

    // The same firmware id and vendor id as kFamilySFirmware and kVid, written as option text; the
    // template from SetUp and the vendor argument of the runs depend on them matching.
    const std::vector<std::string> kController = {"--family", "S",    "--firmware-id", "13302025",
                                                  "--vid",    "1a2b", "--pid",         "0001"};

    plattest::ScratchDir dir;
    std::string m_program, m_image, m_socket;
    pid_t m_sim = -1;
};

// Sub-flag 0 leaves out the reset, so the controller still reports revision 37 after a passed
// update.
TEST_F(BatchFirmware, UpdateWithoutReset) {
    ASSERT_TRUE(Serve(kController)) << plat::ReadFile(dir / "sim-err.txt").value_or("");
    ExpectOutput({m_image, "1", "0", "1a2b", "0001", ""},
                 JobLines({{"FWID: 37", false}}, false,
                          {{" ", false}, {"New FWID: 37", false}, {" ", false}, {"Bin Update Pass !", true}}));
}

// Sub-flag 1, and values out of range that count as 1.
class BatchFirmwareReset : public BatchFirmware, public ::testing::WithParamInterface<const char*> {};

// After the reset the controller runs the new image, so the second revision is read as 49 instead
// of 37.
TEST_P(BatchFirmwareReset, UpdateResetsAndShowsTheNewRevision) {
    ASSERT_TRUE(Serve(kController)) << plat::ReadFile(dir / "sim-err.txt").value_or("");
    ExpectOutput({m_image, "1", GetParam(), "1a2b", "0001", ""},
                 JobLines({{"FWID: 37", false}}, true,
                          {{" ", false}, {"New FWID: 49", false}, {" ", false}, {"Bin Update Pass !", true}}));
}

INSTANTIATE_TEST_SUITE_P(SubFlags, BatchFirmwareReset, ::testing::Values("1", "7", "-2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so "-2"
                             // cannot serve as its own name. The names go by index and must follow
                             // the order of the values above.
                             return std::string(info.index == 0 ? "One" : info.index == 1 ? "Seven" : "MinusTwo");
                         });

// The recovery device prints no revision, before or after the job, and its closing lines replace
// "Bin Update Pass !". The reset message appears even though sub-flag 0 asks for none.
TEST_F(BatchFirmware, RecoveryDevicePrintsTheRecoveryLinesAfterAPassedJob) {
    ASSERT_TRUE(Serve({"--topology", "recovery"})) << plat::ReadFile(dir / "sim-err.txt").value_or("");
    ExpectOutput({m_image, "1", "0", "ffff", "0001", ""},
                 JobLines({{"Enter the recovery mode !", true}}, false,
                          {{"Don't support the reset function in the recovery mode!", true},
                           {"Please unplug and plug the usb cable!", true}}));
}

TEST_F(BatchFirmware, RecoveryUpdateOutcomes) {
    // Sub-flag 1: the recovery device comes back with the image's firmware
    // within the batch's recovery wait, and the outcome is its own. Sub-flag
    // 0 with an image the job refuses (its sidecar names another
    // checksum): the recovery lines, and the failure after them.
    // The ids on the command line are the controller's own, as the touch
    // utility passes them: it comes back under them.
    ASSERT_TRUE(Serve({"--topology", "recovery"})) << plat::ReadFile(dir / "sim-err.txt").value_or("");
    ExpectOutput({m_image, "1", "1", "1a2b", "0001", ""},
                 JobLines({{"Enter the recovery mode !", true}}, true,
                          {{" ", false}, {"New FWID: 49", false}, {" ", false}, {"Bin Update Pass !", true}}));
    TearDown();
    m_sim = -1;
    fs::remove(dir / "sim-out.txt");
    ASSERT_TRUE(Serve({"--topology", "recovery"})) << plat::ReadFile(dir / "sim-err.txt").value_or("");
    plat::WriteFileAtomic(dir / "fw.bin.sig", "   1");
    int status = 0;
    const std::string out = Run({m_image, "1", "0", "ffff", "0001", ""}, status);
    EXPECT_TRUE(
        std::regex_search(out, std::regex(Lines({{"Don't support the reset function in the recovery mode!", true},
                                                 {"Please unplug and plug the usb cable!", true},
                                                 {"Bin Update Failed !", true}}) +
                                          "$")))
        << out;
}

TEST_F(BatchFirmware, BareFileNameIsTheCurrentFoldersForCheckAndRead) {
    ASSERT_TRUE(Serve(kController)) << plat::ReadFile(dir / "sim-err.txt").value_or("");
    // The program runs in the test folder, where fw.bin is; a name only in
    // the program's folder is not found.
    ExpectOutput({"fw.bin", "1", "0", "1a2b", "0001", ""},
                 JobLines({{"FWID: 37", false}}, false,
                          {{" ", false}, {"New FWID: 37", false}, {" ", false}, {"Bin Update Pass !", true}}));
    fs::rename(m_image, dir / "bin/fw.bin");
    ExpectOutput({"fw.bin", "1", "0", "1a2b", "0001", ""},
                 Lines({{"FWID: 37", false}, {"File not found: fw.bin", true}}));
}

TEST_F(BatchFirmware, UnknownDeviceAndMissingFile) {
    // The first run's connection passes the authenticity check and its
    // command gets a corrupt reply: nothing more is printed.
    std::vector<std::string> options = kController;
    // The fault stays with the one simulator that serves both runs of this test, so the order of
    // the runs matters.
    options.insert(options.end(), {"--fault", "corrupt get-feature report=f4 offset=5 start=2"});
    ASSERT_TRUE(Serve(options)) << plat::ReadFile(dir / "sim-err.txt").value_or("");
    ExpectOutput({m_image, "1", "0", "1a2b", "0001", ""}, Lines({{"FWID: 37", false}}));
    const std::string missing = dir / "none.bin";
    // The second run connects normally and prints the revision before it reports the file, so the
    // image is not looked for until a controller has been found. The dot in the path is escaped by
    // Lines.
    ExpectOutput({missing, "1", "0", "1a2b", "0001", ""},
                 Lines({{"FWID: 37", false}, {"File not found: " + missing, true}}));
}

}  // namespace
