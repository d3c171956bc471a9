#pragma once
// The test item picker: the small window from which the test-program editor
// inserts a new item before a given position. It lists every variant the
// registered item classes offer (tp::ItemClass::variants, in registry
// order: a new variant needs only its class's registry entry), one
// prototype item per variant, shows the chosen kind's description and on
// Insert creates a new item of that kind, with the variant's name, through
// the item factory. Insert and Cancel both mark the program changed and
// close, so the editor redraws its list when it is activated again.
//
// This is the window's state and handlers without widgets; the Qt dialog
// (editors/qt/ItemListDialog.h) binds its controls to it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_program/ItemFactory.h"
#include "test_program/TestItem.h"

class TestProgram;

namespace picker {

// One list entry as plain texts.
class TestItemListElt {
public:
    TestItemListElt(std::string testType, std::string nameAndDescription)
        : m_TestType(std::move(testType)), m_NameAndDescription(std::move(nameAndDescription)) {}
    const std::string& TestType() const { return m_TestType; }
    const std::string& NameAndDescription() const { return m_NameAndDescription; }

private:
    std::string m_TestType;
    std::string m_NameAndDescription;
};

inline constexpr const char* kWindowTitle = "Mesadex - Item List";
inline constexpr const char* kCannotCreateText = "Warning: The selected items can't be created.";
inline constexpr const char* kCannotCreateCaption = "Mesadex: Error";

class Mesadex_ItemList {
public:
    // The picker for program (kept, not owned; it must outlive the picker).
    explicit Mesadex_ItemList(TestProgram& program);
    // The same list without a program: Insert and Cancel only close.
    Mesadex_ItemList();

    // The insert position.
    void setPosition(int32_t p) { m_position = p; }
    int32_t position() const { return m_position; }

    // The list: one entry per variant. A prototype its class cannot create
    // shows the class name and no description.
    size_t count() const { return m_prototypes.size(); }
    const std::string& entryText(size_t k) const { return m_entries[k].TestType(); }
    // The prototype item of entry k (nullptr when its class cannot create it).
    const TestItem* prototype(size_t k) const { return m_prototypes[k].get(); }
    // The class and variant of entry k.
    const tp::ItemFactory::Offer& offer(size_t k) const { return m_offers[k]; }

    // ---- Window state ----
    int selected() const { return m_selected; }  // -1: none
    const std::string& details() const { return m_details; }
    bool insertEnabled() const { return m_insertEnabled; }
    bool closed() const { return m_closed; }

    // ---- Handlers ----
    // index -1 clears the selection.
    void listBox1_SelectedIndexChanged(int index);
    void button_add_Click();
    void listBox1_DoubleClick() { button_add_Click(); }
    void button_cancel_Click();

private:
    void Finish();

    TestProgram* m_TestProgram = nullptr;
    std::vector<tp::ItemFactory::Offer> m_offers;
    std::vector<std::unique_ptr<TestItem>> m_prototypes;
    std::vector<TestItemListElt> m_entries;
    int32_t m_position = 0;
    int m_selected = -1;
    std::string m_details;
    bool m_insertEnabled = false;
    bool m_closed = false;
};

}  // namespace picker
