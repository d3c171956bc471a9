// The inverse edge corner of the panel-shift item: the calibration stored
// in the parameter flash turned back into the four corner corrections, in
// millimetres, that a corner measurement would have needed to give it.
// Only the console and the log get the result.
#include <cstdio>

#include "controller/BrisvaneDevice.h"
#include "platform/text/NumberText.h"
#include "test_program/ConsoleLog.h"
#include "test_program/JobSteps.h"
#include "test_program/items/CalibrationValues.h"
#include "test_program/items/PanelShift.h"

namespace {

constexpr ItemCode kReadConfig{2910, "Reading Configuration Error"};
constexpr ItemCode kStoreEmpty{2911, "Parameters Is Null"};
constexpr ItemCode kStoreRead{2912, "Reading Parameters Error"};
constexpr ItemCode kWriteConfig{2913, "Writing Configuration Error"};
constexpr ItemCode kInverseError{2914, "Inverse Matrix Error"};

constexpr const char* kCornerNames[4] = {"Left,Top", "Right,Top", "Right,Bottom", "Left,Bottom"};

std::string Fixed4(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

}  // namespace

int PanelShift::InverseEdge() {
    ConsoleShow("PanelShift::InverseEdge()");
    const bool enlarged = m_LowLimit == 1.0;
    m_Result = kResultPass;
    tp::JobSteps steps(*this);
    steps.DisableTouch();
    steps.ReadStoredConfiguration({kReadConfig, {kStoreEmpty, kStoreRead}, kWriteConfig});
    steps.EnableTouch();
    if (!steps.passing()) return 999;

    const calib::Values v = calib::Read(*this);
    std::vector<std::string> lines;
    for (size_t i = 0; i < 4; ++i) lines.push_back(std::string(calib::kNames[i]) + "(H)=" + HexUpper(v[i], 4));
    for (size_t i = 4; i < 6; ++i) lines.push_back(std::string(calib::kNames[i]) + "=" + std::to_string(v[i]));

    // A panel without a size gives no corners: the inversion counts as
    // failed rather than dividing by zero.
    const bool sized = ReadPanelSize(enlarged);
    const std::optional<std::array<measure::CornerMm, 4>> corners =
        sized ? measure::InverseEdgeCorners(v, m_TP_Width, m_TP_Height, enlarged) : std::nullopt;
    if (!corners) {
        ConsoleLine("Warning: Inverse Matrix error !!");
        Fail(kInverseError);
    }
    for (size_t i = 0; i < 4; ++i) {
        const std::string name = kCornerNames[i];
        lines.push_back(name + "(mm)_X=" + (corners ? Fixed4((*corners)[i].x) : "0"));
        lines.push_back(name + "(mm)_Y=" + (corners ? Fixed4((*corners)[i].y) : "0"));
    }
    Lines(lines);
    return steps.passing() ? 100 : 999;
}
