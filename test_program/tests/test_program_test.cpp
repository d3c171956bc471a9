#include "test_program/TestProgram.h"

#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

namespace {

using itemtest::Rig;
using itemtest::ScriptItem;
using Ptr = std::shared_ptr<ScriptItem>;

Ptr Item(uint32_t subType, ScriptItem::Body body) {
    auto item = std::make_shared<ScriptItem>(tp::ItemInit{subType, 0, "item " + std::to_string(subType), nullptr});
    item->body = std::move(body);
    return item;
}

void Passes(ScriptItem& i) { i.Pass(); }

// Runs with the current folder set to a scratch folder (the test log has
// no folder part).
struct InFolder {
    // The scratch folder is a member, so it exists before this body runs. Checks here are EXPECT
    // because a constructor cannot contain an ASSERT.
    InFolder() {
        char buf[4096];
        // If the old folder cannot be read, "." makes the later change back a step to nowhere.
        old = ::getcwd(buf, sizeof buf) ? buf : ".";
        EXPECT_EQ(::chdir(dir.path().c_str()), 0);
    }
    // This body runs before the members are destroyed, so the process has left the scratch folder
    // by the time that object goes. Nested instances unwind in reverse order, each returning to
    // the folder it found.
    ~InFolder() { EXPECT_EQ(::chdir(old.c_str()), 0); }
    // The fallback text keeps a log that was not written apart from one that is empty.
    std::string Log() { return plat::ReadFile(dir / kTestLogName).value_or("<no log>"); }
    plattest::ScratchDir dir;
    std::string old;
};

// Virtual time whose wall-clock time stands still, so that every result
// line of a run carries the same time text.
class StillClock : public plat::VirtualClock {
public:
    // Appears in result lines as 2026/03/02 09:05:03.
    plat::LocalTime LocalNow() override { return {2026, 3, 2, 9, 5, 3}; }
};

class EngineTest : public testing::Test {
protected:
    EngineTest() { program.DefProgress(&view); }
    // The items get the view with it once the list is complete.
    void Ready() { program.DefProgress(&view); }
    // Members are destroyed in reverse order, so the program goes before the view, the clock and
    // the device it was given pointers to or runs on. Keep it last.
    Rig rig;
    StillClock clock;
    plat::ScopedClock useClock{clock};
    tp::RecordingJobView view;
    TestProgram program{&rig.device};
};

// ---------------------------------------------------------------------------
// Runs

TEST_F(EngineTest, FirstOfThreeFailsStopsTheRun) {
    auto a = Item(1, [](ScriptItem& i) { i.FailWith(1303, "Noise Too High"); });
    auto b = Item(2, Passes);
    auto c = Item(3, Passes);
    // Position -1 appends, so the items run in the order a, b, c.
    for (auto& i : {a, b, c}) program.addAfterTestItem(-1, i);
    program.StartLot("");

    // True means that the run took place, not that it passed; the verdict is in getState.
    ASSERT_TRUE(program.Execute(false));
    EXPECT_EQ(program.getState(), ProgramFail);
    EXPECT_EQ(a->get_State(), ItemFail);
    // Idle shows that the item was not started, and such items are left out of the tested count
    // below.
    EXPECT_EQ(b->get_State(), ItemIdle);
    EXPECT_EQ(c->get_State(), ItemIdle);
    EXPECT_EQ(b->runs + c->runs, 0);
    EXPECT_EQ(program.get_Tested(), 1);
    EXPECT_EQ(program.get_Passed(), 0);
    EXPECT_EQ(program.get_Failed(), 1);
    // The console has an empty line ahead of the verdict, which the log file does not.
    EXPECT_EQ(program.getConsole(),
              ">>ScriptItem, Script 1, FAIL, 1303, Noise Too High, 2026/03/02 09:05:03\r\n\r\n>> FAIL <<\r\n");
    EXPECT_EQ(view.text(), program.getConsole());
}

TEST_F(EngineTest, NoStopRunsEveryItemAndStillFails) {
    auto a = Item(1, [](ScriptItem& i) { i.FailWith(7, "Odd"); });
    auto b = Item(2, Passes);
    program.addAfterTestItem(-1, a);
    program.addAfterTestItem(-1, b);
    // The third argument keeps the run going after a failure. One failed item is still enough to
    // fail the program, whatever passes after it.
    ASSERT_TRUE(program.Execute(false, false, true));
    EXPECT_EQ(b->get_State(), ItemPass);
    EXPECT_EQ(program.getState(), ProgramFail);
    EXPECT_EQ(program.get_Passed(), 1);
    EXPECT_EQ(program.get_Failed(), 1);
    // The code is printed with four digits.
    EXPECT_NE(program.getConsole().find(", FAIL, 0007, Odd, "), std::string::npos);
    EXPECT_NE(program.getConsole().find(">>ScriptItem, Script 2, PASS, 0000, (null), "), std::string::npos);
    EXPECT_TRUE(program.getConsole().ends_with(">> FAIL <<\r\n"));
}

TEST_F(EngineTest, EmptyProgramPassesAndMarksTheBatchLog) {
    InFolder folder;
    program.StartLot("lot");
    // The second argument closes the batch: it adds the end mark after the verdict.
    ASSERT_TRUE(program.Execute(false, true));
    EXPECT_EQ(program.getState(), ProgramPass);
    EXPECT_EQ(program.getConsole(), "\r\n>> PASS <<\r\n##Batch File End##\r\n");
    // In a batch the verdict is logged even though no item ran, between the start mark from
    // StartLot and the end mark.
    EXPECT_EQ(folder.Log(), "##Batch File Start##\r\n>> PASS <<\r\n##Batch File End##\r\n");

    // Without batch markers nothing is written when no item logs.
    program.Execute(false);
    EXPECT_EQ(folder.Log(), "##Batch File Start##\r\n>> PASS <<\r\n##Batch File End##\r\n");
}

TEST_F(EngineTest, TwoItemRunWritesTheTestLog) {
    InFolder folder;
    // Log and Say differ in two ways: Log reaches the file and adds no line end, while Say stays
    // in the console and ends the line itself.
    auto a = Item(1, [](ScriptItem& i) {
        i.Log("CALIBRATION_B0=-3 (-3)\r\n");
        i.Say("Warning: not logged");
        i.Pass();
    });
    auto b = Item(2, [](ScriptItem& i) {
        // Without a line end of its own, this text shares a line with the result that follows:
        // "caf? >>ScriptItem, Script 2, ...". The two bytes of the accented letter become one "?".
        i.Log("caf\xC3\xA9 ");
        i.FailWith(1810, "Comparing XML Error");
    });
    auto quiet = Item(3, Passes);
    // The item still runs, but the log goes straight from the result of Script 1 to the text of
    // Script 2.
    quiet->set_enLog(false);
    program.addAfterTestItem(-1, a);
    program.addAfterTestItem(-1, quiet);
    program.addAfterTestItem(-1, b);
    program.StartLot("");
    ASSERT_TRUE(program.Execute(false));
    EXPECT_EQ(folder.Log(),
              "CALIBRATION_B0=-3 (-3)\r\n"
              ">>ScriptItem, Script 1, PASS, 0000, (null), 2026/03/02 09:05:03\r\n"
              "caf? >>ScriptItem, Script 2, FAIL, 1810, Comparing XML Error, 2026/03/02 09:05:03\r\n"
              ">> FAIL <<\r\n");
    EXPECT_NE(program.getConsole().find("Warning: not logged\r\n>>ScriptItem, Script 1, PASS"), std::string::npos);

    // Without StartLot no log is written and no box is shown.
    InFolder other;
    // A fresh program is needed, since the fixture's own has already had StartLot called.
    TestProgram unlogged(&rig.device);
    unlogged.addAfterTestItem(-1, Item(1, Passes));
    unlogged.Execute(false);
    EXPECT_EQ(other.dir.count(), 0u);
    EXPECT_TRUE(rig.prompts.boxes().empty());
}

TEST_F(EngineTest, ConsoleOffItemStaysOutOfTheConsole) {
    auto a = Item(1, Passes);
    // This drops the item's result line; the verdict of the run is still printed.
    a->set_enConsole(false);
    program.addAfterTestItem(-1, a);
    program.Execute(false);
    EXPECT_EQ(program.getConsole(), "\r\n>> PASS <<\r\n");
}

TEST_F(EngineTest, ThrowingItemFailsAndTheRunGoesOn) {
    // The two throws differ in what can be reported. A standard exception supplies its own message
    // and the code stays 0, while a thrown int carries no text, so the code and message set
    // beforehand are what gets printed.
    auto named = Item(1, [](ScriptItem&) { throw std::runtime_error("boom"); });
    auto coded = Item(2, [](ScriptItem& i) {
        i.set_Errorcode(1905);
        i.set_ErrorMsg("Writing Flash Error");
        throw 2;
    });
    auto after = Item(3, Passes);
    for (auto& i : {named, coded, after}) program.addAfterTestItem(-1, i);
    // Running on after failures is needed here, or the first throw would end the run before the
    // other two items.
    ASSERT_TRUE(program.Execute(false, false, true));
    EXPECT_EQ(named->get_State(), ItemFail);
    EXPECT_NE(program.getConsole().find(", FAIL, 0000, Exception: boom, "), std::string::npos);
    EXPECT_NE(program.getConsole().find(", FAIL, 1905, Writing Flash Error, "), std::string::npos);
    EXPECT_EQ(after->get_State(), ItemPass);
}

TEST_F(EngineTest, ViewCallsRunOnTheUiThread) {
    auto a = Item(1, [](ScriptItem& i) {
        // The maximum becomes 3, and the last progress call below brings the value up to it.
        i.ResetProgress(1, 3);
        i.Stage("Loading file ...");
        i.Progress();
        i.SetProgress(2, 0);
        i.FullProgress();
        i.Pass();
    });
    program.addAfterTestItem(-1, a);
    Ready();
    program.Execute(false);
    EXPECT_EQ(view.offUiThreadCalls(), 0);
    EXPECT_EQ(view.maximum(), 3);
    EXPECT_EQ(view.value(), 3);
    const auto calls = view.calls();
    // Stops the test before the indexed reads below if too few calls were recorded.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, tp::RecordingJobView::Call::Text);  // the pane emptied
    EXPECT_EQ(calls[0].text, "");
    EXPECT_EQ(calls[1].kind, tp::RecordingJobView::Call::Reset);
    EXPECT_EQ(calls[2].text, "Loading file ...\r\n");
}

TEST_F(EngineTest, SecondExecuteAndDisposeAreRefusedWhileRunning) {
    // Both start as true, so the checks fail if the handler is not run at all.
    bool nested = true, disposed = true;
    auto a = Item(1, [&](ScriptItem& i) {
        // Handlers the UI thread runs while it waits (a device change, a
        // click) cannot start or end the program underneath the worker.
        plat::dispatcher().RunAndWait([&] {
            nested = program.Execute(false);
            disposed = program.Dispose();
        });
        i.Pass();
    });
    program.addAfterTestItem(-1, a);
    ASSERT_TRUE(program.Execute(false));
    EXPECT_FALSE(nested);
    EXPECT_FALSE(disposed);
    EXPECT_EQ(a->runs, 1);
    EXPECT_EQ(program.getState(), ProgramPass);
    // With the run over, the same call is accepted and empties the list.
    EXPECT_TRUE(program.Dispose());
    EXPECT_EQ(program.getItemCount(), 0);
}

TEST_F(EngineTest, DestroyedFromAHandlerTheProgramLetsItsRunEnd) {
    // The plain pointer is kept because the owner is reset while Execute is still being called
    // through it.
    auto owned = std::make_unique<TestProgram>(&rig.device);
    TestProgram* raw = owned.get();
    // The test shares ownership of the item, so its state can still be read after the program is
    // gone.
    auto a = Item(1, [&](ScriptItem& i) {
        // A handler of the UI thread (queued before the item's next view
        // update) destroys the program while the item still runs.
        plat::dispatcher().Post([&] { owned.reset(); });
        i.Progress();
        i.Pass();
    });
    raw->addAfterTestItem(-1, a);
    // Must neither hang nor touch the freed program.
    raw->Execute(false);
    EXPECT_FALSE(owned);
    EXPECT_EQ(a->get_State(), ItemPass);
}

// ---------------------------------------------------------------------------
// Events

TEST_F(EngineTest, ItemEventsReachTheOwner) {
    // The registration has to come before Create, which looks the class up by name. Whether a
    // monitor reset is relayed depends on this class entry and not on the item's body.
    tp::ScopedItemClass job(itemtest::StandInClass<1>("ResetJob", {.monitorReset = true}));
    auto reset = tp::ItemFactory::instance().Create("ResetJob", {});
    auto* raw = static_cast<ScriptItem*>(reset.get());
    raw->body = [](ScriptItem& i) {
        i.raise_EventStartRun();
        i.raise_EventMonitorReset();
        i.raise_EventMonitorReset();
        i.raise_EventStopRun();
        i.Pass();
    };
    auto plain = Item(2, [](ScriptItem& i) {
        i.raise_EventMonitorReset();  // not relayed: its class does not reset
        i.Pass();
    });
    int starts = 0, stops = 0, resets = 0;
    // The handler adds the result of the comparison, so an event that names another sender adds 0
    // and the count falls short.
    program.add_EventStartRun([&](TestProgram* s) { starts += s == &program; });
    program.add_EventStopRun([&](TestProgram* s) { stops += s == &program; });
    program.add_EventTPMonitorReset([&](TestProgram* s) { resets += s == &program; });
    program.addAfterTestItem(-1, std::move(reset));
    program.addAfterTestItem(-1, plain);
    program.Execute(false);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    // Three resets were raised in the run: the two of the registered class arrive, the one of the
    // plain item does not.
    EXPECT_EQ(resets, 2);

    // A removed item's events no longer reach the program.
    program.removeTestItem(plain);
    program.removeTestItem(0);
    EXPECT_EQ(program.getItemCount(), 0);
    // The test still holds this item, so it can raise an event after its removal; the count must
    // stay at 1.
    plain->raise_EventStopRun();
    EXPECT_EQ(stops, 1);
}

// ---------------------------------------------------------------------------
// List operations

TEST(TestProgramList, InsertMoveRemoveAndLookUp) {
    TestProgram p;
    auto a = Item(1, Passes), b = Item(2, Passes), c = Item(3, Passes), d = Item(4, Passes);
    p.addAfterTestItem(-1, a);   // a
    p.addAfterTestItem(0, c);    // a c
    p.addBeforeTestItem(1, b);   // a b c
    p.addBeforeTestItem(99, d);  // d a b c (out of range: front)
    std::vector<uint32_t> order;
    for (const auto& i : p.getTestList()) order.push_back(i->get_SubType());
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 2, 3}));
    // Positions now run d 0, a 1, b 2, c 3, and the lookup goes by position.
    EXPECT_EQ(p.getTestItem(2).get(), b.get());

    // The first item cannot go up and the last cannot go down; a refused move returns false.
    EXPECT_FALSE(p.moveUpTestItem(d));
    EXPECT_FALSE(p.moveDownTestItem(c));
    EXPECT_TRUE(p.moveDownTestItem(d));  // a d b c, positions unchanged
    EXPECT_EQ(p.getTestList()[1].get(), d.get());
    EXPECT_EQ(d->get_Position(), 0);
    // Moving swaps places in the list but leaves the stored numbers, so d reads 0 until they are
    // renewed. The removal by position 1 below depends on this call to hit d.
    p.updatePositions();
    EXPECT_EQ(d->get_Position(), 1);

    p.removeTestItem(1);  // d
    EXPECT_EQ(p.getItemCount(), 3);
    // A position that no item has yields a new default item, not null. It is not added to the
    // list, so the count stays 3.
    auto fresh = p.getTestItem(7);
    EXPECT_EQ(fresh->getTestName(), "Default");
    EXPECT_EQ(fresh->get_SubType(), 0u);
    EXPECT_EQ(p.getItemCount(), 3);
    // A removed position leaves a gap; inserting at it puts the item first.
    p.addBeforeTestItem(1, d);
    // After the removal the positions are 0, 2 and 3. Nothing matches 1, so the insertion falls
    // back to the front, as with 99 above.
    EXPECT_EQ(p.getTestList()[0].get(), d.get());
}

