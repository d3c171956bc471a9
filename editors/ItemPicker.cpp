#include "editors/ItemPicker.h"

#include "platform/Prompts.h"
#include "test_program/TestProgram.h"

namespace picker {
namespace {

// A new item of the offer's variant; nullptr when its class cannot create
// items.
std::unique_ptr<TestItem> CreateOf(const tp::ItemFactory::Offer& o, int32_t position, const std::string& name) {
    if (!o.cls->create) return nullptr;
    return o.cls->create({.subType = o.variant->subType, .position = position, .testName = name});
}

}  // namespace

Mesadex_ItemList::Mesadex_ItemList() : m_offers(tp::ItemFactory::instance().Offers()) {
    for (const tp::ItemFactory::Offer& o : m_offers) {
        std::unique_ptr<TestItem> item = CreateOf(o, 0, "Default");
        m_entries.emplace_back(item ? item->get_Type() : o.cls->className,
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
    const tp::ItemFactory::Offer& o = m_offers[static_cast<size_t>(m_selected)];
    std::unique_ptr<TestItem> item = CreateOf(o, m_position, o.variant->itemName);
    if (!item) {
        plat::prompts().Show(kCannotCreateText, kCannotCreateCaption, plat::Icon::Error);
    } else if (m_TestProgram) {
        m_TestProgram->addBeforeTestItem(m_position, TestProgram::ItemPtr(std::move(item)));
    }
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
