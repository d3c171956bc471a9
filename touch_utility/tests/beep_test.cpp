// Beep on touch: the wave image of the speaker tone, the buzzer's port
// requests, and which of buzzer, kernel beep and tone a touch gets.
#include "touch_utility/Beep.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "protocol/Bytes.h"

using namespace fennick;

namespace {

// In the table N is the samples of one period, S the samples of the duration, K the whole periods
// and D the data bytes. For 800 Hz and 20 ms: 44100 / 800 = 55, 44100 x 20 / 1000 = 882, 882 / 55
// = 16, and 16 x 55 x 2 bytes = 1760.
TEST(WaveTone, SizesFollowWholePeriodsShorterThanTheDuration) {
    struct Case {
        int frequency, duration;
        int result;
        int32_t waveSize;  // D + 44
    };
    const Case cases[] = {
        {800, 20, 1, 1804},                       // N 55, S 882, K 16, D 1760
        {800, 1, 1, 44},                          // S 44 <= N: empty data
        {1000, INT_MAX, 1, 44 + 2 * 10022 * 44},  // held to 10 s: S 441000, N 44, K 10022
        {0, 20, 0, 0},                            // no tone outside 1..44100 Hz
        {44101, 20, 0, 0},
        {-5, 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz " << c.duration << " ms");
        MonitorData rec;
        rec.Frequency = c.frequency;
        rec.Duration = c.duration;
        RecordingTonePlayer player;
        EXPECT_EQ(BuildWaveTone(rec, player), c.result);
        EXPECT_EQ(rec.WaveSize, c.waveSize);
        if (c.result == 0) continue;
        const proto::ByteSpan w(rec.WaveBuffer);
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
        // The RIFF size leaves out its own 8-byte tag and size field: 1804 gives 1796 here and
        // 1760 in the data size at offset 40.
        EXPECT_EQ(proto::GetLe32(w, 4), static_cast<uint32_t>(c.waveSize - 8));
        EXPECT_EQ(proto::GetLe32(w, 40), static_cast<uint32_t>(c.waveSize - 44));
        EXPECT_EQ(proto::GetLe32(w, 24), 44100u);
        // 44100 samples a second at 2 bytes each, so the image has one channel.
        EXPECT_EQ(proto::GetLe32(w, 28), 88200u);
        EXPECT_EQ(proto::GetLe16(w, 34), 16u);
    }
}

TEST(WaveTone, PeriodsStartAtZeroAndPeakAQuarterLater) {
    MonitorData rec;
    rec.Frequency = 800;
    rec.Duration = 20;
    RecordingTonePlayer player;
    ASSERT_EQ(BuildWaveTone(rec, player), 1);
    const proto::ByteSpan w(rec.WaveBuffer);
    // Sample i lies 2 bytes apart after the 44-byte header, so sample 14 is at byte 72; the cast
    // restores the sign.
    const auto sample = [&](int i) { return static_cast<int16_t>(proto::GetLe16(w, 44 + 2 * static_cast<size_t>(i))); };
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(sample(55 * k), 0);
        // Sample 14 of 55 is at 91.6 degrees, where a sine has 0.9996 of its peak, so the bound
        // asks for nearly the full 16-bit amplitude.
        EXPECT_GT(sample(55 * k + 14), 32600);  // a quarter of 55 samples later
    }
    // A rebuild stops the tone that may still be playing.
    EXPECT_EQ(player.stops, 0);
    BuildWaveTone(rec, player);
    EXPECT_EQ(player.stops, 1);
}

// A request is 7 bytes: two for the port, four for the value and one for the size, which is why
// 0x42 is followed by a zero byte.
TEST(PortRequest, PacksPortValueAndSizeLittleEndian) {
    const auto b = PackPortRequest({0x42, 0x11223344, 4});
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), (std::vector<uint8_t>{0x42, 0x00, 0x44, 0x33, 0x22, 0x11, 4}));
    PortRequest r;
    EXPECT_TRUE(UnpackPortRequest(b, &r));
    EXPECT_EQ(r, (PortRequest{0x42, 0x11223344, 4}));
    // One byte short of a whole request, so it must be refused.
    EXPECT_FALSE(UnpackPortRequest(proto::ByteSpan(b.data(), 6), &r));
}

// Wires a BeepPlayer to recorders for the ports, the kernel beep and the tone, with a virtual
// clock in place of real waiting. Tests change state and rec between calls and then read the
// recorders.
class Beeper : public ::testing::Test {
protected:
    Beeper() {
        plat::SetPrompts(&prompts);
        player.Bind(state);
        rec.BeepOn = 1;
        rec.Frequency = 1000;
        rec.Duration = 50;
        BuildWaveTone(rec, tone);
    }
    // The prompts are a member of the fixture, so the global pointer to them must not outlive it.
    ~Beeper() override { plat::SetPrompts(nullptr); }
    void OpenPort() {
        portAvailable = true;
        ASSERT_TRUE(player.OpenPortIo());
        // The low two bits are clear, so switching the speaker on shows as 0x33 and off as 0x30.
        port->readValue = 0x30;
    }

