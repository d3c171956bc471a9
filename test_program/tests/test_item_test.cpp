#include "test_program/TestItem.h"

#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using itemtest::Rig;
using itemtest::ScriptItem;
using sim::Profile;
using Family = proto::Family;

// ---------------------------------------------------------------------------
// The model gate

struct GateCase {
    const char* name;
    std::optional<Profile> controller;  // nullopt: no device object at all
    bool ready;
    t_TState state;
    uint32_t code;
    const char* message;
};

TEST(ItemGate, StatesCodesAndTextsByController) {
    itemtest::UseSettings();  // the profiles take the vendor id from it
    const GateCase cases[] = {
        {"no device", std::nullopt, true, ItemError, 1001, "Open Device Error"},
        {"T", Profile::Composite(Family::T, itemtest::kFirmwareT), true, ItemIdle, 1008, "Not support this model"},
        {"T without vendor channel", Profile::SingleInterface(Family::T, itemtest::kFirmwareT), true, ItemError, 1001,
         "Open Device Error"},
        {"R", Profile::Composite(Family::R, 0xFFFF1100), true, ItemIdle, 1008, "Not support this model"},
        {"U", Profile::Composite(Family::U, 0x13323100), true, ItemIdle, 1008, "Not support this model"},
        {"X", Profile::Composite(Family::T, 0x13324100), true, ItemError, 1001, "Open Device Error"},
        {"S ready", Profile::FamilyS(itemtest::kFirmwareS), true, ItemPass, 0, ""},
        {"S not boot-ready", Profile::FamilyS(itemtest::kFirmwareS), false, ItemError, 1001, "Open Device Error"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.controller) rig.Connect(*c.controller, c.ready);
        ScriptItem item({0, 0, "gate", c.controller ? &rig.device : nullptr});
        item.body = [](ScriptItem& i) {
            if (i.Gate(3)) i.Pass();
        };
        item.Execute();
        EXPECT_EQ(item.get_State(), c.state);
        EXPECT_EQ(item.get_Errorcode(), c.code);
        EXPECT_EQ(item.get_ErrorMsg(), c.message);
        EXPECT_EQ(item.getConsole().find("No Brisvane device connected\r\n") != std::string::npos, c.code == 1001);
        EXPECT_NE(rig.console.text().find("ScriptItem::Execute() - "), std::string::npos);
    }
}

TEST(ItemGate, RecoveryDevicePassesWithoutAnyChannel) {
    Rig rig;
    rig.device.m_Parameters.setMyUsbVid(kRecoveryVid);
    rig.device.m_Parameters.setMyUsbPid(kRecoveryPid);
    rig.device.set_firmwareId(kRecoveryFirmwareId);
    ScriptItem item({0, 0, "recovery", &rig.device});
    EXPECT_EQ(item.CheckModel(), 0);
    // Any other firmware id with the same ids needs a usable device.
    rig.device.set_firmwareId(kRecoveryFirmwareId + 1);
    EXPECT_EQ(item.CheckModel(), 1);
}

// ---------------------------------------------------------------------------
// Texts, copies and pages

TEST(TestItemBase, StateTextsAndPlainItem) {
    EXPECT_EQ(TestItem::StateText(ItemIdle), "Idle");
    EXPECT_EQ(TestItem::StateText(ItemPass), "Pass");
    EXPECT_EQ(TestItem::StateText(ItemFail), "Fail");
    EXPECT_EQ(TestItem::StateText(ItemError), "Error");
    EXPECT_EQ(TestItem::StateText(7), "Unkown");

    TestItem plain({4});
    EXPECT_EQ(plain.getTestName(), "Default");
    EXPECT_EQ(plain.get_XML_TestType(), "TestItem");
    EXPECT_EQ(plain.get_XML_TestName(), "New Item");
    EXPECT_EQ(plain.get_Type(), "TestItem\t: New Item");
    EXPECT_EQ(plain.get_SubType(), 4u);
    EXPECT_TRUE(plain.get_enConsole() && plain.get_enLog());
    plain.Execute();
    EXPECT_EQ(plain.get_State(), ItemIdle);
}

