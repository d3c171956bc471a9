#pragma once
// What the parameter-store backup needs of a simulated family S controller
// connected the way the main window connects it: the installation's keys,
// the controller's template (the default table and the identification block
// its memory holds) in the device table and, protected, in the program's
// "conf" folder, and its random-access channel open.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentRows.h"
#include "parameters/ConfigDocumentStore.h"
#include "parameters/DefaultConfigTable.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "simulator/device_memory.h"
#include "test_program/TestItem.h"

namespace backuptest {

inline constexpr const char* kAuthHash = "3c71e0a9b45d62f8c0e1973a4b5d8f20c61e7a94";

// Settings with the document keys; documents go to dir/docs, templates are
// looked up in dir/conf.
inline void UseBackupSettings(const std::filesystem::path& dir) {
    plat::SetSettings(plat::Settings::FromText(
        "Controllers.VendorId1 = 1a2b\nSoftResetGuard = 5a5a\nFlashLockCode = c0ffee\nFlashUnlockCode = 0badc0\n"
        "DeviceAuthSecret = 00112233445566778899aabbccddeeff\n"
        "TemplateKey = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\nDocumentKey = 102132435465768798a9bacbdcedfe0f\n"
        "DocumentIV = 0123456789abcdef\nTempFileAuthHash = " +
        std::string(kAuthHash) + "\nTempDir = " + (dir / "tmp").string() + "\n"));
    std::filesystem::create_directories(dir / "docs");
    setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
    TestItem::set_ProgramDir(dir.string());
}

inline void DropBackupSettings() {
    TestItem::set_ProgramDir("");
    unsetenv("XDG_DOCUMENTS_DIR");
}

// The template of the simulated controller: the default table in table
// order and the identification block its memory holds.
inline std::string TemplateRows() {
    std::string text = "header,FirmwareName,S1.3.37\n";
    for (const sim::MemoryField& f : sim::TestTemplateFields())
        text += "random," + f.group + ",,\"" + f.name + "\",\"" + f.name + "\"," + std::to_string(f.kind) + "," +
                Hex0x(f.address, 8) + ",0," + std::to_string(f.size) + ",false\n";
    for (const DefaultConfigRow& r : DefaultConfigRows())
        text += "param,Config,,\"" + std::string(r.name) + "\",\"" + r.label + "\",1," + std::to_string(r.chip) + "," +
                Hex0x(r.adr, 4) + "," + Hex0x(r.data, 4) + ",2,0x0000,0xFFFF,false\n";
    return text;
}

// The template's rows and random-access entries in the device, as the
// connection leaves them.
inline void LoadTemplate(BrisvaneDevice& device, const XXMLSTRUCT& rec) {
    Parameters& t = device.m_Parameters;
    t.clear();
    const auto number = [](const std::string& s) { return static_cast<int32_t>(HexStr0x2Int(s)); };
    for (const XXMLPARAMS& p : rec.Params)
        t.insertEntry(p.Name, p.Description, 1, std::stoi(p.Chip), number(p.Address), number(p.Data),
                      std::stoi(p.NbBytes), number(p.LowLimit), number(p.HighLimit));
    t.create_label_vector_map();
    std::vector<RandomAccessParameter> list;
    for (const XXMLRANDOM& r : rec.Randoms) {
        RandomAccessParameter e;
        e.set_Name(r.Name);
        e.set_Group(r.Group);
        e.set_UIType(static_cast<uint16_t>(std::stoi(r.UIType)));
        e.set_Address(HexStr0x2Int(r.Address));
        e.set_NbBytes(static_cast<uint16_t>(std::stoi(r.NbBytes)));
        list.push_back(e);
    }
    device.set_RandomAccessParameters(list);
}

// A document for the controller of the template: the identification block
// with values and the default table with the changed values, without the
// fingerprint rows, so the job checks the fingerprint.
inline std::string DocumentRows(const std::map<std::string, int32_t>& changed = {}) {
    std::string text = "header,FirmwareName,S1.3.30\n";
    const std::vector<std::string> values = {"0x0BADF00D", "4711", "0x1A2B", "0x0001"};
    size_t i = 0;
    for (const sim::MemoryField& f : sim::TestTemplateFields())
        text += "random," + f.group + ",,\"" + f.name + "\",\"" + f.name + "\"," + std::to_string(f.kind) + "," +
                Hex0x(f.address, 8) + "," + values[i++ % values.size()] + "," + std::to_string(f.size) + ",false\n";
    for (const DefaultConfigRow& r : DefaultConfigRows()) {
        const std::string name = r.name;
        if (name == "XMLS_ID1" || name == "XMLS_ID2") continue;
        const auto it = changed.find(name);
        const int32_t data = it != changed.end() ? it->second : r.data;
        text += "param,Config,,\"" + name + "\",\"" + r.label + "\",1," + std::to_string(r.chip) + "," +
                Hex0x(r.adr, 4) + "," + Hex0x(data, 4) + ",2,0x0000,0xFFFF,false\n";
    }
    return text;
}

// The template in the device and, for templateId (0: none), in dir/conf;
// the random-access channel opened on the controller of vendor vid.
inline void PrepareTemplate(BrisvaneDevice& device, const std::filesystem::path& dir, uint32_t templateId,
                            uint16_t vid) {
    const std::string rows = TemplateRows();
    LoadTemplate(device, cfgdoc::ParseRowList(rows));
    if (templateId) {
        std::filesystem::create_directories(dir / "conf");
        plat::WriteFileAtomic(cfgdoc::TemplatePath(dir.string(), templateId),
                              cfgdoc::BuildProtectedDocument(rows, cfgdoc::KeyRole::Template), 0600);
    }
    device.openRandomAccessParameters();
    device.m_HidParams->findDevice(vid, 0, "");
}

}  // namespace backuptest
