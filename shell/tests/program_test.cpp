// Runs the built programs as a user or the touch utility would, in batch
// mode without a display, and checks their output and exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out, err;
};

class ProgramTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kvx-prog-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        WriteSettings("TempDir = " + m_dir + "/temp\n", 0600);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteSettings(const std::string& text, mode_t mode) {
        const std::string path = m_dir + "/settings.ini";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs the program in the test folder with no display, its own settings
    // file, and standard output and error redirected to files.
    RunResult Start(const std::vector<std::string>& args) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "KVX431X_SETTINGS="})
                if (v.rfind(drop, 0) == 0) v.clear();
            if (!v.empty()) env.push_back(v);
        }
        env.push_back("KVX431X_SETTINGS=" + m_dir + "/settings.ini");
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);

        std::vector<std::string> argvText = {GetParam()};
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
        if (posix_spawn(&pid, GetParam(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int ws = 0;
            if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }

    std::string m_dir;
};

const std::string kStamp = R"( - \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\r\n)";

TEST_P(ProgramTest, BatchRunWithoutControllerEndsWithStatusOne) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", "3", "1"}, {"info", "3", "1", "1a2b", "000a", "usb#1"}, {"fw.bin", "1", "0"}}) {
        RunResult r = Start(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Device not found !" + kStamp))) << r.out;
        EXPECT_EQ(r.err, "") << args[0];
    }
}

TEST_P(ProgramTest, BadVidOrPidIsAParameterError) {
    for (const char* vid : {"0x1a2b", "10000", "zz"}) {
        RunResult r = Start({"info", "3", "1", vid, "000a"});
        EXPECT_EQ(r.status, 1) << vid;
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Parameters error !" + kStamp))) << r.out;
    }
}

TEST_P(ProgramTest, SettingsFileOthersCanReadIsRefused) {
    WriteSettings("TempDir = " + m_dir + "/temp\n", 0644);
    RunResult r = Start({"info", "3", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("settings.ini"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Device not found"), std::string::npos) << r.out;
}

TEST_P(ProgramTest, WindowedModeWithoutDisplayExplainsAndFails) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"", "1", "1", "12ab"}, {"a", "b", "c", "d", "e", "f", "g"}}) {
        RunResult r = Start(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, "") << args.size();
        EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, ::testing::Values(KVX_PROGRAM_2010, KVX_PROGRAM_2008),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == KVX_PROGRAM_2010 ? "Kitwell2010" : "Kitwell2008";
                         });

}  // namespace
