#pragma once
// Delay scaling of controller waits. One process-wide factor (1.0 to 5.0),
// set once at start-up, lengthens the pauses some computers need between
// controller exchanges; AdvSleep and QuerySleep apply it.
#include <atomic>
#include <cstdint>

// The delay scale factor: 0 until GetCpuSpeed has run,
// then one of 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0 or 5.0.
extern std::atomic<float> p_CpuSpeed;

// Name of the setting that fixes the factor (one of the values above); when
// it is missing or holds another value the factor follows from the counter
// frequency.
inline constexpr const char* kDelayFactorSetting = "DelayFactor";

// Sets p_CpuSpeed from the setting, else from MyQueryPerformanceFrequency().
void GetCpuSpeed();

// The factor for a counter frequency: its first two decimal digits (not its
// magnitude) choose the row. A frequency with fewer than two digits gives 1.0.
float DelayFactorForFrequency(int64_t frequency);

// Sleep time ms; with AddMore 1 or more the sleep is p_CpuSpeed x time x
// AddMore, truncated. Blocks the calling thread on the process clock.
void AdvSleep(uint32_t time, int32_t AddMore);

// Wait dwMilliseconds x p_CpuSpeed, pumping the UI thread's pending work
// while waiting (when called on the UI thread). Returns at once for 0.
void QuerySleep(uint32_t dwMilliseconds);

// The monotonic counter and its frequency (counts per second). The counter
// follows the process clock, so tests on a virtual clock see it move with
// their sleeps.
int64_t MyQueryPerformanceCounter();
int64_t MyQueryPerformanceFrequency();
