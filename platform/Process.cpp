/*
 * Starts a program with posix_spawn and waits for it up to a deadline, passing its output on line
 * by line. RunProcess lists the descriptor changes for the child, spawns it, then loops on the
 * calling thread: look whether the child ended, check cancel and the deadline, read what the pipe
 * holds. LineSplitter joins the chunks read into lines, and ExitCodeOf folds the wait status into
 * one number. Unless waitpid itself fails, the loop ends with the child reaped or with a detached
 * thread left to reap it.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace plat {

namespace {

// A program killed by signal 9 gives 128 + 9 = 137, so one that itself exits with 137 looks the
// same.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Splits what arrives on the pipe into lines.
class LineSplitter {
public:
    explicit LineSplitter(const std::function<void(const std::string&)>& onLine) : m_onLine(onLine) {}
    // Bytes after the last line end stay in m_line for the next call: "ab" and then "c\n" give one
    // line, "abc".
    void Add(const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (data[i] == '\n')
                Flush();
            else
                m_line += data[i];
        }
    }
    void Flush() {
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        if (m_onLine) m_onLine(m_line);
        m_line.clear();
    }
    void Finish() {
        // Output that ends in a line end leaves m_line empty, so no extra empty line is reported.
        if (!m_line.empty()) Flush();
    }

private:
    // Held by reference: the callback must outlive the splitter.
    const std::function<void(const std::string&)>& m_onLine;
    std::string m_line;
};

}  // namespace

ProcessResult RunProcess(const ProcessRequest& request) {
    ProcessResult result;
    if (request.argv.empty() || request.argv[0].empty()) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // -1 marks an end that is not open; the closes below test for it.
    int pipeFd[2] = {-1, -1};
    const bool toLines = request.stdoutPath.empty() && request.onLine;
    if (!request.stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, request.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else if (toLines && pipe2(pipeFd, O_CLOEXEC) == 0) {
        // The copies made by dup2 lack the close-on-exec flag, so the program keeps 1 and 2 while
        // both original pipe ends close at its exec.
        posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!request.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.workingDir.c_str());

    // argv points into these strings, so args must not change before the spawn.
    std::vector<std::string> args = request.argv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, read would never report the end of the output.
    if (pipeFd[1] >= 0) close(pipeFd[1]);
    if (rc != 0) {
        if (pipeFd[0] >= 0) close(pipeFd[0]);
        return result;
    }
    result.started = true;

    LineSplitter lines(request.onLine);
    int readFd = pipeFd[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Whatever is still in the pipe belongs to the output.
            if (readFd >= 0) {
                // Without waiting: a program it started may still hold the pipe.
                char buf[4096];
                pollfd p{readFd, POLLIN, 0};
                ssize_t n;
                while (poll(&p, 1, 0) > 0 && (n = read(readFd, buf, sizeof buf)) > 0)
                    lines.Add(buf, static_cast<size_t>(n));
            }
            result.exited = true;
            result.exitCode = ExitCodeOf(status);
            break;
        }
        if (done < 0 && errno != EINTR) break;
        const bool cancelled = request.cancel && request.cancel->load();
        // Tested after waitpid, so a program found ended in this round counts as exited even past
        // the deadline.
        if (cancelled || std::chrono::steady_clock::now() >= deadline) {
            // Left running, as the caller asked; reaped when it ends.
            std::thread([pid] {
                int st = 0;
                while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
            }).detach();
            break;
        }
        if (readFd >= 0) {
            pollfd p{readFd, POLLIN, 0};
            // A silent program delays the next look at its end, cancel and the deadline by about
            // 20 ms at most.
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                const ssize_t n = read(readFd, buf, sizeof buf);
                if (n > 0)
                    lines.Add(buf, static_cast<size_t>(n));
                else if (n == 0) {
                    // Every write end is closed, but the program may still run. Polling on would
                    // return at once each time, so later rounds sleep instead.
                    close(readFd);
                    readFd = -1;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Runs after a time-out too: an unfinished last line is still handed over.
    lines.Finish();
    if (readFd >= 0) close(readFd);
    return result;
}

}  // namespace plat
