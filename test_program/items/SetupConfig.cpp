#include "test_program/items/SetupConfig.h"

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/items/CalibrationValues.h"
#include "test_program/items/ItemCopy.h"

#include <optional>

// The editors' kinds of SetupConfig items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
void ProgramRows(TestItem& item, tp::DetailRows& rows) {
    Add(rows, "0:N/A, 1:Reboot DUT, 2:Restore PFlash", Clamped(item.getLowLimit(), 0, 2), "0", "2");
    AddFileRow(rows, item, "XML(S) File", "xml", "xmls");
}
void ProgramWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.I(2), 0, v.S(3)); }
void CompareRows(TestItem& item, tp::DetailRows& rows) {
    AddBool(rows, "Bypass Calib Data", item.getLowLimit() >= 1);
    AddBool(rows, "Bypass AUTOCAL_GEN_CONF", item.getHighLimit() >= 1);
    AddFileRow(rows, item, "XML(S) File", "xml", "xmls");
}
void CompareWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.T(2), v.T(3), v.S(4)); }
}  // namespace

KVX_DEFINE_ITEM_CLASS(kSetupConfigClass,
                      tp::ItemClass::Of<SetupConfig>("SetupConfig", {"SetupConfig"}, {.monitorReset = true},
                                                     {{.subType = 0,
                                                       .itemName = "Program Flash (XMLS)",
                                                       .code = 5000,
                                                       .xmlType = "SetupConfig",
                                                       .xmlName = "Program Flash (XMLS)",
                                                       .rows = ProgramRows,
                                                       .write = ProgramWrite},
                                                      {.subType = 1,
                                                       .itemName = "Compare Flash (XMLS)",
                                                       .code = 5001,
                                                       .xmlType = "SetupConfig",
                                                       .xmlName = "Compare Flash (XMLS)",
                                                       .rows = CompareRows,
                                                       .write = CompareWrite}}))

namespace {

// Both ways of the update use these codes. The shared helpers take their code as an argument, so
// the compare job can run the same steps and report its own 20xx number for the same message.
constexpr ItemCode kOpenFile{1802, "Open File Error"};
constexpr ItemCode kImageWrite{1803, "Reading Configuration Error"};
constexpr ItemCode kEraseStore{1804, "Erasing Parameters Error"};
constexpr ItemCode kWriteStore{1805, "Writing Parameters Error"};
constexpr ItemCode kStoreEmpty{1806, "Parameters Is Null"};
constexpr ItemCode kReadStore{1807, "Reading Parameters Error"};
constexpr ItemCode kImageRead{1808, "Writing Configuration Error"};
constexpr ItemCode kSaveFile{1809, "Saving XML File Error"};
constexpr ItemCode kCompare{1810, "Comparing XML Error"};
constexpr ItemCode kIdentWrite{1811, "Writing Identification Parameters Error"};
constexpr ItemCode kRebootTimeout{1813, "Timeout to Reboot Device"};
constexpr ItemCode kFingerprint{1832, "Comparing XMLS_ID Error"};
constexpr ItemCode kCalibration{1833, "Comparing Calib Data Error"};
constexpr ItemCode kSecurityKey{1834, "Security Key Feedback Error"};
constexpr ItemCode kIdentRead{1837, "Reading Identification Parameters Error After Updated"};
constexpr ItemCode kIdentNone{1838, "Identification Parameters Is Null"};

// The compare job's codes.
constexpr ItemCode kCmpOpenFile{2002, "Open File Error"};
constexpr ItemCode kCmpStoreEmpty{2003, "Parameters Is Null"};
constexpr ItemCode kCmpReadStore{2004, "Reading Parameters Error"};
constexpr ItemCode kCmpImageRead{2005, "Writing Configuration Error"};
constexpr ItemCode kCmpSaveFile{2006, "Saving XML File Error"};
constexpr ItemCode kCmpCompare{2007, "Comparing XML Error"};
constexpr ItemCode kCmpIdentRead{2008, "Reading Identification Parameters Error After Updated"};
constexpr ItemCode kCmpIdentNone{2009, "Identification Parameters Is Null"};
constexpr ItemCode kCmpFingerprint{2010, "Comparing XMLS_ID Error"};

// Shown for every failed load, whether LoadXMLS returned false or threw.
constexpr const char* kCorruptedFile = "Warning: File error (file may be corrupted) !!";

// The reset wait's rounds; "Reset done !!" of the new way only within the
// first 30 of them.
constexpr int32_t kResetRounds = 31;
constexpr int32_t kResetDoneRounds = 30;

struct SubTypeText {
    uint32_t subType;
    const char* xmlName;
    const char* description;
};

// SetupDesc looks the sub-type up here; one without a row keeps the name and description that
// TestItem::SetupDesc left.
constexpr SubTypeText kSubTypes[] = {
    {0, "Program Flash (XMLS)",
     "Program Flash (All parameters in Flash) is intended to program all parameters in flash"},
    {1, "Compare Flash (XMLS)",
     "Compare Flash (All parameters in Flash) is intended to compare all parameters in flash"},
    {3, "Program Flash New (XMLS)", "Program Flash is intended to program all parameters in the new way"},
    {6, "Program RAM (XMLS)", "Program RAM (All parameters in RAM) is intended to program all parameters in RAM"},
};

}  // namespace

