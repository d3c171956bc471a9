// The parameter-store backup and restore of the item base: the parameters
// the controller holds in P-Flash, RAM and random-access memory kept in a
// temporary protected document across a firmware update, and written back
// afterwards with a read-back comparison.
#include "test_program/TestItem.h"

#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "test_program/ConsoleLog.h"
#include "test_program/JobSteps.h"

#include <cstdio>
#include <mutex>

namespace {

// The header hash the backup writes into its document and the restore
// requires of it.
constexpr const char* kTempFileAuthHashSetting = "TempFileAuthHash";

// The PFlashOperation read result that means the store holds no parameters. It is positive like
// the real errors, so it has to be tested before the general n > 0 check.
constexpr int32_t kPFlashEmpty = 8;

// Guards g_programDir. The getter returns a copy made under the lock, so no caller keeps a
// reference to the shared string.
std::mutex g_programDirMutex;
std::string g_programDir;

// The base of the codes of one operation.
int32_t Base(int32_t baseCode, int32_t withFirmwareJob) { return baseCode == 1900 ? withFirmwareJob : 1800; }

std::string TemplateFileName(const std::string& path) {
    // Only '/' separates folders: "conf/a.xmls" gives "a.xmls", and a path without a slash comes
    // back whole.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempFileAuthHash() { return plat::settings().Require(kTempFileAuthHashSetting); }

}  // namespace

void TestItem::set_ProgramDir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_programDirMutex);
    g_programDir = dir;
}

std::string TestItem::get_ProgramDir() {
    std::lock_guard<std::mutex> lock(g_programDirMutex);
    // The fallback is worked out on each call and not stored, so setting an empty folder later
    // brings the executable's folder back.
    return g_programDir.empty() ? plat::ExecutableDir() : g_programDir;
}

std::string TestItem::BackupFilePath() {
    return plat::DocumentsFolder() + "/param-fw-" + plat::ComputerName() + "-tmp.xmls";
}

std::string TestItem::RestoreDataFilePath() { return plat::DocumentsFolder() + "/tmpRestoreData.xml"; }

// ---------------------------------------------------------------------------
// Backup

void TestItem::FailBackupStep(int32_t base, int32_t offset, const char* message, const std::string& line) {
    if (!line.empty()) ConsoleLine(line);
    Fail({static_cast<uint32_t>(base + offset), message});
}

bool TestItem::BackupConfig(int32_t BaseCode) {
    ConsoleShow("ExecItem::BackupConfig()");
    m_Result = kResultFail;
    if (!m_BrisvaneDevice) return false;
    tp::JobSteps steps(*this);
    steps.DisableTouch();
    const int32_t b = Base(BaseCode, 1896);

    if (!BackupControllerIsAuthentic()) {
        // Touch reporting goes back on: the controller stays usable.
        steps.EnableTouch();
        return false;
    }
    XXMLSTRUCT templateRecord;
    if (LoadBackupTemplate(b, templateRecord)) ReadStoreIntoMemory(b, steps);
    if (m_Result == kResultPass) ReadWorkingParametersTwice(b);
    if (m_Result == kResultPass) SaveBackupDocument(b, templateRecord);

    // Touch reporting back on, whatever the outcome.
    steps.EnableTouch();
    return m_Result == kResultPass;
}

// Only a controller that passes the authenticity check is backed up.
bool TestItem::BackupControllerIsAuthentic() {
    BrisvaneDevice& dev = Device();
    dev.readFeatureReport();
    Pause(1000);
    if (dev.Vnd_Check_HashCode() == 1) return true;
    ShowBox("Security Key Feedback Error !!", "", false);
    return false;
}

// The controller's template, whose rows and record the backup takes.
// False when there is none; a template that does not load fails the item
// but the store is still read into memory.
bool TestItem::LoadBackupTemplate(int32_t base, XXMLSTRUCT& templateRecord) {
    BrisvaneDevice& dev = Device();
    const std::string templatePath = cfgdoc::FindTemplate(get_ProgramDir(), dev.get_firmwareId(), plat::FileExists);
    if (!plat::FileExists(templatePath)) {
        FailBackupStep(base, 16, "Open Default XML File Error", "Warning: Open Default XML File Error !!");
        return false;
    }
    m_Result = kResultPass;
    // Decrypted in memory and read like a document file; its fingerprint
    // is that of the plain text.
    const std::string plain = cfgdoc::ReadDocumentFile(templatePath, cfgdoc::StoredForm::Template);
    const std::string name = plat::DocumentsFolder() + "/" + TemplateFileName(templatePath) + ".tmp.xml";
    ConsoleShow("ExecItem::LoadXMLS()");
    if (!LoadXMLSText(name, plain, plain, true, true, "", templateRecord))
        FailBackupStep(base, 17, "Load Default XML File Error", "");
    return true;
}

