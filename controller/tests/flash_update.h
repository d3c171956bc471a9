#pragma once
// A whole family S firmware update the way the firmware job runs it
// (unlock, erase, program with protection on, read back and compare,
// lock), and the sum of the waits the protocol prescribes for what the
// simulated flash saw. Shared by the tests and the update benchmark.
#include <cstdint>

#include "controller/flash/Flash.h"
#include "controller/usbHidCommunication.h"
#include "platform/Settings.h"
#include "simulator/flash/FlashS.h"
#include "simulator/tests/SimTestSupport.h"

namespace flashtest {

// The simulated controllers' settings (vendor id, guard, flash codes,
// authenticity secret).
inline void UseFlashSettings() { simtest::UseSettings(); }

// 0, 6 for a failed step, 4 when the read-back checksum differs.
inline int32_t RunUpdate(flash::Flash& f, usbHidCommunication& touch, bool recovery) {
    if (f.UnlockFlash(touch) != 0) return 6;
    flash::BridgeProtocol& bridge = f.Bridge();
    const bool erased = recovery ? bridge.SF_Erase_Chip(touch, 2, false) : bridge.SF_Erase_Chip_Fast(touch, 2, false);
    if (!erased || !bridge.SF_Program_Chip(touch, 2, true)) return 6;
    uint32_t checksum = 0;
    if (!bridge.SF_Checksum_Chip(touch, 2, checksum)) return 6;
    if (f.m_Sections.empty() || !f.m_Sections.front().DeviceMatchesFile()) return 4;
    return f.LockFlash(touch);
}

// The prescribed waits of a successful update, from what the device saw:
// 10 ms before every serial-flash instruction, 20 ms after every vendor
// erase frame, 100 ms after every busy reading of an erase (the status
// writes finish within the 10 ms before the next instruction, so no other
// busy readings occur), 10 ms per 50 page frames of the program and of the
// read-back, and the 100 ms of the lock.
inline int64_t MandatedWaitsMs(const sim::FlashS& f, size_t vendorEraseFrames) {
    return 10 * int64_t(f.counters.instructions) + 20 * int64_t(vendorEraseFrames) +
           100 * int64_t(f.counters.busyReadings) + 10 * int64_t(f.counters.pageWrites / 50) +
           10 * int64_t(f.counters.pageReads / 50) + 100;
}

}  // namespace flashtest
