/*
 * Turns events in the absolute scale into desktop pixels and hands them to a backend's move and
 * press methods, or records them. Both routes use AbsoluteToPixel, so under the same geometry the
 * recorder notes the pixel a real backend would be sent to. The geometry and the recorder's state
 * sit behind a mutex, while the process pointer is a plain atomic address read on each call to
 * pointer().
 */
#include "platform/input/Pointer.h"

#include <algorithm>
#include <atomic>

namespace plat::input {

static int ScaleAxis(int32_t v, const int origin, const int size) {
    // The product needs 64 bits because v can be any int32 value. The division truncates toward
    // zero: 65534 * 1920 / 65536 gives 1919.
    return origin + static_cast<int>(static_cast<int64_t>(v) * size / 65536);
}

static int Keep(int v, int lo, int size) {
    // With an empty extent the upper bound would fall below lo, which std::clamp does not allow.
    if (size <= 0) return lo;
    return std::clamp(v, lo, lo + size - 1);
}

PixelPoint AbsoluteToPixel(int32_t x, int32_t y, const DesktopGeometry& g) {
    PixelPoint p{ScaleAxis(x, g.primary.left, g.primary.width), ScaleAxis(y, g.primary.top, g.primary.height)};
    p.x = Keep(p.x, g.desktop.left, g.desktop.width);
    p.y = Keep(p.y, g.desktop.top, g.desktop.height);
    return p;
}

bool PixelPointer::Send(const MouseEvent& e) {
    bool ok = true;
    // The move precedes the buttons so that a press lands on the new pixel. The call stands before
    // "&& ok", so a failed step does not stop the later ones.
    if ((e.flags & kMouseMove) && (e.flags & kMouseAbsolute))
        ok = MoveToPixel(AbsoluteToPixel(e.x, e.y, Geometry())) && ok;
    if (e.flags & kMouseLeftDown) ok = Press(Button::Left, true) && ok;
    if (e.flags & kMouseLeftUp) ok = Press(Button::Left, false) && ok;
    if (e.flags & kMouseRightDown) ok = Press(Button::Right, true) && ok;
    if (e.flags & kMouseRightUp) ok = Press(Button::Right, false) && ok;
    return ok;
}

void PixelPointer::SetGeometry(const DesktopGeometry& g) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_geometry = g;
}

DesktopGeometry PixelPointer::Geometry() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_geometry;
}

bool RecordingPointer::Send(const MouseEvent& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if ((e.flags & kMouseMove) && (e.flags & kMouseAbsolute)) m_position = AbsoluteToPixel(e.x, e.y, m_geometry);
    if (e.flags & kMouseLeftDown) m_left = true;
    if (e.flags & kMouseLeftUp) m_left = false;
    if (e.flags & kMouseRightDown) m_right = true;
    if (e.flags & kMouseRightUp) m_right = false;
    // Stored after the updates above; an event without a move repeats the previous pixel.
    m_entries.push_back({e, m_position});
    return true;
}

void RecordingPointer::SetGeometry(const DesktopGeometry& g) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_geometry = g;
}

std::vector<MouseEvent> RecordingPointer::events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<MouseEvent> out;
    for (const Entry& en : m_entries) out.push_back(en.event);
    return out;
}

std::vector<RecordingPointer::Entry> RecordingPointer::entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

void RecordingPointer::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Position and button states survive; only the log is emptied.
    m_entries.clear();
}

PixelPoint RecordingPointer::position() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_position;
}

bool RecordingPointer::leftDown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_left;
}

bool RecordingPointer::rightDown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_right;
}

std::unique_ptr<Pointer> MakeSystemPointer() {
    if (auto p = MakeUinputPointer()) return p;
    if (auto p = MakeXTestPointer()) return p;
    return nullptr;
}

static NullPointer g_nullPointer;
static std::atomic<Pointer*> g_pointer{nullptr};

Pointer& pointer() {
    Pointer* p = g_pointer.load();
    return p ? *p : g_nullPointer;
}

// The caller keeps ownership and must uninstall the pointer before destroying it. Null brings back
// the NullPointer.
void SetPointer(Pointer* p) { g_pointer.store(p); }

}  // namespace plat::input
