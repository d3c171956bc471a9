#pragma once
// The item classes the test program knows, by the type names of program
// files ("TestType") and one-item jobs, with the variants the editors offer
// of each. The program file loader, the one-item jobs and the editors
// create items only through this factory; the test item picker lists the
// variants and the detail grid shows and writes each variant's rows, so an
// item kind is described once, in its class's registry entry:
//
//   1. test_program/items/MyItem.cpp (and MyItem.h when other code needs the
//      class): the class, derived from TestItem, and its descriptor with
//      its variants
//
//          KVX_DEFINE_ITEM_CLASS(kMyItemClass, tp::ItemClass::Of<MyItem>(
//              "MyItem", {"MyItem", "MyItem_Adv"}, {.prepareEnv = tp::PrepareSize::Screen},
//              {{.subType = 0, .itemName = "My Item", .code = 9900, .xmlType = "MyItem",
//                .xmlName = "My Test", .rows = MyRows, .write = MyWrite}}));
//
//   2. one entry X(kMyItemClass) in the list KVX_ITEM_CLASSES of
//      test_program/items/Registry.cpp (its place there is its place in the
//      picker's list).
//
// Tests register their own classes for the lifetime of a ScopedItemClass.
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "test_program/DetailRows.h"
#include "test_program/TestItem.h"

namespace tp {

// Which size TestProgram::PrepareEnv hands to an item of the class.
enum class PrepareSize {
    None,     // PrepareEnv is not called
    Screen,   // the primary screen's size
    Program,  // the width and height the owner passed to the program
};

struct ItemTraits {
    // The program's window handle is passed to the constructor.
    bool windowHandle = false;
    // EventMonitorReset is relayed to the program's EventTPMonitorReset
    // (the jobs that reset the controller).
    bool monitorReset = false;
    PrepareSize prepareEnv = PrepareSize::None;
    // Program files name the item by its XML type name instead of the
    // class name.
    bool fileTypeIsXmlType = false;
};

// One kind of item the editors offer: the picker's entry (the sub-type it
// creates and the name the inserted item gets) and the detail grid's kind
// (its code, the XML type and test name an item of the kind carries, its
// rows and what UPDATE writes).
struct ItemVariant {
    uint32_t subType = 0;
    std::string itemName;
    int32_t code = 0;
    std::string xmlType;
    std::string xmlName;
    // nullptr: no rows beyond the two flags.
    DetailRowsFn rows = nullptr;
    // nullptr: UPDATE writes only the flags and the names.
    DetailWriteFn write = nullptr;
    // UPDATE leaves the item's name as it is (else it becomes xmlName).
    bool keepsName = false;
};

struct ItemClass {
    std::string className;
    // The "TestType" texts that create the class (exact, case-sensitive).
    std::vector<std::string> typeNames;
    ItemTraits traits;
    std::type_index type = typeid(TestItem);
    std::function<std::unique_ptr<TestItem>(const ItemInit&)> create;
    // Hands the program's window handle to an item of a class that has
    // set_WindowHandle (empty for the others).
    std::function<void(TestItem&, WindowHandle)> setWindowHandle;
    // The kinds the editors offer, in the picker's order.
    std::vector<ItemVariant> variants;

    // The descriptor of item class T, made from its constructor from an
    // ItemInit.
    template <class T>
    static ItemClass Of(std::string className, std::initializer_list<std::string> typeNames, ItemTraits traits = {},
                        std::vector<ItemVariant> variants = {}) {
        ItemClass c;
        c.className = std::move(className);
        c.typeNames = typeNames;
        c.traits = traits;
        c.type = typeid(T);
        c.create = [](const ItemInit& init) -> std::unique_ptr<TestItem> { return std::make_unique<T>(init); };
        c.variants = std::move(variants);
        if constexpr (requires(T & t, WindowHandle h) { t.set_WindowHandle(h); })
            c.setWindowHandle = [](TestItem& i, WindowHandle h) { static_cast<T&>(i).set_WindowHandle(h); };
        return c;
    }
};

class ItemFactory {
public:
    // The built-in classes (items/Registry.cpp) plus those tests added.
    static ItemFactory& instance();

    // nullptr when no class answers to the type name. A class stays valid
    // until it is removed (built-in classes: for the process).
    const ItemClass* ByTypeName(const std::string& typeName) const;
    const ItemClass* ByClassName(const std::string& className) const;
    // The class of an existing item (by its dynamic type); the TestItem
    // class for a type nobody registered.
    const ItemClass& ClassOf(const TestItem& item) const;
    // A new item of the type name; nullptr when unknown.
    std::unique_ptr<TestItem> Create(const std::string& typeName, const ItemInit& init) const;

    // One variant and the class that offers it (kept alive with it).
    struct Offer {
        std::shared_ptr<const ItemClass> cls;
        const ItemVariant* variant;
    };
    // The variants of the classes, in registration order (a class replaced
    // by a later one of the same name offers nothing).
    std::vector<Offer> Offers() const;
    // The offer whose variant carries the XML type and test name;
    // nullopt for any other pair.
    std::optional<Offer> OfferFor(const std::string& xmlType, const std::string& xmlName) const;

    // Adds a class; a class registered later wins over an earlier one of
    // the same name. Returns a token for Remove.
    int Add(ItemClass c);
    void Remove(int token);

private:
    ItemFactory();
    struct Entry {
        int token;
        std::shared_ptr<const ItemClass> cls;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;  // searched from the back
    int m_next = 1;
};

// Registers a class for the lifetime of the object (tests).
class ScopedItemClass {
public:
    explicit ScopedItemClass(ItemClass c) : m_token(ItemFactory::instance().Add(std::move(c))) {}
    ~ScopedItemClass() { ItemFactory::instance().Remove(m_token); }
    ScopedItemClass(const ScopedItemClass&) = delete;
    ScopedItemClass& operator=(const ScopedItemClass&) = delete;

private:
    int m_token;
};

// The built-in classes of items/Registry.cpp.
const std::vector<const ItemClass*>& BuiltInItemClasses();

}  // namespace tp

// Defines the descriptor of an item class (at file scope of its file).
#define KVX_DEFINE_ITEM_CLASS(name, ...) \
    namespace tp {                       \
    extern const ItemClass name;         \
    const ItemClass name = __VA_ARGS__;  \
    }
