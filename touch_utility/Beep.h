#pragma once
// Beep on touch, per monitor record: a tone on the motherboard buzzer (the
// PC speaker behind the timer chip, through the port I/O of PortIo.h), the
// kernel's beep, or a sine tone built in memory as a wave image and played
// through the sound card. The buzzer is driven directly on Win7 and Win8
// while the port I/O is open; otherwise the kernel beep takes its place.
//
// Frequencies outside 1..44100 Hz sound nothing and durations are held to
// at most kMaxBeepMs, so no value from the settings file or a command packet
// can divide by zero, loop without end or overflow the tone's size.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/KernelBeep.h"
#include "touch_utility/AppState.h"
#include "touch_utility/PortIo.h"
#include "touch_utility/Settings.h"

namespace fennick {

inline constexpr int kToneRate = 44100;  // samples per second of the wave image
inline constexpr int kWaveHeaderSize = 44;
inline constexpr int kMaxBeepMs = 10000;
inline constexpr int kTimerClockHz = 1193181;  // input clock of the timer chip
inline constexpr uint16_t kSpeakerControlPort = 0x61;
inline constexpr uint16_t kTimer2Port = 0x42;
inline constexpr int kBuzzerMinHz = 20;
inline constexpr int kBuzzerMaxHz = 20000;
inline constexpr const char* kPortReadFaultText = "WinIO-Buzzer GetPortVal Fault!!!";

// Plays a wave image held in memory without waiting for it; a new tone cuts
// the one playing.
class TonePlayer {
public:
    virtual ~TonePlayer() = default;
    // The first size bytes of wave: a PCM wave image (RIFF header and data).
    virtual void Play(const std::vector<uint8_t>& wave, size_t size) = 0;
    virtual void Stop() = 0;
};

// Records what would be played (tests; no test makes a sound).
class RecordingTonePlayer : public TonePlayer {
public:
    void Play(const std::vector<uint8_t>& wave, size_t size) override;
    void Stop() override;
    std::vector<std::vector<uint8_t>> played;
    int stops = 0;
};

// Replace rec's tone with Frequency Hz for Duration ms (one period of a sine
// repeated; see the wave layout in Beep.cpp). A tone still playing is
// stopped through player first. Returns 0 when the record gets no tone
// (frequency outside 1..44100 Hz, memory short), else 1.
int BuildWaveTone(MonitorData& rec, TonePlayer& player);

// The platform pieces the beeper stands on.
struct BeepServices {
    TonePlayer& tone;
    plat::input::KernelBeep& kernelBeep;
    // Opens the port-I/O driver; nullptr when it cannot be opened.
    std::function<std::unique_ptr<PortIoDriver>()> openPort;
};

class BeepPlayer {
public:
    explicit BeepPlayer(const BeepServices& s) : m_s(s) {}
    // The process flags the player reads the OS class from.
    void Bind(const AppState& state) { m_state = &state; }

    // Open the port-I/O driver (at start-up unless XP); false when it fails.
    bool OpenPortIo();
    void ClosePortIo();
    bool portOpen() const { return m_port != nullptr; }

    // The record's touch feedback: nothing with BeepOn 0 or PlayMethod 1; the
    // record's tone (without waiting) for PlayMethod 2 and any other value
    // but 0; PlayMethod 0 the buzzer on Win7/Win8 with the port open, the
    // kernel beep otherwise (both wait for the tone's end).
    void PlayTouchBeep(int frequency, const MonitorData& rec, int duration);
    // Sound the buzzer at frequency Hz (20..20000) for durationMs; returns
    // when the tone has ended.
    void BuzzerBeep(int frequency, int durationMs);
    // Silence the buzzer.
    void BuzzerOff();
    void StopSound() { m_s.tone.Stop(); }
    TonePlayer& tone() { return m_s.tone; }

private:
    BeepServices m_s;
    const AppState* m_state = nullptr;
    std::unique_ptr<PortIoDriver> m_port;
};

}  // namespace fennick