// The parameter store read into the controller's memory.
void TestItem::ReadStoreIntoMemory(int32_t base, tp::JobSteps& steps) {
    Pause(500);
    if (steps.EnableFlash()) {
        Stage("Reading Config ...");
        const int32_t n = Device().PFlashOperation(flash::PFlashRead);
        Pause(100);
        if (n == kPFlashEmpty)
            FailBackupStep(base, 18, "Parameters Is Null", "There is no parameters in Flash. Please write them before.");
        else if (n > 0)
            FailBackupStep(base, 19, "Reading Parameters Error",
                           std::string("Error in reading the parameters from Flash.") + kLineEnd +
                               "Error code = " + std::to_string(n));
    }
    steps.DisableFlash();
}

// RAM image and random-access parameters, read twice: what is backed up is
// written back after the update, so a read that a transfer fault changed
// must not become the backup. The two reads must agree.
void TestItem::ReadWorkingParametersTwice(int32_t base) {
    BrisvaneDevice& dev = Device();
    std::vector<ConfigEntry> rows[2];
    std::vector<std::string> values[2];
    for (int read = 0; read < 2 && m_Result == kResultPass; ++read) {
        Stage("Writing Configuration ...");
        if (!dev.rx_usb()) {
            FailBackupStep(base, 20, "Writing Configuration Error", "Warning: Configuration error !!");
            return;
        }
        dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
        rows[read] = dev.m_Parameters.getConfiguration();
        std::vector<RandomAccessParameter>& list = dev.get_RandomAccessParameters();
        if (list.empty()) {
            FailBackupStep(base, 22, "Identification Parameters Is Null",
                           "Warning: Identification Parameters Is Null !!");
            return;
        }
        Pause(200);
        Stage("Reading Identification ...");
        for (RandomAccessParameter& p : list) {
            const bool ok = dev.readRandomAccessParameter(p);
            Pause(10);
            if (!ok) {
                FailBackupStep(base, 21, "Reading Identification Parameters Error",
                               "Warning: Reading Identification  Parameters Error After Updated !!");
                return;
            }
            values[read].push_back(p.get_Value());
        }
    }
    if (m_Result != kResultPass) return;
    if (rows[0] != rows[1]) {
        ConsoleLine("Warning: The two reads of the configuration differ; nothing is backed up.");
        FailBackupStep(base, 20, "Writing Configuration Error", "Warning: Configuration error !!");
    } else if (values[0] != values[1]) {
        ConsoleLine("Warning: The two reads of the identification parameters differ; nothing is backed up.");
        FailBackupStep(base, 21, "Reading Identification Parameters Error",
                       "Warning: Reading Identification  Parameters Error After Updated !!");
    }
}

// The backup document, protected with the temporary-file hash.
void TestItem::SaveBackupDocument(int32_t base, const XXMLSTRUCT& templateRecord) {
    Pause(200);
    Stage("Saving XMLS file ...");
    m_Save_DisplayName = false;
    const std::string hash = TempFileAuthHash();
    XXMLSTRUCT backup;
    if (!SaveXMLSStruc(true, hash, templateRecord, backup) || !SaveXMLS(BackupFilePath(), true, hash, backup))
        FailBackupStep(base, 23, "Saving XML File Error", "Warning: SaveXmlFile error !!");
}

// ---------------------------------------------------------------------------
// Restore

bool TestItem::RestoreConfig(bool CalibData, bool pChkID, int32_t BaseCode) {
    ConsoleShow("ExecItem::RestoreConfig()");
    m_Result = kResultFail;
    if (!m_BrisvaneDevice) return false;
    tp::JobSteps steps(*this);
    const int32_t b = Base(BaseCode, 1897);
    const std::string backupPath = BackupFilePath();

    XXMLSTRUCT backup;
    LoadBackupDocument(b, CalibData, pChkID, backup);
    const bool checkedId = m_Chk_XMLSID;
    steps.DisableTouch();
    if (m_Result == kResultPass) WriteWorkingParameters(b);
    if (m_Result == kResultPass) RewriteStore(b, steps);
    if (m_Result == kResultPass) ReadStoreBack(b, steps);
    if (m_Result == kResultPass) ReadRamImageBack(b);
    XXMLSTRUCT readBack;
    if (m_Result == kResultPass) SaveReadBackDocument(b, CalibData, backup, readBack);
    if (m_Result == kResultPass) CompareReadBackWithBackup(b, checkedId, backup, readBack);

    // The backup goes only once the parameters are back for certain; a
    // failed restore keeps it for another attempt.
    steps.EnableTouch();
    if (m_Result == kResultPass)
        std::remove(backupPath.c_str());
    else if (plat::FileExists(backupPath))
        ConsoleLine("The backup of the parameters is kept in " + backupPath);
    return m_Result == kResultPass;
}