SetupConfig::SetupConfig(const tp::ItemInit& init) : TestItem(init) { SetupDesc(init.subType); }
SetupConfig::SetupConfig(const SetupConfig& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

void SetupConfig::SetupDesc(uint32_t SubType) {
    ConsoleShow("SetupConfig::SetupDesc()");
    TestItem::SetupDesc(SubType);
    for (const SubTypeText& t : kSubTypes) {
        if (t.subType != SubType) continue;
        m_XML_TestName = t.xmlName;
        m_Description = t.description;
    }
    m_XML_TestType = "SetupConfig";
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
}

// Only the low 16 bits count. 0x8176 gives digit 0x8000 and revision 0x176 = 374, so true; 0x8177
// is revision 375 and false, while 0x2177 is still true. Any other digit is false, which sends
// sub-type 0 the old way.
bool SetupConfig::IsNewWay(uint32_t firmwareId) {
    const uint32_t digit = firmwareId & 0xF000, revision = firmwareId & 0xFFF;
    return (digit == 0x8000 && revision <= 374) || (digit == 0x2000 && revision <= 375);
}

std::string SetupConfig::DocumentPath() const { return AppendCurrentPath(m_StrValue); }

// ---------------------------------------------------------------------------
// Execute

void SetupConfig::Execute() {
    // A refused start leaves before the start event is raised, so no stop event is raised for it
    // either.
    if (!BeginExecute("SetupConfig::Execute()", 14)) return;
    tp::JobSteps steps(*this);
    steps.OpenDebugStream();
    raise_EventStartRun();

    // Only limit 2, keep calibration, gives false: the calibration rows of the document are then
    // left out and cannot replace the controller's own.
    const bool updateAll = m_LowLimit != 2;
    const bool newWay = IsNewWay(Device().get_firmwareId());
    switch (m_SubType) {
    case 0:
        Stage("XMLS Update to Flash ...");
        // Sub-type 0 lets the firmware decide the way; sub-type 3 below takes the new way whatever
        // the firmware.
        if (newWay)
            UpdateConfigNew(updateAll, true);
        else
            UpdateConfig(updateAll);
        break;
    case 1:
        Stage("XMLS Compare from Flash ...");
        CompareConfig(true);
        break;
    case 3:
        Stage("XMLS Update to Flash in the new way...");
        UpdateConfigNew(updateAll, true);
        break;
    default:
        // Sub-type 6 and the others run nothing: the item fails with
        // code 0 and an empty message.
        break;
    }

    SettleResult();
    steps.CloseDebugStream();
    FullProgress();
    raise_EventStopRun();
}

// ---------------------------------------------------------------------------
// Common pieces

void SetupConfig::RememberCalibration() {
    // The values must be taken before LoadAndWrite changes the controller, as CheckCalibration
    // later measures against them. With other limits m_KeptCalibration is left as it was, and
    // CheckCalibration is not called.
    if (m_LowLimit != 2) return;
    Stage("Backup PFlash ...");
    m_KeptCalibration = calib::Read(*this);
    Progress();
}

// Success sets m_Result to pass, which is what opens the later steps of a job that began as
// failed. A false return and an exception from LoadXMLS end the same way: warning, then the
// caller's code.
bool SetupConfig::LoadDocument(bool UpdateAll, const ItemCode& failure) {
    bool loaded = false;
    try {
        loaded = LoadXMLS(DocumentPath(), UpdateAll, true, "", false, m_FileStruct);
    } catch (const std::exception& e) {
        // A file that cannot be read or decrypted is a document that did
        // not load.
        ConsoleShow(e.what());
        loaded = false;
    }
    if (loaded) {
        m_Result = kResultPass;
        Pause(1000);
    } else {
        ConsoleLine(kCorruptedFile);
        Fail(failure);
    }
    Progress();
    // Taken over only after LoadXMLS has run, so that the value in force is the one left by this
    // load and not by an earlier one.
    m_CheckId = m_Chk_XMLSID;
    return loaded;
}

// The second attempt happens only when an identification parameter could not be written; it starts
// again from loading the document. A failed load or a failed tx_usb ends the method at once, with
// its code already set.
void SetupConfig::LoadAndWrite(tp::JobSteps& steps, bool UpdateAll) {
    BrisvaneDevice& dev = Device();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const bool loaded = LoadDocument(UpdateAll, kOpenFile);
        steps.OpenDebugStream();
        // Touch stays off when this method returns; the calling job turns it on again at its end.
        steps.DisableTouch();
        // A document that did not load writes nothing: a half-applied table
        // must not reach the controller.
        if (!loaded) return;

        Stage("Writing Configuration ...");
        ConsoleShow("Writing Configuration ...");
        bool writeFailed = false;
        if (dev.tx_usb()) {
            dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
            std::vector<RandomAccessParameter>& list = dev.get_RandomAccessParameters();
            // With no identification parameters the image alone counts as a complete write, and
            // there is no second attempt.
            if (!list.empty()) {
                Pause(200);
                Stage("Writing Identification ...");
                for (RandomAccessParameter& p : list) {
                    // Parameters already marked up to date are not sent. One failed write does not
                    // stop the loop: the others are still tried, and the failure is remembered for
                    // the attempt as a whole.
                    if (p.get_UpToDate()) continue;
                    const bool ok = dev.writeRandomAccessParameter(p);
                    Pause(10);
                    if (ok)
                        p.set_UpToDate(true);
                    else
                        writeFailed = true;
                }
            }
            Progress();
        } else {
            ConsoleLine("Error loading configuration to Brisvane device.");
            Fail(kImageWrite);
        }
        // Also the way out after a failed tx_usb, because writeFailed records only the
        // identification parameters.
        if (!writeFailed) return;
        // Touch and the debug stream are given back between the attempts, since the next round
        // takes both again after loading. The first failed attempt sets no error code; only the
        // second does.
        if (attempt == 1) {
            steps.EnableTouch();
            steps.CloseDebugStream();
        } else {
            ConsoleLine("Warning: Impossible to update parameter.");
            Fail(kIdentWrite);
        }
    }
}

