#include "test_program/items/ProgFlash.h"

#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"
#include "platform/text/Helpers.h"
#include "test_program/ConsoleLog.h"
#include "test_program/DetailRows.h"
#include "test_program/ItemFactory.h"
#include "test_program/JobSteps.h"
#include "test_program/ProcessState.h"
#include "test_program/items/ItemCopy.h"

#include <cstdio>

// The editors' kinds of ProgFlash items: the picker's entries and the detail
// grid's rows and UPDATE.
namespace {
using namespace tp::grid;
void ProgramRows(TestItem& item, tp::DetailRows& rows) {
    AddBool(rows, "Reboot DUT", item.getLowLimit() >= 1);
    Add(rows, "Restore PFlash (2:Reboot DUT)", Clamped(item.getHighLimit(), 0, 2), "0", "2");
    AddFileRow(rows, item, "BIN File", "bin", "-");
}
void ProgramWrite(TestItem& item, const tp::DetailValues& v) { Set(item, v.T(2), v.I(3), v.S(4)); }
void CompareRows(TestItem& item, tp::DetailRows& rows) { AddFileRow(rows, item, "BIN File", "bin", "-"); }
void CompareWrite(TestItem& item, const tp::DetailValues& v) { item.setStrValue(v.S(2)); }
}  // namespace

KVX_DEFINE_ITEM_CLASS(kProgFlashClass, tp::ItemClass::Of<ProgFlash>("ProgFlash", {"ProgFlash"}, {.monitorReset = true},
                                                                    {{.subType = 0,
                                                                      .itemName = "Program Firmware",
                                                                      .code = 6000,
                                                                      .xmlType = "ProgFlash",
                                                                      .xmlName = "Program Firmware",
                                                                      .rows = ProgramRows,
                                                                      .write = ProgramWrite},
                                                                     {.subType = 1,
                                                                      .itemName = "Compare Firmware",
                                                                      .code = 6001,
                                                                      .xmlType = "ProgFlash",
                                                                      .xmlName = "Compare Firmware",
                                                                      .rows = CompareRows,
                                                                      .write = CompareWrite}}))

