/*
 * Turns scripted touch frames into the input reports that a simulated controller hands to its
 * host. PlayTouches stores frames with absolute due times; the handler set by InstallTouchReports
 * encodes those that are due and gives out one report per call. Both work on the same
 * TouchScriptSim of the controller, whose script must stay sorted by due time because the handler
 * looks only at its front.
 */
#include "simulator/touch_script.h"

#include <algorithm>

#include "protocol/Reports.h"
#include "simulator/calibration.h"
#include "simulator/image_state.h"

namespace sim {

namespace {

using namespace proto::touch;
constexpr uint8_t kReportId = kStandardReportId;

Bytes Vendor(const Profile& p, const TouchFrame& f, bool withTime) {
    const size_t record = withTime ? kVendor82Record : kVendor62Record;
    Bytes r(p.touch().inputLength, 0);
    r[0] = kReportId;
    // Contacts beyond the layout's limit are dropped, and the count in the last byte covers only
    // those written.
    const size_t n = std::min(f.contacts.size(), kVendorContacts);
    for (size_t k = 0; k < n; ++k) {
        const TouchContact& t = f.contacts[k];
        const size_t at = 1 + record * k;
        proto::PutLe(r, at, t.tip ? 0x11 : 0x00, 1);
        proto::PutLe(r, at + 1, t.id, 1);
        proto::PutLe(r, at + 2, t.x, 2);
        proto::PutLe(r, at + 4, t.y, 2);
        if (withTime) proto::PutLe(r, at + 6, t.time, 2);
    }
    proto::PutLe(r, r.size() - 1, static_cast<uint32_t>(n), 1);
    return r;
}

std::vector<Bytes> Standard(const Profile& p, const TouchFrame& f) {
    const size_t perReport = std::max<size_t>(p.id.contactsPerReport, 1);
    const size_t bytesPerTouch = p.id.bytesPerContact;
    std::vector<Bytes> out;
    size_t next = 0;
    // The body runs at least once, so a frame without contacts still gives a report with count 0.
    // With 10 contacts per report, 12 contacts give two reports with counts 12 and 0.
    do {
        Bytes r(p.touch().inputLength, 0);
        r[0] = kReportId;
        for (size_t j = 0; j < perReport && next < f.contacts.size(); ++j, ++next) {
            const TouchContact& t = f.contacts[next];
            const size_t at = 1 + kStandardRecord * j;
            const uint8_t status = t.tip ? kStatusTip | kStatusInRange : t.hover ? kStatusInRange : 0;
            // The id keeps its low five bits: id 3 with tip gives 3 x 8 + 3 = 0x1B.
            proto::PutLe(r, at, static_cast<uint32_t>(((t.id & 0x1F) << 3) | status), 1);
            proto::PutLe(r, at + 1, t.x & 0x7FFF, 2);
            proto::PutLe(r, at + 3, t.y & 0x7FFF, 2);
        }
        proto::PutLe(r, perReport * bytesPerTouch + 1, f.scanTime, 2);
        // The first report carries the frame's contact count, continuation
        // reports 0.
        proto::PutLe(r, perReport * kStandardRecord + 3, out.empty() ? static_cast<uint32_t>(f.contacts.size()) : 0, 1);
        out.push_back(std::move(r));
    } while (next < f.contacts.size());
    return out;
}

}  // namespace

TouchScriptSim& TouchScriptOf(SimController& c) { return ExtensionOf<TouchScriptSim>(c); }

std::vector<Bytes> EncodeTouchFrame(const Profile& p, const TouchFrame& f) {
    const size_t len = p.touch().inputLength;
    if (len == kVendor62Length) return {Vendor(p, f, false)};
    if (len == kVendor82Length && p.family != Family::S) return {Vendor(p, f, true)};
    return Standard(p, f);
}

void PlayTouches(SimController& c, const std::vector<TouchFrame>& frames) {
    auto lock = c.Lock();
    TouchScriptSim& st = TouchScriptOf(c);
    const int64_t now = c.NowMs();
    for (TouchFrame f : frames) {
        // Takes the delay from now, so it must come before atMs is made absolute.
        c.WakeTransportIn(f.atMs);
        f.atMs += now;
        st.script.push_back(std::move(f));
    }
    // Frames of an earlier call may be due later than the new ones. The stable sort keeps frames
    // with equal times in the order they were queued.
    std::stable_sort(st.script.begin(), st.script.end(),
                     [](const TouchFrame& a, const TouchFrame& b) { return a.atMs < b.atMs; });
}

void InstallTouchReports(SimController& c) {
    auto st = ExtensionPtr<TouchScriptSim>(c);
    c.HandleInput(Port::Touch, [&c, st]() -> std::optional<Bytes> {
        const int64_t now = c.NowMs();
        // Stops at the first frame that yields reports; dropped frames leave pending empty and the
        // loop goes on. Reporting state and calibration are therefore those at the time of
        // reading, not of PlayTouches.
        while (st->pending.empty() && !st->script.empty() && st->script.front().atMs <= now) {
            TouchFrame f = std::move(st->script.front());
            st->script.pop_front();
            if (!c.state().touchReporting) {
                ++st->framesDropped;
                continue;
            }
            // The controller reports calibrated positions.
            for (TouchContact& t : f.contacts) {
                const Position p = CalibratedPosition(c, {t.x, t.y});
                t.x = p.x;
                t.y = p.y;
            }
            for (Bytes& r : EncodeTouchFrame(c.profile(), f)) st->pending.push_back(std::move(r));
        }
        if (st->pending.empty()) return std::nullopt;
        Bytes r = std::move(st->pending.front());
        st->pending.pop_front();
        ++st->reportsSent;
        return r;
    });
}

}  // namespace sim