// Builds m_DeviceStruct, which CompareRecords needs, so it is more than a copy for the operator.
// m_FileStruct must already be loaded, as SaveXMLSStruc is given it as well.
void SetupConfig::SaveDeviceCopy(bool calibData, const ItemCode& failure) {
    Pause(200);
    Stage("Saving XML file ...");
    bool built = false;
    try {
        built = SaveXMLSStruc(calibData, "", m_FileStruct, m_DeviceStruct);
    } catch (const std::exception& e) {
        // A row the device table does not know: no device record.
        ConsoleShow(e.what());
        built = false;
    }
    if (built) {
        // The copy is for the operator; its outcome does not change the job's.
        SaveXMLS(RestoreDataFilePath(), calibData, "", m_DeviceStruct);
    } else {
        ConsoleLine("Warning: SaveXmlFile error !!");
        Fail(failure);
    }
    Progress();
}

void SetupConfig::CompareRecords(const std::string& okLine, const ItemCode& failure) {
    Pause(200);
    Stage("Comparing XML file ...");
    ConsoleShow("Comparing XML file ...");
    if (CompareIniStruc(m_FileStruct, m_DeviceStruct)) {
        // With a fingerprint check still to come the success line is held back, because
        // CheckFingerprint prints its own; otherwise success would be announced before the last
        // check.
        if (!m_CheckId) ConsoleLine(okLine);
    } else {
        ConsoleLine("Warning: CompareXML error !!");
        Fail(failure);
    }
    Progress();
}

