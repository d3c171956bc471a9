#include "touch_utility/EventGuard.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <set>

namespace fennick {

namespace {

// Distinct lines kept for the once-only check; beyond them every line is
// written (a run that fails in this many ways has other troubles).
constexpr size_t kRememberedLines = 64;

}  // namespace

bool ReportOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (told.count(text)) return false;
        if (told.size() < kRememberedLines) told.insert(text);
    }
    std::fprintf(stderr, "Fennick: %s\n", text.c_str());
    return true;
}

bool Guarded(const std::string& source, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        ReportOnce(source + ": " + e.what());
    } catch (...) {
        ReportOnce(source + ": an unknown failure");
    }
    return false;
}

}  // namespace fennick
