/*
 * Sounds a tone by writing sound events to an input device that advertises SND_TONE. Beep looks
 * the device up through sysfs on each call, starts the tone, sleeps on the process clock and stops
 * it, so the caller is blocked for the duration. The recording variant notes the request and
 * sleeps likewise.
 */
#include "platform/input/KernelBeep.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/Clock.h"

namespace plat::input {

namespace fs = std::filesystem;

std::string FindToneEventNode(const std::string& sysRoot) {
    std::error_code ec;
    std::vector<std::string> events;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(sysRoot) / "class/input", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("event", 0) == 0) events.push_back(name);
    }
    std::sort(events.begin(), events.end());
    for (const std::string& ev : events) {
        // capabilities/snd is a hexadecimal bit mask of the sound codes.
        std::ifstream caps(fs::path(sysRoot) / "class/input" / ev / "device/capabilities/snd");
        unsigned long mask = 0;
        // SND_TONE is bit 2, so a file reading "6" passes (6 & 4). A file that is absent or
        // unreadable fails the extraction and the device is skipped.
        if (caps >> std::hex >> mask && (mask & (1UL << SND_TONE))) return "/dev/input/" + ev;
    }
    return {};
}

static bool WriteTone(int fd, int frequency) {
    input_event e{};
    e.type = EV_SND;
    e.code = SND_TONE;
    e.value = frequency;
    return write(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e);
}

bool PcSpeakerBeep::Beep(int frequency, int durationMs) {
    const std::string node = FindToneEventNode(m_sysRoot);
    const int fd = node.empty() ? -1 : open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // The flag silences only the message; later calls still search and try to open the device.
        if (!m_noted) {
            m_noted = true;
            std::fputs("Fennick: no PC speaker input device can be opened; the system beep stays silent\n", stderr);
        }
        return false;
    }
    const bool ok = WriteTone(fd, frequency);
    if (ok) plat::processClock().SleepMs(durationMs);
    // Frequency 0 ends the tone, which would otherwise go on sounding. It is sent even if the
    // start failed.
    WriteTone(fd, 0);
    close(fd);
    return ok;
}

bool RecordingKernelBeep::Beep(int frequency, int durationMs) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({frequency, durationMs});
    }
    // The lock is already released, so another thread can read entries() while the beep lasts.
    plat::processClock().SleepMs(durationMs);
    return true;
}

std::vector<RecordingKernelBeep::Entry> RecordingKernelBeep::entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

}  // namespace plat::input
