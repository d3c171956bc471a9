/*
 * Carries signals to the UI loop through a pipe: Install opens it and sets the handler, which
 * writes one byte per signal, and Take reads one byte back. The state is process-wide, with
 * g_readFd also telling whether the handlers are installed.
 */
#include "touch_utility/Termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace fennick {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
struct sigaction g_previous[3];

void OnSignal(int signo) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(signo);
        [[maybe_unused]] ssize_t n = write(fd, &b, 1);
    }
    errno = saved;
}

}  // namespace

int TerminationSignals::Install() {
    if (g_readFd >= 0) return g_readFd;
    int fds[2];
    // Non-blocking, so a full pipe cannot hang the handler and Take returns at once when it is
    // empty.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    return g_readFd;
}

void TerminationSignals::Uninstall() {
    if (g_readFd < 0) return;
    // Handlers go back before the pipe they write to is closed.
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    const int w = g_writeFd.exchange(-1);
    close(w);
    close(g_readFd);
    g_readFd = -1;
}

int TerminationSignals::Take() {
    if (g_readFd < 0) return 0;
    unsigned char b = 0;
    return read(g_readFd, &b, 1) == 1 ? b : 0;
}

}  // namespace fennick
