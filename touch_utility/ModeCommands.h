#pragma once
// The vendor commands the touch utility sends to its controllers as HID
// feature reports (report 8, 64 bytes: 08 84 sub-command(2 LE) value(4 LE)
// and zeros), and the status report 0xF0 it reads.
#include <cstdint>
#include <vector>

#include "protocol/Reports.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/Settings.h"

namespace fennick {

// The sub-commands and their values are those of proto::utility; the
// command report is an EP0 write frame in command mode (proto::ep0).

// The bytes of status report 0xF0 the utility reads.
inline constexpr size_t kStatusReportLength = 8;

// The 64-byte command report.
std::vector<uint8_t> VendorCommandReport(uint16_t subCommand, uint32_t value);

// One command through handle h; the system's success flag (0 without a handle).
int SendFeatureCommand(plat::hid::Handle* h, uint16_t subCommand, uint32_t value);
// The controller status (bits 4 to 6 of byte 5 of report 0xF0), 0 to 7, or
// -1 when the report cannot be read or the collection's feature reports
// are too short to hold it.
int GetControllerStatus(plat::hid::Handle* h);

// Record index is below MultiMonitor, enabled, has a product id and an
// open handle. Every command below goes to the usable records in order.
bool IsUsable(const OptionData& opt, int index);

// 0xC0 with 0x21 (digitizer) or 0x01.
void SetReportMode(OptionData& opt, bool digitizer);
// On XP only: 0xC3 with 1 when flag is non-zero, else 0.
void SetXpEmulationFlag(OptionData& opt, OsClass os, int flag);
// 0xC0 (0x01 when emulation is asked for and MultiTouch is 0, else 0x21),
// 0xC1 with 1000, 0xC2 with the record's DelayFrameNum.
void ApplyControllerModes(OptionData& opt, bool emulation);
// 0xC1 with 1000.
void SendKeepAlive(OptionData& opt);
// Store each usable controller's status in bits 8 to 10 of its RunFlags; a
// status that cannot be read leaves them.
void ReadControllerStatus(OptionData& opt);
// Switch the personality of each controller whose stored status allows it
// and does not match the OS class; waits 1 s after each switch.
void SwitchPersonality(OptionData& opt, OsClass os);
// 0xC4 or 0xC2 to record index when usable; 1 when sent.
int SendFingerCount(OptionData& opt, int index, int count);
int SendDelayFrames(OptionData& opt, int index, int frames);
// Open the found device for writing, send 0xC0 0x21, 0xC3 0, 0xC1 10000 and
// close it. 0 when it cannot be opened.
int ResetDeviceForMapping(const FoundDevice& dev);
// NTouch_Idx to a finger count: 1 gives 5, 2 gives 2, 3 gives 1, else 10.
int FingerCountFromIndex(int index);

}  // namespace fennick
