#pragma once
// Pointer injection: absolute mouse moves and left and right button events
// in the absolute scale of the touch utility, where 0..65535 spans the
// primary monitor and a monitor right of or below it is reached with values
// beyond 65535. Each backend turns the scale into pixels of the virtual
// desktop (DesktopGeometry) and drives the system pointer:
// - UinputPointer: an absolute pointer device created through /dev/uinput
//   (works under X11 and Wayland compositors alike);
// - XTestPointer: the XTest extension of an X server (fallback on X11);
// - RecordingPointer: records every event (tests).
// The process pointer drops everything until the program installs a backend,
// so tests never move a real pointer by accident.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::input {

// Flags of one mouse event, valued as the system mouse input record's.
enum MouseFlag : uint32_t {
    kMouseMove = 0x0001,
    kMouseLeftDown = 0x0002,
    kMouseLeftUp = 0x0004,
    kMouseRightDown = 0x0008,
    kMouseRightUp = 0x0010,
    kMouseAbsolute = 0x8000,
};

struct MouseEvent {
    uint32_t flags = 0;
    int32_t x = 0;  // absolute scale when kMouseAbsolute is set
    int32_t y = 0;
    bool operator==(const MouseEvent&) const = default;
};

struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The primary monitor and the whole virtual desktop, in desktop pixels.
struct DesktopGeometry {
    PixelRect primary{0, 0, 1920, 1080};
    PixelRect desktop{0, 0, 1920, 1080};
    bool operator==(const DesktopGeometry&) const = default;
};

struct PixelPoint {
    int x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};

// The desktop pixel of absolute (x, y): x * width / 65536 from the primary
// monitor's top-left, kept inside the virtual desktop.
PixelPoint AbsoluteToPixel(int32_t x, int32_t y, const DesktopGeometry& g);

class Pointer {
public:
    virtual ~Pointer() = default;
    // Inject one event: the move first (when kMouseMove), then the buttons
    // in flag order. Events without kMouseAbsolute carry no position and
    // their move part is ignored. False when the system refused it.
    virtual bool Send(const MouseEvent& e) = 0;
    // The layout the absolute scale is mapped onto.
    virtual void SetGeometry(const DesktopGeometry& g) = 0;
    // A short name of the backend ("uinput", "xtest", "recorder", "none").
    virtual std::string Name() const = 0;
};

// Common part of the real backends: converts events into pixel moves and
// button presses.
class PixelPointer : public Pointer {
public:
    bool Send(const MouseEvent& e) override;
    void SetGeometry(const DesktopGeometry& g) override;
    DesktopGeometry Geometry() const;

protected:
    enum class Button { Left, Right };
    virtual bool MoveToPixel(const PixelPoint& p) = 0;
    virtual bool Press(Button b, bool down) = 0;

private:
    mutable std::mutex m_mutex;
    DesktopGeometry m_geometry;
};

// Records every event with the pixel it would land on (tests).
class RecordingPointer : public Pointer {
public:
    struct Entry {
        MouseEvent event;
        PixelPoint pixel;  // position after the event
    };
    bool Send(const MouseEvent& e) override;
    void SetGeometry(const DesktopGeometry& g) override;
    std::string Name() const override { return "recorder"; }

    std::vector<MouseEvent> events() const;
    std::vector<Entry> entries() const;
    void Clear();
    // Where the pointer is now, and which buttons are down.
    PixelPoint position() const;
    bool leftDown() const;
    bool rightDown() const;

private:
    mutable std::mutex m_mutex;
    DesktopGeometry m_geometry;
    std::vector<Entry> m_entries;
    PixelPoint m_position;
    bool m_left = false;
    bool m_right = false;
};

// Drops every event (the process pointer before a program installs one).
class NullPointer : public Pointer {
public:
    bool Send(const MouseEvent&) override { return false; }
    void SetGeometry(const DesktopGeometry&) override {}
    std::string Name() const override { return "none"; }
};

// An absolute pointer device through /dev/uinput; nullptr when the device
// cannot be created (no uinput module, no write access).
std::unique_ptr<PixelPointer> MakeUinputPointer();
// The XTest extension of the X display named (empty: $DISPLAY); nullptr
// when the display cannot be opened or has no XTest.
std::unique_ptr<PixelPointer> MakeXTestPointer(const std::string& display = "");
// The first backend that works, uinput then XTest; nullptr when none does.
std::unique_ptr<Pointer> MakeSystemPointer();

// The process pointer (a NullPointer unless the program installed another).
Pointer& pointer();
void SetPointer(Pointer* p);

}  // namespace plat::input
