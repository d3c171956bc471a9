#pragma once
// Shared set-up of the parameter editor's tests: the loader rig (settings,
// scripted prompts, simulated controllers, the device and the window
// object) with the editor's settings added, a scratch data folder for the
// temporary document, scripted editor services and the editor itself.
#include <cstdlib>
#include <string>

#include "editors/DeviceParametersEditor.h"
#include "editors/EditorServices.h"
#include "parameter_window/tests/loader_rig.h"
#include "platform/Settings.h"
#include "platform/tests/ScratchDir.h"

namespace editortest {

// Test-only values; an installation supplies its own.
inline constexpr const char* kSalt = "zenopax7391";
inline constexpr const char* kTempAuthHash = "5E884898DA28047151D0E56F8DC6292773603D0D";
// The digest of "Secret12" with the salt above.
inline constexpr const char* kSecretDigest = "6b7515787a57ce582c22798501ab645f10425be5";

struct EditorRig : loadertest::LoaderRig {
    EditorRig() {
        plat::settings().Set("PasswordSalt", kSalt);
        plat::settings().Set("TempFileAuthHash", kTempAuthHash);
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) m_oldDataHome = old;
        setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
    }
    ~EditorRig() {
        if (m_oldDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
    }

    // The window shown: the grids follow the device model from then on.
    void Show() { editor.DeviceParameters_Shown(); }

    pgrid::GridCell& ValueCell(const std::string& group, const std::string& name) {
        pgrid::ParameterGrid& g = GridOf(group);
        const int r = g.FindRow(pgrid::kColOriginalName, name);
        EXPECT_GE(r, 0) << name;
        return g.Cell(static_cast<size_t>(r < 0 ? 0 : r), pgrid::kColValueText);
    }

    // Slot and row of a named row.
    std::pair<size_t, size_t> Locate(const std::string& name) {
        for (size_t slot = 0; slot < pgrid::kGridSlots; ++slot) {
            const pgrid::ParameterGrid* g = params.window().Grid(slot);
            if (!g) continue;
            const int r = g->FindRow(pgrid::kColOriginalName, name);
            if (r >= 0) return {slot, static_cast<size_t>(r)};
        }
        ADD_FAILURE() << "no row " << name;
        return {0, 0};
    }

    // The user types text into the value cell of the named row.
    void Edit(const std::string& name, const std::string& text) {
        const auto [slot, row] = Locate(name);
        editor.dataGridView_CellBeginEdit(slot, row);
        if (!editor.dataGridView_CellValidating(slot, row, text)) return;
        params.window().Grid(slot)->SetText(row, pgrid::kColValueText, text);
        editor.dataGridView_CellEndEdit(slot, row);
    }

    plattest::ScratchDir scratch;
    peditor::ScriptedEditorServices services;
    peditor::DeviceParametersEditor editor{params, services};

private:
    std::string m_oldDataHome;
};

class EditorTest : public testing::Test, public EditorRig {};

}  // namespace editortest