// A document without a readable fingerprint is a mismatch, not a pass. Protocol version 2 compares
// one 32-bit id asked from the controller; other versions compare two 16-bit ids from the
// parameter table, and both must agree.
bool SetupConfig::FingerprintMatches() {
    const std::optional<cfgdoc::DocumentFingerprint> f = cfgdoc::FingerprintOfFile(DocumentPath());
    if (!f) return false;
    if (Device().get_ProtocolVersion() == 2) return MOD_GetUInt32(cfgdoc::kFingerprintUid) == f->uid1;
    try {
        const Parameters& table = Device().m_Parameters;
        // The casts compare bit patterns: a table value of -1 becomes 65535 and equals an id of
        // 65535.
        return static_cast<uint16_t>(table.get(cfgdoc::kXmlsId1)) == f->id1 &&
               static_cast<uint16_t>(table.get(cfgdoc::kXmlsId2)) == f->id2;
    } catch (const ParametersError&) {
        return false;
    }
}

void SetupConfig::CheckFingerprint(const ItemCode& failure) {
    if (FingerprintMatches()) {
        ConsoleLine("Compared successful !!");
    } else {
        ConsoleLine("Warning: Comparing XMLS_ID error !!");
        Fail(failure);
    }
    Progress();
}

// The lines are written whether or not the values agree, so a failure can be traced to its value.
// Each shows the present value, then the remembered one in brackets.
void SetupConfig::CheckCalibration() {
    Stage("Checking Calibration Values ...");
    const calib::Values now = calib::Read(*this);
    if (now != m_KeptCalibration) Fail(kCalibration);
    std::string lines;
    for (size_t i = 0; i < now.size(); ++i) {
        // The first four values are printed in hexadecimal and marked "(H)", the last two in
        // decimal: 25 now and 24 before gives the name followed by "=25 (24)".
        const bool coefficient = i < 4;
        const auto text = [&](int16_t v) { return coefficient ? HexUpper(v, 4) : std::to_string(v); };
        lines += std::string(calib::kNames[i]) + (coefficient ? "(H)=" : "=") + text(now[i]) + " (" +
                 text(m_KeptCalibration[i]) + ")" + kLineEnd;
    }
    m_Console += lines;
    m_LogContent += lines;
}

// ---------------------------------------------------------------------------
// The old way

void SetupConfig::WriteAndStore(tp::JobSteps& steps, bool UpdateAll, bool p_PFlash) {
    // First of all steps, while the controller still holds its old calibration.
    RememberCalibration();
    Stage("Loading XML File ...");
    // Starts as failed, so only a document that loaded can let the job go on.
    m_Result = kResultFail;
    LoadAndWrite(steps, UpdateAll);
    // Parameters that were not written completely are never stored: the flash is touched only
    // after LoadAndWrite has passed.
    if (Passing() && p_PFlash) steps.StorePFlash({kEraseStore, kWriteStore});
}

// Writes, stores, reads back, compares, and resets only at the very end. There is no early return,
// so touch and the debug stream are restored after a failure at any step.
int32_t SetupConfig::UpdateConfig(bool UpdateAll, bool p_PFlash) {
    ConsoleShow("SetupConfig::UpdateConfig()");
    tp::JobSteps steps(*this);
    WriteAndStore(steps, UpdateAll, p_PFlash);
    if (Passing() && p_PFlash) {
        ConsoleShow("Reading Configuration ...");
        Pause(200);
        // Loads the stored parameters back from P-Flash, so that the read-back below tests what
        // was stored and not just what was written a moment ago.
        steps.ReadPFlash({kStoreEmpty, kReadStore});
    }
    if (Passing()) {
        Stage("Reading Configuration ...");
        steps.ReadBack({kImageRead, kIdentRead, kIdentNone, true});
    }
    if (Passing() && p_PFlash) SaveDeviceCopy(UpdateAll, kSaveFile);
    if (Passing() && p_PFlash) CompareRecords("Updated successful !!", kCompare);
    // Not tied to p_PFlash: without the flash steps this can be the only comparison of the job.
    if (Passing() && m_CheckId) CheckFingerprint(kFingerprint);
    // The stream is closed before the controller may be reset.
    steps.CloseDebugStream();
    if (Passing() && m_LowLimit == 1) {
        steps.LongResetWait(kRebootTimeout, kResetRounds);
        ConsoleShow("Reset done !!");
    }
    if (Passing() && m_LowLimit == 2) CheckCalibration();
    steps.EnableTouch();
    steps.CloseDebugStream();
    return Passing() ? 100 : 999;
}

