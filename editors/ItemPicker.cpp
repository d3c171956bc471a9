/*
 * Builds one prototype item per table row for display and creates a fresh item when the user
 * inserts. The row number ties everything together: the same index picks the table row, the list
 * texts and the prototype. Selecting stores that index, Insert uses it with the position set
 * beforehand, and Insert and Cancel both end in Finish, after which further clicks do nothing.
 */
#include "editors/ItemPicker.h"

#include <array>

#include "platform/Prompts.h"
#include "test_program/ItemFactory.h"
#include "test_program/TestProgram.h"

namespace picker {
namespace {

// A selected index is used directly on this table, so a row's place is its list number: index 9
// creates an OpenShort with sub-type 1, named "Open Short - Std".
constexpr std::array<PrototypeEntry, 35> kPrototypes = {{
    {"ConnectDevice", 0, "Connect"},
    {"ConnectDevice", 1, "Customer PID/VID"},
    {"ConnectDevice", 2, "Reset Device"},
    {"DeviceInfo", 15, "Check FWID"},
    {"DeviceInfo", 107, "Get HW/SN/FW"},
    {"DeviceInfo", 200, "Check RefImg Status"},
    {"ShortCheck", 0, "Short Check - Std"},
    {"ShortCheck", 1, "Short Check - CD"},
    {"OpenShort", 0, "Open Short - Avg"},
    {"OpenShort", 1, "Open Short - Std"},
    {"OpenShort", 10, "Open Short_Adv - Avg"},
    {"OpenShort", 11, "Open Short_Adv - Std"},
    {"OpenShort", 20, "Open Short_Cell - Avg"},
    {"OpenShort", 21, "Open Short_Cell - Std"},
    {"NoiseTest", 0, "Noise Test - Min"},
    {"NoiseTest", 1, "Noise Test - Max"},
    {"NoiseTest", 10, "Noise Test_Adv - Min"},
    {"NoiseTest", 11, "Noise Test_Adv - Max"},
    {"ProgFlash", 0, "Program Firmware"},
    {"ProgFlash", 1, "Compare Firmware"},
    {"SetupConfig", 0, "Program Flash (XMLS)"},
    {"SetupConfig", 1, "Compare Flash (XMLS)"},
    {"DrawBar", 0, "Draw Test"},
    {"SetupPIDVID", 0, "Program PID/VID"},
    {"SetupPIDVID", 1, "Compare PID/VID"},
    {"TouchPanel", 0, "Calibration"},
    {"TouchPanel", 1, "Show Touch Data"},
    {"TouchPanel", 2, "Get X/Y Value"},
    {"TouchPanel", 3, "Show Gaussian"},
    {"TouchPanel", 4, "DX/DY Manual"},
    {"TouchPanel", 5, "Show Ref Image"},
    {"TouchPanel", 6, "Save Raw Data"},
    {"PanelShift", 0, "Measure Spots"},
    {"PanelShift", 1, "Measure Edge Corner"},
    {"PanelShift", 2, "Inverse Edge Corner"},
}};

// A new item of the entry's class; nullptr when no class of that name is
// registered.
std::unique_ptr<TestItem> CreateOf(const PrototypeEntry& e, int32_t position, const std::string& name) {
    const tp::ItemClass* c = tp::ItemFactory::instance().ByClassName(e.className);
    if (!c || !c->create) return nullptr;
    tp::ItemArgs args;
    args.subType = e.subType;
    args.position = position;
    args.testName = name;
    return c->create(args);
}

}  // namespace

std::span<const PrototypeEntry> PrototypeTable() { return kPrototypes; }

// A failed creation still adds an entry and a null prototype; skipping it would shift later
// entries against kPrototypes, and Insert would create the wrong kind.
Mesadex_ItemList::Mesadex_ItemList() {
    for (const PrototypeEntry& e : kPrototypes) {
        std::unique_ptr<TestItem> item = CreateOf(e, 0, "Default");
        m_entries.emplace_back(item ? item->get_Type() : std::string(e.className),
                               item ? item->get_Description() : std::string());
        m_prototypes.push_back(std::move(item));
    }
}

Mesadex_ItemList::Mesadex_ItemList(TestProgram& program) : Mesadex_ItemList() { m_TestProgram = &program; }

// An index outside the list counts as no selection, and the old description is cleared first so
// that it cannot stay visible.
void Mesadex_ItemList::listBox1_SelectedIndexChanged(int index) {
    m_details.clear();
    m_selected = index >= 0 && static_cast<size_t>(index) < m_entries.size() ? index : -1;
    if (m_selected < 0) return;
    m_details = m_entries[static_cast<size_t>(m_selected)].NameAndDescription();
    m_insertEnabled = true;
}

void Mesadex_ItemList::button_add_Click() {
    if (m_closed || m_selected < 0) return;
    const PrototypeEntry& e = kPrototypes[static_cast<size_t>(m_selected)];
    // The prototype is not inserted itself; a second item is created, this time with the real
    // position and the table's name instead of "Default".
    std::unique_ptr<TestItem> item = CreateOf(e, m_position, e.itemName);
    if (!item) {
        plat::prompts().Show(kCannotCreateText, kCannotCreateCaption, plat::Icon::Error);
    } else if (m_TestProgram) {
        m_TestProgram->addBeforeTestItem(m_position, TestProgram::ItemPtr(std::move(item)));
    }
    // Reached after a failed creation too, so the picker closes once the message has been
    // answered.
    Finish();
}

void Mesadex_ItemList::button_cancel_Click() {
    if (!m_closed) Finish();
}

// m_closed also stops a second Insert, for example from a click that follows a double click.
void Mesadex_ItemList::Finish() {
    if (m_TestProgram) m_TestProgram->m_UpdateStatus = true;
    m_closed = true;
}

}  // namespace picker
