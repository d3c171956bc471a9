#pragma once
// The coordinate transformation matrix of the display server's input
// devices: it maps an absolute device (a touch screen) onto one part of the
// desktop, as a 3 x 3 matrix over coordinates normalised to 0..1 (row
// major; the last row 0 0 1). The X implementation sets the XInput device
// property "Coordinate Transformation Matrix" of every device whose
// "Device Node" is one of the given event nodes; a Wayland session has no
// such property for clients, so nothing is set there.
#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace plat::input {

using Matrix3 = std::array<float, 9>;

// The matrix that maps the whole device onto the rectangle (left, top,
// width, height) of a desktop (desktopLeft, desktopTop, desktopWidth,
// desktopHeight), all in pixels. The identity for an empty desktop.
Matrix3 MatrixForArea(int left, int top, int width, int height, int desktopLeft, int desktopTop, int desktopWidth,
                      int desktopHeight);

class InputMatrix {
public:
    virtual ~InputMatrix() = default;
    // Set m on the devices of the event nodes. The number of devices set;
    // -1 when there is no display server to set it on (Wayland, no X).
    virtual int Apply(const std::vector<std::string>& eventNodes, const Matrix3& m) = 0;
};

// The XInput devices of an X display (empty: $DISPLAY). Under Wayland
// ($WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland") it sets nothing.
class XInputMatrix : public InputMatrix {
public:
    explicit XInputMatrix(std::string display = "") : m_display(std::move(display)) {}
    int Apply(const std::vector<std::string>& eventNodes, const Matrix3& m) override;

private:
    std::string m_display;
};

// Records every request and answers with a fixed count (tests).
class RecordingInputMatrix : public InputMatrix {
public:
    struct Entry {
        std::vector<std::string> eventNodes;
        Matrix3 matrix{};
    };
    int Apply(const std::vector<std::string>& eventNodes, const Matrix3& m) override;
    std::vector<Entry> entries() const;
    void SetResult(int r);

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    int m_result = 1;
};

}  // namespace plat::input
