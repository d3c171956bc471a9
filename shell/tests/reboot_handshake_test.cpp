// The reboot handshake's decision for every kind of message and situation,
// and the tick that stands in for the window messages while it is armed.
#include "shell/RebootHandshake.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"

#include <gtest/gtest.h>

namespace {

using namespace BrisvaneGUI;

// The ids every table row is judged against. Both are written with four hexadecimal digits in a
// device name, so 0x1A2B is looked for as 1a2b and 0x0001 as 0001, leading zeros included.
constexpr uint32_t kVid = 0x1A2B;
constexpr uint32_t kPid = 0x0001;

// Builds a device change that carries a broadcast header, so the decision has a type and a name to
// look at. The default type is the device interface, the kind whose name holds the vendor and
// product ids.
Message Change(uint32_t event, const std::string& name, uint32_t deviceType = DBT_DEVTYP_DEVICEINTERFACE) {
    Message m;
    m.Msg = WM_DEVICECHANGE;
    m.WParam = event;
    m.Header = DeviceBroadcast{deviceType, name};
    return m;
}

// Leaves Header as Message constructs it. A configuration change built this way has no device
// name, which the tests expect to be taken as concerning our controller.
Message Plain(uint32_t msg, uint32_t event = 0) {
    Message m;
    m.Msg = msg;
    m.WParam = event;
    return m;
}

// Upper case here and lower case in the two names below: the ids have to match whichever case the
// system reports.
const std::string kOurs = "\\\\?\\HID#VID_1A2B&PID_0001&MI_00#7&1-1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Shares the product id 0001 with kOurs, so the vendor text alone must rule it out. The next name
// is the reverse case: vendor 1a2b agrees and product 0002 does not.
const std::string kOtherVid = "\\\\?\\hid#vid_04f3&pid_0001&mi_00#7&1-2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kOtherPid = "\\\\?\\hid#vid_1a2b&pid_0002#7&1-2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(RebootHandshake, DecisionTable) {
    using A = HandshakeAction;
    // The rows refer to these messages by reference, so one message can be tried against several
    // combinations of job, cell and attachment.
    const Message tick = Plain(WM_TIMER);
    const Message raw = Plain(WM_INPUT);
    const Message arrival = Change(DBT_DEVICEARRIVAL, kOurs);
    const Message removal = Change(DBT_DEVICEREMOVECOMPLETE, kOurs);
    const Message pending = Change(DBT_DEVICEREMOVEPENDING, kOurs);
    const Message otherVid = Change(DBT_DEVICEREMOVECOMPLETE, kOtherVid);
    const Message otherPid = Change(DBT_DEVICEREMOVECOMPLETE, kOtherPid);
    // The name ends inside the vendor digits: they start at position 12 and just "1a" is left. Ids
    // that cannot be read in full count as ours, so the removal still disconnects.
    const Message shortName = Change(DBT_DEVICEREMOVECOMPLETE, "\\\\?\\hid#vid_1a");
    const Message port = Change(DBT_DEVICEREMOVECOMPLETE, kOtherVid, 3);
    const Message config = Plain(WM_DEVICECHANGE, DBT_CONFIGCHANGED);
    const Message nodes = Plain(WM_DEVICECHANGE, 0x0007);  // not one of the four events
    // The first three values and the message are the input, the rest is the expected step. The
    // order matters, since the rows are filled by position.
    const struct Row {
        const char* what;
        bool job;
        // In these rows a running job with cell 1 or 2 is what arms the handshake. The same values
        // without a job are not covered, and the other cells listed leave it unarmed.
        int32_t cell;
        // Decides an arrival when no job runs: attached gives no action, detached gives Connect
        // with answer 22. Once armed it no longer holds an arrival back, as the cell 1 row shows
        // by connecting while attached.
        bool attached;
        const Message& m;
        // Raw input is expected to be handed on when the controller is attached and there is
        // either no job or cell 0. While armed it is used up as a sign of progress instead.
        bool raw, armed;
        A action;
        bool answers;
        // Compared just where answers is true. In most rows 99 is therefore a filler, but for
        // another vendor's removal in cell 1 it is the real expected answer, given without any
        // action.
        int32_t answer;
    } rows[] = {
        // No job: device changes connect and disconnect; the cell is not armed.
        {"no job, attached, arrival: ignored", false, 0, true, arrival, false, false, A::None, false, 99},
        {"no job, not attached, arrival: connect", false, 0, false, arrival, false, false, A::Connect, true, 22},
        {"no job, removal of another vendor: ignored", false, 0, true, otherVid, false, false, A::None, false, 99},
        {"no job, removal of another product: ignored", false, 0, true, otherPid, false, false, A::None, false, 99},
        {"no job, removal of ours: disconnect", false, 0, true, removal, false, false, A::Disconnect, true, 12},
        {"no job, remove pending of ours", false, 0, true, pending, false, false, A::Disconnect, true, 12},
        {"no job, configuration change", false, 0, true, config, false, false, A::Disconnect, true, 12},
        {"no job, unreadable name", false, 0, true, shortName, false, false, A::Disconnect, true, 12},
        {"no job, another device type", false, 0, true, port, false, false, A::None, false, 99},
        {"no job, other device event", false, 0, true, nodes, false, false, A::None, false, 99},
        {"no job, tick", false, 0, true, tick, false, false, A::None, false, 99},
        {"no job, raw input", false, 0, true, raw, true, false, A::None, false, 99},
        {"no job, raw input, detached", false, 0, false, raw, false, false, A::None, false, 99},
        // A job that asked for no reset: everything is passed on, raw input
        // still reaches the touch channel.
        {"job, cell 0, removal: passed on", true, 0, true, removal, false, false, A::None, false, 99},
        {"job, cell 0, arrival: passed on", true, 0, false, arrival, false, false, A::None, false, 99},
        {"job, cell 0, raw input", true, 0, true, raw, true, false, A::None, false, 99},
        // Waiting for the removal: any readable message of ours is the removal.
        {"job, cell 1, tick: removed", true, 1, true, tick, false, true, A::Disconnect, true, 12},
        {"job, cell 1, removal of ours", true, 1, true, removal, false, true, A::Disconnect, true, 12},
        {"job, cell 1, another vendor: not ours", true, 1, true, otherVid, false, true, A::None, true, 99},
        {"job, cell 1, arrival: connect", true, 1, true, arrival, false, true, A::Connect, true, 22},
        {"job, cell 1, raw input not handed on", true, 1, true, raw, false, true, A::Disconnect, true, 12},
        // Waiting for the arrival: every message is an arrival.
        {"job, cell 2, tick: reconnect", true, 2, true, tick, false, true, A::Connect, true, 22},
        {"job, cell 2, removal: reconnect", true, 2, false, removal, false, true, A::Connect, true, 22},
        {"job, cell 2, another vendor", true, 2, true, otherVid, false, true, A::Connect, true, 22},
        {"job, cell 2, raw input", true, 2, true, raw, false, true, A::Connect, true, 22},
        // Answers and a busy cell are not armed.
        {"job, cell 22", true, 22, true, tick, false, false, A::None, false, 99},
        {"job, cell 23", true, 23, false, arrival, false, false, A::None, false, 99},
        {"job, cell 12", true, 12, true, removal, false, false, A::None, false, 99},
        {"job, cell 55", true, 55, true, tick, false, false, A::None, false, 99},
        {"job, cell 99, raw input", true, 99, true, raw, false, false, A::None, false, 99},
    };
    // The checks are EXPECT, not ASSERT, so one wrong row does not hide the ones after it, and the
    // row's text tells which one failed.
    for (const Row& r : rows) {
        const HandshakeStep s = DecideHandshake(r.m, {r.job, r.cell, r.attached, kVid, kPid});
        EXPECT_EQ(s.handRawInput, r.raw) << r.what;
        EXPECT_EQ(s.armed, r.armed) << r.what;
        EXPECT_EQ(s.action, r.action) << r.what;
        EXPECT_EQ(s.answers, r.answers) << r.what;
        // A step that does not answer promises nothing about its answer field, so the field is
        // left unchecked.
        if (r.answers) {
            EXPECT_EQ(s.answer, r.answer) << r.what;
        }
        // A connection can still fail after the decision is made, so a Connect step must bring a
        // second answer for that outcome besides 22.
        if (r.action == A::Connect) {
            EXPECT_EQ(s.answerOnFailure, REBOOT_RECONNECT_FAILED) << r.what;
        }
    }
}

