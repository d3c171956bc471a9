// Pointer injection through the XTest extension of an X server. Pixels are
// root-window coordinates of the default screen, which on X11 is the
// virtual desktop.
#include "platform/input/Pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace plat::input {

namespace {

class XTestPointer : public PixelPointer {
public:
    explicit XTestPointer(Display* d) : m_display(d) {}
    // The connection belongs to this object, including the one on which the factory checked for
    // XTest.
    ~XTestPointer() override { XCloseDisplay(m_display); }
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    std::string Name() const override { return "xtest"; }

protected:
    bool MoveToPixel(const PixelPoint& p) override {
        bool ok = XTestFakeMotionEvent(m_display, DefaultScreen(m_display), p.x, p.y, CurrentTime) != 0;
        XFlush(m_display);
        return ok;
    }
    bool Press(Button b, bool down) override {
        // X numbers the middle button 2, so the right button is Button3.
        bool ok = XTestFakeButtonEvent(m_display, b == Button::Left ? Button1 : Button3, down ? True : False,
                                       CurrentTime) != 0;
        // Sends the buffered request now instead of with some later Xlib call.
        XFlush(m_display);
        return ok;
    }

private:
    Display* m_display;
};

}  // namespace

std::unique_ptr<PixelPointer> MakeXTestPointer(const std::string& display) {
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(d);
        return nullptr;
    }
    // From here the object closes the display, so no later exit may do so.
    auto p = std::make_unique<XTestPointer>(d);
    DesktopGeometry g;
    int screen = DefaultScreen(d);
    g.desktop = {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    // Until SetGeometry names a primary monitor, the scale spans the whole screen. On a 3200 pixel
    // wide screen 32768 then lands on column 1600, whereas with a 1920 pixel primary at the left
    // it would be 960.
    g.primary = g.desktop;
    p->SetGeometry(g);
    return p;
}

}  // namespace plat::input
