// Key injection through the XTest extension, and the window manager's
// client list with its active-window request (EWMH). Virtual keys become
// key syms, which the server's keyboard map turns into its key codes.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/input/Keyboard.h"

namespace plat::input {

namespace {

// Letters give the lower-case sym, so 'C' becomes XK_c; capitals come from a separate Shift event.
// The range checks rely on key syms being consecutive, as in 0x7F, which is XK_F1 + 15, or F16.
// NoSymbol marks a key without a mapping.
KeySym KeySymOfVirtualKey(uint8_t v) {
    if (v >= 'A' && v <= 'Z') return XK_a + (v - 'A');
    if (v >= '0' && v <= '9') return XK_0 + (v - '0');
    if (v >= 0x70 && v <= 0x7F) return XK_F1 + (v - 0x70);
    if (v >= 0x60 && v <= 0x69) return XK_KP_0 + (v - 0x60);
    switch (v) {
    case 0x03: return XK_Break;
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0C: return XK_Clear;
    case 0x0D: return XK_Return;
    // The modifier codes that name no side are sent as the left-hand key.
    case 0x10: return XK_Shift_L;
    case 0x11: return XK_Control_L;
    case 0x12: return XK_Alt_L;
    case 0x14: return XK_Caps_Lock;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2A: return XK_Print;
    case 0x2C: return XK_Sys_Req;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x2F: return XK_Help;
    case 0x5B: return XK_Super_L;
    case 0x5C: return XK_Super_R;
    case 0x5D: return XK_Menu;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    case 0x90: return XK_Num_Lock;
    case 0x91: return XK_Scroll_Lock;
    // Punctuation keys are named by their unshifted sign on a US layout.
    case 0xBA: return XK_semicolon;
    case 0xBB: return XK_equal;
    case 0xBC: return XK_comma;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xBF: return XK_slash;
    case 0xC0: return XK_grave;
    case 0xDB: return XK_bracketleft;
    case 0xDC: return XK_backslash;
    case 0xDD: return XK_bracketright;
    case 0xDE: return XK_apostrophe;
    default: return NoSymbol;
    }
}

// Owns its display connection and closes it on destruction, which is why copying is deleted.
class XTestKeyboard : public Keyboard {
public:
    explicit XTestKeyboard(Display* d) : m_display(d) {}
    ~XTestKeyboard() override { XCloseDisplay(m_display); }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool Send(const KeyEvent& e) override {
        const KeySym sym = KeySymOfVirtualKey(e.vk);
        if (sym == NoSymbol) return false;
        // The sym is looked up in the server's current keyboard map, and 0 means that no key there
        // produces it. The code names a physical key without a shift level, so modifiers have to
        // be sent as events of their own.
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code == 0) return false;
        const bool ok = XTestFakeKeyEvent(m_display, code, e.down ? True : False, CurrentTime) != 0;
        // Xlib buffers requests; without the flush the key could wait until some later call. The
        // result above tells that the request was issued, not that a window received it.
        XFlush(m_display);
        return ok;
    }
    std::string Name() const override { return "xtest"; }

private:
    Display* m_display;
};

class X11WindowList : public WindowList {
public:
    explicit X11WindowList(Display* d) : m_display(d) {}
    ~X11WindowList() override { XCloseDisplay(m_display); }
    X11WindowList(const X11WindowList&) = delete;
    X11WindowList& operator=(const X11WindowList&) = delete;

    std::vector<TopWindow> List() override {
        std::vector<TopWindow> out;
        const Window root = DefaultRootWindow(m_display);
        for (Window w : ClientList(root)) {
            TopWindow t;
            t.id = w;
            t.title = Title(w);
            Window child = 0;
            // A window manager may put the window inside a frame, and its own coordinates are then
            // relative to that frame. Translating its corner (0, 0) to the root gives the desktop
            // position.
            XTranslateCoordinates(m_display, w, root, 0, 0, &t.left, &t.top, &child);
            out.push_back(t);
        }
        return out;
    }

    bool Activate(uint64_t id) override {
        const Window root = DefaultRootWindow(m_display);
        const Window w = static_cast<Window>(id);
        // A minimized window is usually unmapped, so it is mapped and raised before activation is
        // requested.
        XMapRaised(m_display, w);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        // The event names the target window but is sent to the root, with the substructure masks
        // that a window manager selects there.
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // a request of a pager: the window manager obeys
        ev.xclient.data.l[1] = CurrentTime;
        // A nonzero result means the event was sent; whether the window manager acts on it is not
        // known here.
        const bool ok = XSendEvent(m_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev) != 0;
        XFlush(m_display);
        return ok;
    }

private:
    std::vector<Window> ClientList(Window root) {
        std::vector<Window> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom list = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        // The length counts 32-bit units, so at most 4096 windows are read. A root without the
        // property reports format 0 and takes the fallback, while a present but empty list gives
        // an empty result.
        if (XGetWindowProperty(m_display, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            // Xlib returns format 32 items as longs, which take 8 bytes each on 64-bit Linux.
            // Reading them as 32-bit integers would split the ids.
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            out.assign(ids, ids + count);
        } else {
            // No window manager list: the root's children.
            Window r = 0, parent = 0;
            Window* children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(m_display, root, &r, &parent, &children, &n) && children) {
                out.assign(children, children + n);
                XFree(children);
            }
        }
        // Reached from both branches, so a property of an unexpected format is released too.
        if (data) XFree(data);
        return out;
    }

    std::string Title(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom name = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        std::string title;
        // Reads up to 1024 units of 4 bytes, or 4096 bytes of title. A missing property, or one of
        // another type, leaves the title empty and leads to the older name below.
        if (XGetWindowProperty(m_display, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        // Windows that set no UTF-8 name may still carry the classic WM_NAME, which XFetchName
        // returns in memory the caller must free.
        if (title.empty()) {
            char* old = nullptr;
            if (XFetchName(m_display, w, &old) && old) {
                title = old;
                XFree(old);
            }
        }
        return title;
    }

    Display* m_display;
};

// A null name makes Xlib use $DISPLAY.
Display* OpenDisplay(const std::string& display) { return XOpenDisplay(display.empty() ? nullptr : display.c_str()); }

}  // namespace

std::unique_ptr<Keyboard> MakeXTestKeyboard(const std::string& display) {
    Display* d = OpenDisplay(display);
    if (!d) return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The connection has no owner until the keyboard is built, so this exit closes it itself.
    if (!XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(d);
        return nullptr;
    }
    return std::make_unique<XTestKeyboard>(d);
}

// Needs no XTest check, as the list uses core X requests and window properties.
std::unique_ptr<WindowList> MakeX11WindowList(const std::string& display) {
    Display* d = OpenDisplay(display);
    if (!d) return nullptr;
    return std::make_unique<X11WindowList>(d);
}

}  // namespace plat::input
