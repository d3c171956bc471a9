#include "test_program/items/SetupPIDVID.h"

#include "controller/BrisvaneDevice.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/items/ItemCopy.h"
#include "test_program/items/UsbIds.h"

#include <optional>

// The editors' kinds of SetupPIDVID items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
void ProgramRows(TestItem& item, tp::DetailRows& rows) {
    AddIds(rows, item, "0001");
    AddBool(rows, "Reboot DUT", Int32Of(item.getStrValue()) > 0);
}
void ProgramWrite(TestItem& item, const tp::DetailValues& v) { WriteIds(item, v, v.T(4) ? "1" : "0"); }
void CompareRows(TestItem& item, tp::DetailRows& rows) { AddIds(rows, item, "0001"); }
void CompareWrite(TestItem& item, const tp::DetailValues& v) { WriteIds(item, v, "0"); }
}  // namespace

KVX_DEFINE_ITEM_CLASS(kSetupPIDVIDClass, tp::ItemClass::Of<SetupPIDVID>("SetupPIDVID", {"SetupPIDVID"}, {},
                                                                        {{.subType = 0,
                                                                          .itemName = "Program PID/VID",
                                                                          .code = 8000,
                                                                          .xmlType = "SetupPIDVID",
                                                                          .xmlName = "Program PID/VID",
                                                                          .rows = ProgramRows,
                                                                          .write = ProgramWrite},
                                                                         {.subType = 1,
                                                                          .itemName = "Compare PID/VID",
                                                                          .code = 8001,
                                                                          .xmlType = "SetupPIDVID",
                                                                          .xmlName = "Compare PID/VID",
                                                                          .rows = CompareRows,
                                                                          .write = CompareWrite}}))

namespace {

// The 24xx codes belong to the update and the 25xx codes to the compare job. Several share a
// message, so only the number tells the step: missing ids are 2405 before writing, 2413 after it
// and 2507 in a compare.
constexpr ItemCode kConfigWrite{2402, "Reading Configuration Error"};
constexpr ItemCode kIdentNone{2403, "Identification Parameters Is Null"};
constexpr ItemCode kIdentRead{2404, "Reading Identification Parameters Error"};
constexpr ItemCode kIdsNone{2405, "PID/VID Parameters Is Null"};
constexpr ItemCode kIdsWrite{2406, "Writing PID/VID Parameters Error"};
constexpr ItemCode kStoreErase{2407, "Erasing Parameters Error"};
constexpr ItemCode kStoreWrite{2408, "Writing Parameters Error"};
constexpr ItemCode kStoreEmpty{2409, "Parameters Is Null"};
constexpr ItemCode kStoreRead{2410, "Reading Parameters Error"};
constexpr ItemCode kConfigRead{2411, "Writing Configuration Error"};
constexpr ItemCode kIdentReadAfter{2412, "Reading Identification Parameters Error After Updated"};
constexpr ItemCode kIdsNoneAfter{2413, "PID/VID Parameters Is Null"};
constexpr ItemCode kIdsMismatch{2414, "Comparing PID/VID Parameters Error"};
constexpr ItemCode kResetTimeout{2415, "Timeout to Reset Device"};
constexpr ItemCode kRebootTimeout{2416, "Timeout to Reboot Device"};
constexpr ItemCode kSecurityKey{2417, "Security Key Feedback Error"};
constexpr ItemCode kCmpStoreEmpty{2502, "Parameters Is Null"};
constexpr ItemCode kCmpStoreRead{2503, "Reading Parameters Error"};
constexpr ItemCode kCmpConfigRead{2504, "Writing Configuration Error"};
constexpr ItemCode kCmpIdentNone{2505, "Identification Parameters Is Null"};
constexpr ItemCode kCmpIdentRead{2506, "Reading Identification Parameters Error"};
constexpr ItemCode kCmpIdsNone{2507, "PID/VID Parameters Is Null"};
constexpr ItemCode kCmpIdsMismatch{2508, "Comparing PID/VID Parameters Error"};

constexpr const char* kIdsNoneWarning = "Warning: PID/VID Parameters Is Null !!";
constexpr const char* kIdentReadWarning = "Warning: Reading Identification Parameters Error !!";
constexpr const char* kIdentNoneWarning = "Warning: Identification Parameters Is Null !!";

// The value text of an id in its parameter's kind; nullopt for a kind that
// holds no number.
std::optional<std::string> IdText(const RandomAccessParameter& p, uint16_t id) {
    switch (p.get_UIType()) {
    case ra::kHex: return Hex0x(id, 4);
    case ra::kDecimal: return std::to_string(id);
    default: return std::nullopt;
    }
}

// The id a value text holds in its parameter's kind; nullopt when it is no
// 16-bit number of that kind.
std::optional<uint16_t> IdValue(const RandomAccessParameter& p) {
    switch (p.get_UIType()) {
    // The 16-bit target type sets the range: decimal "65535" is the largest id, and "70000" counts
    // as no id.
    case ra::kHex: return ParseHex<uint16_t>(p.get_Value());
    case ra::kDecimal: return ParseDecimal<uint16_t>(p.get_Value());
    default: return std::nullopt;
    }
}

}  // namespace