TEST(TestItemBase, CopyKeepsSettingsAndStartsWithEmptyTexts) {
    Rig rig;
    ScriptItem source({2, 5, "Noise", &rig.device});
    source.set_enConsole(false);
    source.set_enLog(false);
    source.set_LowLimit(1.5);
    source.set_HighLimit(9);
    source.setStrValue("a;b");
    source.set_Errorcode(1303);
    source.Say("console text");
    source.Log("log text");

    TestItem copy(source);
    EXPECT_FALSE(copy.get_enConsole());
    EXPECT_FALSE(copy.get_enLog());
    EXPECT_EQ(copy.get_Position(), 5);
    EXPECT_EQ(copy.getTestName(), "Noise");
    EXPECT_EQ(copy.get_SubType(), 2u);
    EXPECT_EQ(copy.get_LowLimit(), 1.5);
    EXPECT_EQ(copy.get_HighLimit(), 9);
    EXPECT_EQ(copy.get_StrValue(), "a;b");
    EXPECT_EQ(copy.get_Errorcode(), 1303u);
    EXPECT_EQ(copy.get_Device(), &rig.device);
    EXPECT_EQ(copy.getConsole(), "");
    EXPECT_EQ(copy.getLogContent(), "");
}

TEST(TestItemBase, AddPageFindsOrFillsTheFirstFreeSlot) {
    TestItem item({0});
    EXPECT_EQ(item.AddPage("Noise"), 0);
    EXPECT_EQ(item.AddPage("Open"), 1);
    EXPECT_EQ(item.AddPage("Noise"), 0);
    for (int i = 2; i < 30; ++i) item.AddPage("p" + std::to_string(i));
    // A full table stores the name in slot 0.
    EXPECT_EQ(item.AddPage("late"), 0);
    EXPECT_EQ(item.AddPage("late"), 0);
}

// Four digits is a minimum width: 7 becomes 0007, while 12345 keeps its five digits. ResultLine
// takes the code and the time as finished text.
TEST(ResultLines, CodesHaveFourDigitsAndLinesTheirFields) {
    EXPECT_EQ(CodeText(0), "0000");
    EXPECT_EQ(CodeText(7), "0007");
    EXPECT_EQ(CodeText(1902), "1902");
    EXPECT_EQ(CodeText(12345), "12345");
    EXPECT_EQ(ResultLine("ProgFlash", "Program Firmware", "FAIL", "1902", "Open File Error", "2026/03/02 09:05:03"),
              ">>ProgFlash, Program Firmware, FAIL, 1902, Open File Error, 2026/03/02 09:05:03");
}

// ---------------------------------------------------------------------------
// Headed accessors

TEST(HeadedAccessors, ReadAndWriteValueTexts) {
    Rig rig;
    HeadedParameters& table = rig.device.m_HeadedParameters;
    auto add = [&](uint16_t uid, const char* text) {
        HeadedParameter p;
        table.Add(uid, p).set_Value(text);
    };
    struct Read {
        const char* text;
        uint16_t u16;
        uint32_t u32;
    };
    const Read reads[] = {
        {"0x00FF", 255, 255},
        {"255", 255, 255},
        {"-2", 0xFFFE, 0xFFFFFFFE},
        {"0x12345678", 0x5678, 0x12345678},
        {"junk", 0, 0},
        {"0x", 0, 0},
        {"", 0, 0},
        {"0xFG", 0, 0},
    };
    ScriptItem item({0, 0, "headed", &rig.device});
    for (const Read& r : reads) {
        SCOPED_TRACE(r.text);
        add(10, "0");
        table.Find(10)->set_Value(r.text);
        EXPECT_EQ(item.MOD_GetUInt16(10), r.u16);
        EXPECT_EQ(item.MOD_GetUInt32(10), r.u32);
    }
    EXPECT_EQ(item.MOD_GetUInt16(999), 0);
    EXPECT_EQ(item.MOD_GetUInt32(-1), 0u);

    add(20, "0");
    item.MOD_SetUInt32(20, 0xAB);
    EXPECT_EQ(table.Find(20)->get_Value(), "0x000000AB");
    item.MOD_SetUInt16(20, 0xBEEF);
    EXPECT_EQ(table.Find(20)->get_Value(), "0xBEEF");
    item.MOD_SetUInt16(20, 0x12345);
    EXPECT_EQ(table.Find(20)->get_Value(), "0x12345");
    item.MOD_SetInt16(20, -2);
    EXPECT_EQ(table.Find(20)->get_Value(), "-2");
    EXPECT_EQ(item.MOD_GetUInt16(20), 0xFFFE);
    item.MOD_SetUInt16(21, 1);  // unknown: nothing happens
    EXPECT_FALSE(table.Contains(21));
}

