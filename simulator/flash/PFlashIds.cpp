/*
 * Hangs follow-up work on the P-Flash write, read and erase commands and on restart, all sharing
 * one map of raw id bytes keyed by memory address. Each step first consults the parameter store's
 * valid flag, so the ids live and die with the parameters.
 */
#include "simulator/flash/PFlashIds.h"

#include <map>
#include <memory>

#include "protocol/FlashS.h"
#include "simulator/flash/FlashS.h"

namespace sim {

namespace {

struct StoredIds {
    std::vector<MemoryField> fields;  // VendorID and ProductID only
    std::map<uint32_t, Bytes> bytes;  // by address; empty: nothing stored
};

}  // namespace

void InstallStoredUsbIds(SimController& c, const std::vector<MemoryField>& fields) {
    namespace fs = proto::flashs;
    auto st = std::make_shared<StoredIds>();
    for (const MemoryField& f : fields)
        if (f.name == "VendorID" || f.name == "ProductID") st->fields.push_back(f);

    auto storeValid = [&c] { return c.state().flashS && c.state().flashS->pflashValid; };
    auto load = [&c, st] {
        for (const auto& [address, b] : st->bytes) c.state().memory.Write(address, b);
    };
    // Wraps the vendor command with work done after it.
    auto wrap = [&c](uint8_t command, std::function<void()> after) {
        // The slot is on the heap because the new handler must exist before HandleCommand returns
        // the one it replaces. The handler captures the slot, which the assignment then fills.
        auto previous = std::make_shared<SimController::Command>();
        *previous = c.HandleCommand(command, CommandLayout::Byte, [previous, after](uint32_t v) {
            if (previous->fn) previous->fn(v);
            after();
        });
    };

    wrap(fs::kPFlashWrite, [&c, st, storeValid] {
        if (!storeValid()) return;
        st->bytes.clear();
        for (const MemoryField& f : st->fields) st->bytes[f.address] = c.state().memory.Read(f.address, f.size);
    });
    wrap(fs::kPFlashRead, [st, storeValid, load] {
        if (storeValid()) load();
    });
    // The flag is tested after the earlier handler ran: an erase that left the store valid keeps
    // the ids.
    wrap(fs::kPFlashErase, [st, storeValid] {
        if (!storeValid()) st->bytes.clear();
    });

    c.OnReset([&c, st, storeValid, load] {
        if (!storeValid() || st->bytes.empty()) return;
        load();
        Profile& p = c.profile();
        for (const MemoryField& f : st->fields) {
            // A write fills an entry for every field, so once the map is non-empty this lookup
            // finds stored bytes.
            const Bytes& b = st->bytes[f.address];
            const auto v = static_cast<uint16_t>(proto::Get(b, 0, f.size, p.bigEndianAddresses()));
            if (f.name == "VendorID")
                p.vendorId = v;
            else
                p.productId = v;
        }
    });
}

}  // namespace sim