    plat::VirtualClock clock;
    plat::ScopedClock scoped{clock};
    plat::ScriptedPrompts prompts;
    RecordingTonePlayer tone;
    plat::input::RecordingKernelBeep kernel;
    AppState state;
    bool portAvailable = false;
    // Points into the driver owned by the player, so it is valid until ClosePortIo and is replaced
    // at the next open.
    RecordingPortIo* port = nullptr;
    BeepPlayer player{BeepServices{tone, kernel, [this]() -> std::unique_ptr<PortIoDriver> {
                                       // Returning null plays the part of a missing driver, which
                                       // is the state until OpenPort is called.
                                       if (!portAvailable) return nullptr;
                                       auto p = std::make_unique<RecordingPortIo>();
                                       port = p.get();
                                       return p;
                                   }}};
    MonitorData rec;
};

using Entry = RecordingPortIo::Entry;

TEST_F(Beeper, BuzzerAt1000HzProgramsTheTimerAndGatesTheSpeakerForTheDuration) {
    OpenPort();
    player.BuzzerBeep(1000, 50);  // divisor 1193 = 0x04A9
    // The divisor goes out low byte first, 0xA9 then 0x04. The speaker port is read beforehand so
    // that its other bits survive: 0x30 with the two gate bits is 0x33, and the last write puts
    // 0x30 back.
    EXPECT_EQ(port->entries, (std::vector<Entry>{{kReadPortRequest, {0x61, 0, 1}},
                                                 {kWritePortRequest, {0x42, 0xA9, 4}},
                                                 {kWritePortRequest, {0x42, 0x04, 4}},
                                                 {kWritePortRequest, {0x61, 0x33, 1}},
                                                 {kWritePortRequest, {0x61, 0x30, 1}}}));
    EXPECT_EQ(clock.SleptMs(), 50);

    // Too long a duration is held to 10 s.
    player.BuzzerBeep(1000, 3600000);
    // SleptMs adds up over both beeps, hence the 50 from the first.
    EXPECT_EQ(clock.SleptMs(), 50 + kMaxBeepMs);

    port->entries.clear();
    player.BuzzerOff();
    EXPECT_EQ(port->entries,
              (std::vector<Entry>{{kReadPortRequest, {0x61, 0, 1}}, {kWritePortRequest, {0x61, 0x30, 1}}}));
}

// A frequency out of range is dropped before the first port read and without a message. A failed
// read gives the message and ends the beep before any write or wait.
TEST_F(Beeper, BuzzerOutsideItsRangeOrWithAFailedReadTouchesNoPortAfterwards) {
    OpenPort();
    player.BuzzerBeep(15, 50);
    player.BuzzerBeep(25000, 50);
    EXPECT_TRUE(port->entries.empty());
    EXPECT_FALSE(prompts.Saw(kPortReadFaultText));

    port->failReads = true;
    player.BuzzerBeep(1000, 50);
    EXPECT_EQ(port->entries, (std::vector<Entry>{{kReadPortRequest, {0x61, 0, 1}}}));
    EXPECT_TRUE(prompts.Saw(kPortReadFaultText));
    EXPECT_EQ(clock.SleptMs(), 0);
}

TEST_F(Beeper, ATouchGetsTheFeedbackOfItsRecordAndSystem) {
    struct Case {
        OsClass os;
        bool port;
        int beepOn, playMethod;
        const char* expected;  // "buzzer", "kernel", "tone" or "none"
    };
    const Case cases[] = {
        {OsClass::Win7, true, 1, 0, "buzzer"},  {OsClass::Win8, true, 1, 0, "buzzer"},
        {OsClass::Win8, false, 1, 0, "kernel"},  // driver missing: the kernel beep
        {OsClass::XP, true, 1, 0, "kernel"},     // XP never uses the ports
        {OsClass::None, true, 1, 0, "kernel"},  {OsClass::Win8, true, 1, 2, "tone"},
        {OsClass::Win8, true, 1, 7, "tone"},  // any other method plays the tone too
        {OsClass::Win8, true, 1, 1, "none"},  // silent
        {OsClass::Win8, true, 0, 0, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << OsClassName(c.os) << " port " << c.port << " method " << c.playMethod);
        state.os = c.os;
        // Drops the driver of the previous row. portAvailable stays true from the first row on, so
        // the row without a port also shows that a touch does not open the driver by itself.
        player.ClosePortIo();
        if (c.port) OpenPort();
        rec.BeepOn = c.beepOn;
        rec.PlayMethod = c.playMethod;
        // The kernel and tone recorders collect over all rows, so a row is judged by growth; the
        // port log starts empty with each new driver.
        const size_t kernelBefore = kernel.entries().size();
        const size_t toneBefore = tone.played.size();
        player.PlayTouchBeep(rec.Frequency, rec, rec.Duration);
        // c.port is tested first because port dangles after ClosePortIo when the row opened no
        // driver.
        const bool buzzer = c.port && !port->entries.empty();
        const bool k = kernel.entries().size() > kernelBefore;
        const bool t = tone.played.size() > toneBefore;
        const std::string got = buzzer ? "buzzer" : k ? "kernel" : t ? "tone" : "none";
        EXPECT_EQ(got, c.expected);
        // A touch must not sound twice, which the chain of choices above would hide.
        EXPECT_LE(int(buzzer) + int(k) + int(t), 1);
    }
    EXPECT_EQ(kernel.entries().back(), (plat::input::RecordingKernelBeep::Entry{1000, 50}));
    // What is played is the first WaveSize bytes of the buffer, header included.
    EXPECT_EQ(tone.played.back(), std::vector<uint8_t>(rec.WaveBuffer.begin(), rec.WaveBuffer.begin() + rec.WaveSize));
}

}  // namespace
