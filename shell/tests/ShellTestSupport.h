#pragma once
// Shared set-up of the shell tests: the installation settings the programs
// and the simulated controllers read, templates built from row lists of the
// built-in default table (so the template and the controller's
// configuration image hold the same rows), and a scratch folder.
#include <filesystem>
#include <set>
#include <string>

#include "parameters/ConfigDocumentRows.h"
#include "parameters/ConfigDocumentStore.h"
#include "parameters/DefaultConfigTable.h"
#include "platform/text/NumberText.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/tests/ScratchDir.h"
#include "simulator/SimController.h"
#include "simulator/FixtureAttach.h"
#include "simulator/device_memory.h"
#include "test_program/ProcessState.h"

namespace shelltest {

namespace fs = std::filesystem;
using plattest::ScratchDir;

inline constexpr uint16_t kVid = 0x1A2B;
// A family S controller of protocol version 1 at revision 37.
inline constexpr uint32_t kFamilySFirmware = 0x13302025;

// The settings both sides read, with test values of every key and IV.
inline std::string SettingsText(const std::string& tempDir) {
    return "Controllers.VendorId1 = 1a2b\n"
           "SoftResetGuard = 5a5a\n"
           "DeviceAuthSecret = 00112233445566778899aabbccddeeff\n"
           "TemplateKey = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
           "DocumentKey = 102132435465768798a9bacbdcedfe0f\n"
           "DocumentIV = 0123456789abcdef\n"
           "TempDir = " +
           tempDir + "\n";
}

// A row list of the default table in table order (values as given, the
// rows named in omit left out) and, when withIdentity, the random-access
// identification block the simulated controllers hold.
inline std::string RowList(const std::string& firmwareName, const std::set<std::string>& omit = {},
                           bool withIdentity = true) {
    std::string text = "header,FirmwareName," + firmwareName + "\n";
    if (withIdentity) {
        for (const sim::MemoryField& f : sim::TestTemplateFields())
            text += "random," + f.group + ",,\"" + f.name + "\",\"" + f.name + "\"," + std::to_string(f.kind) + "," +
                    Hex0x(f.address, 8) + "," + (f.kind == 2 ? "0" : Hex0x(0u, 2 * f.size)) + "," +
                    std::to_string(f.size) + ",false\n";
    }
    for (const DefaultConfigRow& r : DefaultConfigRows()) {
        if (omit.count(r.name)) continue;
        text += "param,Config,,\"" + std::string(r.name) + "\",\"" + r.label + "\",1," + std::to_string(r.chip) + "," +
                Hex0x(r.adr, 4) + "," + Hex0x(r.data, 4) + ",2,0x0000,0xFFFF,false\n";
    }
    return text;
}

// Writes the protected template of a row list as <programDir>/conf/Config-<n>
// under the key role (Template unless a test wants a wrong one).
inline std::string WriteTemplate(const std::string& programDir, uint32_t n, const std::string& rows,
                                 cfgdoc::KeyRole role = cfgdoc::KeyRole::Template) {
    fs::create_directories(programDir + "/conf");
    const std::string path = cfgdoc::TemplatePath(programDir, n);
    plat::WriteFileAtomic(path, cfgdoc::BuildProtectedDocument(rows, role), 0600);
    return path;
}

// What a main window core runs on in a test, for the object's lifetime:
// the installation settings (temporary folder under dir), a captured
// console, scripted prompts, and the process flags of a windowed run.
class FormServices {
public:
    explicit FormServices(const std::string& dir) {
        plat::SetSettings(plat::Settings::FromText(SettingsText(dir + "/temp")));
        plat::SetConsole(&console);
        plat::SetPrompts(&prompts);
        p_RunBatchFile = false;
        p_RunBatch_VidPid = false;
        g_ProcessGoing = false;
        p_uniqueIdStr.clear();
    }
    ~FormServices() {
        g_ProcessGoing = false;
        plat::SetConsole(nullptr);
        plat::SetPrompts(nullptr);
        plat::SetSettings(plat::Settings::FromText(""));
    }
    FormServices(const FormServices&) = delete;
    FormServices& operator=(const FormServices&) = delete;

    plat::CaptureConsole console;
    plat::ScriptedPrompts prompts;
};

// The family S controller of revision 37 on the bench, with its template
// (rows of the default table) in programDir.
inline sim::SimController& AddFamilySWithTemplate(sim::SimBench& bench, const std::string& programDir) {
    sim::SimController& c = bench.Add(sim::Profile::FamilyS(kFamilySFirmware, true, kVid));
    WriteTemplate(programDir, kFamilySFirmware, RowList("S1.3.30", {}, false));
    return c;
}

}  // namespace shelltest
