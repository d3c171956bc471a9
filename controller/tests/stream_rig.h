#pragma once
// Set-up of the tests that read the debug stream: the device object with
// its touch and debug channels open on a simulated controller, and a clock
// that keeps the debug channel's reader thread in step with the test's
// virtual time.
//
// The virtual clock moves at once when the test thread sleeps; the reader
// thread, a real thread, would otherwise take the stream report that fell
// due during that sleep at some later real moment, after the test thread
// has already looked at the channel. So each sleep of the test thread, while
// the reader runs, waits (in real time, bounded) until the reader has gone
// round its loop a few times: the reports due by then are in the channel.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "controller/Timing.h"
#include "controller/tests/device_fixture.h"
#include "platform/Clock.h"

namespace streamtest {

class ReaderSyncClock : public plat::Clock {
public:
    ReaderSyncClock(plat::VirtualClock& v, std::function<bool()> readerRunning)
        : m_v(v), m_readerRunning(std::move(readerRunning)), m_testThread(std::this_thread::get_id()) {}

    int64_t SteadyMs() override { return m_v.SteadyMs(); }
    plat::LocalTime LocalNow() override { return m_v.LocalNow(); }
    void SleepMs(int64_t ms) override {
        if (std::this_thread::get_id() != m_testThread) {
            m_v.SleepMs(ms);
            ++m_otherSleeps;
            return;
        }
        m_v.SleepMs(ms);
        if (!m_readerRunning()) return;
        // Three rounds of the reader: the one under way and two that began
        // after the time moved, each of which takes a report that is due.
        const uint64_t start = m_otherSleeps.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (m_otherSleeps.load() < start + 3 && m_readerRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

private:
    plat::VirtualClock& m_v;
    std::function<bool()> m_readerRunning;
    std::thread::id m_testThread;
    std::atomic<uint64_t> m_otherSleeps{0};
};

// The device connected to a controller of the profile on both channels.
struct StreamRig : devtest::DeviceRig {
    explicit StreamRig(sim::Profile p, bool identify = true) {
        // The delay factor the start-up sets (1.0 here), so that the scaled
        // waits have their length.
        GetCpuSpeed();
        Connect(std::move(p), identify);
        device.m_HidCustom.findDevice(dev->profile().vendorId, 0, "");
        dev->transcript().Clear();
    }
    ~StreamRig() { device.closeThread(); }

    // Commands the device received with this code, in order.
    std::vector<uint32_t> CommandValues(uint16_t code) {
        auto lock = dev->Lock();
        std::vector<uint32_t> out;
        for (const auto& e : dev->state().commands)
            if (e.code == code) out.push_back(e.value);
        return out;
    }

    ReaderSyncClock clock{bench.clock, [this] { return device.m_HidCustom.get_threadRunning(); }};
    plat::ScopedClock scopedClock{clock};
};

}  // namespace streamtest
