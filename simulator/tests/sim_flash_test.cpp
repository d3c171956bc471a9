// The flash side of the simulated family S controller, driven with raw
// reports: programming ANDs into the NOR array and is refused while flash
// access is off, the flash is locked or the array is block-protected.
#include <gtest/gtest.h>

#include "simulator/SimController.h"
#include "simulator/flash/FlashS.h"
#include "simulator/tests/SimTestSupport.h"

using namespace simtest;

namespace {

constexpr uint32_t kAccessRegister = 0x9006800C;

TEST(SimFlashS, PageWritesAndTheirGates) {
    UseSettings();
    auto c = sim::SimController::Create(sim::Profile::FamilyS(0x13302025));
    sim::FlashS& f = *c->state().flashS;
    auto program = [&](uint32_t address, const Bytes& data) {
        return Set(*c, Ep0Write(0x83, static_cast<uint16_t>(data.size()), address, data));
    };
    const Bytes access = {0x60, 0x01, 0x00, 0x00};

    struct Case {
        const char* what;
        bool accessOn, unlocked, blockProtected;
        uint8_t expected;  // the byte after programming 0x0F over 0xF0
    };
    const Case cases[] = {
        {"everything open: the bits AND", true, true, false, 0x00},
        {"flash access off", false, true, false, 0xF0},
        {"locked", true, false, false, 0xF0},
        {"block protected", true, true, true, 0xF0},
    };
    for (const Case& k : cases) {
        std::fill(f.nor.begin(), f.nor.end(), 0xFF);
        f.nor[0x2000] = 0xF0;
        ASSERT_TRUE(Set(*c, Ep0Write(0x82, 4, kAccessRegister, k.accessOn ? access : Bytes(4, 0))));
        c->state().flashLocked = true;
        if (k.unlocked) {
            ASSERT_TRUE(Set(*c, Command8({0x0B, 0xAD, 0xC0})));
        }
        EXPECT_EQ(c->state().flashLocked, !k.unlocked) << k.what;
        f.statusRegister = k.blockProtected ? 0x8C : 0x80;
        EXPECT_TRUE(program(0x2000, {0x0F, 0x3C})) << k.what;
        EXPECT_EQ(f.nor[0x2000], k.expected) << k.what;
        EXPECT_EQ(f.nor[0x2001], k.expected == 0 ? 0x3C : 0xFF) << k.what;
    }
    // Written twice without an erase: the bits of both stay cleared.
    f.statusRegister = 0x80;
    ASSERT_TRUE(Set(*c, Ep0Write(0x82, 4, kAccessRegister, access)));
    ASSERT_TRUE(Set(*c, Command8({0x0B, 0xAD, 0xC0})));
    std::fill(f.nor.begin(), f.nor.end(), 0xFF);
    program(0x3000, {0xF0});
    program(0x3000, {0x0F});
    EXPECT_EQ(f.nor[0x3000], 0x00);
    // A vendor sector erase works while unlocked, whatever the protection.
    f.statusRegister = 0x8C;
    ASSERT_TRUE(Set(*c, Command8({0x1A, 0x00, 0x30, 0x00, 0x00})));
    EXPECT_EQ(f.nor[0x3000], 0xFF);
}

}  // namespace
