#include "platform/Console.h"

#include "platform/Files.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace plat {

namespace {

std::atomic<bool> g_crlf{false};
std::atomic<ConsoleSink*> g_console{nullptr};

// A reader that went away must not end the run: writes to a closed pipe
// then fail with EPIPE instead of raising SIGPIPE.
void IgnoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

void StdoutSink::Write(const std::string& text) {
    IgnoreSigpipeOnce();
    // One write for the whole line; only a partial write (a full pipe, a
    // signal) continues with the rest. Any failure (EBADF, EPIPE, ENOSPC)
    // loses the line.
    WriteFd(STDOUT_FILENO, text);
}

void StdoutSink::Flush() {
    // Lines go out unbuffered; flush what other code put in the C stream.
    std::fflush(stdout);
}

void CaptureConsole::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writes.push_back(text);
}

std::string CaptureConsole::text() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string all;
    for (const std::string& w : m_writes) all += w;
    return all;
}

std::vector<std::string> CaptureConsole::writes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

void CaptureConsole::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writes.clear();
}

ConsoleSink& console() {
    static StdoutSink stdoutSink;
    ConsoleSink* c = g_console.load();
    return c ? *c : stdoutSink;
}

void SetConsole(ConsoleSink* c) { g_console.store(c); }

void SetConsoleCrLf(bool crlf) { g_crlf.store(crlf); }

const char* ConsoleLineEnd() { return g_crlf.load() ? "\r\n" : "\n"; }

}  // namespace plat
