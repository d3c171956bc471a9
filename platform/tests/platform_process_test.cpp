// Starting a program from its argument vector: arguments reach it whole,
// its exit status, output to a file or line by line, a program that is not
// there, and a program still running when the wait ends (left running).
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/tests/ScratchDir.h"

namespace {

class Process : public ::testing::Test {
protected:
    // A shell script in the scratch folder.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = dir.path() + "/" + name;
        EXPECT_TRUE(plat::WriteFileAtomic(path, "#!/bin/sh\n" + body, 0700));
        return path;
    }
    plattest::ScratchDir dir;
};

TEST_F(Process, ArgumentsExitStatusAndOutputFile) {
    const std::string tool = Script("tool", "printf '[%s]\\n' \"$@\"; pwd; echo err >&2; exit 3\n");
    plat::ProcessRequest r;
    r.argv = {tool, "a b", "\" & rm -rf x \"", "$HOME", ""};
    r.workingDir = dir.path();
    r.stdoutPath = dir.path() + "/out.txt";
    const plat::ProcessResult res = plat::RunProcess(r);
    EXPECT_TRUE(res.started);
    EXPECT_TRUE(res.exited);
    EXPECT_EQ(res.exitCode, 3);
    EXPECT_EQ(plat::ReadFile(r.stdoutPath).value_or(""),
              "[a b]\n[\" & rm -rf x \"]\n[$HOME]\n[]\n" + dir.path() + "\n");
}

TEST_F(Process, LinesOfOutputAndError) {
    std::vector<std::string> lines;
    plat::ProcessRequest r;
    r.argv = {Script("tool", "printf 'one\\r\\ntwo\\n'; echo three >&2; printf 'last'\n")};
    r.onLine = [&](const std::string& l) { lines.push_back(l); };
    EXPECT_TRUE(plat::RunProcess(r).exited);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "last"}));
}

TEST_F(Process, AMissingProgramIsNotStarted) {
    plat::ProcessRequest r;
    r.argv = {dir.path() + "/none"};
    EXPECT_FALSE(plat::RunProcess(r).started);
    r.argv = {"sh"};  // names are not searched for
    EXPECT_FALSE(plat::RunProcess(r).started);
}

TEST_F(Process, AProgramStillRunningAfterTheWaitIsLeftRunning) {
    const std::string pidFile = dir.path() + "/pid";
    const std::string tool = Script("tool", "echo $$ >> '" + pidFile + "'; exec sleep 30\n");
    plat::ProcessRequest r;
    r.argv = {tool};
    r.timeoutMs = 300;
    plat::ProcessResult res = plat::RunProcess(r);
    EXPECT_TRUE(res.started);
    EXPECT_FALSE(res.exited);
    // A cancel stops the wait as well.
    std::atomic<bool> cancel{true};
    r.timeoutMs = 60000;
    r.cancel = &cancel;
    res = plat::RunProcess(r);
    EXPECT_FALSE(res.exited);
    // Both are still there.
    std::vector<pid_t> pids;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pids.size() < 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pids.clear();
        std::istringstream in(plat::ReadFile(pidFile).value_or(""));
        for (pid_t p; in >> p;) pids.push_back(p);
    }
    ASSERT_EQ(pids.size(), 2u);
    for (pid_t p : pids) {
        EXPECT_EQ(kill(p, 0), 0);
        kill(p, SIGKILL);
    }
}

}  // namespace
