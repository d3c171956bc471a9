/*
 * Reads identifiers, panel dimensions or a stored parameter from the controller and, for two of
 * its three kinds, compares them with expected values. The sub-type is both selector and bit set:
 * its range picks the job in Execute, and within the first and last ranges its weights pick the
 * fields to handle. Expected identity values come from fixed-width fields in the option text, the
 * expected parameter from the low limit. Each job logs its lines through Report and returns either
 * the pass value or an error code, from which Execute sets the item's state.
 */
#include "test_program/items/DeviceInfo.h"

#include "controller/BrisvaneDevice.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/items/ItemCopy.h"

#include <algorithm>
#include <array>

// The editors' kinds of DeviceInfo items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
// The option text holds the hardware and firmware ids and the panel's
// width and height, 8 hexadecimal characters each.
void FwIdRows(TestItem& item, tp::DetailRows& rows) {
    std::string o = item.getStrValue();
    // Showing the rows can change the item: a short option text is filled with zeros to four full
    // fields and stored back. "12345678" gains 24 zeros, which keeps the substr calls below within
    // the text.
    if (o.size() < 32) item.setStrValue(o.append(32 - o.size(), '0'));
    Add(rows, "Hardware ID (HEX)", AsciiUpper(o.substr(0, 8)), "00000000", "FFFFFFFF");
    Add(rows, "Firmware ID (HEX)", AsciiUpper(o.substr(8, 8)), "00000000", "FFFFFFFF");
    // A size of zero, as in a freshly padded text, is shown as 1, and 00000100 (256) is shown as
    // 127.
    Add(rows, "TP Weight", Dec(std::clamp<int64_t>(HexStr0x2Int(o.substr(16, 8)), 1, 127)), "1", "127");
    Add(rows, "TP Height", Dec(std::clamp<int64_t>(HexStr0x2Int(o.substr(24, 8)), 1, 79)), "1", "79");
}
// Row numbers start at 2, in the order of FwIdRows. The ids are joined as text, the sizes
// converted from decimal to eight hexadecimal digits, so a height of 79 is stored as 0000004F.
// Sub-type 15 is 8+4+2+1, which selects all four checks.
void FwIdWrite(TestItem& item, const tp::DetailValues& v) {
    item.set_SubType(15);
    Set(item, 0, 0,
        v.S(2) + v.S(3) + HexUpper(static_cast<uint32_t>(v.I(4)), 8) + HexUpper(static_cast<uint32_t>(v.I(5)), 8));
}
// UPDATE sets the sub-type to 107 whatever it was before, so a narrower selection of fields is not
// kept.
void InfoWrite(TestItem& item, const tp::DetailValues&) {
    item.set_SubType(107);
    Set(item, 0, 0, "0");
}
void RefImgRows(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "AUTOCAL_GEN_CONF (HEX)", X4(item.getLowLimit()), "0000", "FFFF");
}
// The expected value lives in the low limit, entered and shown in hexadecimal; Check_RefImg reads
// it from there.
void RefImgWrite(TestItem& item, const tp::DetailValues& v) {
    item.set_SubType(200);
    Set(item, v.H(2), 0, "0");
}
}  // namespace

// Each sub-type listed here must fall into the branch of SetupDesc and Execute that carries the
// same name.
KVX_DEFINE_ITEM_CLASS(kDeviceInfoClass, tp::ItemClass::Of<DeviceInfo>("DeviceInfo", {"DeviceInfo"}, {},
                                                                      {{.subType = 15,
                                                                        .itemName = "Check FWID",
                                                                        .code = 2000,
                                                                        .xmlType = "DeviceInfo",
                                                                        .xmlName = "Check FWID",
                                                                        .rows = FwIdRows,
                                                                        .write = FwIdWrite},
                                                                       {.subType = 107,
                                                                        .itemName = "Get HW/SN/FW",
                                                                        .code = 2001,
                                                                        .xmlType = "DeviceInfo",
                                                                        .xmlName = "Get HW/SN/FW",
                                                                        .write = InfoWrite},
                                                                       {.subType = 200,
                                                                        .itemName = "Check RefImg Status",
                                                                        .code = 2002,
                                                                        .xmlType = "DeviceInfo",
                                                                        .xmlName = "Check RefImg Status",
                                                                        .rows = RefImgRows,
                                                                        .write = RefImgWrite}}))