namespace {

constexpr ItemCode kOpenFile{1902, "Open File Error"};
constexpr ItemCode kEraseParameters{1903, "Erasing Parameters Error"};
constexpr ItemCode kEraseFlash{1904, "Erasing Flash Error"};
constexpr ItemCode kWriteFlash{1905, "Writing Flash Error"};
constexpr ItemCode kVerifyFlash{1906, "Verifying Flash Error"};
constexpr ItemCode kChecksum{1907, "Checksum Is Error"};
constexpr ItemCode kRebootTimeout{1909, "Timeout to Reboot Device"};
constexpr ItemCode kRestore{1910, "Restore PFlash Is Error"};
constexpr ItemCode kBackup{1911, "Backup PFlash Is Error"};
constexpr ItemCode kSecurityKey{1929, "Security Key Feedback Error"};
// The compare job has its own numbers for the same texts: an unreadable file gives 1902 in an
// update and 2102 in a compare, so the code tells the two jobs apart.
constexpr ItemCode kCompareOpenFile{2102, "Open File Error"};
constexpr ItemCode kCompareVerify{2103, "Verifying Flash Error"};
constexpr ItemCode kCompareChecksum{2104, "Checksum Is Error"};

// Controllers below this firmware id get every section verified in an update.
constexpr uint32_t kVerifyAllBelow = 0x13200000;
const char* const kEraseWarning = "Warning: Error in erasing the parameters in Flash.";
const char* const kCorruptedFile = "Warning: File error (file may be corrupted) !!";

// A checksum as the warnings show it: lower-case hexadecimal, at least four digits.
std::string ChecksumText(uint32_t v) {
    // Eight hexadecimal digits and the terminator are the most a 32-bit value needs, so 16 bytes
    // are enough. 0x2f gives "002f", while 0x12345 keeps its five digits.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

}  // namespace

ProgFlash::ProgFlash(const tp::ItemInit& init) : TestItem(init) { SetupDesc(init.subType); }
ProgFlash::ProgFlash(const ProgFlash& source) : TestItem(source) {
    SetupDesc(source.get_SubType());
    tp::KeepCopiedSettings(*this, source);
}

void ProgFlash::SetupDesc(uint32_t SubType) {
    ConsoleShow("ProgFlash::SetupDesc()");
    const bool update = SubType == 0;
    m_XML_TestType = "ProgFlash";
    m_XML_TestName = update ? "Program Firmware" : "Compare Firmware";
    m_Description = update ? "Program firmware is intended to program firmware in flash"
                           : "Compare firmware is intended to compare firmware in flash";
    m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    // With both limits at 0 UpdateFirmware makes no backup, no restore and no reset wait. A caller
    // that wants them has to set the limits after this call.
    m_LowLimit = 0;
    m_HighLimit = 0;
    m_SubType = SubType;
    m_enConsole = true;
    m_enLog = true;
}

void ProgFlash::Dispose(bool disposing) { TestItem::Dispose(disposing); }

void ProgFlash::Execute() {
    if (!BeginExecute("ProgFlash::Execute()", 18)) return;
    tp::JobSteps steps(*this);
    steps.OpenDebugStream();
    raise_EventStartRun();
    Pause(200);
    if (m_SubType == 0) {
        Stage("Firmware Update to Flash ...");
        UpdateFirmware();
    } else {
        Stage("Firmware Compare from Flash ...");
        CompareFirmware();
    }
    // The result is settled only after the job has returned, since m_Result may change up to its
    // last step.
    SettleResult();
    steps.CloseDebugStream();
    FullProgress();
    raise_EventStopRun();
}

// All three must match, the USB vendor id, the product id and the firmware id; one of them alone
// does not make it a recovery device.
bool ProgFlash::RecoveryDevice() const {
    const BrisvaneDevice& dev = Device();
    return dev.m_Parameters.getMyUsbVid() == kRecoveryVid && dev.m_Parameters.getMyUsbPid() == kRecoveryPid &&
           dev.get_firmwareId() == kRecoveryFirmwareId;
}

int32_t ProgFlash::LoadImage(const std::string& path) { return Device().get_Flash().OpenForUpdate(path); }

// Marks are only added here and never cleared, so a section that is already checked stays checked.
// One internal-parameters section in the image is enough to mark every section; without one only
// the main firmware is marked, unless everyOne is set.
void ProgFlash::ChooseSections(bool everyOne) {
    std::vector<flash::FwSection>& sections = Device().get_Flash().m_Sections;
    if (everyOne)
        for (flash::FwSection& s : sections) s.Checked = true;
    bool internalParameters = false;
    for (const flash::FwSection& s : sections) internalParameters |= s.Type == flash::kSectionInternalParameters;
    for (flash::FwSection& s : sections)
        if (internalParameters || s.Type == flash::kSectionMainFw) s.Checked = true;
}

// Looks at the checked sections in order and stops at the first mismatch, so later mismatches are
// not reported. This is also where the two jobs get their pass: both set fail beforehand, and a
// match replaces it.
bool ProgFlash::CompareSections(const char* successLine, const ItemCode& mismatch) {
    const flash::FwSection* first = nullptr;
    for (const flash::FwSection& s : Device().get_Flash().m_Sections) {
        if (s.Checked && !s.DeviceMatchesFile()) {
            first = &s;
            break;
        }
    }
    if (!first) {
        ConsoleLine(successLine);
        m_Result = kResultPass;
        return true;
    }
    ConsoleLine("Warning: Checksum (0x" + ChecksumText(first->ChecksumFromDevice) + ") is not as expected (0x" +
                ChecksumText(first->ChecksumFromFile) + ")");
    Fail(mismatch);
    return false;
}

int32_t ProgFlash::EraseParameters() {
    BrisvaneDevice& dev = Device();
    const flash::StoreErase erase = dev.get_Flash().StoreEraseForUpdate();
    if (!erase.wanted) return 0;
    const int32_t n = dev.PFlashOperation(flash::PFlashErase);
    Pause(erase.pauseMs);
    return n;
}

bool ProgFlash::EnableFlashFor(tp::JobSteps& steps, int32_t fileResult, const std::string& warning,
                               const ItemCode& code) {
    if (fileResult == flash::kOk) return steps.EnableFlash();
    RefuseFile(warning, code);
    return false;
}

void ProgFlash::RefuseFile(const std::string& warning, const ItemCode& code) {
    ConsoleLine(warning);
    // Why, where the engine could tell (also as a trace line, which a
    // batch command prints).
    const std::string& problem = Device().get_Flash().FileProblem();
    if (!problem.empty()) {
        ConsoleShow(problem);
        ConsoleLine(problem);
    }
    Fail(code);
}

bool ProgFlash::FlashStage(const StageTexts& texts, const std::function<int32_t()>& operation, const ItemCode& code) {
    Stage(texts.stage);
    if (texts.progressFirst) Progress();
    if (texts.trace) ConsoleShow(texts.trace);
    const int32_t n = operation();
    // The step is made before the result is examined, so a failed stage advances the progress as
    // well.
    if (!texts.progressFirst) Progress();
    if (n == 0) return true;
    // A numbered stage that returns 6 prints its warning and then "Error code = 6" on the next
    // line; the other stages print the warning alone.
    ConsoleLine(texts.numbered ? std::string(texts.warning) + kLineEnd + "Error code = " + std::to_string(n)
                               : std::string(texts.warning));
    Fail(code);
    return false;
}

int32_t ProgFlash::UpdateFirmware() {
    ConsoleShow("ProgFlash::UpdateFirmware()");
    BrisvaneDevice& dev = Device();
    tp::JobSteps steps(*this);

    // The image is read before anything is asked of the controller, the
    // backup included: a file that is empty, not a regular file, larger
    // than the family takes, meant for another family or not the one its
    // sidecar names is refused with no flash traffic at all.
    if (RecoveryDevice()) dev.set_ControllerType("S");
    const std::string path = AppendCurrentPath(m_StrValue);
    if (LoadImage(path) != flash::kOk) {
        m_Result = kResultFail;
        RefuseFile(kCorruptedFile, kOpenFile);
        FullProgress();
        return static_cast<int32_t>(m_Result);
    }

    // With restore asked for, the parameter store is backed up before the
    // flash is touched; a failed backup changes nothing.
    const bool keepParameters = m_HighLimit > 0;
    if (keepParameters && !BackUpStore()) return static_cast<int32_t>(m_Result);

    // A controller in recovery is programmed as family S.
    m_Result = kResultFail;
    const bool recovery = RecoveryDevice();
    if (recovery) dev.set_ControllerType("S");

    // The sections to program (the image was read above); older firmware
    // gets every section verified.
    Stage("Loading file ...");
    Progress();
    ChooseSections(dev.get_firmwareId() < kVerifyAllBelow);

    ProgramImage(steps, recovery);
    // Reset asked for (or implied by a restore).
    if (m_Result == kResultPass && (m_LowLimit > 0 || m_HighLimit > 1)) ResetAndReconnect(steps);
    if (keepParameters) RestoreStore(steps);
    return static_cast<int32_t>(m_Result);
}

bool ProgFlash::BackUpStore() {
    Stage("Backup PFlash ...");
    if (!BackupConfig(1900)) {
        m_Result = kResultFail;
        SetError(kBackup);
        FullProgress();
        return false;
    }
    Progress();
    return true;
}

void ProgFlash::ProgramImage(tp::JobSteps& steps, bool recovery) {
    flash::Flash& engine = Device().get_Flash();
    // Flash access through the debug stream.
    steps.OpenDebugStream();
    bool ok = steps.EnableFlash();

    // Erase the stored parameters and the program, program, verify: the
    // first stage that fails ends the update with its code.
    ok = ok && FlashStage(
                   {"Erasing Config ...", "ProgFlash::Erasing Config ...", kEraseWarning, true, true},
                   [&] { return EraseParameters(); }, kEraseParameters);
    ok = ok && FlashStage(
                   {"Erasing ...", "ProgFlash::Erasing Program ...", kEraseWarning, true, false},
                   [&] { return engine.EraseForUpdate(recovery); }, kEraseFlash);
    ok = ok && FlashStage(
                   {"Programming ...", "ProgFlash::Programming ...", "Warning: Programming error !!"},
                   [&] { return engine.ProgramForUpdate(); }, kWriteFlash);
    ok = ok && FlashStage(
                   {"Verifying ...", "ProgFlash::Verifying ...", "Warning: Checksum error !!"},
                   [&] { return engine.VerifyForUpdate(); }, kVerifyFlash);
    // The checksums read from the controller must match the file's.
    if (ok) CompareSections("Updated successful !!", kChecksum);

    // Flash access closed whatever the outcome.
    steps.DisableFlash();
    steps.CloseDebugStream();
}

void ProgFlash::ResetAndReconnect(tp::JobSteps& steps) {
    // The controller restarts, the window connects it again, and it must
    // still be authentic.
    const int32_t rounds = p_RunBatchFile && p_RunBatch_Recovery ? kRecoveryBatchRounds : kResetRounds;
    steps.LongResetWait(kRebootTimeout, rounds, true);
    ConsoleShow("Reset done !!");
    steps.CheckAuthenticity(kSecurityKey);
}

void ProgFlash::RestoreStore(tp::JobSteps& steps) {
    // The backed-up parameters written back into the new firmware's store.
    bool restored = false;
    if (m_Result == kResultPass) {
        steps.OpenDebugStream();
        Stage("Restoring the previous PFlash values ...");
        restored = RestoreConfig(true, false, 1900);
        if (!restored) Fail(kRestore);
        Progress();
        steps.CloseDebugStream();
    }
    // The backup outlives a failed job: the operator can restore it later.
    if (!restored) ConsoleLine("Warning: The previous PFlash values are kept in " + BackupFilePath());
}

int32_t ProgFlash::CompareFirmware() {
    ConsoleShow("ProgFlash::CompareFirmware()");
    BrisvaneDevice& dev = Device();
    tp::JobSteps steps(*this);

    // The file's sections, as in an update (a controller in recovery as
    // family S).
    m_Result = kResultFail;
    if (RecoveryDevice()) dev.set_ControllerType("S");
    flash::Flash& engine = dev.get_Flash();
    Stage("Loading file ...");
    const std::string path = AppendCurrentPath(m_StrValue);
    const int32_t fileResult = LoadImage(path);
    Progress();
    ChooseSections(false);

    // Flash access only for a file that could be read.
    steps.OpenDebugStream();
    const bool flashRequested = fileResult == flash::kOk;
    bool ok = EnableFlashFor(steps, fileResult, "Warning: File error !! Path: " + path, kCompareOpenFile);
    // Verify only: nothing is written.
    ok = ok && FlashStage(
                   {"Verifying ...", nullptr, "Warning: Checksum error !!"}, [&] { return engine.VerifyForUpdate(); },
                   kCompareVerify);
    if (ok) CompareSections("Compared successful !!", kCompareChecksum);

    if (flashRequested) steps.DisableFlash();
    steps.CloseDebugStream();
    return static_cast<int32_t>(m_Result);
}