TEST(RebootHandshake, DeviceChangesAJobLeavesUnansweredAreKeptForItsEnd) {
    using D = DeferredChange;
    const struct {
        const char* what;
        bool job;
        int32_t cell;
        Message m;
        D kept;
    } rows[] = {
        {"no job: handled at once", false, 0, Change(DBT_DEVICEREMOVECOMPLETE, kOurs), D::None},
        {"job, removal of ours", true, 0, Change(DBT_DEVICEREMOVECOMPLETE, kOurs), D::Removal},
        {"job, remove pending of ours", true, 0, Change(DBT_DEVICEREMOVEPENDING, kOurs), D::Removal},
        {"job, removal after an answer", true, REBOOT_RECONNECTED, Change(DBT_DEVICEREMOVECOMPLETE, kOurs), D::Removal},
        {"job, removal of another vendor", true, 0, Change(DBT_DEVICEREMOVECOMPLETE, kOtherVid), D::None},
        {"job, unreadable name", true, 0, Change(DBT_DEVICEREMOVECOMPLETE, "\\\\?\\hid#vid_1a"), D::Removal},
        {"job, configuration change", true, 0, Plain(WM_DEVICECHANGE, DBT_CONFIGCHANGED), D::None},
        {"job, arrival", true, 0, Change(DBT_DEVICEARRIVAL, kOurs), D::Arrival},
        {"job, tick", true, 0, Plain(WM_TIMER), D::None},
        {"job, armed for the removal: the handshake's", true, 1, Change(DBT_DEVICEREMOVECOMPLETE, kOurs), D::None},
        {"job, armed for the arrival: the handshake's", true, 2, Change(DBT_DEVICEARRIVAL, kOurs), D::None},
    };
    for (const auto& r : rows) EXPECT_EQ(DeferDuringJob(r.m, {r.job, r.cell, true, kVid, kPid}), r.kept) << r.what;
}

