/*
 * Keeps the list of item class descriptors and creates test items from it. The constructor adds
 * the built-in classes, and later additions go to the back. Searches run from the back, so a newer
 * class hides an older one of the same name until it is removed. One mutex guards the list.
 */
#include "test_program/ItemFactory.h"

namespace tp {

ItemFactory& ItemFactory::instance() {
    static ItemFactory factory;
    return factory;
}

ItemFactory::ItemFactory() {
    for (const ItemClass* c : BuiltInItemClasses()) Add(*c);
}

int ItemFactory::Add(ItemClass c) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tokens count up and are not reused, so removing an old token twice cannot hit a newer class.
    const int token = m_next++;
    m_entries.push_back({token, std::make_shared<const ItemClass>(std::move(c))});
    return token;
}

void ItemFactory::Remove(int token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_entries, [token](const Entry& e) { return e.token == token; });
}

const ItemClass* ItemFactory::ByTypeName(const std::string& typeName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        for (const std::string& name : it->cls->typeNames)
            if (name == typeName) return it->cls.get();
    return nullptr;
}

const ItemClass* ItemFactory::ByClassName(const std::string& className) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->cls->className == className) return it->cls.get();
    return nullptr;
}

const ItemClass& ItemFactory::ClassOf(const TestItem& item) const {
    const std::type_index type(typeid(item));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
            if (it->cls->type == type) return *it->cls;
    }
    // ByClassName locks the same non-recursive mutex, so the block above must have released it
    // first.
    const ItemClass* base = ByClassName("TestItem");
    return *base;
}

std::unique_ptr<TestItem> ItemFactory::Create(const std::string& typeName, const ItemArgs& args) const {
    const ItemClass* c = ByTypeName(typeName);
    if (!c) return nullptr;
    // Runs without the lock, so an item's constructor may itself use the factory.
    return c->create(args);
}

}  // namespace tp
