/*
 * Works out one process-wide delay factor and stretches waits by it. GetCpuSpeed takes the factor
 * from the setting or, failing that, from the counter frequency, and stores it in p_CpuSpeed,
 * which both sleep functions read. It has to run first: while the factor is still 0, QuerySleep
 * returns at once and a scaled AdvSleep asks for 0 ms.
 */
#include "controller/Timing.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

std::atomic<float> p_CpuSpeed{0.0f};

namespace {

// The monotonic counter runs in nanoseconds.
constexpr int64_t kCounterFrequency = 1000000000;
static_assert(kCounterFrequency / 1000 > 0, "QuerySleep divides by counts per millisecond");

constexpr std::array<float, 8> kFactors = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 5.0f};

// A configured factor, when the setting holds one of the table's values.
bool ConfiguredFactor(float& factor) {
    std::optional<std::string> text = plat::settings().Get(kDelayFactorSetting);
    if (!text) return false;
    try {
        size_t used = 0;
        float v = std::stof(*text, &used);
        // stof stops at the first character it cannot use, so text such as 1.5x is refused here
        // instead of passing as 1.5.
        if (used != text->size()) return false;
        for (float f : kFactors) {
            // Exact comparison works because the table holds multiples of one half, which a float
            // stores exactly; 1.25 matches nothing.
            if (v == f) {
                factor = f;
                return true;
            }
        }
    } catch (const std::exception&) {}
    return false;
}

}  // namespace

float DelayFactorForFrequency(int64_t frequency) {
    // Keeps out negative values and ensures two digits for substr. For 1000000000 the digits are
    // 10, which gives 1.0.
    if (frequency < 10) return 1.0f;
    const unsigned v = static_cast<unsigned>(std::stoul(std::to_string(frequency).substr(0, 2)));
    if (v <= 20) return 1.0f;
    if (v <= 25) return 1.5f;
    if (v <= 30) return 2.0f;
    if (v <= 35) return 2.5f;
    if (v <= 40) return 3.0f;
    if (v <= 45) return 3.5f;
    if (v <= 50) return 4.0f;
    return 5.0f;
}

void GetCpuSpeed() {
    float factor = 0.0f;
    if (!ConfiguredFactor(factor)) factor = DelayFactorForFrequency(MyQueryPerformanceFrequency());
    p_CpuSpeed.store(factor);
}

void AdvSleep(uint32_t time, int32_t AddMore) {
    if (AddMore < 1) {
        plat::processClock().SleepMs(time);
        return;
    }
    double scaled = static_cast<double>(p_CpuSpeed.load()) * static_cast<double>(static_cast<float>(time)) *
                    static_cast<double>(static_cast<float>(AddMore));
    // The cap keeps the product within 32 bits. A factor of 1.5, time 100 and AddMore 2 give 300
    // ms.
    scaled = std::min(std::trunc(scaled), static_cast<double>(std::numeric_limits<uint32_t>::max()));
    plat::processClock().SleepMs(static_cast<int64_t>(scaled));
}

void QuerySleep(uint32_t dwMilliseconds) {
    if (dwMilliseconds == 0) return;
    const int64_t target = static_cast<int64_t>(static_cast<double>(dwMilliseconds) * p_CpuSpeed.load());
    const int64_t perMs = MyQueryPerformanceFrequency() / 1000;
    const int64_t start = MyQueryPerformanceCounter();
    plat::Dispatcher& ui = plat::dispatcher();
    const bool pump = ui.IsUiThread();
    for (;;) {
        // Measured afresh each round, so time spent pumping counts towards the wait.
        const int64_t elapsed = (MyQueryPerformanceCounter() - start) / perMs;
        if (elapsed >= target) return;
        if (pump) ui.Pump();
        // Sleep in short steps so queued UI work keeps being served.
        plat::processClock().SleepMs(std::min<int64_t>(target - elapsed, 10));
    }
}

int64_t MyQueryPerformanceFrequency() { return kCounterFrequency; }

int64_t MyQueryPerformanceCounter() {
    plat::Clock& clock = plat::processClock();
    if (dynamic_cast<plat::SystemClock*>(&clock) != nullptr) {
        // The system clock's steady time is CLOCK_MONOTONIC: read it at full
        // resolution.
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * kCounterFrequency + ts.tv_nsec;
    }
    // Other clocks count in milliseconds, so 5 ms reads as 5000000 counts.
    return clock.SteadyMs() * (kCounterFrequency / 1000);
}