namespace {

// Check_FWID returns these numbers as its result, so none of them may equal kPass.
constexpr ItemCode kHwId{1602, "HWID Is Error"};
constexpr ItemCode kFwId{1603, "FWID Is Error"};
constexpr ItemCode kWidth{1604, "TP Width Is Error"};
constexpr ItemCode kHeight{1605, "TP Height Is Error"};
constexpr ItemCode kStoreEmpty{1606, "Parameters Is Null"};
constexpr ItemCode kStoreRead{1607, "Reading Parameters Error"};
constexpr ItemCode kConfigRead{1608, "Writing Configuration Error"};
constexpr ItemCode kAutocal{1609, "Check AUTOCAL_GEN_CONF Error"};

// Execute accepts only this value as success. Check_RefImg returns m_Result, so kResultPass has to
// be the same number for that job to pass.
constexpr int32_t kPass = 100;
constexpr size_t kFieldChars = 8;
constexpr size_t kFields = 4;

// The flags of a sub-type: each weight (largest first) is taken while the
// remainder allows it, so every value from the sum up selects them all.
template <size_t N>
std::array<bool, N> TakeFlags(uint32_t value, const std::array<uint32_t, N>& weights) {
    // With weights 8, 4, 2, 1 the value 5 skips 8, takes 4, skips 2 and takes 1. A value of 16
    // takes all four and leaves 1 unused.
    std::array<bool, N> out{};
    for (size_t i = 0; i < N; ++i)
        if (value >= weights[i]) {
            out[i] = true;
            value -= weights[i];
        }
    return out;
}

// An 8-character field as hexadecimal; unreadable text 0.
uint32_t FieldValue(const std::string& text, size_t index) {
    // substr throws when the start lies beyond the end of the text, so callers must pass a text
    // padded to full length. Index 3 reads characters 24 to 31.
    return ParseHex<uint32_t>(std::string_view(text).substr(index * kFieldChars, kFieldChars)).value_or(0);
}

}  // namespace

