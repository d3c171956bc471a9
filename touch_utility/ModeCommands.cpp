#include "touch_utility/ModeCommands.h"

#include "platform/Clock.h"

namespace fennick {

namespace {

// Each usable record's handle, in record order.
template <typename Fn>
void ForEachUsable(OptionData& opt, Fn fn) {
    for (int i = 0; i < RecordCount(opt); ++i)
        if (IsUsable(opt, i)) fn(opt.Monitor[static_cast<size_t>(i)]);
}

// Gives 0 both for an unusable record and for a failed send; callers cannot tell the two apart.
int SendToRecord(OptionData& opt, int index, uint16_t sub, uint32_t value) {
    if (!IsUsable(opt, index)) return 0;
    return SendFeatureCommand(opt.Monitor[static_cast<size_t>(index)].DeviceHandle.get(), sub, value);
}

}  // namespace

std::vector<uint8_t> VendorCommandReport(uint16_t subCommand, uint32_t value) {
    std::vector<uint8_t> r(proto::ep0::kFrameLength, 0);
    proto::ByteWriter(r).U8(proto::ep0::kWrite).U8(proto::ep0::mode::kCommand).Le16(subCommand).Le32(value);
    return r;
}

int SendFeatureCommand(plat::hid::Handle* h, uint16_t subCommand, uint32_t value) {
    if (!h) return 0;
    std::vector<uint8_t> r = VendorCommandReport(subCommand, value);
    return h->SetFeature(r.data(), r.size()) ? 1 : 0;
}

int GetControllerStatus(plat::hid::Handle* h) {
    if (!h) return -1;
    // The status is byte 5 of report 0xF0 (byte 0 already belongs to the
    // controller's status word, so it cannot be checked for the id): a
    // collection whose feature reports do not reach byte 5 cannot carry it.
    plat::hid::Caps caps;
    using namespace proto::status;
    if (!h->GetCapabilities(&caps) || caps.featureReportLength <= kUtilityAt) return -1;
    uint8_t buf[kStatusReportLength] = {proto::status::kReport};
    if (!h->GetFeature(buf, sizeof buf)) return -1;
    return (buf[kUtilityAt] >> kUtilityShift) & kUtilityMask;
}

bool IsUsable(const OptionData& opt, int index) {
    // The range test comes first because the index is used on the Monitor array right after it.
    if (index < 0 || index >= RecordCount(opt)) return false;
    const MonitorData& r = opt.Monitor[static_cast<size_t>(index)];
    return (r.Flags & 1) && r.Device_Pid != 0 && r.DeviceHandle;
}

void SetReportMode(OptionData& opt, bool digitizer) {
    ForEachUsable(opt, [&](MonitorData& r) {
        SendFeatureCommand(r.DeviceHandle.get(), proto::utility::kReportMode,
                           digitizer ? proto::utility::kReportModeDigitizer : proto::utility::kReportModeEmulation);
    });
}

void SetXpEmulationFlag(OptionData& opt, OsClass os, int flag) {
    if (os != OsClass::XP) return;
    ForEachUsable(opt, [&](MonitorData& r) {
        SendFeatureCommand(r.DeviceHandle.get(), proto::utility::kXpEmulation, flag ? 1 : 0);
    });
}

void ApplyControllerModes(OptionData& opt, bool emulation) {
    const uint32_t mode =
        emulation && opt.MultiTouch == 0 ? proto::utility::kReportModeEmulation : proto::utility::kReportModeDigitizer;
    ForEachUsable(opt, [&](MonitorData& r) {
        SendFeatureCommand(r.DeviceHandle.get(), proto::utility::kReportMode, mode);
        SendFeatureCommand(r.DeviceHandle.get(), proto::utility::kKeepAlive, 1000);
        SendFeatureCommand(r.DeviceHandle.get(), proto::utility::kDelayFrames, static_cast<uint32_t>(r.DelayFrameNum));
    });
}

void SendKeepAlive(OptionData& opt) {
    ForEachUsable(opt,
                  [&](MonitorData& r) { SendFeatureCommand(r.DeviceHandle.get(), proto::utility::kKeepAlive, 1000); });
}

void ReadControllerStatus(OptionData& opt) {
    ForEachUsable(opt, [&](MonitorData& r) {
        int status = GetControllerStatus(r.DeviceHandle.get());
        // Replaces just the status bits. After a failed read the earlier status stays, and
        // SwitchPersonality will go by that.
        if (status >= 0) r.RunFlags = (r.RunFlags & ~kRunStatusMask) | (status << kRunStatusShift);
    });
}

void SwitchPersonality(OptionData& opt, OsClass os) {
    ForEachUsable(opt, [&](MonitorData& r) {
        const int status = (r.RunFlags & kRunStatusMask) >> kRunStatusShift;
        if (!(status & 0x4)) return;
        const int personality = status & 0x3;
        uint32_t target = 0;
        if (os == OsClass::XP && personality != 2 && personality != 3) target = proto::utility::kPersonalityXp;
        if ((os == OsClass::Win7 || os == OsClass::Win8) && personality != 0)
            target = proto::utility::kPersonalityWin78;
        if (!target) return;
        SendFeatureCommand(r.DeviceHandle.get(), proto::utility::kPersonality, target);
        // The controller re-enumerates with its new personality.
        plat::processClock().SleepMs(1000);
    });
}

int SendFingerCount(OptionData& opt, int index, int count) {
    return SendToRecord(opt, index, proto::utility::kFingerCount, static_cast<uint32_t>(count));
}

int SendDelayFrames(OptionData& opt, int index, int frames) {
    return SendToRecord(opt, index, proto::utility::kDelayFrames, static_cast<uint32_t>(frames));
}

int ResetDeviceForMapping(const FoundDevice& dev) {
    plat::hid::OpenResult result = plat::hid::OpenResult::Error;
    std::unique_ptr<plat::hid::Handle> h = plat::hid::bus().Open(dev.path, plat::hid::Access::Write, &result);
    if (!h || result != plat::hid::OpenResult::Ok) return 0;
    SendFeatureCommand(h.get(), proto::utility::kReportMode, proto::utility::kReportModeDigitizer);
    SendFeatureCommand(h.get(), proto::utility::kXpEmulation, 0);
    SendFeatureCommand(h.get(), proto::utility::kKeepAlive, 10000);
    return 1;
}

int FingerCountFromIndex(int index) {
    switch (index) {
    case 1: return 5;
    case 2: return 2;
    case 3: return 1;
    // Index 0 and anything out of range both give 10.
    default: return 10;
    }
}

}  // namespace fennick
