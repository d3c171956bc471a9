// Faults written as text, as kvx-sim takes them on its command line and in
// profile files.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "simulator/FaultSpec.h"
#include "simulator/SimServer.h"
#include "simulator/tests/SimTestSupport.h"

namespace {

using sim::Fault;
using sim::Transfer;

// Each row states the whole expected fault, so the short texts also fix the defaults: no report
// filter (-1), first transfer, one time, mask 0xFF and no port. The rows also show that commas and
// repeated spaces both separate words, that an action may be in capitals, and that report numbers
// are hexadecimal in either case.
TEST(SimFaultSpec, ReadsEachActionWithItsKeys) {
    struct Case {
        const char* text;
        Fault::Action action;
        Transfer kind;
        // The key start= fills nth, and count=all becomes INT_MAX.
        int reportId, nth, count;
        int64_t delayMs;
        size_t offset;
        uint8_t mask;
        std::optional<sim::Port> port;
    } cases[] = {
        {"fail get-feature", Fault::Action::Fail, Transfer::GetFeature, -1, 1, 1, 0, 0, 0xFF, {}},
        {"fail,set-feature,report=F3,start=2,count=3",
         Fault::Action::Fail,
         Transfer::SetFeature,
         0xF3,
         2,
         3,
         0,
         0,
         0xFF,
         {}},
        {"DELAY get-feature  ms=60000 count=all",
         Fault::Action::Delay,
         Transfer::GetFeature,
         -1,
         1,
         INT_MAX,
         60000,
         0,
         0xFF,
         {}},
        {"drop output port=vendor", Fault::Action::Drop, Transfer::Output, -1, 1, 1, 0, 0, 0xFF, sim::Port::Vendor},
        {"corrupt get-feature report=f2 offset=1 mask=01",
         Fault::Action::Corrupt,
         Transfer::GetFeature,
         0xF2,
         1,
         1,
         0,
         1,
         0x01,
         {}},
        {"fail input port=touch count=5", Fault::Action::Fail, Transfer::Input, -1, 1, 5, 0, 0, 0xFF, sim::Port::Touch},
    };
    for (const Case& c : cases) {
        const sim::FaultSpec spec = sim::ParseFaultSpec(c.text);
        // Must stop the test when the optional is empty, since the next steps dereference it.
        ASSERT_TRUE(spec.transfer) << c.text;
        EXPECT_FALSE(spec.leave) << c.text;
        const Fault& f = *spec.transfer;
        EXPECT_EQ(f.action, c.action) << c.text;
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.reportId, c.reportId) << c.text;
        EXPECT_EQ(f.nth, c.nth) << c.text;
        EXPECT_EQ(f.count, c.count) << c.text;
        EXPECT_EQ(f.delayMs, c.delayMs) << c.text;
        EXPECT_EQ(f.offset, c.offset) << c.text;
        EXPECT_EQ(f.mask, c.mask) << c.text;
        EXPECT_EQ(f.port, c.port) << c.text;
    }
    // A leave fault fills the other half of the result, so exactly one of transfer and leave is
    // set for each text tried here.
    const sim::FaultSpec leave = sim::ParseFaultSpec("leave after=1500 return=200");
    ASSERT_TRUE(leave.leave);
    EXPECT_FALSE(leave.transfer);
    EXPECT_EQ(leave.leave->afterMs, 1500);
    EXPECT_EQ(leave.leave->returnMs, 200);
    // Without return= the time stays unset, which is distinct from a return after 0 ms.
    EXPECT_EQ(sim::ParseFaultSpec("leave").leave->returnMs, std::nullopt);
}

// Covers unknown words, missing keys, values out of range and keys that belong to another action:
// ms is valid for delay but refused for fail. Transfers are counted from 1, which is why start=0
// is refused.
TEST(SimFaultSpec, RefusesWhatItCannotArmNamingTheWord) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "empty fault"},
        {"explode get-feature", "\"explode\" is not one of"},
        {"fail", "give the transfer"},
        {"fail feature", "give the transfer"},
        {"fail get-feature report=1ff", "report=1ff"},
        {"fail get-feature start=0", "start=0"},
        {"fail get-feature count=-1", "count=-1"},
        {"fail get-feature port=screen", "port=screen"},
        {"fail get-feature ms=5", "\"ms\" is not a key of fail"},
        {"delay get-feature", "give ms=N"},
        {"delay get-feature ms=0", "ms=0"},
        {"corrupt get-feature", "give offset=N"},
        {"corrupt get-feature offset=1 mask=00", "mask=00"},
        {"leave after=x", "after=x"},
        {"leave count=2", "not a key of leave"},
        {"fail get-feature report", "expected key=value"},
    };
    for (const Case& c : cases) {
        try {
            sim::ParseFaultSpec(c.text);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& e) {
            // Only a fragment is compared, so the wording around it may change as long as the
            // offending word or the hint remains. An exception of another type is not caught here
            // and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << " gave: " << e.what();
        }
    }
}

TEST(SimFaultSpec, AProfileArmsItsControllersFaults) {
    simtest::UseSettings();
    sim::ProfileReader reader;
    reader.ReadText("firmware-id = 13302025\nfault = fail get-feature report=f2 count=2\nfault = leave after=0\n",
                    "p.ini");
    auto list = reader.Finish();
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].faults.size(), 2u);
    auto c = sim::MakeServedController(list[0], nullptr);
    // The profile lists two faults, but only the transfer fault is armed in this list; the leave
    // fault is not counted.
    EXPECT_EQ(c->faults().Armed(), 1u);
    // Get returns an empty buffer when the read fails. With count=2 the first two reads are used
    // up by the fault and the third gets through, so the order of these three lines matters.
    EXPECT_TRUE(simtest::Get(*c, 0xF2).empty());
    EXPECT_TRUE(simtest::Get(*c, 0xF2).empty());
    EXPECT_FALSE(simtest::Get(*c, 0xF2).empty());

    sim::ProfileReader bad;
    try {
        bad.ReadText("firmware-id = 13302025\nfault = fail nothing\n", "p.ini");
        ADD_FAILURE() << "a bad fault was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("p.ini:2: fault: fail: give the transfer"), std::string::npos) << e.what();
    }
}

}  // namespace
