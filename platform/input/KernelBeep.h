#pragma once
// The kernel's beep: a tone of a frequency for a time on the PC speaker.
// Linux offers it as the tone event (EV_SND / SND_TONE) of the PC-speaker
// input device (the pcspkr driver's event node); the call holds the tone
// for the duration on the calling thread's clock and then stops it. Where
// no such device exists or it cannot be opened, the beep is silent and a
// note says so once on standard error.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace plat::input {

class KernelBeep {
public:
    virtual ~KernelBeep() = default;
    // Sound frequency Hz for durationMs; returns when the tone has ended.
    // False when nothing could sound.
    virtual bool Beep(int frequency, int durationMs) = 0;
};

// The event node ("/dev/input/event3") of the first input device under
// sysRoot whose sound capabilities include the tone; empty when none.
std::string FindToneEventNode(const std::string& sysRoot = "/sys");

class PcSpeakerBeep : public KernelBeep {
public:
    explicit PcSpeakerBeep(std::string sysRoot = "/sys") : m_sysRoot(std::move(sysRoot)) {}
    bool Beep(int frequency, int durationMs) override;

private:
    std::string m_sysRoot;
    bool m_noted = false;
};

// Records every beep and waits its duration on the process clock (tests).
class RecordingKernelBeep : public KernelBeep {
public:
    struct Entry {
        int frequency = 0;
        int durationMs = 0;
        bool operator==(const Entry&) const = default;
    };
    bool Beep(int frequency, int durationMs) override;
    std::vector<Entry> entries() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace plat::input
