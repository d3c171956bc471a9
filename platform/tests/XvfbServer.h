#pragma once
// A private X server (Xvfb) for a test, on a display number it picks itself
// (-displayfd); display() is empty when Xvfb cannot be started. Also reads
// where the server's pointer is and which buttons are down. (Xlib stays out
// of this header: its macros clash with ordinary names.)
#include <sys/types.h>

#include <functional>
#include <string>

namespace plattest {

class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1920x1080x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return m_display; }

    struct PointerState {
        int x = -1, y = -1;
        bool left = false, right = false;
    };
    PointerState QueryPointer() const;
    // Polls the pointer until `done` holds for it, for up to ms milliseconds
    // of real time; false when it never did. Input injected by another
    // client reaches the server request by request, so a test waits for the
    // whole state it expects. *last (if given) gets the state seen last.
    bool WaitForPointer(const std::function<bool(const PointerState&)>& done, int ms = 10000,
                        PointerState* last = nullptr) const;

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace plattest