// A name is rejected when its readable ids differ from ours. Missing or cut-off text counts as a
// match, so an empty name and one ending in "pid_00" are both ours. In "abc1a2b_pid_0001" the four
// characters from position 3 are 1a2b, which is why it passes without a vendor marker.
TEST(RebootHandshake, OurControllerByItsNameIds) {
    const struct {
        std::string name;
        uint32_t vid, pid;
        bool ours;
    } rows[] = {
        {kOurs, kVid, kPid, true},
        {kOtherVid, kVid, kPid, false},
        {kOtherPid, kVid, kPid, false},
        // The table's ids as at least four digits: a five-digit id never matches.
        {kOurs, 0x11A2B, kPid, false},
        {"x#vid_1a2b&pid_0001", kVid, kPid, true},
        {"vid_1a2b&pid_00", kVid, kPid, true},  // too short for the product text
        {"", kVid, kPid, true},
        // No "vid" at all: the text is taken from position 3.
        {"abc1a2b_pid_0001", kVid, kPid, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ConcernsOurController(Change(DBT_DEVICEREMOVECOMPLETE, r.name), r.vid, r.pid), r.ours) << r.name;
    // Messages without a device name concern us too. The tick depends on this: in cell 1 it has to
    // pass as the removal.
    EXPECT_TRUE(ConcernsOurController(Plain(WM_TIMER), kVid, kPid));
    EXPECT_TRUE(ConcernsOurController(Plain(WM_DEVICECHANGE, DBT_CONFIGCHANGED), kVid, kPid));
}

TEST(RebootHandshake, TickerTicksOnlyWhileArmedAndRunning) {
    plat::VirtualClock clock;
    // Declared before the ticker, and so destroyed after it: the virtual clock stays installed for
    // the ticker's whole life.
    plat::ScopedClock scoped(clock);
    plat::Dispatcher& ui = plat::dispatcher();
    bool armed = false;
    int ticks = 0;
    // Both callbacks capture by reference, so armed and ticks must outlive the ticker. Changing
    // armed later takes effect without a restart.
    HandshakeTicker ticker([&] { return armed; }, [&] { ++ticks; });
    // Advances the clock and pumps in steps of 30 ms. A call with 600 makes 20 pumps, and the 150
    // ms period spans five of them.
    const auto pumpFor = [&](int64_t ms) {
        for (int64_t t = 0; t < ms; t += 30) {
            clock.SleepMs(30);
            ui.Pump();
        }
    };
    ticker.Start();
    pumpFor(600);
    EXPECT_EQ(ticks, 0);
    armed = true;
    pumpFor(600);  // at once, then every 150 ms
    // With a first tick at 30 ms the others fall at 180, 330 and 480, which makes 4. The upper
    // bound of 5 tolerates another phase but not a tick on each of the 20 pumps.
    EXPECT_GE(ticks, 4);
    EXPECT_LE(ticks, 5);
    // armed stays true from here on, so the silence that follows can come from Stop alone.
    ticker.Stop();
    const int stopped = ticks;
    pumpFor(600);
    EXPECT_EQ(ticks, stopped);
    // One check per pump, however long the pump.
    ticker.Start();
    // A second Start must not add a second series of ticks. The clock stands still during the two
    // pumps, so the immediate tick is the one that may arrive; a doubled series would show as
    // stopped + 2.
    ticker.Start();
    ui.Pump();
    ui.Pump();
    EXPECT_EQ(ticks, stopped + 1);
    ticker.Stop();
    // Gives work still queued in the dispatcher a chance to run while the ticker and the captured
    // variables exist.
    ui.Pump();
}

}  // namespace
