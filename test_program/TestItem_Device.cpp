// The device operations every item shares: the model gate, the mode
// commands and the parameter accessors.
#include "test_program/TestItem.h"

#include "controller/BrisvaneDevice.h"
#include "controller/family/FamilyStrategy.h"
#include "platform/Clock.h"
#include "test_program/ConsoleLog.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace {

void Trace(const char* name) { ConsoleShow(std::string("ExecItem::") + name + "()"); }

// The value text of a headed parameter as a 32-bit pattern: "0x" and
// hexadecimal digits, or signed decimal (a negative value keeps its two's
// complement bits). nullopt for anything else.
std::optional<uint32_t> HeadedNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Only a lowercase "0x" selects hexadecimal. "0X10" goes to the decimal branch, where parsing
    // stops at the "X" and the end check rejects it.
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        uint32_t v = 0;
        auto r = std::from_chars(first + 2, last, v, 16);
        // The whole text must be digits: "0x12g" stops early, a bare "0x" has nothing to read, and
        // more than 32 bits, as in "0x100000000", comes back as a range error.
        if (r.ec != std::errc() || r.ptr != last || first + 2 == last) return std::nullopt;
        return v;
    }
    // Parsing in 64 bits lets one variable hold both the lowest int32_t and the highest uint32_t,
    // so the range check below sees the true value.
    int64_t v = 0;
    auto r = std::from_chars(first, last, v, 10);
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    // The cast is modulo 2^32: "-1" gives 0xFFFFFFFF, and "4294967295" gives the same pattern.
    return static_cast<uint32_t>(v);
}

// The digit count is a minimum width filled with zeros, not a limit: 255 with 4 digits gives
// "0x00FF". The lowercase prefix is the one HeadedNumber accepts, so what the setters store can be
// read back. Eight digits, the prefix and the terminator take 11 of the 16 bytes.
std::string Hex0x(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(v));
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// Model gate

bool TestItem::CheckDevice() {
    bool usable = false;
    if (m_BrisvaneDevice) {
        const BrisvaneDevice& dev = *m_BrisvaneDevice;
        // The family the device object holds (set from the firmware id, or
        // by a job that knows better, such as the recovery device's "S").
        const family::FamilyStrategy& f = dev.get_Family();
        usable = f.known() && dev.TouchAttached() && dev.get_DeviceBootReady() &&
                 (!f.needsDebugChannel() || dev.DebugAttached());
    }
    if (usable) return true;
    m_Console += std::string("No Brisvane device connected") + kLineEnd;
    m_TestState = ItemError;
    return false;
}

int32_t TestItem::CheckModel() {
    if (m_BrisvaneDevice) {
        const BrisvaneDevice& dev = *m_BrisvaneDevice;
        if (dev.m_Parameters.getMyUsbVid() == kRecoveryVid && dev.m_Parameters.getMyUsbPid() == kRecoveryPid &&
            dev.get_firmwareId() == kRecoveryFirmwareId)
            return 0;
    }
    if (!CheckDevice()) return 1;
    return m_BrisvaneDevice->get_Family().modelGate();
}

// ---------------------------------------------------------------------------
// Mode commands

int32_t TestItem::MOD_EnableFlash() {
    Trace("MOD_EnableFlash");
    return SwitchFlash(true);
}

int32_t TestItem::MOD_DisableFlash() {
    Trace("MOD_DisableFlash");
    return SwitchFlash(false);
}

int32_t TestItem::SwitchFlash(bool on) {
    if (!m_BrisvaneDevice) return -1;
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    const int32_t rc = dev.get_Family().SwitchFlashMode(dev, on);
    if (rc != 0) return rc;
    return WaitFlashMode(on);
}

// The device pointer is used unchecked; SwitchFlash has tested it before it calls. The state read
// is -1 for unknown, 0 for not in flash mode and any other value for in flash mode.
int32_t TestItem::WaitFlashMode(bool on) {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    int16_t state = dev.IsInFlashMode();
    if (state == -1) {
        // The controller cannot tell: give it the time the switch takes.
        for (int i = 0; i < 2; ++i) {
            // Two rounds make about 200 ms, with messages pumped after each so that the program
            // keeps responding.
            Pause(100);
            PumpMessages();
        }
        return 0;
    }
    // A controller that never reports the mode would hold the job for ever:
    // the wait is bounded and its end reported as a flash-mode failure.
    plat::Clock& clock = plat::processClock();
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const int64_t start = clock.SteadyMs();
    while (on ? state == 0 : state != 0) {
        // The time is checked before the pause, so every new state is first judged by the loop
        // condition: a switch seen on the last read still counts as success.
        if (clock.SteadyMs() - start >= kFlashModeWaitMs) return kFlashModeTimeout;
        Pause(40);
        PumpMessages();
        state = dev.IsInFlashMode();
    }
    return 0;
}

