/*
 * Sounds touch feedback as a stored wave image, a buzzer tone or a kernel beep. BuildWaveTone
 * prepares a record's tone ahead of time, and PlayTouchBeep later chooses the way from the
 * record's PlayMethod, the OS class and the state of the port. Bind and OpenPortIo must both have
 * run before PlayTouchBeep can pick the buzzer; until then PlayMethod 0 goes to the kernel beep.
 */
#include "touch_utility/Beep.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "protocol/Bytes.h"
#include "touch_utility/Lifecycle.h"

namespace fennick {

void RecordingTonePlayer::Play(const std::vector<uint8_t>& wave, size_t size) {
    played.emplace_back(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(std::min(size, wave.size())));
}

void RecordingTonePlayer::Stop() { ++stops; }

static int BoundedDuration(int ms) { return std::clamp(ms, 0, kMaxBeepMs); }

// Wave image, little-endian: "RIFF", D + 36, "WAVE", "fmt ", 16, PCM 1,
// 1 channel, 44100 samples/s, 88200 bytes/s, block align 2, 16 bits,
// "data", D, then D bytes of signed 16-bit samples.
static void WriteWaveHeader(std::vector<uint8_t>& b, uint32_t dataBytes) {
    proto::ByteWriter w(b);
    const auto tag = [&w](const char* t) { w.Bytes(proto::ByteSpan(reinterpret_cast<const uint8_t*>(t), 4)); };
    tag("RIFF");
    w.Le32(dataBytes + 36);
    tag("WAVE");
    tag("fmt ");
    w.Le32(16).Le16(1).Le16(1).Le32(kToneRate).Le32(2 * kToneRate).Le16(2).Le16(16);
    tag("data");
    w.Le32(dataBytes);
}

int BuildWaveTone(MonitorData& rec, TonePlayer& player) {
    // Play does not wait for the tone's end, so the player may still be using WaveBuffer and is
    // stopped before the memory is given up. WaveSize then stays 0 on every failing return, which
    // keeps the record silent.
    if (!rec.WaveBuffer.empty()) {
        player.Stop();
        rec.WaveBuffer = {};
    }
    rec.WaveSize = 0;
    if (rec.Frequency < 1 || rec.Frequency > kToneRate) return 0;
    // At 1000 Hz for 100 ms, n is 44 and s is 4410. That gives 4409 / 44 = 100 copies, 8800 data
    // bytes and a WaveSize of 8844. The integer division rounds the pitch to a period of whole
    // samples.
    const int n = kToneRate / rec.Frequency;                                      // samples of one period
    const int64_t s = int64_t{BoundedDuration(rec.Duration)} * kToneRate / 1000;  // of the whole tone
    std::vector<int16_t> period(static_cast<size_t>(n));
    float x = 0.0f;
    for (int i = 0; i < n; ++i) {
        period[static_cast<size_t>(i)] = static_cast<int16_t>(std::sin(static_cast<double>(x)) * 32767);
        x += 6.283184f / static_cast<float>(n);
    }
    // Whole periods, as long as the data stays strictly shorter than S samples.
    const int64_t copies = s > n ? (s - 1) / n : 0;
    const uint32_t dataBytes = static_cast<uint32_t>(2 * copies * n);
    try {
        rec.WaveBuffer.assign(static_cast<size_t>(2 * s + 52), 0);
    } catch (const std::bad_alloc&) {
        rec.WaveBuffer = {};
        return 0;
    }
    proto::ByteWriter w(rec.WaveBuffer, kWaveHeaderSize);
    for (int64_t k = 0; k < copies; ++k)
        for (int16_t v : period) w.Le16(static_cast<uint16_t>(v));
    WriteWaveHeader(rec.WaveBuffer, dataBytes);
    // A tone no longer than one period gets no copies, so its size is the bare header and
    // PlayTouchBeep skips it.
    rec.WaveSize = static_cast<int32_t>(dataBytes) + kWaveHeaderSize;
    return 1;
}

bool BeepPlayer::OpenPortIo() {
    if (!m_port && m_s.openPort) m_port = m_s.openPort();
    return m_port != nullptr;
}

void BeepPlayer::ClosePortIo() { m_port.reset(); }

void BeepPlayer::PlayTouchBeep(int frequency, const MonitorData& rec, int duration) {
    if (rec.BeepOn == 0 || rec.PlayMethod == 1) return;
    if (rec.PlayMethod != 0) {
        // The stored tone was built from the record's own values; the frequency and duration
        // arguments play no part here.
        if (rec.WaveSize > kWaveHeaderSize) m_s.tone.Play(rec.WaveBuffer, static_cast<size_t>(rec.WaveSize));
        return;
    }
    if (m_state && IsWin78(m_state->os) && m_port) {
        BuzzerBeep(frequency, duration);
        return;
    }
    if (frequency < 1 || frequency > kToneRate) return;
    m_s.kernelBeep.Beep(frequency, BoundedDuration(duration));
}

void BeepPlayer::BuzzerBeep(int frequency, int durationMs) {
    if (!m_port || frequency < kBuzzerMinHz || frequency > kBuzzerMaxHz) return;
    // 1000 Hz gives 1193 (0x4A9), sent as 0xA9 and then 0x04. The 20 Hz floor holds the divisor to
    // 59659, within the 16 bits of the two bytes.
    const uint32_t divisor = static_cast<uint32_t>(kTimerClockHz / frequency);
    uint32_t control = 0;
    // The current value is needed so that the port's other bits are written back unchanged.
    if (!GetPortVal(*m_port, kSpeakerControlPort, &control, 1)) {
        plat::prompts().Show(kPortReadFaultText, kMessageCaption, plat::Icon::None);
        return;
    }
    // Timer 2's mode is left as the system set it; only its count changes.
    SetPortVal(*m_port, kTimer2Port, divisor & 0xFF, 4);
    SetPortVal(*m_port, kTimer2Port, (divisor >> 8) & 0xFF, 4);
    SetPortVal(*m_port, kSpeakerControlPort, control | 0x3, 1);  // timer gate and speaker on
    plat::processClock().SleepMs(BoundedDuration(durationMs));
    SetPortVal(*m_port, kSpeakerControlPort, control & ~0x3u, 1);
}

void BeepPlayer::BuzzerOff() {
    if (!m_port) return;
    uint32_t control = 0;
    if (GetPortVal(*m_port, kSpeakerControlPort, &control, 1))
        SetPortVal(*m_port, kSpeakerControlPort, control & ~0x3u, 1);
}

}  // namespace fennick
