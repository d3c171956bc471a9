#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace plat {

int64_t SystemClock::SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LocalTime SystemClock::LocalNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void SystemClock::SleepMs(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SystemClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                          const std::function<bool()>& ready) {
    return cv.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(ms, 0)), ready);
}

bool Clock::WaitFor(std::condition_variable&, std::unique_lock<std::mutex>& lock, int64_t ms,
                    const std::function<bool()>& ready) {
    if (ready()) return true;
    lock.unlock();
    SleepMs(ms);
    lock.lock();
    return ready();
}

int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Years start in March here, so the leap day comes last and month lengths follow one formula.
    // For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, which gives day 0.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static LocalTime CivilFromSeconds(int64_t secs) {
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 second becomes day -1
    // with 86399 seconds left, which is 1969-12-31 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted at the end of the preceding March-based year, so they get
    // that year back.
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    return LocalTime{
        y, m, d, static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60)};
}

VirtualClock::VirtualClock() { m_localBase = LocalTime{2026, 1, 1, 0, 0, 0}; }

int64_t VirtualClock::SteadyMs() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_now;
}

LocalTime VirtualClock::LocalNow() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const LocalTime& b = m_localBase;
    int64_t base = DaysFromCivil(b.year, b.month, b.day) * 86400 + b.hour * 3600 + b.minute * 60 + b.second;
    return CivilFromSeconds(base + (m_now - m_localBaseMs) / 1000);
}

void VirtualClock::SetLocal(const LocalTime& t) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_localBase = t;
    m_localBaseMs = m_now;
}

void VirtualClock::SleepMs(int64_t ms) {
    if (ms < 0) ms = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Only sleeps add to this total; a direct call of Advance moves the time without counting.
        m_slept += ms;
    }
    Advance(ms);
    // Let real threads (a reader thread, a worker) make progress between
    // virtual sleeps, so that polling loops on several threads interleave.
    std::this_thread::yield();
}

void VirtualClock::Advance(int64_t ms) {
    int64_t target;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        target = m_now + (ms > 0 ? ms : 0);
    }
    RunDue(target);
}

void VirtualClock::RunDue(int64_t upTo) {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            auto it = m_due.begin();
            // Even with nothing due, the time moves up to the target, but never back: a callback
            // that slept may already have passed it.
            if (it == m_due.end() || it->first > upTo) {
                if (m_now < upTo) m_now = upTo;
                return;
            }
            if (m_now < it->first) m_now = it->first;
            // The entry is taken out before it runs and the lock is released, so a callback can
            // schedule, cancel or sleep, and a nested RunDue can't run it twice.
            fn = std::move(it->second.second);
            m_due.erase(it);
        }
        if (fn) fn();
    }
}

int VirtualClock::Schedule(int64_t atMs, std::function<void()> fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int id = m_nextId++;
    m_due.emplace(atMs, std::make_pair(id, std::move(fn)));
    return id;
}

void VirtualClock::Cancel(int id) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The map is ordered by due time, so an id needs a scan. An id that already ran or is unknown
    // changes nothing.
    for (auto it = m_due.begin(); it != m_due.end(); ++it) {
        if (it->second.first == id) {
            m_due.erase(it);
            return;
        }
    }
}

int64_t VirtualClock::SleptMs() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_slept;
}

static SystemClock g_systemClock;
static std::atomic<Clock*> g_clock{nullptr};

Clock& processClock() {
    Clock* c = g_clock.load();
    return c ? *c : g_systemClock;
}

void SetClock(Clock* c) { g_clock.store(c); }

}  // namespace plat
