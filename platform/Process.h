#pragma once
// Starting another program and waiting for it, in place of the Windows
// process creation. The program is started directly from an argument
// vector (no shell, no command-line parsing), so no argument can change
// what runs. Its standard input is empty; its standard output (with its
// standard error) goes to a file, to a line callback, or nowhere.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

struct ProcessRequest {
    // argv[0] is the program's path; it is not searched for in PATH.
    std::vector<std::string> argv;
    // Working directory of the program; empty: the caller's.
    std::string workingDir;
    // Standard output goes to this file (created or truncated, mode 0600);
    // standard error is dropped.
    std::string stdoutPath;
    // Without stdoutPath: standard output and error line by line (line end
    // and a CR before it removed), called on the waiting thread.
    std::function<void(const std::string& line)> onLine;
    // How long to wait for the end, in real milliseconds; a program still
    // running then is left running (it is reaped when it ends).
    int64_t timeoutMs = 100000;
    // Set by another thread: stop waiting at once, as on a time-out.
    const std::atomic<bool>* cancel = nullptr;
};

struct ProcessResult {
    bool started = false;
    bool exited = false;  // ended within the time
    int exitCode = -1;    // exit status, or 128 + signal number
};

ProcessResult RunProcess(const ProcessRequest& request);

}  // namespace plat
