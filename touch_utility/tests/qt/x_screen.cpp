/*
 * Reads an X display from outside the program under test: screen pixels are copied into a QImage,
 * and top-level windows are searched by title. Each of these reads opens its own connection and
 * closes it before returning, so no state is kept between polls. A display that cannot be opened
 * gives a null image or false.
 */
#include "touch_utility/tests/qt/x_screen.h"

#include <QCoreApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fennick::testing {

namespace {

// The window's _NET_WM_NAME (UTF-8), else its WM_NAME.
std::string Title(Display* d, Window w) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so at most 4096 bytes of title are read. A window without
    // the property still returns Success, with type None, hence the further checks.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data && type == utf8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

}  // namespace

QImage GrabScreen(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return {};
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    QImage out;
    if (XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
        out = QImage(a.width, a.height, QImage::Format_RGB32);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                // Assumes red, green and blue in the low 24 bits: 0x336699 gives 0x33, 0x66, 0x99.
                out.setPixel(x, y, qRgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
            }
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return out;
}

bool WindowShown(const std::string& display, const std::string& title) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    bool shown = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        // Only direct children of the root are looked at, so a title on a window nested inside a
        // frame is not found.
        for (unsigned i = 0; i < n && !shown; ++i) {
            XWindowAttributes a{};
            shown =
                XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && Title(d, children[i]) == title;
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return shown;
}

void SaveShot(const QImage& shot, const std::string& name) {
    // Qt takes the image format from the suffix of name.
    shot.save(QCoreApplication::applicationDirPath() + "/" + QString::fromStdString(name));
}

}  // namespace fennick::testing
