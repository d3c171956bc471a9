// The USB ids a family S controller keeps in its P-Flash store: stored with
// the parameters, loaded back by a P-Flash read and at a restart, after
// which the controller enumerates under them; an erase forgets them.
#include <gtest/gtest.h>

#include <set>

#include "protocol/FlashS.h"
#include "simulator/FixtureAttach.h"
#include "simulator/device_memory.h"
#include "simulator/flash/PFlashIds.h"
#include "simulator/tests/SimTestSupport.h"

namespace {

namespace fs = proto::flashs;

struct IdsRig {
    IdsRig() : c((simtest::UseSettings(), bench.Add(sim::Profile::FamilyS(0x13302025)))) {
        sim::InstallIdentityMemory(c);
        sim::InstallStoredUsbIds(c);
    }
    void Vendor(uint8_t command) {
        ASSERT_TRUE(c.RunCommand(command, 0, sim::CommandLayout::Byte, sim::CommandSource::Report8));
    }
    // Writes new ids into RAM (little-endian on family S).
    void SetIds(uint16_t vid, uint16_t pid) {
        auto lock = c.Lock();
        for (const sim::MemoryField& f : sim::TestTemplateFields()) {
            const uint16_t v = f.name == "VendorID" ? vid : pid;
            if (f.name == "VendorID" || f.name == "ProductID")
                c.state().memory.Write(f.address, sim::Bytes{uint8_t(v), uint8_t(v >> 8)});
        }
    }
    uint32_t Field(const char* name) {
        for (const sim::MemoryField& f : sim::TestTemplateFields())
            if (f.name == name) return sim::ReadField(c, f);
        return 0;
    }
    void Restart() {
        c.Restart();
        bench.clock.Advance(2000);
    }
    // Vendor and product id of every enumerated interface.
    std::set<std::pair<uint16_t, uint16_t>> Enumerated() {
        std::set<std::pair<uint16_t, uint16_t>> out;
        for (const auto& i : bench.bus.Enumerate()) out.insert({i.vendorId, i.productId});
        return out;
    }

    sim::SimBench bench;
    sim::SimController& c;
};

TEST(SimPFlashIds, StoredIdsComeBackAtARestartAndNameTheDevice) {
    IdsRig rig;
    rig.SetIds(0x1A2C, 0x0002);
    rig.Vendor(fs::kPFlashWrite);
    rig.SetIds(0x1111, 0x2222);  // changed in RAM only
    rig.Restart();
    EXPECT_EQ(rig.Field("VendorID"), 0x1A2Cu);
    EXPECT_EQ(rig.Field("ProductID"), 0x0002u);
    EXPECT_EQ(rig.c.profile().vendorId, 0x1A2C);
    EXPECT_EQ(rig.Enumerated(), (std::set<std::pair<uint16_t, uint16_t>>{{0x1A2C, 0x0002}}));

    // A P-Flash read loads them into RAM as well.
    rig.SetIds(0x1111, 0x2222);
    rig.Vendor(fs::kPFlashRead);
    EXPECT_EQ(rig.Field("VendorID"), 0x1A2Cu);
}

TEST(SimPFlashIds, NothingStoredOrErasedKeepsTheIds) {
    for (bool erase : {false, true}) {
        SCOPED_TRACE(erase);
        IdsRig rig;
        const uint16_t vid = rig.c.profile().vendorId, pid = rig.c.profile().productId;
        if (erase) {
            rig.SetIds(0x1A2C, 0x0002);
            rig.Vendor(fs::kPFlashWrite);
            rig.Vendor(fs::kPFlashErase);
        }
        rig.SetIds(0x1111, 0x2222);
        rig.Restart();
        EXPECT_EQ(rig.c.profile().vendorId, vid);
        EXPECT_EQ(rig.c.profile().productId, pid);
        EXPECT_EQ(rig.Enumerated(), (std::set<std::pair<uint16_t, uint16_t>>{{vid, pid}}));
    }
}

}  // namespace
