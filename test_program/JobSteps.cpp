#include "test_program/JobSteps.h"

#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"
#include "test_program/ConsoleLog.h"

#include <exception>

namespace tp {

namespace {

constexpr int32_t kPFlashEmpty = 8;
// The closing lock: attempts, and the pause between them (the lock's own
// settling time).
constexpr int kClosingAttempts = 3;
constexpr int64_t kClosingRetryPauseMs = 100;

}  // namespace

// The count at construction is the baseline: an object built while one exception is already
// unwinding starts at 1, and its destructor acts only if it then finds 2 or more.
JobSteps::JobSteps(TestItem& item) : m_item(item), m_exceptions(std::uncaught_exceptions()) {}

JobSteps::~JobSteps() {
    if (std::uncaught_exceptions() <= m_exceptions) return;
    // An exception is leaving the job: leave the controller as a finished
    // job would. Nothing may escape from here.
    try {
        // Flash mode goes off first, then touch comes back, and the stream closes last, the order
        // in which a finished job ends.
        if (m_flashOn) DisableFlash();
        if (m_touchOff) EnableTouch();
        if (m_streamOpen) CloseDebugStream();
    } catch (...) {}
}

void JobSteps::OpenDebugStream() {
    Dev().set_DebugInterfaceOpen(false);
    Dev().ControllerStartDebugInterface();
    m_streamOpen = true;
}

void JobSteps::CloseDebugStream() {
    // Cleared before the call, so that if stopping throws, the destructor does not try it a second
    // time. EnableTouch and DisableFlash do the same.
    m_streamOpen = false;
    Dev().ControllerStopDebugInterface();
}

int32_t JobSteps::DisableTouch() {
    // Set before the call, so touch is restored even if the switch throws halfway.
    m_touchOff = true;
    return m_item.MOD_DisableTouch();
}

int32_t JobSteps::EnableTouch() {
    m_touchOff = false;
    const int32_t n = m_item.MOD_EnableTouch();
    if (n == TestItem::kCommandNotSent) ClosingStepFailed("Warning: Touch reporting could not be switched back on.");
    return n;
}

bool JobSteps::EnableFlash() {
    // Stays set when the switch fails, since the mode is then uncertain; callers run DisableFlash
    // in either case.
    m_flashOn = true;
    if (m_item.MOD_EnableFlash() == 0) return true;
    m_item.ConsoleLine("Enable Flash Error.");
    m_item.Fail(itemcode::kEnableFlash);
    return false;
}

int32_t JobSteps::DisableFlash() {
    m_flashOn = false;
    // The closing lock is tried again after a lost transfer: a controller
    // left with flash access on stays writable.
    int32_t n = m_item.MOD_DisableFlash();
    for (int attempt = 1; n != 0 && n != -1 && attempt < kClosingAttempts; ++attempt) {
        TestItem::Pause(kClosingRetryPauseMs);
        n = m_item.MOD_DisableFlash();
    }
    if (n != 0 && n != -1)
        ClosingStepFailed("Warning: Flash access could not be closed (error code = " + std::to_string(n) +
                          "); the controller may be left unlocked.");
    return n;
}

void JobSteps::ClosingStepFailed(const std::string& warning) {
    // A job whose controller was not put back does not pass; an earlier
    // failure keeps its own code.
    ConsoleShow(warning);
    m_item.ConsoleLine(warning);
    if (passing()) m_item.Fail(itemcode::kEnableFlash);
}

void JobSteps::PFlashFailed(int32_t n, const char* text, const ItemCode& code) {
    m_item.ConsoleLine(std::string(text) + kLineEnd + "Error code = " + std::to_string(n));
    m_item.Fail(code);
}

void JobSteps::StorePFlash(const PFlashStoreCodes& codes) {
    // Returns before flash mode is touched, so there is nothing to switch back.
    if (Dev().get_firmwareId() == 2) {
        m_item.ConsoleLine("Warning: P-Flash feature is not supported in this version.");
        m_item.Fail(itemcode::kLegacyModel);
        return;
    }
    if (EnableFlash()) {
        m_item.Stage("Erasing Config ...");
        int32_t n = Dev().PFlashOperation(flash::PFlashErase);
        TestItem::Pause(100);
        m_item.Progress();
        // A positive result is a failure. The write is attempted only after an erase that did not
        // fail, and the progress bar has already moved for the erase.
        if (n > 0) {
            PFlashFailed(n, "Warning: Error in erasing the parameters in Flash.", codes.erase);
        } else {
            m_item.Stage("Writing Config ...");
            n = Dev().PFlashOperation(flash::PFlashWrite);
            TestItem::Pause(100);
            m_item.Progress();
            if (n > 0) PFlashFailed(n, "Error in writing the new parameters in Flash.", codes.write);
        }
    }
    DisableFlash();
}

void JobSteps::ReadPFlash(const PFlashReadCodes& codes, bool stageFirst) {
    if (stageFirst) m_item.Stage("Reading Config ...");
    if (EnableFlash()) {
        if (!stageFirst) m_item.Stage("Reading Config ...");
        const int32_t n = Dev().PFlashOperation(flash::PFlashRead);
        TestItem::Pause(100);
        m_item.Progress();
        if (n == kPFlashEmpty) {
            m_item.ConsoleLine("There is no parameters in Flash. Please write them before.");
            m_item.Fail(codes.empty);
        } else if (n != 0) {
            // A negative result (an operation the controller cannot do) is a
            // failure as much as a positive one.
            PFlashFailed(n, "Error in reading the parameters from Flash.", codes.read);
        }
    }
    DisableFlash();
}

// Three stages that depend on each other: a failure in one skips those after it. The progress step
// of a failed stage is still taken, those of the skipped stages are not.
void JobSteps::ReadStoredConfiguration(const StoredReadCodes& codes) {
    BrisvaneDevice& dev = Dev();
    Parameters& table = dev.m_Parameters;
    if (!passing()) return;
    m_item.Stage("Reading Configuration ...");
    if (dev.tx_usb()) {
        table.setConfiguration(table.getConfiguration());
    } else {
        m_item.ConsoleLine("Warning: Reading Configuration error !!");
        m_item.Fail(codes.tableWrite);
    }
    m_item.Progress();
    if (passing()) ReadPFlash(codes.store, true);
    if (!passing()) return;
    m_item.Stage("Writing Configuration ...");
    if (dev.rx_usb()) {
        table.setConfiguration(table.getConfiguration());
    } else {
        m_item.ConsoleLine("Warning: Writing Configuration error !!");
        m_item.Fail(codes.tableRead);
    }
    m_item.Progress();
}

void JobSteps::ReadBack(const ReadBackCodes& codes) {
    BrisvaneDevice& dev = Dev();
    if (dev.rx_usb()) {
        // Read and stored back: every row is marked as changed.
        dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
        std::vector<RandomAccessParameter>& list = dev.get_RandomAccessParameters();
        if (!list.empty()) {
            TestItem::Pause(200);
            m_item.Stage("Reading Identification ...");
            // Stops at the first parameter that cannot be read, so the item gets one failure
            // rather than one for each remaining parameter.
            for (RandomAccessParameter& p : list) {
                const bool ok = dev.readRandomAccessParameter(p);
                TestItem::Pause(10);
                if (!ok) {
                    m_item.ConsoleLine("Warning: Reading Identification  Parameters Error After Updated !!");
                    m_item.Fail(codes.identRead);
                    break;
                }
            }
        } else {
            m_item.ConsoleLine("Warning: Identification Parameters Is Null !!");
            m_item.Fail(codes.identNone);
            if (codes.traces) ConsoleShow("Identification Parameters Is Null");
        }
    } else {
        m_item.ConsoleLine("Warning: Configuration error !!");
        m_item.Fail(codes.image);
        if (codes.traces) ConsoleShow("Writing Configuration Error");
    }
    m_item.Progress();
}

// Polls the reboot cell in 2000 ms rounds. With the default of 31 rounds a timeout takes about 62
// s, plus the 1000 ms before the first check.
int32_t JobSteps::LongResetWait(const ItemCode& timeout, int32_t maxRounds, bool keepCell) {
    BrisvaneDevice& dev = Dev();
    m_item.Stage("Please wait while watchdog counter expires ...");
    m_item.MOD_SoftReset();
    dev.set_DebugInterfaceOpen(false);
    // The reset ends the stream, so it is only marked closed; otherwise the destructor would try
    // to stop it on a device that has left.
    m_streamOpen = false;
    dev.set_RebootDevice(REBOOT_WAIT_REMOVAL);
    m_item.Progress();
    // Moves straight on to the arrival without waiting for the removal to be seen, unlike
    // ShortResetWait.
    dev.set_RebootDevice(REBOOT_WAIT_ARRIVAL);
    m_item.Stage("Please wait while device reset ...");
    TestItem::Pause(1000);
    int32_t rounds = 0;
    while (rounds < maxRounds) {
        const int32_t cell = dev.get_RebootDevice();
        if (cell == REBOOT_RECONNECTED) break;
        // Puts the cell back to waiting, so a failed reconnection gets another chance within the
        // remaining rounds.
        if (cell == REBOOT_RECONNECT_FAILED) dev.set_RebootDevice(REBOOT_WAIT_ARRIVAL);
        TestItem::Pause(2000);
        TestItem::PumpMessages();
        m_item.raise_EventMonitorReset();
        ++rounds;
    }
    // Read again after the loop, because the reconnection may come during the last pause, after
    // the last check.
    if (dev.get_RebootDevice() != REBOOT_RECONNECTED)
        m_item.Fail(timeout);
    else
        TestItem::Pause(2000);
    m_item.Progress();
    if (!keepCell) dev.set_RebootDevice(REBOOT_IDLE);
    // A reconnection seen at the fourth check returns 3.
    return rounds;
}

void JobSteps::ShortResetWait(const ResetWaitCodes& codes) {
    BrisvaneDevice& dev = Dev();
    // Up to rounds x 500 ms until the cell reads want (re-armed after a
    // failed reconnection when rearm); true when it did.
    auto waitFor = [&](int32_t want, int rounds, bool rearm) {
        for (int i = 0; i < rounds; ++i) {
            const int32_t cell = dev.get_RebootDevice();
            if (cell == want) return true;
            if (rearm && cell == REBOOT_RECONNECT_FAILED) dev.set_RebootDevice(REBOOT_WAIT_ARRIVAL);
            TestItem::Pause(500);
            TestItem::PumpMessages();
        }
        // A final look catches a change during the last pause. 21 rounds wait up to 10.5 s, 61
        // rounds up to 30.5 s.
        return dev.get_RebootDevice() == want;
    };
    m_item.Stage("Please wait while watchdog counter expires ...");
    m_item.MOD_SoftReset();
    dev.set_DebugInterfaceOpen(false);
    m_streamOpen = false;
    dev.set_RebootDevice(REBOOT_WAIT_REMOVAL);
    if (!waitFor(REBOOT_REMOVED, 21, false)) m_item.Fail(codes.removal);
    m_item.Progress();
    // Looks at the item's whole result, so a failure from before the reset also skips the arrival
    // wait.
    if (passing()) {
        dev.set_RebootDevice(REBOOT_WAIT_ARRIVAL);
        m_item.Stage("Please wait while device reset ...");
        TestItem::Pause(1000);
        if (!waitFor(REBOOT_RECONNECTED, 61, true))
            m_item.Fail(codes.arrival);
        else
            TestItem::Pause(2000);
        m_item.Progress();
    }
    // Reached after a timeout as well, so no later job finds the cell still waiting.
    dev.set_RebootDevice(REBOOT_IDLE);
}

void JobSteps::CheckAuthenticity(const ItemCode& code) {
    // Once the job has failed, the device is not asked at all.
    if (passing() && Dev().Vnd_Check_HashCode() != 1) m_item.Fail(code);
}

}  // namespace tp
