#pragma once
// The monitors as the display server shows them: Qt's screens in their
// order, in native pixels (geometry times the device pixel ratio), named by
// the screen's name.
#include "touch_utility/Monitors.h"

namespace fennick {

class QtMonitors : public MonitorSource {
public:
    std::vector<MonitorInfo> Outputs() override;
};

}  // namespace fennick
