/*
 * Keeps mouse settings in memory behind a mutex and gives the process one current MouseSettings
 * object: the one installed, or the in-memory recorder while the pointer is null.
 */
#include "platform/input/MouseSettings.h"

#include <atomic>

namespace plat::input {

MouseSettingsValues RecordedMouseSettings::Snapshot() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

void RecordedMouseSettings::Apply(const MouseSettingsValues& v) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values = v;
    // Counts every call, even one that repeats the current values.
    ++m_applied;
}

int RecordedMouseSettings::applyCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_applied;
}

static RecordedMouseSettings g_recorded;
static std::atomic<MouseSettings*> g_mouse{nullptr};

MouseSettings& mouseSettings() {
    MouseSettings* m = g_mouse.load();
    return m ? *m : g_recorded;
}

void SetMouseSettings(MouseSettings* m) { g_mouse.store(m); }

}  // namespace plat::input
