#include "platform/Exit.h"

#include "platform/Console.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace plat {

namespace {

// Until a program installs ProcessExit, an exit request is an exception the
// caller (a test) can observe.
class ThrowingExit : public ExitService {
public:
    [[noreturn]] void Exit(int status) override { throw ExitRequested(status); }
};

std::atomic<ExitService*> g_exit{nullptr};

}  // namespace

ExitService& exitService() {
    static ThrowingExit throwing;
    ExitService* e = g_exit.load();
    return e ? *e : throwing;
}

void SetExitService(ExitService* e) { g_exit.store(e); }

void ProcessExit::Exit(int status) {
    // Flush the console and the C streams, then end at once: other threads
    // (a test worker, a reader) may still run, so static objects are not
    // destroyed under them. Files are written whole elsewhere, so nothing is
    // left half written.
    console().Flush();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace plat
