#pragma once
// Set-up of the tests that read the debug stream: the device object with
// its touch and debug channels open on a simulated controller, and a clock
// that keeps the debug channel's reader thread in step with the test's
// virtual time.
//
// The virtual clock moves at once when the test thread sleeps; the reader
// thread, a real thread, would otherwise take the stream report that fell
// due during that sleep at some later real moment, after the test thread
// has already looked at the channel. And left alone, the reader would race
// through virtual time on its own sleeps, making reports nobody reads. So
// the two go in step: each sleep of the test thread, while the reader runs,
// lets the reader go round its loop three times (each round ends in a sleep
// of the reader) and waits until it has; between those turns the reader
// waits for the next one. Both waits block rather than spin; the test
// thread gives up after two seconds of real time, and a reader with no turn
// goes on by itself after a few milliseconds (so that nothing can hang on a
// test thread that waits without sleeping).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "controller/Timing.h"
#include "controller/tests/device_fixture.h"
#include "platform/Clock.h"

namespace streamtest {

class ReaderSyncClock : public plat::Clock {
public:
    // readerSleepsMoveTime false: only the test thread's sleeps move the
    // time, so that a test can assert the waits of the code it drives.
    ReaderSyncClock(plat::VirtualClock& v, std::function<bool()> readerRunning, bool readerSleepsMoveTime = true)
        : m_v(v),
          m_readerRunning(std::move(readerRunning)),
          m_testThread(std::this_thread::get_id()),
          m_readerSleepsMoveTime(readerSleepsMoveTime) {}

    int64_t SteadyMs() override { return m_v.SteadyMs(); }
    plat::LocalTime LocalNow() override { return m_v.LocalNow(); }
    void SleepMs(int64_t ms) override {
        if (m_readerSleepsMoveTime || std::this_thread::get_id() == m_testThread) m_v.SleepMs(ms);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() != m_testThread) {
            // The end of a round of the reader: use up a turn, or wait a
            // little for the next one.
            if (m_turns == 0) m_turn.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_turns > 0; });
            if (m_turns > 0) --m_turns;
            m_turn.notify_all();
            return;
        }
        if (!m_readerRunning()) return;
        // Three rounds of the reader: the one under way and two that begin
        // after the time moved, each of which takes a report that is due.
        // The reader may stop meanwhile, so the wait looks again now and then.
        m_turns = 3;
        m_turn.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (m_turns > 0 && std::chrono::steady_clock::now() < deadline) {
            m_turn.wait_for(lock, std::chrono::milliseconds(10));
            if (m_turns > 0 && !m_readerRunning()) break;
        }
        m_turns = 0;
    }

private:
    plat::VirtualClock& m_v;
    std::function<bool()> m_readerRunning;
    std::thread::id m_testThread;
    bool m_readerSleepsMoveTime;
    std::mutex m_mutex;  // m_turns
    std::condition_variable m_turn;
    int m_turns = 0;  // rounds the reader may still go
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
