/*
 * Computes the matrix that confines an absolute device to one rectangle of the desktop and writes
 * it to matching XInput devices. XInputMatrix::Apply opens its own X connection for each call,
 * compares each candidate's device node with the given list and replaces the matrix property on a
 * match. The recording variant keeps the requests and returns a preset result instead.
 */
#include "platform/input/InputMatrix.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat::input {

Matrix3 MatrixForArea(int left, int top, int width, int height, int desktopLeft, int desktopTop, int desktopWidth,
                      int desktopHeight) {
    if (desktopWidth <= 0 || desktopHeight <= 0) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float w = static_cast<float>(desktopWidth);
    const float h = static_cast<float>(desktopHeight);
    // Scale on the diagonal, offset in the third column. For the right half of a 3840 x 1080
    // desktop at 0,0 (left 1920, width 1920) the first row is 0.5, 0, 0.5: a touch at x = 0.5
    // lands at 0.75, pixel 2880. Subtracting the desktop origin keeps offsets right when it is
    // negative.
    return {static_cast<float>(width) / w,
            0,
            static_cast<float>(left - desktopLeft) / w,
            0,
            static_cast<float>(height) / h,
            static_cast<float>(top - desktopTop) / h,
            0,
            0,
            1};
}

static bool WaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (wayland && *wayland) || (type && std::strcmp(type, "wayland") == 0);
}

// The text of a device's "Device Node" property, empty when it has none.
static std::string DeviceNode(Display* d, int device, Atom nodeAtom) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string node;
    // The call can succeed without the property existing, hence the checks of type and format. The
    // length 1024 counts 32-bit units, so up to 4096 bytes are read; with format 8, items is a
    // byte count.
    if (XIGetProperty(d, device, nodeAtom, 0, 1024, False, XA_STRING, &type, &format, &items, &after, &data) ==
            Success &&
        type == XA_STRING && format == 8 && data)
        node.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return node;
}

int XInputMatrix::Apply(const std::vector<std::string>& eventNodes, const Matrix3& m) {
    if (WaylandSession()) return -1;
    Display* d = XOpenDisplay(m_display.empty() ? nullptr : m_display.c_str());
    if (!d) return -1;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    // The client has to announce its XInput 2 version before it uses the other XI2 requests.
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success) {
        XCloseDisplay(d);
        return -1;
    }
    // True means "only if it exists": an atom the server does not know comes back as None, and
    // Apply then returns 0, not -1.
    const Atom nodeAtom = XInternAtom(d, "Device Node", True);
    const Atom matrixAtom = XInternAtom(d, "Coordinate Transformation Matrix", True);
    const Atom floatAtom = XInternAtom(d, "FLOAT", True);
    int set = 0;
    if (nodeAtom != None && matrixAtom != None && floatAtom != None) {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
        for (int i = 0; devices && i < count; ++i) {
            const XIDeviceInfo& dev = devices[i];
            // Master devices and slave keyboards are passed over; a floating slave is one detached
            // from any master.
            if (dev.use != XISlavePointer && dev.use != XIFloatingSlave) continue;
            const std::string node = DeviceNode(d, dev.deviceid, nodeAtom);
            if (node.empty() || std::find(eventNodes.begin(), eventNodes.end(), node) == eventNodes.end()) continue;
            // A 32-bit float property is handed over as an array of longs
            // holding the floats' bits.
            long values[9];
            for (size_t k = 0; k < 9; ++k) {
                // Where long has 8 bytes, memcpy fills only 4 of them; the rest must not stay
                // uninitialised.
                values[k] = 0;
                std::memcpy(&values[k], &m[k], sizeof(float));
            }
            XIChangeProperty(d, dev.deviceid, matrixAtom, floatAtom, 32, XIPropModeReplace,
                             reinterpret_cast<unsigned char*>(values), 9);
            // Several X devices can share one event node, so the count may exceed the number of
            // nodes given.
            ++set;
        }
        if (devices) XIFreeDeviceInfo(devices);
    }
    // Waits until the server has processed the queued changes, so they are done when Apply
    // returns.
    XSync(d, False);
    XCloseDisplay(d);
    return set;
}

int RecordingInputMatrix::Apply(const std::vector<std::string>& eventNodes, const Matrix3& m) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back({eventNodes, m});
    return m_result;
}

std::vector<RecordingInputMatrix::Entry> RecordingInputMatrix::entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

void RecordingInputMatrix::SetResult(int r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = r;
}

}  // namespace plat::input
