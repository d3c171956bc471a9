#include "test_program/ItemFactory.h"

#include <algorithm>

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

std::unique_ptr<TestItem> ItemFactory::Create(const std::string& typeName, const ItemInit& init) const {
    const ItemClass* c = ByTypeName(typeName);
    if (!c) return nullptr;
    return c->create(init);
}

std::vector<ItemFactory::Offer> ItemFactory::Offers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Offer> offers;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        const auto later = std::find_if(it + 1, m_entries.end(),
                                        [&](const Entry& e) { return e.cls->className == it->cls->className; });
        if (later != m_entries.end()) continue;
        for (const ItemVariant& v : it->cls->variants) offers.push_back({it->cls, &v});
    }
    return offers;
}

std::optional<ItemFactory::Offer> ItemFactory::OfferFor(const std::string& xmlType, const std::string& xmlName) const {
    for (Offer& o : Offers())
        if (o.variant->xmlType == xmlType && o.variant->xmlName == xmlName) return o;
    return std::nullopt;
}

}  // namespace tp
