/*
 * Sends calls through a bus wrapped by TraceBus and compares the whole transcript file with the
 * expected lines. The calls pass through the wrapper to a FixtureBus, where a RecordingModel gives
 * answers scripted beforehand. A virtual clock supplies the times, so the lines can be compared
 * exactly. When the transcript cannot be opened, the caller gets its own bus back and a message
 * goes to standard error.
 */
#include "platform/hid/Trace.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/hid/FixtureBus.h"
#include "platform/tests/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

using namespace plat;
using namespace plat::hid;

namespace {

// An unreadable file gives an empty list, so the comparison in the test fails and shows the
// difference instead of crashing on a missing value.
std::vector<std::string> Lines(const std::string& path) {
    std::istringstream in(ReadFile(path).value_or(""));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(HidTrace, EveryOpenAndTransferIsOneTranscriptLine) {
    VirtualClock clock;
    ScopedClock sc(clock);
    plattest::ScratchDir dir;
    auto fixture = std::make_shared<FixtureBus>();
    auto model = std::make_shared<RecordingModel>();
    const InterfaceInfo info = FixtureInterface(0x1A2B, 0x0001, 0, 2, 65, 8, 8);
    fixture->Add(info, model);
    // The script has to be in place before the traced calls: a reply for report F2, a refusal for
    // F3 and a single input report, so that the second ReadInput finds nothing.
    model->SetFeatureReply({0xF2, 0x25, 0x00, 0x00});
    model->RefuseFeature(0xF3, true);
    model->QueueInput({0x01, 0x02, 0x00, 0x00});

    std::shared_ptr<Bus> bus = TraceBus(fixture, dir / "trace.txt");
    ASSERT_NE(bus, fixture);
    ASSERT_EQ(bus->Enumerate().size(), 1u);
    OpenResult r;
    auto h = bus->Open(info.devicePath, Access::ReadWrite, &r);
    ASSERT_TRUE(h);
    // Moves the time from 0 to 12, which separates the open from the transfers in the transcript.
    clock.Advance(12);
    const uint8_t out[] = {0x04, 0x11, 0x00};
    EXPECT_EQ(h->WriteOutput(out, sizeof out, 100), IoResult::Ok);
    uint8_t feature[8] = {0xF2};
    EXPECT_TRUE(h->GetFeature(feature, sizeof feature));
    // The 0xAA is already in the buffer and does not come from the device. A refused read must
    // therefore be logged as f3 alone.
    uint8_t refused[8] = {0xF3, 0xAA};
    EXPECT_FALSE(h->GetFeature(refused, sizeof refused));
    {
        // Withholding lasts as long as this object lives. The transfer itself goes through
        // unchanged, but only its first byte, 08, reaches the file; the block ends before the
        // reads so that their bytes are logged again.
        SecretTransfer secret;
        const uint8_t guarded[] = {0x08, 0x84, 0x09, 0x5A, 0x5A};
        EXPECT_TRUE(h->SetFeature(guarded, sizeof guarded));
    }
    uint8_t in[65];
    size_t got = 0;
    EXPECT_EQ(h->ReadInput(in, sizeof in, &got, 100), IoResult::Ok);
    // With nothing queued the read uses up its timeout of 100 on the virtual clock, hence 12 + 100
    // = 112 in the last two lines.
    EXPECT_EQ(h->ReadInput(in, sizeof in, &got, 100), IoResult::Timeout);
    // No such interface is on the bus, so the label mi_01 can only come from the path, which has
    // no collection part.
    EXPECT_FALSE(bus->Open("\\\\?\\hid#vid_1a2b&pid_0009&mi_01#x", Access::Read, &r));
    EXPECT_EQ(r, OpenResult::NotFound);

    // Time, interface, transfer, result, bytes (trailing zeros cut), note:
    // the simulator's transcript layout.
    const std::vector<std::string> expected = {
        "       0 -        enumerate   ok     1 interface(s) " + info.hardwareId,
        "       0 mi_00&col02 open        ok     " + info.devicePath,
        "      12 mi_00&col02 output      ok   0411",
        "      12 mi_00&col02 get-feature ok   f225",
        "      12 mi_00&col02 get-feature FAIL f3",
        "      12 mi_00&col02 set-feature ok   08  (secret, bytes withheld)",
        "      12 mi_00&col02 input       ok   0102",
        "     112 mi_00&col02 input       FAIL   timeout",
        "     112 mi_01    open        FAIL   \\\\?\\hid#vid_1a2b&pid_0009&mi_01#x not found",
    };
    EXPECT_EQ(Lines(dir / "trace.txt"), expected);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "trace.txt").c_str(), &st), 0);
    // The transcript holds device traffic, so only its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(SecretTransfer::Active());
}

TEST(HidTrace, AFileThatCannotBeOpenedLeavesTheBusUntraced) {
    auto fixture = std::make_shared<FixtureBus>();
    testing::internal::CaptureStderr();
    std::shared_ptr<Bus> bus = TraceBus(fixture, "/nonexistent-folder/trace.txt");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("KVX431X_HID_TRACE: cannot open"), std::string::npos);
    EXPECT_EQ(bus, fixture);
}

}  // namespace
