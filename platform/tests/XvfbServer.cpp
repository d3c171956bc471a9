/*
 * Starts an Xvfb child process and learns its display number through a pipe, then watches its
 * pointer through short-lived Xlib connections. The constructor blocks until the server has
 * written its number or the pipe closes, so a display name is set only after the server has
 * reported it. The destructor ends the child and reaps it.
 */
#include "platform/tests/XvfbServer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace plattest {

XvfbServer::XvfbServer(const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(fds[1], 3);  // -displayfd 3: the server writes its number there
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // Without this the parent would hold a writing end itself, and the read below would never see
    // end of file when the child dies early.
    close(fds[1]);
    std::string number;
    char c;
    while (m_pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

XvfbServer::PointerState XvfbServer::QueryPointer() const {
    PointerState s;
    Display* d = XOpenDisplay(m_display.c_str());
    if (!d) return s;
    Window root, child;
    int wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &s.x, &s.y, &wx, &wy, &mask);
    s.left = mask & Button1Mask;
    s.right = mask & Button3Mask;
    XCloseDisplay(d);
    return s;
}

bool XvfbServer::WaitForPointer(const std::function<bool(const PointerState&)>& done, int ms,
                                PointerState* last) const {
    // The deadline is tested after the pointer, so the state is checked at least once even with ms
    // at 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const PointerState s = QueryPointer();
        if (last) *last = s;
        if (done(s)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace plattest