// ---------------------------------------------------------------------------
// Mode commands on the wire

TEST(ModeCommands, FamilySFramesAndTraces) {
    Rig rig;
    rig.Connect(Profile::FamilyS(itemtest::kFirmwareS));
    ScriptItem item({0, 0, "modes", &rig.device});
    EXPECT_EQ(item.MOD_DisableTouch(), 0);
    EXPECT_EQ(item.MOD_EnableTouch(), 0);
    EXPECT_EQ(item.MOD_SoftReset(), 0);
    const std::vector<std::string> frames = rig.Report8Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], "08 84 01 00 FF");  // touch off: 08 84 01 00 FF 00 00 00
    EXPECT_EQ(frames[1], "08 84 00 00 FF");
    EXPECT_EQ(frames[2], "08 84 09 00 5A 5A");  // the soft-reset guard of the settings
    EXPECT_TRUE(rig.sim->state().touchReporting);
    const std::string trace = rig.console.text();
    EXPECT_NE(trace.find("ExecItem::MOD_DisableTouch() - "), std::string::npos);
    EXPECT_NE(trace.find("ExecItem::MOD_SoftReset() - "), std::string::npos);
    // Family S has no image source command.
    EXPECT_EQ(item.MOD_SetImageSrc(8, true), -1);
}

TEST(ModeCommands, FamilySFlashSwitchUsesTheEngineLockCodes) {
    Rig rig;
    rig.Connect(Profile::FamilyS(itemtest::kFirmwareS));
    ScriptItem item({0, 0, "flash", &rig.device});
    EXPECT_EQ(item.MOD_EnableFlash(), 0);
    EXPECT_FALSE(rig.sim->state().flashLocked);
    EXPECT_EQ(item.MOD_DisableFlash(), 0);
    EXPECT_TRUE(rig.sim->state().flashLocked);
}

TEST(ModeCommands, FlashModeWaitIsBounded) {
    Rig rig;
    sim::SimController& c = rig.Connect(Profile::Composite(Family::T, itemtest::kFirmwareT));
    ScriptItem item({0, 0, "flash", &rig.device});
    // A controller that enters flash mode on command 6.
    EXPECT_EQ(item.MOD_EnableFlash(), 0);
    EXPECT_TRUE(c.state().flashMode);
    EXPECT_EQ(item.MOD_DisableFlash(), 0);

    // One that never does: the wait ends after its bound and says so.
    c.HandleCommand(0x06, sim::CommandLayout::Word, [](uint32_t) {});
    const int64_t start = rig.bench.clock.SteadyMs();
    EXPECT_EQ(item.MOD_EnableFlash(), TestItem::kFlashModeTimeout);
    const int64_t waited = rig.bench.clock.SteadyMs() - start;
    EXPECT_GE(waited, TestItem::kFlashModeWaitMs);
    EXPECT_LT(waited, TestItem::kFlashModeWaitMs + 1000);
}

TEST(ModeCommands, ProtocolAndFamilyGates) {
    Rig rig;
    ScriptItem none({0, 0, "none", nullptr});
    EXPECT_EQ(none.MOD_EnableTouch(), -1);
    EXPECT_EQ(none.MOD_EnableFlash(), -1);

    rig.Connect(Profile::Composite(Family::U, 0x13323100));
    ScriptItem item({0, 0, "u", &rig.device});
    EXPECT_EQ(item.MOD_EnableFlash(), -1);  // family U has no flash switch here
    EXPECT_EQ(item.MOD_SetImageSrc(0x108, true), 0);
    EXPECT_EQ(rig.device.get_currentImgSrc(), 0x108);
    EXPECT_EQ(item.MOD_SetImageSrc(3, false), 0);
    EXPECT_EQ(rig.device.get_currentImgSrc(), 0x108);
}

}  // namespace