TEST(TestProgramList, CustomerPidVidItem) {
    TestProgram p;
    p.m_DefinedPID = 9;
    auto other = Item(1, Passes);
    auto customer = Item(2, Passes);
    // getPIDVID takes its values from this item and passes over the other one. The low limit
    // becomes the PID, the high limit the VID, and the text holds the debug PID and the boot time,
    // in decimal and split at the semicolon.
    customer->setTestName("Check Customer PID/VID");
    customer->set_LowLimit(0x0001);
    customer->set_HighLimit(0x1A2B);
    customer->setStrValue("17;3");
    p.addAfterTestItem(-1, other);
    p.addAfterTestItem(-1, customer);
    p.getPIDVID();
    EXPECT_EQ(p.m_DefinedPID, 1u);
    EXPECT_EQ(p.m_DefinedVID, 0x1A2Bu);
    EXPECT_EQ(p.m_DefinedPID_DBG, 17u);
    EXPECT_EQ(p.m_DefinedBootTime, 3);
    // Text that cannot be read sets both values to 0, so 17 and 3 do not linger from the call
    // before.
    customer->setStrValue("x");
    p.getPIDVID();
    EXPECT_EQ(p.m_DefinedPID_DBG, 0u);
    EXPECT_EQ(p.m_DefinedBootTime, 0);
}

}  // namespace
