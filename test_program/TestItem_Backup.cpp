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

constexpr int32_t kPFlashEmpty = 8;

std::mutex g_programDirMutex;
std::string g_programDir;

// The base of the codes of one operation.
int32_t Base(int32_t baseCode, int32_t withFirmwareJob) { return baseCode == 1900 ? withFirmwareJob : 1800; }

std::string TemplateFileName(const std::string& path) {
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
    return g_programDir.empty() ? plat::ExecutableDir() : g_programDir;
}

std::string TestItem::BackupFilePath() {
    return plat::DocumentsFolder() + "/param-fw-" + plat::ComputerName() + "-tmp.xmls";
}

std::string TestItem::RestoreDataFilePath() { return plat::DocumentsFolder() + "/tmpRestoreData.xml"; }

// ---------------------------------------------------------------------------
// Backup

bool TestItem::BackupConfig(int32_t BaseCode) {
    ConsoleShow("ExecItem::BackupConfig()");
    m_Result = kResultFail;
    if (!m_BrisvaneDevice) return false;
    BrisvaneDevice& dev = Device();
    tp::JobSteps steps(*this);
    steps.DisableTouch();
    const int32_t b = Base(BaseCode, 1896);
    const auto failWith = [&](int32_t offset, const char* message, const std::string& line) {
        if (!line.empty()) ConsoleLine(line);
        Fail({static_cast<uint32_t>(b + offset), message});
    };

    // Only a controller that passes the authenticity check is backed up.
    dev.readFeatureReport();
    Pause(1000);
    if (dev.Vnd_Check_HashCode() != 1) {
        ShowBox("Security Key Feedback Error !!", "", false);
        // Touch reporting goes back on: the controller stays usable.
        steps.EnableTouch();
        return false;
    }

    // The controller's template: the backup takes its rows and record.
    const std::string templatePath = cfgdoc::FindTemplate(get_ProgramDir(), dev.get_firmwareId(), plat::FileExists);
    XXMLSTRUCT templateRecord;
    if (!plat::FileExists(templatePath)) {
        failWith(16, "Open Default XML File Error", "Warning: Open Default XML File Error !!");
    } else {
        m_Result = kResultPass;
        // Decrypted in memory and read like a document file; its
        // fingerprint is that of the plain text.
        const std::string plain = cfgdoc::ReadDocumentFile(templatePath, cfgdoc::StoredForm::Template);
        const std::string name = plat::DocumentsFolder() + "/" + TemplateFileName(templatePath) + ".tmp.xml";
        ConsoleShow("ExecItem::LoadXMLS()");
        if (!LoadXMLSText(name, plain, plain, true, true, "", templateRecord))
            failWith(17, "Load Default XML File Error", "");

        // The parameter store read into the controller's memory.
        Pause(500);
        if (steps.EnableFlash()) {
            Stage("Reading Config ...");
            const int32_t n = dev.PFlashOperation(flash::PFlashRead);
            Pause(100);
            if (n == kPFlashEmpty)
                failWith(18, "Parameters Is Null", "There is no parameters in Flash. Please write them before.");
            else if (n > 0)
                failWith(19, "Reading Parameters Error",
                         std::string("Error in reading the parameters from Flash.") + kLineEnd +
                             "Error code = " + std::to_string(n));
        }
        steps.DisableFlash();
    }

    // RAM image and random-access parameters, read twice: what is backed
    // up is written back after the update, so a read that a transfer fault
    // changed must not become the backup. The two reads must agree.
    std::vector<ConfigEntry> rows[2];
    std::vector<std::string> values[2];
    for (int read = 0; read < 2 && m_Result == kResultPass; ++read) {
        Stage("Writing Configuration ...");
        if (!dev.rx_usb()) {
            failWith(20, "Writing Configuration Error", "Warning: Configuration error !!");
            break;
        }
        dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
        rows[read] = dev.m_Parameters.getConfiguration();
        std::vector<RandomAccessParameter>& list = dev.get_RandomAccessParameters();
        if (list.empty()) {
            failWith(22, "Identification Parameters Is Null", "Warning: Identification Parameters Is Null !!");
            break;
        }
        Pause(200);
        Stage("Reading Identification ...");
        for (RandomAccessParameter& p : list) {
            const bool ok = dev.readRandomAccessParameter(p);
            Pause(10);
            if (!ok) {
                failWith(21, "Reading Identification Parameters Error",
                         "Warning: Reading Identification  Parameters Error After Updated !!");
                break;
            }
            values[read].push_back(p.get_Value());
        }
    }
    if (m_Result == kResultPass && rows[0] != rows[1]) {
        ConsoleLine("Warning: The two reads of the configuration differ; nothing is backed up.");
        failWith(20, "Writing Configuration Error", "Warning: Configuration error !!");
    } else if (m_Result == kResultPass && values[0] != values[1]) {
        ConsoleLine("Warning: The two reads of the identification parameters differ; nothing is backed up.");
        failWith(21, "Reading Identification Parameters Error",
                 "Warning: Reading Identification  Parameters Error After Updated !!");
    }

    // The backup document, protected with the temporary-file hash.
    if (m_Result == kResultPass) {
        Pause(200);
        Stage("Saving XMLS file ...");
        m_Save_DisplayName = false;
        const std::string hash = TempFileAuthHash();
        XXMLSTRUCT backup;
        if (!SaveXMLSStruc(true, hash, templateRecord, backup) || !SaveXMLS(BackupFilePath(), true, hash, backup))
            failWith(23, "Saving XML File Error", "Warning: SaveXmlFile error !!");
    }

    // Touch reporting back on, whatever the outcome.
    steps.EnableTouch();
    return m_Result == kResultPass;
}