// The backup document into the device table.
void TestItem::LoadBackupDocument(int32_t base, bool CalibData, bool pChkID, XXMLSTRUCT& backup) {
    Stage("Loading XMLS File ...");
    m_Save_DisplayName = false;
    if (LoadXMLS(BackupFilePath(), CalibData, pChkID, TempFileAuthHash(), false, backup))
        m_Result = kResultPass;
    else
        FailBackupStep(base, 24, "Open File Error", "Warning: File error (file may be corrupted) !!");
}

// RAM image and random-access parameters written to the controller.
void TestItem::WriteWorkingParameters(int32_t base) {
    BrisvaneDevice& dev = Device();
    Stage("Writing Configuration ...");
    if (!dev.tx_usb()) {
        FailBackupStep(base, 28, "Reading Configuration Error", "Error loading configuration to Brisvane device.");
        return;
    }
    dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
    std::vector<RandomAccessParameter>& list = dev.get_RandomAccessParameters();
    if (list.empty()) return;
    Pause(200);
    Stage("Writing Identification ...");
    for (RandomAccessParameter& p : list) {
        const bool ok = dev.writeRandomAccessParameter(p);
        Pause(10);
        if (ok)
            p.set_UpToDate(true);
        else
            FailBackupStep(base, 25, "Writing Identification Parameters Error",
                           "Warning: Impossible to update parameter.");
    }
}

// A P-Flash operation that failed: the item's code, and the line with the
// engine's result.
void TestItem::FailStoreStep(int32_t base, int32_t offset, const char* message, const char* text, int32_t n) {
    FailBackupStep(base, offset, message, std::string(text) + kLineEnd + "Error code = " + std::to_string(n));
}

// The store erased and written from the working parameters.
void TestItem::RewriteStore(int32_t base, tp::JobSteps& steps) {
    BrisvaneDevice& dev = Device();
    if (dev.get_firmwareId() == 2) {
        ConsoleLine("Warning: P-Flash feature is not supported in this version.");
        Fail(itemcode::kLegacyModel);
        return;
    }
    if (steps.EnableFlash()) {
        Stage("Erasing Config ...");
        int32_t n = dev.PFlashOperation(flash::PFlashErase);
        Pause(100);
        if (n > 0) {
            FailStoreStep(base, 26, "Erasing Parameters Error", "Warning: Error in erasing the parameters in Flash.", n);
        } else {
            Stage("Writing Config ...");
            n = dev.PFlashOperation(flash::PFlashWrite);
            Pause(100);
            if (n > 0)
                FailStoreStep(base, 27, "Writing Parameters Error", "Error in writing the new parameters in Flash.", n);
        }
    }
    steps.DisableFlash();
}

// The store read back into the working parameters.
void TestItem::ReadStoreBack(int32_t base, tp::JobSteps& steps) {
    Pause(200);
    if (steps.EnableFlash()) {
        Stage("Reading Config ...");
        const int32_t n = Device().PFlashOperation(flash::PFlashRead);
        Pause(100);
        Progress();
        if (n == kPFlashEmpty)
            FailBackupStep(base, 29, "Parameters Is Null", "There is no parameters in Flash. Please write them before.");
        else if (n > 0)
            FailStoreStep(base, 30, "Reading Parameters Error", "Error in reading the parameters from Flash.", n);
    }
    steps.DisableFlash();
}

// The RAM image read back.
void TestItem::ReadRamImageBack(int32_t base) {
    BrisvaneDevice& dev = Device();
    Stage("Writing Configuration ...");
    if (dev.rx_usb())
        dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
    else
        FailBackupStep(base, 31, "Writing Configuration Error", "Warning: Configuration error !!");
    Progress();
}

// The read-back document, to compare with the backup. Its code's offset
// differs with the base.
void TestItem::SaveReadBackDocument(int32_t base, bool CalibData, const XXMLSTRUCT& backup, XXMLSTRUCT& readBack) {
    Pause(200);
    Stage("Saving XML file ...");
    if (!SaveXMLSStruc(CalibData, "", backup, readBack) || !SaveXMLS(RestoreDataFilePath(), CalibData, "", readBack))
        FailBackupStep(base, base == 1897 ? 33 : 35, "Saving XML File Error", "Warning: SaveXmlFile error !!");
    Progress();
}

// What the controller holds now must equal the backup. Its code's offset
// differs with the base.
void TestItem::CompareReadBackWithBackup(int32_t base, bool checkedId, const XXMLSTRUCT& backup,
                                         const XXMLSTRUCT& readBack) {
    Pause(200);
    Stage("Comparing XML file ...");
    if (CompareIniStruc(backup, readBack)) {
        if (!checkedId) ConsoleLine("Updated successful !!");
    } else {
        FailBackupStep(base, base == 1897 ? 34 : 36, "Comparing XML Error", "Warning: CompareXML error !!");
    }
    Progress();
}