SetupPIDVID::SetupPIDVID(const tp::ItemInit& init) : TestItem(init) { SetupDesc(init.subType); }
SetupPIDVID::SetupPIDVID(const SetupPIDVID& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

void SetupPIDVID::SetupDesc(uint32_t SubType) {
    ConsoleShow("SetupPIDVID::SetupDesc()");
    const bool update = SubType == 0;
    m_XML_TestType = "SetupPIDVID";
    m_XML_TestName = update ? "Program PID/VID" : "Compare PID/VID";
    m_Description = update ? "Program PID/VID is intended to program PID/VID in flash"
                           : "Compare PID/VID is intended to compare PID/VID in flash";
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
}

void SetupPIDVID::Execute() {
    if (!BeginExecute("SetupPIDVID::Execute()", 14)) return;
    tp::JobSteps steps(*this);
    steps.OpenDebugStream();
    raise_EventStartRun();
    Pause(200);
    // Only sub-type 0 writes to the controller; any other number ends in the compare.
    if (m_SubType == 0) {
        Stage("PID/VID Update to Flash ...");
        UpdatePidVid();
    } else {
        Stage("PID/VID Compare from Flash ...");
        ComparePidVid();
    }
    SettleResult();
    steps.CloseDebugStream();
    FullProgress();
    raise_EventStopRun();
}

// The result points into the device's own parameter list, so it holds only as long as that list is
// not rebuilt. An empty list or a missing name gives Ids that are not found, without a failure;
// the caller has to report that.
SetupPIDVID::Ids SetupPIDVID::FindIds(const char* readWarning, const ItemCode& readCode) {
    BrisvaneDevice& dev = Device();
    Ids ids;
    for (RandomAccessParameter& p : dev.get_RandomAccessParameters()) {
        const bool ok = dev.readRandomAccessParameter(p);
        Pause(10);
        // Any parameter read before both ids are known can fail the job, not just the ids
        // themselves. An id already found is dropped, so the caller never gets half a result from
        // a failed read.
        if (!ok) {
            ConsoleLine(readWarning);
            Fail(readCode);
            return Ids{};
        }
        if (p.get_Name() == "ProductID") ids.pid = &p;
        if (p.get_Name() == "VendorID") ids.vid = &p;
        if (ids.found()) break;
    }
    return ids;
}

// Needs ids whose values were just read by FindIds. A missing parameter and a value that is no
// 16-bit number both end with the code none; mismatch is kept for two readable ids that differ
// from the limits.
void SetupPIDVID::CompareIds(const Ids& ids, const ItemCode& none, const ItemCode& mismatch) {
    const std::optional<uint16_t> pid = ids.found() ? IdValue(*ids.pid) : std::nullopt;
    const std::optional<uint16_t> vid = ids.found() ? IdValue(*ids.vid) : std::nullopt;
    if (!pid || !vid) {
        ConsoleLine(kIdsNoneWarning);
        Fail(none);
        return;
    }
    Stage("Comparing PID/VID ...");
    // The limits count by their low 16 bits: 4660 and 70196 both ask for 0x1234.
    const uint16_t wantPid = tp::LimitId16(m_LowLimit), wantVid = tp::LimitId16(m_HighLimit);
    const std::string text = tp::IdCompareText(*pid, wantPid, *vid, wantVid) + kLineEnd;
    // Written before the verdict, so the log shows found and wanted ids for a match as well.
    m_LogContent += text;
    SetRichText(text, false);
    if (*pid == wantPid && *vid == wantVid) {
        m_Result = kResultPass;
    } else {
        ConsoleLine("Warning: Comparing PID/VID Parameters Error !!");
        Fail(mismatch);
    }
}

bool SetupPIDVID::ReadImage(const ItemCode& failure) {
    BrisvaneDevice& dev = Device();
    Stage("Writing Configuration ...");
    if (dev.rx_usb()) {
        // Read and stored back: every row is marked as changed.
        dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
        return true;
    }
    ConsoleLine("Warning: Configuration error !!");
    Fail(failure);
    return false;
}

bool SetupPIDVID::RestartAsked() const {
    // Works on the text and converts nothing, so a long row of digits cannot overflow. "010" asks
    // for a restart; "000" and an empty text do not.
    return !m_StrValue.empty() && IsDigital(m_StrValue) && m_StrValue.find_first_not_of('0') != std::string::npos;
}

// Order matters here: write, store, reload, read again, compare, and restart last.
int32_t SetupPIDVID::UpdatePidVid() {
    ConsoleShow("SetupPIDVID::UpdatePidVid()");
    BrisvaneDevice& dev = Device();
    Parameters& table = dev.m_Parameters;
    tp::JobSteps steps(*this);
    m_Result = kResultFail;
    steps.DisableTouch();

    Stage("Reading Configuration ...");
    Ids ids;
    if (dev.tx_usb()) {
        table.setConfiguration(table.getConfiguration());
        // From here on the verdict is pass until a step fails, and each block below asks for it
        // first.
        m_Result = kResultPass;
        if (!dev.get_RandomAccessParameters().empty()) {
            Pause(200);
            Stage("Reading Identification ...");
            ids = FindIds(kIdentReadWarning, kIdentRead);
        } else {
            ConsoleLine(kIdentNoneWarning);
            Fail(kIdentNone);
        }
    } else {
        ConsoleLine("Error loading configuration to Brisvane device.");
        Fail(kConfigWrite);
    }
    Progress();

    if (steps.passing()) {
        if (ids.found()) {
            Stage("Writing PID/VID ...");
            const uint16_t pid = tp::LimitId16(m_LowLimit), vid = tp::LimitId16(m_HighLimit);
            // Both texts are made before anything is written, so a parameter
            // of a kind that holds no number leaves the controller as it was.
            const std::optional<std::string> vidText = IdText(*ids.vid, vid);
            const std::optional<std::string> pidText = IdText(*ids.pid, pid);
            // One id without a text stops both writes. The vendor id goes first, and the product
            // id is not sent when that write fails.
            bool ok = vidText && pidText;
            if (ok) {
                ids.vid->set_Value(*vidText);
                ok = dev.writeRandomAccessParameter(*ids.vid);
            }
            if (ok) {
                ids.pid->set_Value(*pidText);
                ok = dev.writeRandomAccessParameter(*ids.pid);
            }
            if (!ok) {
                ConsoleLine("Warning: Writing PID/VID Parameters Error !!");
                Fail(kIdsWrite);
            }
        } else {
            ConsoleLine(kIdsNoneWarning);
            Fail(kIdsNone);
        }
        Progress();
    }

    // Reached only when both ids were written, so a half-done change is not stored.
    if (steps.passing()) steps.StorePFlash({kStoreErase, kStoreWrite});
    if (steps.passing()) {
        Pause(200);
        // Reloads from P-Flash, so the comparison below tests the stored ids.
        steps.ReadPFlash({kStoreEmpty, kStoreRead});
    }
    if (steps.passing()) {
        if (ReadImage(kConfigRead)) {
            Pause(200);
            Stage("Reading Identification After Updated ...");
            // The ids must be read anew: their parameters still hold the texts set above, which
            // came from the same limits, so comparing those would succeed whatever the controller
            // stored.
            ids = FindIds("Warning: Reading Identification Parameters Error After Updated !!", kIdentReadAfter);
        }
        Progress();
    }
    if (steps.passing()) CompareIds(ids, kIdsNoneAfter, kIdsMismatch);
    // The restart waits until the ids have been compared, because that reading needs the
    // controller as it is connected now.
    if (steps.passing() && RestartAsked()) {
        steps.ShortResetWait({kResetTimeout, kRebootTimeout});
        steps.CheckAuthenticity(kSecurityKey);
    }
    steps.EnableTouch();
    // The result value itself is returned; the error code and message stay in the item.
    return static_cast<int32_t>(m_Result);
}

int32_t SetupPIDVID::ComparePidVid() {
    ConsoleShow("SetupPIDVID::ComparePidVid()");
    BrisvaneDevice& dev = Device();
    tp::JobSteps steps(*this);
    m_Result = kResultFail;
    steps.DisableTouch();

    // The P-Flash read loads the stored parameters into the controller's
    // memory; only its failures change the verdict.
    m_Result = kResultPass;
    steps.ReadPFlash({kCmpStoreEmpty, kCmpStoreRead});
    Ids ids;
    if (steps.passing()) {
        if (ReadImage(kCmpConfigRead)) {
            Pause(200);
            // An empty list gets its own code, 2505; a list that merely lacks one of the ids
            // passes here and is reported by CompareIds as 2507.
            if (!dev.get_RandomAccessParameters().empty()) {
                Stage("Reading Identification ...");
                ids = FindIds(kIdentReadWarning, kCmpIdentRead);
            } else {
                ConsoleLine(kIdentNoneWarning);
                Fail(kCmpIdentNone);
            }
        }
        Progress();
    }
    // Ids is still empty when a step above failed, but then this call is skipped and the first
    // error code is kept.
    if (steps.passing()) CompareIds(ids, kCmpIdsNone, kCmpIdsMismatch);
    steps.EnableTouch();
    return static_cast<int32_t>(m_Result);
}
