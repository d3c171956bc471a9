#pragma once
// Set-up of the panel item tests: a family S controller on the fixture bus
// with the geometry rows a test chooses, the device object connected and
// its parameter table read, frames from the seeded generator without noise
// unless a test sets it, and a scratch folder for the golden-limit file.
#include <gtest/gtest.h>

#include <string>

#include "controller/Timing.h"
#include "controller/tests/device_fixture.h"
#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "simulator/image_config.h"
#include "simulator/stream_debug.h"
#include "test_program/measure/GoldenFile.h"

namespace paneltest {

struct Geometry {
    uint16_t w = 16, h = 10;
    uint16_t x1 = 0, xn = 15, y1 = 0, yn = 9;
};

struct PanelRig : devtest::DeviceRig {
    // touchInputLength: the touch collection's input report length (0: the
    // profile's).
    explicit PanelRig(Geometry g = {}, uint16_t touchInputLength = 0) {
        GetCpuSpeed();
        sim::Profile p = sim::Profile::FamilyS(0x13302134);
        if (touchInputLength) p.touch().inputLength = touchInputLength;
        Connect(std::move(p));
        {
            auto lock = dev->Lock();
            sim::SetConfigValue(*dev, "Phy_Frmbuf_W", g.w);
            sim::SetConfigValue(*dev, "Phy_Frmbuf_H", g.h);
            sim::SetConfigValue(*dev, "Phy_X1", g.x1);
            sim::SetConfigValue(*dev, "Phy_Xn", g.xn);
            sim::SetConfigValue(*dev, "Phy_Y1", g.y1);
            sim::SetConfigValue(*dev, "Phy_Yn", g.yn);
            stream().frame.noise = 0;
        }
        EXPECT_TRUE(device.ControllerGetParams());
        device.set_DeviceBootReady(true);
        dev->transcript().Clear();
    }

    sim::StreamSim& stream() { return sim::StreamOf(*dev); }
    uint16_t Config(const char* name) {
        auto lock = dev->Lock();
        return sim::ConfigValueOr(*dev, name, 0xFFFF);
    }
    // Every cell of column cs reads v.
    void Column(uint16_t cs, uint16_t rows, uint16_t v, sim::FrameSpec* spec = nullptr) {
        sim::FrameSpec& f = spec ? *spec : stream().frame;
        for (uint16_t cd = 0; cd < rows; ++cd) f.cells.push_back({cd, cs, v});
    }
    std::string GoldenPath() const { return scratch / measure::kGoldenFileName; }
    void WriteGolden(const std::string& text) { ASSERT_TRUE(plat::WriteFileAtomic(GoldenPath(), text)); }

    plattest::ScratchDir scratch;
};

// The lines of a text (CR LF or LF).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

inline bool Has(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

}  // namespace paneltest
