#pragma once
// The system's double-click rectangle, double-click time and mouse speed.
// Linux has no portable, session-wide equivalent of these settings (each
// toolkit and compositor keeps its own), so the process service records
// what the program asks for and changes nothing in the system; a snapshot
// gives back the values applied last (or the usual defaults).
#include <mutex>

namespace plat::input {

struct MouseSettingsValues {
    int doubleClickWidth = 4;
    int doubleClickHeight = 4;
    int doubleClickMs = 500;
    int speed = 10;
    bool operator==(const MouseSettingsValues&) const = default;
};

class MouseSettings {
public:
    virtual ~MouseSettings() = default;
    virtual MouseSettingsValues Snapshot() = 0;
    // For the running session only (never written to a user profile).
    virtual void Apply(const MouseSettingsValues& v) = 0;
};

// Records the values (the process service).
class RecordedMouseSettings : public MouseSettings {
public:
    MouseSettingsValues Snapshot() override;
    void Apply(const MouseSettingsValues& v) override;
    int applyCount();

private:
    std::mutex m_mutex;
    MouseSettingsValues m_values;
    int m_applied = 0;
};

MouseSettings& mouseSettings();
void SetMouseSettings(MouseSettings* m);

}  // namespace plat::input