int32_t TestItem::Protocol1Command(const char* name, uint8_t cmd, uint16_t value) {
    Trace(name);
    if (!m_BrisvaneDevice || m_BrisvaneDevice->get_ProtocolVersion() != 1) return -1;
    const bool sent = m_BrisvaneDevice->ControllerSendCommand(cmd, value);
    Pause(100);
    return sent ? 0 : kCommandNotSent;
}

int32_t TestItem::MOD_EnableTouch() { return Protocol1Command("MOD_EnableTouch", devcmd::kTouchOn, 0xFF); }
int32_t TestItem::MOD_DisableTouch() { return Protocol1Command("MOD_DisableTouch", devcmd::kTouchOff, 0xFF); }
int32_t TestItem::MOD_EnableReport() { return Protocol1Command("MOD_EnableReport", devcmd::kDebugStream, 1); }
int32_t TestItem::MOD_RestartDevice() { return Protocol1Command("MOD_RestartDevice", devcmd::kRestart, 0xFF); }

// Sends the guard value from SoftResetGuard as its argument and returns without the 100 ms pause
// that Protocol1Command makes.
int32_t TestItem::MOD_SoftReset() {
    Trace("MOD_SoftReset");
    if (!m_BrisvaneDevice || m_BrisvaneDevice->get_ProtocolVersion() != 1) return -1;
    m_BrisvaneDevice->ControllerSendCommand(devcmd::kSoftReset, BrisvaneDevice::SoftResetGuard());
    return 0;
}

int32_t TestItem::MOD_SetImageSrc(int32_t Index, bool Updated) {
    Trace("MOD_SetImageSrc");
    if (!m_BrisvaneDevice) return -1;
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (!dev.get_Family().takesImageSource()) return -1;
    if (Updated) dev.set_currentImgSrc(static_cast<uint16_t>(Index));
    dev.ControllerSendCommand(devcmd::kImageSource, static_cast<uint16_t>(Index & 0xFF));
    Pause(150);
    return 0;
}

// ---------------------------------------------------------------------------
// Parameter accessors

void TestItem::MOD_GetPhyParams(uint16_t& firstCS, uint16_t& lastCS, uint16_t& firstCD, uint16_t& lastCD,
                                uint16_t& frameWidth, uint16_t& frameHeight) {
    // Each value is narrowed to its low 16 bits on the way out, so the table must hold them within
    // 0 to 65535 for the caller to see them unchanged.
    const Parameters& p = Device().m_Parameters;
    firstCS = static_cast<uint16_t>(p.get("Phy_X1"));
    lastCS = static_cast<uint16_t>(p.get("Phy_Xn"));
    firstCD = static_cast<uint16_t>(p.get("Phy_Y1"));
    lastCD = static_cast<uint16_t>(p.get("Phy_Yn"));
    frameWidth = static_cast<uint16_t>(p.get("Phy_Frmbuf_W"));
    frameHeight = static_cast<uint16_t>(p.get("Phy_Frmbuf_H"));
}

namespace {

HeadedParameter* HeadedOf(BrisvaneDevice* dev, int32_t index) {
    if (!dev || index < 0 || index > 0xFFFF) return nullptr;
    return dev->FindHeaded(static_cast<uint16_t>(index));
}

}  // namespace

// A missing parameter and a text that is not a number both read as 0, so a caller cannot tell them
// from a stored zero.
uint32_t TestItem::MOD_GetUInt32(int32_t Index) {
    const HeadedParameter* p = HeadedOf(m_BrisvaneDevice, Index);
    if (!p) return 0;
    return HeadedNumber(p->get_Value()).value_or(0);
}

// Keeps the low 16 bits: a stored "-1" reads as 0xFFFF.
uint16_t TestItem::MOD_GetUInt16(int32_t Index) { return static_cast<uint16_t>(MOD_GetUInt32(Index)); }

// Stores fixed-width text, so 255 becomes "0x000000FF". An index without a parameter is passed
// over silently.
void TestItem::MOD_SetUInt32(int32_t Index, uint32_t v) {
    if (HeadedParameter* p = HeadedOf(m_BrisvaneDevice, Index)) p->set_Value(Hex0x(v, 8));
}

void TestItem::MOD_SetUInt16(int32_t Index, uint32_t v) {
    if (HeadedParameter* p = HeadedOf(m_BrisvaneDevice, Index)) p->set_Value(Hex0x(v, 4));
}

// Stored as signed decimal, unlike the other setters. For -5 the text is "-5", which MOD_GetUInt32
// reads back as 0xFFFFFFFB and MOD_GetUInt16 as 0xFFFB.
void TestItem::MOD_SetInt16(int32_t Index, int32_t v) {
    if (HeadedParameter* p = HeadedOf(m_BrisvaneDevice, Index)) p->set_Value(std::to_string(v));
}
