#include "shell/RebootHandshake.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"

#include <atomic>
#include <limits>

namespace BrisvaneGUI {

namespace {

bool IsDeviceChange(const Message& m) {
    if (m.Msg != WM_DEVICECHANGE) return false;
    return m.WParam == DBT_DEVICEARRIVAL || m.WParam == DBT_DEVICEREMOVEPENDING ||
           m.WParam == DBT_DEVICEREMOVECOMPLETE || m.WParam == DBT_CONFIGCHANGED;
}

// The four characters starting four after the first occurrence of key (as
// if found at -1 when it is not there); nullopt when the name is too short.
std::optional<std::string> IdText(const std::string& name, const char* key) {
    const size_t at = name.find(key);
    const long long start = (at == std::string::npos ? -1LL : static_cast<long long>(at)) + 4;
    if (start < 0 || static_cast<size_t>(start) + 4 > name.size()) return std::nullopt;
    return name.substr(static_cast<size_t>(start), 4);
}

}  // namespace

bool ConcernsOurController(const Message& m, uint32_t vid, uint32_t pid) {
    if (m.Msg != WM_DEVICECHANGE || !m.Header) return true;
    if (m.Header->deviceType != DBT_DEVTYP_DEVICEINTERFACE) return false;
    const std::string name = AsciiLower(m.Header->name);
    const std::optional<std::string> v = IdText(name, "vid");
    const std::optional<std::string> p = IdText(name, "pid");
    if (!v || !p) return true;
    return *v == HexLower(vid, 4) && *p == HexLower(pid, 4);
}

HandshakeStep DecideHandshake(const Message& m, const HandshakeSituation& s) {
    HandshakeStep step;
    // Raw input reaches the touch channel only while the cell is idle: during
    // a handshake the channel is being closed and opened again.
    step.handRawInput = m.Msg == WM_INPUT && s.touchAttached && s.cell <= 0;

    // During a job the window answers only a handshake the job armed; every
    // other message is left to the job.
    if (s.jobRunning) {
        if (s.cell != REBOOT_WAIT_REMOVAL && s.cell != REBOOT_WAIT_ARRIVAL) return step;
        step.armed = true;
    }

    // Outside a handshake only device changes concern the connection; while
    // one is armed every message is a chance to answer it.
    if (!IsDeviceChange(m) && !step.armed) return step;

    // While the job waits for the controller to come back, every message
    // counts as its arrival, so the window tries the connection at once.
    bool arrival = m.Msg == WM_DEVICECHANGE && m.WParam == DBT_DEVICEARRIVAL;
    if (step.armed) {
        step.answers = true;
        step.answer = REBOOT_NOT_OURS;
        if (s.cell == REBOOT_WAIT_ARRIVAL) arrival = true;
    }

    if (arrival) {
        // An arrival while our controller is attached and no handshake is
        // armed leaves the connection as it is.
        if (!s.touchAttached || step.armed) {
            step.action = HandshakeAction::Connect;
            step.answers = true;
            step.answer = REBOOT_RECONNECTED;
            step.answerOnFailure = REBOOT_RECONNECT_FAILED;
        }
        return step;
    }

    // Anything else that concerns our controller is its removal.
    if (ConcernsOurController(m, s.vid, s.pid)) {
        step.action = HandshakeAction::Disconnect;
        step.answers = true;
        step.answer = REBOOT_REMOVED;
    }
    return step;
}

DeferredChange DeferDuringJob(const Message& m, const HandshakeSituation& s) {
    if (!s.jobRunning || !IsDeviceChange(m)) return DeferredChange::None;
    if (s.cell == REBOOT_WAIT_REMOVAL || s.cell == REBOOT_WAIT_ARRIVAL) return DeferredChange::None;
    if (m.WParam == DBT_DEVICEARRIVAL) return DeferredChange::Arrival;
    // A configuration change is no removal: it waits for nobody.
    const bool removal = m.WParam == DBT_DEVICEREMOVECOMPLETE || m.WParam == DBT_DEVICEREMOVEPENDING;
    return removal && ConcernsOurController(m, s.vid, s.pid) ? DeferredChange::Removal : DeferredChange::None;
}

// ---------------------------------------------------------------------------

struct HandshakeTicker::Shared {
    std::function<bool()> armed;
    std::function<void()> tick;
    int64_t periodMs = kHandshakeTickMs;
    std::atomic<bool> running{false};
    bool queued = false;
    int64_t lastTickMs = std::numeric_limits<int64_t>::min() / 2;
};

HandshakeTicker::HandshakeTicker(std::function<bool()> armed, std::function<void()> tick, int64_t periodMs)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->armed = std::move(armed);
    m_shared->tick = std::move(tick);
    m_shared->periodMs = periodMs;
}

HandshakeTicker::~HandshakeTicker() { Stop(); }

void HandshakeTicker::Start() {
    m_shared->running = true;
    if (m_shared->queued) return;
    m_shared->queued = true;
    plat::dispatcher().PostIdle([shared = m_shared] { Check(shared); });
}

void HandshakeTicker::Stop() { m_shared->running = false; }

void HandshakeTicker::Check(const std::shared_ptr<Shared>& shared) {
    shared->queued = false;
    if (!shared->running) return;
    const int64_t now = plat::processClock().SteadyMs();
    if (now - shared->lastTickMs >= shared->periodMs && shared->armed()) {
        shared->lastTickMs = now;
        shared->tick();
    }
    // Once per pump: the dispatcher runs only what was queued before it
    // started, so this never keeps a pump going; and as idle work it never
    // ends the UI thread's wait for a hand-off, so the job's loop still
    // sleeps between pumps.
    if (shared->running && !shared->queued) {
        shared->queued = true;
        plat::dispatcher().PostIdle([shared] { Check(shared); });
    }
}

}  // namespace BrisvaneGUI