DeviceInfo::DeviceInfo(const tp::ItemInit& init) : TestItem(init) { SetupDesc(init.subType); }
// SetupDesc switches console and log output on, so the copied settings are restored after it.
DeviceInfo::DeviceInfo(const DeviceInfo& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

// The range test comes first, then the single reference image value, and everything else is the
// plain readout. Execute repeats this order, and the two must stay alike or an item would run a
// job other than the one it names.
void DeviceInfo::SetupDesc(uint32_t SubType) {
    ConsoleShow("DeviceInfo::SetupDesc()");
    m_XML_TestType = "DeviceInfo";
    if (SubType < kIdentitySubTypes) {
        m_XML_TestName = "Check FWID";
        m_Description = "Device Info is intended to get identifiers of the Brisvane device, or Panel Dimension";
    } else if (SubType == kRefImgSubType) {
        m_XML_TestName = "Check RefImg Status";
        m_Description = "Device Info is intended to compare AUTOCAL_GEN_CONF value in flash";
    } else {
        m_XML_TestName = "Get HW/SN/FW";
        m_Description = "Get HW/SN/FW is intended to get HW_ID, SN and FW_ID values";
    }
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
}

void DeviceInfo::Execute() {
    if (!BeginExecute("DeviceInfo::Execute()", 5)) return;
    int32_t r;
    if (m_SubType < kIdentitySubTypes) {
        Stage("Check FWID ...");
        r = Check_FWID(m_SubType);
    } else if (m_SubType == kRefImgSubType) {
        Stage("Check RefImg Status ...");
        r = Check_RefImg();
    } else {
        Stage("Get HW/SN/FW ...");
        r = Get_HWSN(m_SubType);
    }
    // The state is taken from r alone. Check_RefImg has already handed m_Result over in r, so
    // clearing it afterwards loses nothing.
    m_TestState = r == kPass ? ItemPass : ItemFail;
    m_Result = 0;
    FullProgress();
}

void DeviceInfo::Report(const std::string& line) {
    m_LogContent += line + kLineEnd;
    SetRichText(line, true);
}

int32_t DeviceInfo::Check_FWID(uint32_t SubType) {
    ConsoleShow("DeviceInfo::Check_FWID()");
    // The names must stand in the order of the weights, largest first: 8 is the height and 1 the
    // hardware id, the reverse of the order in the option text.
    const auto [height, width, fwId, hwId] = TakeFlags<4>(SubType, {8, 4, 2, 1});
    BrisvaneDevice& dev = Device();

    std::string expected = m_StrValue;
    // Pads a short text with zeros and cuts a long one. The cut matters on a repeated run, because
    // the previous one left its measured values behind the expected ones.
    expected.resize(kFields * kFieldChars, '0');
    uint16_t firstCS = 0, lastCS = 0, firstCD = 0, lastCD = 0, frameW = 0, frameH = 0;
    MOD_GetPhyParams(firstCS, lastCS, firstCD, lastCD, frameW, frameH);
    const std::array<bool, kFields> selected{hwId, fwId, width, height};
    // First and last channel both count, hence the +1: channels 0 to 31 give a width of 32.
    const std::array<uint32_t, kFields> measured{dev.get_hardwareId(), dev.get_firmwareId(),
                                                 static_cast<uint32_t>(lastCS - firstCS + 1),
                                                 static_cast<uint32_t>(lastCD - firstCD + 1)};
    std::string measuredText;
    // Fields that are not selected are recorded as zeros, which keeps each one at its fixed
    // position. The option text then holds 64 characters, the expected half followed by the
    // measured half.
    for (size_t i = 0; i < kFields; ++i) measuredText += HexUpper(selected[i] ? measured[i] : 0u, 8);
    m_StrValue = expected + measuredText;

    struct Check {
        const char* label;
        bool hex;
        const ItemCode& code;
    };
    // Shares its index with selected, measured and the fields of the option text, so all four must
    // keep the same order. The entries refer to the error constants instead of copying them.
    static const std::array<Check, kFields> checks{{{"H/W ID(H)=", true, kHwId},
                                                    {"F/W ID(H)=", true, kFwId},
                                                    {"TP Width=", false, kWidth},
                                                    {"TP Height=", false, kHeight}}};
    int32_t result = kPass;
    // A mismatch does not end the loop, so each selected field gets its line in the log. The
    // returned code is that of the last mismatch: wrong hardware id and wrong height together
    // return 1605.
    for (size_t i = 0; i < kFields; ++i) {
        if (!selected[i]) continue;
        const uint32_t want = FieldValue(expected, i);
        const auto text = [&](uint32_t v) { return checks[i].hex ? HexUpper(v, 8) : std::to_string(v); };
        Report(checks[i].label + text(measured[i]) + " (" + text(want) + ")");
        if (measured[i] != want) {
            m_TestState = ItemFail;
            SetError(checks[i].code);
            result = static_cast<int32_t>(checks[i].code.code);
        }
    }
    return result;
}

int32_t DeviceInfo::Get_HWSN(uint32_t SubType) {
    ConsoleShow("DeviceInfo::Get_HWSN()");
    // Execute sends only sub-types from kIdentitySubTypes up, so the subtraction can't go below
    // zero. A remainder of 5 selects the firmware and hardware ids without the serial number; 0
    // selects none of the three.
    const auto [fwId, serial, hwId] = TakeFlags<3>(static_cast<uint16_t>(SubType - kIdentitySubTypes), {4, 2, 1});
    BrisvaneDevice& dev = Device();
    if (hwId) Report("H/W ID(H)=" + HexUpper(dev.get_hardwareId(), 8));
    if (serial) Report("SN=" + std::to_string(dev.get_serialNo()));
    if (fwId) Report("F/W ID(H)=" + getFWID());
    // These two table values are reported whatever the flags say. Nothing is compared in this job,
    // so it returns pass.
    const Parameters& table = dev.m_Parameters;
    Report("XMLS_ID1(H)=" + HexUpper(table.get("XMLS_ID1"), 4));
    Report("XMLS_ID2(H)=" + HexUpper(table.get("XMLS_ID2"), 4));
    return kPass;
}

std::string DeviceInfo::FirmwareText(uint32_t firmwareId) {
    if (firmwareId == 0) return "";
    // The fifth digit chooses the letter, the first four form the version, and the low 12 bits are
    // printed in decimal as the revision. For example, 0x1203200A becomes "S1.2.03 (r10)". An id
    // of 0 gives an empty text.
    const std::string d = HexUpper(firmwareId, 8);
    const char* letter = d[4] == '1' ? "T" : d[4] == '2' ? "S" : "X";
    return letter + d.substr(0, 1) + "." + d.substr(1, 1) + "." + d.substr(2, 2) + " (r" +
           std::to_string(firmwareId & 0xFFF) + ")";
}

std::string DeviceInfo::getFWID() const {
    ConsoleShow("DeviceInfo::getFWID()");
    return FirmwareText(Device().get_firmwareId());
}

// Touch is disabled while parameter flash is read and the value compared. The compared value comes
// from the parameter table, so the flash read has to come first, and a failed read skips both
// later stages.
int32_t DeviceInfo::Check_RefImg() {
    ConsoleShow("DeviceInfo::Check_RefImg()");
    BrisvaneDevice& dev = Device();
    m_Result = kResultPass;
    tp::JobSteps steps(*this);
    steps.OpenDebugStream();
    steps.DisableTouch();
    steps.ReadPFlash({kStoreEmpty, kStoreRead});
    if (steps.passing()) {
        Stage("Writing Configuration ...");
        if (dev.rx_usb()) {
            // The configuration is handed back just as it was read; no new value is chosen here.
            dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
        } else {
            ConsoleLine("Warning: Configuration error !!");
            Fail(kConfigRead);
        }
        Progress();
    }
    // Asked again because the configuration stage may have failed since the first test.
    if (steps.passing()) {
        const int32_t value = dev.m_Parameters.get("AUTOCAL_GEN_CONF");
        // The expected value as a whole number (out of range: no value matches).
        const bool inRange = m_LowLimit > -2147483649.0 && m_LowLimit < 2147483648.0;
        // A fraction is dropped, so a limit of 16.9 expects 16. The range is tested before the
        // cast because converting a double that doesn't fit is undefined; NaN fails the test too.
        // The 0 used instead is only for the printed line, which is why inRange is tested again
        // below: a stored 0 would otherwise match.
        const int32_t want = inRange ? static_cast<int32_t>(m_LowLimit) : 0;
        Report("AUTOCAL_GEN_CONF(H)=0x" + HexUpper(value, 4) + " (0x" + HexUpper(want, 4) + ")");
        if (!inRange || value != want) Fail(kAutocal);
    }
    // Stands outside the conditions so that touch is enabled and the stream closed after a failed
    // stage as well.
    steps.EnableTouch();
    steps.CloseDebugStream();
    return static_cast<int32_t>(m_Result);
}
