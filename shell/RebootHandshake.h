#pragma once
// The reboot handshake of the main window's procedure, as a pure decision:
// what one message (a device change, raw input, a tick or any other
// message) does for a given situation (job running, the device's
// RebootDevice cell, touch channel attached, the controller's ids), and
// which cell follows. MainForm::WndProc carries the decision out; the job
// items arm the cell and poll it (test_program/JobSteps).
//
// While a job runs and the cell is armed (REBOOT_WAIT_REMOVAL or
// REBOOT_WAIT_ARRIVAL) every message is handled. Linux delivers no steady
// stream of window messages, so a HandshakeTicker stands in for them: while
// a job runs and the cell is armed it hands a tick message to the window
// procedure every kHandshakeTickMs, from the UI thread's queue. Without a
// job nothing ticks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controller/BrisvaneDevice.h"
#include "controller/usbHidCommunication.h"

namespace BrisvaneGUI {

// The tick message (a timer message: not a device change).
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr int64_t kHandshakeTickMs = 150;

struct HandshakeSituation {
    bool jobRunning = false;
    // The cell as the message found it.
    int32_t cell = REBOOT_IDLE;
    bool touchAttached = false;
    // The parameter table's USB vendor and product id holders.
    uint32_t vid = 0;
    uint32_t pid = 0;
};

enum class HandshakeAction {
    None,        // passed on untouched (or an arrival that is ignored)
    Connect,     // "Opening ..." four times, then the full connection
    Disconnect,  // "Closing ...", then the disconnection
};

struct HandshakeStep {
    // Raw input goes to the touch channel.
    bool handRawInput = false;
    // A job runs with the cell armed: the cell reads REBOOT_BUSY while the
    // message is handled, and g_Input_RebootDevice takes the armed value.
    bool armed = false;
    HandshakeAction action = HandshakeAction::None;
    // The answer (g_Output_RebootDevice) when the action succeeds, and when
    // a connection fails; armed steps write it into the cell.
    int32_t answer = REBOOT_NOT_OURS;
    int32_t answerOnFailure = REBOOT_RECONNECT_FAILED;
    // Whether the answer is to be set at all (not for messages that are
    // passed on).
    bool answers = false;
};

// The decision for one message.
HandshakeStep DecideHandshake(const Message& m, const HandshakeSituation& s);

// A device change that a running job leaves unanswered (no handshake is
// armed) is not lost: what it will mean once the job has ended. A removal
// is a removal event that would disconnect the controller outside a job;
// an arrival matters only after such a removal.
enum class DeferredChange {
    None,
    Removal,  // the controller left: disconnect when the job ends
    Arrival,  // a controller came: connect as outside a job, after the removal
};
DeferredChange DeferDuringJob(const Message& m, const HandshakeSituation& s);

// Whether a message that is not an arrival concerns our controller: any
// message that is no device change or carries no broadcast header, a
// device-interface name whose vendor and product text (the four
// characters four after the first "vid" and "pid" in the lower-cased name)
// are our ids as at least four lower-case hexadecimal digits, and a name
// too short to hold them.
bool ConcernsOurController(const Message& m, uint32_t vid, uint32_t pid);

// While running, a check on the UI thread's queue runs once per pump and,
// every periodMs on the process clock while armed() holds, calls tick().
// The check puts itself back on the queue until Stop.
class HandshakeTicker {
public:
    HandshakeTicker(std::function<bool()> armed, std::function<void()> tick, int64_t periodMs = kHandshakeTickMs);
    ~HandshakeTicker();
    HandshakeTicker(const HandshakeTicker&) = delete;
    HandshakeTicker& operator=(const HandshakeTicker&) = delete;

    void Start();
    void Stop();

private:
    struct Shared;
    static void Check(const std::shared_ptr<Shared>& shared);
    std::shared_ptr<Shared> m_shared;
};

}  // namespace BrisvaneGUI