// ---------------------------------------------------------------------------
// Restore

bool TestItem::RestoreConfig(bool CalibData, bool pChkID, int32_t BaseCode) {
    ConsoleShow("ExecItem::RestoreConfig()");
    m_Result = kResultFail;
    if (!m_BrisvaneDevice) return false;
    BrisvaneDevice& dev = Device();
    tp::JobSteps steps(*this);
    const int32_t b = Base(BaseCode, 1897);
    // The two codes whose offset differs with the base.
    const int32_t saveOffset = b == 1897 ? 33 : 35;
    const int32_t compareOffset = b == 1897 ? 34 : 36;
    const auto failWith = [&](int32_t offset, const char* message, const std::string& line) {
        if (!line.empty()) ConsoleLine(line);
        Fail({static_cast<uint32_t>(b + offset), message});
    };
    const auto pflashFailed = [&](int32_t offset, const char* message, const char* text, int32_t n) {
        failWith(offset, message, std::string(text) + kLineEnd + "Error code = " + std::to_string(n));
    };
    const std::string backupPath = BackupFilePath();

    // The backup document into the device table.
    Stage("Loading XMLS File ...");
    m_Save_DisplayName = false;
    XXMLSTRUCT backup;
    if (LoadXMLS(backupPath, CalibData, pChkID, TempFileAuthHash(), false, backup))
        m_Result = kResultPass;
    else
        failWith(24, "Open File Error", "Warning: File error (file may be corrupted) !!");
    const bool checkedId = m_Chk_XMLSID;
    steps.DisableTouch();

    // RAM image and random-access parameters written to the controller.
    if (m_Result == kResultPass) {
        Stage("Writing Configuration ...");
        if (!dev.tx_usb()) {
            failWith(28, "Reading Configuration Error", "Error loading configuration to Brisvane device.");
        } else {
            dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
            std::vector<RandomAccessParameter>& list = dev.get_RandomAccessParameters();
            if (!list.empty()) {
                Pause(200);
                Stage("Writing Identification ...");
                for (RandomAccessParameter& p : list) {
                    const bool ok = dev.writeRandomAccessParameter(p);
                    Pause(10);
                    if (ok)
                        p.set_UpToDate(true);
                    else
                        failWith(25, "Writing Identification Parameters Error",
                                 "Warning: Impossible to update parameter.");
                }
            }
        }
    }

    // The store erased and written from the working parameters.
    if (m_Result == kResultPass) {
        if (dev.get_firmwareId() == 2) {
            ConsoleLine("Warning: P-Flash feature is not supported in this version.");
            Fail(itemcode::kLegacyModel);
        } else {
            if (steps.EnableFlash()) {
                Stage("Erasing Config ...");
                int32_t n = dev.PFlashOperation(flash::PFlashErase);
                Pause(100);
                if (n > 0) {
                    pflashFailed(26, "Erasing Parameters Error", "Warning: Error in erasing the parameters in Flash.",
                                 n);
                } else {
                    Stage("Writing Config ...");
                    n = dev.PFlashOperation(flash::PFlashWrite);
                    Pause(100);
                    if (n > 0)
                        pflashFailed(27, "Writing Parameters Error", "Error in writing the new parameters in Flash.",
                                     n);
                }
            }
            steps.DisableFlash();
        }
    }

    // The store read back into the working parameters.
    if (m_Result == kResultPass) {
        Pause(200);
        if (steps.EnableFlash()) {
            Stage("Reading Config ...");
            const int32_t n = dev.PFlashOperation(flash::PFlashRead);
            Pause(100);
            Progress();
            if (n == kPFlashEmpty)
                failWith(29, "Parameters Is Null", "There is no parameters in Flash. Please write them before.");
            else if (n > 0)
                pflashFailed(30, "Reading Parameters Error", "Error in reading the parameters from Flash.", n);
        }
        steps.DisableFlash();
    }

    // The RAM image read back.
    if (m_Result == kResultPass) {
        Stage("Writing Configuration ...");
        if (dev.rx_usb())
            dev.m_Parameters.setConfiguration(dev.m_Parameters.getConfiguration());
        else
            failWith(31, "Writing Configuration Error", "Warning: Configuration error !!");
        Progress();
    }

    // The read-back document, to compare with the backup.
    XXMLSTRUCT readBack;
    if (m_Result == kResultPass) {
        Pause(200);
        Stage("Saving XML file ...");
        if (!SaveXMLSStruc(CalibData, "", backup, readBack) ||
            !SaveXMLS(RestoreDataFilePath(), CalibData, "", readBack))
            failWith(saveOffset, "Saving XML File Error", "Warning: SaveXmlFile error !!");
        Progress();
    }

    // What the controller holds now must equal the backup.
    if (m_Result == kResultPass) {
        Pause(200);
        Stage("Comparing XML file ...");
        if (CompareIniStruc(backup, readBack)) {
            if (!checkedId) ConsoleLine("Updated successful !!");
        } else {
            failWith(compareOffset, "Comparing XML Error", "Warning: CompareXML error !!");
        }
        Progress();
    }

    // The backup goes only once the parameters are back for certain; a
    // failed restore keeps it for another attempt.
    steps.EnableTouch();
    if (m_Result == kResultPass)
        std::remove(backupPath.c_str());
    else if (plat::FileExists(backupPath))
        ConsoleLine("The backup of the parameters is kept in " + backupPath);
    return m_Result == kResultPass;
}