// ---------------------------------------------------------------------------
// The new way

int32_t SetupConfig::UpdateConfigNew(bool UpdateAll, bool p_PFlash) {
    // Unlike UpdateConfig, the reset comes before the read-back, and there is no separate
    // ReadPFlash step. Limit 0 ends after the store, without reading or comparing anything.
    ConsoleShow("SetupConfig::UpdateConfigNew()");
    tp::JobSteps steps(*this);
    WriteAndStore(steps, UpdateAll, p_PFlash);
    steps.CloseDebugStream();
    if (m_LowLimit == 0) {
        // This early return must turn touch on itself, since LoadAndWrite turned it off; the
        // stream was closed just above.
        steps.EnableTouch();
        return Passing() ? 100 : 999;
    }
    if (Passing() && m_LowLimit == 1) {
        const int32_t rounds = steps.LongResetWait(kRebootTimeout, kResetRounds);
        // A wait of 12 rounds prints the line; one that returns 30 or more does not.
        if (rounds < kResetDoneRounds) ConsoleShow("Reset done !!");
        steps.CheckAuthenticity(kSecurityKey);
    }
    // The stream was closed for the reset, so it is opened again and touch is turned off once more
    // for the read-back.
    steps.OpenDebugStream();
    steps.DisableTouch();
    if (Passing()) {
        Stage("Reading Configuration ...");
        steps.ReadBack({kImageRead, kIdentRead, kIdentNone, true});
    }
    if (Passing() && p_PFlash) SaveDeviceCopy(UpdateAll, kSaveFile);
    if (Passing() && p_PFlash) CompareRecords("Updated successful !!", kCompare);
    if (Passing() && m_CheckId) {
        Stage("Comparing XML ID ...");
        ConsoleShow("Comparing XML ID ...");
        CheckFingerprint(kFingerprint);
    }
    // Calibration is checked last, after the read-back, against the values WriteAndStore
    // remembered before writing.
    if (Passing() && m_LowLimit == 2) CheckCalibration();
    steps.EnableTouch();
    steps.CloseDebugStream();
    return Passing() ? 100 : 999;
}

// ---------------------------------------------------------------------------
// The compare job

int32_t SetupConfig::CompareConfig(bool UpdateAll) {
    // Does not write the document to the controller. UpdateAll governs only how the document is
    // loaded; the device-side record follows m_LowLimit instead.
    ConsoleShow("SetupConfig::CompareConfig()");
    tp::JobSteps steps(*this);
    m_Result = kResultFail;
    m_BypassRefImg = m_HighLimit > 0;
    Stage("Loading XML File ...");
    // The return value is not needed: a failed load leaves m_Result as failed, and the steps below
    // are skipped.
    LoadDocument(UpdateAll, kCmpOpenFile);
    steps.OpenDebugStream();
    steps.DisableTouch();

    // Brings the stored parameters into the controller first, as the read-back that follows takes
    // what the controller holds.
    if (Passing()) steps.ReadPFlash({kCmpStoreEmpty, kCmpReadStore});
    if (Passing()) {
        Stage("Writing Configuration ...");
        steps.ReadBack({kCmpImageRead, kCmpIdentRead, kCmpIdentNone, false});
    }
    // Limit 0 or below gives true and keeps the calibration rows; 1 gives false and leaves them
    // out.
    if (Passing()) SaveDeviceCopy(m_LowLimit <= 0, kCmpSaveFile);
    if (Passing()) CompareRecords("Compared successful !!", kCmpCompare);
    if (Passing() && m_CheckId) CheckFingerprint(kCmpFingerprint);
    steps.EnableTouch();
    steps.CloseDebugStream();
    return Passing() ? 100 : 999;
}

// The argument is ignored. No document is loaded here, so the verdict starts as pass and only a
// failing step can change it.
int32_t SetupConfig::UpdateConfigTest(bool) {
    ConsoleShow("SetupConfig::UpdateConfigTest()");
    tp::JobSteps steps(*this);
    m_Result = kResultPass;
    steps.OpenDebugStream();
    steps.DisableTouch();
    steps.ReadPFlash({kStoreEmpty, kReadStore}, true);
    steps.EnableTouch();
    steps.CloseDebugStream();
    return Passing() ? 100 : 999;
}
