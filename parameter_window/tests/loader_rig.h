#pragma once
// Shared set-up of the loader tests: the installation settings, scripted
// prompts, the device object (optionally connected to a simulated
// controller on the fixture bus, the way the main window connects it) and
// the parameter window object bound to it; documents are made from row
// lists.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentRows.h"
#include "parameters/ConfigDocumentStore.h"
#include "parameter_window/DeviceParameters.h"
#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "simulator/FixtureAttach.h"

namespace loadertest {

// Test-only values; an installation supplies its own.
inline constexpr const char* kRootDigest = "00112233445566778899AABBCCDDEEFF00112233";
inline constexpr const char* kCustomerDigest = "A1B2C3D4E5F60718293A4B5C6D7E8F9012345678";

inline void UseSettings() {
    plat::SetSettings(plat::Settings::FromText(std::string("Controllers.VendorId1 = 1a2b\n"
                                                           "SoftResetGuard = 5a5a\n"
                                                           "DeviceAuthSecret = 00112233445566778899aabbccddeeff\n"
                                                           "DocumentKey = 0123456789abcdeffedcba9876543210\n"
                                                           "TemplateKey = 00112233445566778899aabbccddeeff\n"
                                                           "DocumentIV = 1020304050607080\n"
                                                           "RootPasswordDigest = ") +
                                               kRootDigest + "\n"));
}

inline std::string ReadData(const std::string& name) {
    return plat::ReadFile(std::string(KVX_TEST_DATA_DIR) + "/" + name).value_or("");
}

// The plain document of a row list (the random-access section only when
// the list has random rows).
inline std::string DocumentOf(const std::string& rows) {
    const XXMLSTRUCT record = cfgdoc::ParseRowList(rows);
    cfgdoc::WriteOptions options;
    options.randomSection = !record.Randoms.empty();
    return cfgdoc::WriteDocumentText(record, options, false);
}

struct LoaderRig {
    LoaderRig() {
        UseSettings();
        plat::SetPrompts(&prompts);
    }
    ~LoaderRig() { plat::SetPrompts(nullptr); }
    LoaderRig(const LoaderRig&) = delete;
    LoaderRig& operator=(const LoaderRig&) = delete;

    // Plugs in a controller of the profile, opens the touch channel on it
    // and identifies it.
    sim::SimController& Connect(sim::Profile p) {
        sim::SimController& c = bench.Add(std::move(p));
        device.m_Parameters.setMyUsbVid(c.profile().vendorId);
        device.m_HidTouch.findDevice(c.profile().vendorId, 0, "");
        EXPECT_TRUE(device.m_HidTouch.isDeviceAttached());
        device.readDeviceID();
        return c;
    }

    // The template of a row list as the connection reads it: protected
    // with the template key, decrypted into memory, loaded from there.
    void LoadTemplate(const std::string& rows) {
        const std::string stored = cfgdoc::BuildProtectedDocument(rows, cfgdoc::KeyRole::Template);
        Load(cfgdoc::DecryptDocument(stored, cfgdoc::KeyRole::Template));
    }

    void Load(const std::string& text, const std::string& hash = "") {
        std::istringstream in(text);
        params.LoadXML(&in, hash);
    }

    // The message of a failed load ("" when it succeeded).
    std::string LoadError(const std::string& text, const std::string& hash = "") {
        try {
            Load(text, hash);
        } catch (const LoadXmlError& e) {
            return e.what();
        }
        return "";
    }

    pgrid::ParameterGrid& GridOf(const std::string& group) {
        const int t = params.window().FindTab(group);
        EXPECT_GE(t, 0) << group;
        return *params.window().GridOfTab(static_cast<size_t>(t < 0 ? 0 : t));
    }

    // Texts of one column, row by row.
    static std::vector<std::string> Column(const pgrid::ParameterGrid& g, const char* column) {
        std::vector<std::string> v;
        for (size_t r = 0; r < g.RowCount(); ++r) v.push_back(g.Text(r, column));
        return v;
    }

    static std::vector<bool> Visible(const pgrid::ParameterGrid& g) {
        std::vector<bool> v;
        for (const auto& r : g.rows()) v.push_back(r.visible);
        return v;
    }

    std::vector<std::string> TabNames() const {
        std::vector<std::string> v;
        for (const auto& t : params.window().tabs()) v.push_back(t.name);
        return v;
    }

    sim::SimBench bench;
    plat::ScriptedPrompts prompts;
    // Declared after the bench: closed before the controllers go away.
    BrisvaneDevice device;
    DeviceParameters params{device};
};

class LoaderTest : public testing::Test, public LoaderRig {};

}  // namespace loadertest
