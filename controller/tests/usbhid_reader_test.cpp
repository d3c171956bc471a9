// The reader thread of a channel against its consumers. Run under
// ThreadSanitizer by tools/tsan.sh.
#include "controller/usbHidCommunication.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/hid/FixtureBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace plat::hid;

namespace {

constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x00C1;

// A vendor interface that always has a next report: 65 bytes, each the
// report's sequence number (1..255, cycling).
class StreamModel : public RecordingModel {
public:
    std::optional<std::vector<uint8_t>> TakeInput() override {
        // The remainder keeps the value off zero: 254 gives 255 and 255 gives 1 again. All zeros
        // is what a take leaves in the channel's buffer, so a streamed report can't be mistaken
        // for that.
        uint8_t v = static_cast<uint8_t>(m_next++ % 255 + 1);
        return std::vector<uint8_t>(65, v);
    }

private:
    std::atomic<unsigned> m_next{0};
};

// Measures its limit on the real steady clock, so moving the virtual clock neither shortens nor
// stretches it. After 20 seconds it gives up with false, and the ASSERT_TRUE around it fails
// instead of hanging.
template <typename Pred>
bool WaitFor(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Compares with the first byte, so a mix of two reports fails while a buffer of zeros passes.
bool Uniform(const uint8_t* b, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        if (b[i] != b[0]) return false;
    }
    return true;
}

}  // namespace

TEST(HidReaderThread, DeliversReportsUntilAborted) {
    plat::VirtualClock clock;
    plat::ScopedClock sc(clock);
    ScopedFixtureServices hid;
    auto model = std::make_shared<RecordingModel>();
    hid.bus.Add(FixtureInterface(kVid, kPid, 1, 0, 65, 8, 64), model);

    usbHidCommunication ch(1, 2, 1531, 65, 0);
    ch.enableStreaming();  // not attached: no thread
    EXPECT_FALSE(ch.get_threadRunning());
    ch.findDevice(kVid, kPid, "");
    ASSERT_TRUE(ch.isDeviceAttached());
    EXPECT_EQ(ch.get_ThreadPeriod(), 0u);

    std::atomic<int> events{0};
    // Starts true and can only be turned false by a handler call on the test thread.
    std::atomic<bool> onReader{true};
    const auto testThread = std::this_thread::get_id();
    ch.add_EventNewData([&](usbHidCommunication*) {
        if (std::this_thread::get_id() == testThread) onReader = false;
        ++events;
    });
    ch.enableStreaming();
    EXPECT_TRUE(ch.get_threadRunning());
    model->QueueInput({0x00, 1, 2, 3});
    model->QueueInput({0x00, 4, 5, 6});
    ASSERT_TRUE(WaitFor([&] { return events.load() == 2; }));
    EXPECT_TRUE(onReader.load());
    // Reads that time out raise nothing.
    int64_t t0 = clock.SteadyMs();
    // This thread does not advance the clock here; 1000 ms on it is five times the 200 ms read
    // time-out.
    ASSERT_TRUE(WaitFor([&] { return clock.SteadyMs() - t0 >= 1000; }));
    EXPECT_EQ(events.load(), 2);

    // The reset clears only the byte count, so the report is still there for read_bytes. It is the
    // second one, which overwrote the first.
    EXPECT_TRUE(ch.isActive(true));
    uint8_t buf[4];
    ASSERT_TRUE(ch.read_bytes(buf, 4));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), std::vector<uint8_t>({0x00, 4, 5, 6}));

    // Joins the reader before it returns, so the report queued next has nobody to take it and
    // stays pending.
    ch.AbordThread();
    EXPECT_FALSE(ch.get_threadRunning());
    model->QueueInput({0x00, 7});
    clock.Advance(1000);
    EXPECT_EQ(events.load(), 2);
    EXPECT_EQ(model->PendingInputs(), 1u);

    // startRxThread starts the reader created before; a fresh channel has none.
    ch.startRxThread();
    EXPECT_TRUE(ch.get_threadRunning());
    ASSERT_TRUE(WaitFor([&] { return events.load() == 3; }));
    usbHidCommunication fresh(1, 2, 1531, 65, 0);
    fresh.findDevice(kVid, kPid, "");
    fresh.startRxThread();
    EXPECT_FALSE(fresh.get_threadRunning());
    // Disposal stops the reader before it detaches.
    ch.Dispose();
    EXPECT_FALSE(ch.get_threadRunning());
    EXPECT_FALSE(ch.isDeviceAttached());
}

TEST(HidReaderThread, ConsumersNeverSeeATornReport) {
    plat::VirtualClock clock;
    plat::ScopedClock sc(clock);
    auto ui = plat::MakeLocalDispatcher();
    plat::SetDispatcher(ui.get());
    {
        ScopedFixtureServices hid;
        hid.bus.Add(FixtureInterface(kVid, kPid, 1, 0, 65, 8, 64), std::make_shared<StreamModel>());
        usbHidCommunication ch(1, 2, 1531, 65, 0);
        ch.findDevice(kVid, kPid, "");
        ASSERT_TRUE(ch.isDeviceAttached());
        // Needed for its side effect: GetIF0Data ignores reports until the channel is registered.
        // The handler can be empty because the loop below calls GetIF0Data itself.
        ASSERT_TRUE(ch.RegisterIF0([](const Message&) {}));
        std::atomic<int> events{0};
        ch.add_EventNewData([&](usbHidCommunication*) { ++events; });
        ch.enableStreaming();

        // A worker takes reports while this (GUI) thread copies raw input in.
        std::atomic<int> torn{0}, taken{0};
        std::thread worker([&] {
            uint8_t buf[65];
            for (int i = 0; i < 3000; ++i) {
                // The two calls lock separately, so a new report may land between them. The next
                // round can then read an already taken buffer, whose zeros still count as uniform.
                if (ch.isActive(true) && ch.read_bytes(buf, sizeof buf)) {
                    ++taken;
                    if (!Uniform(buf, sizeof buf)) ++torn;
                }
            }
        });
        std::vector<uint8_t> raw(65, 0xEE);
        for (int i = 0; i < 3000; ++i) {
            // The ids must equal the channel's, or GetIF0Data drops the report.
            TouchReport r{kVid, kPid, "", raw};
            ch.GetIF0Data(&r);
        }
        worker.join();
        // The loop above raises 3000 events by itself, so only a count beyond that shows the
        // reader delivered too.
        ASSERT_TRUE(WaitFor([&] { return events.load() > 3000; }));
        ch.AbordThread();
        EXPECT_EQ(torn.load(), 0);
        // Without one successful take the torn count of 0 would prove nothing.
        EXPECT_GT(taken.load(), 0);
    }
    plat::SetDispatcher(nullptr);
}
