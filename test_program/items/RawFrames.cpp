#include "test_program/items/RawFrames.h"

#include "controller/BrisvaneDevice.h"
#include "platform/Clock.h"

namespace rawframes {

void Open(TestItem& item) {
    BrisvaneDevice& dev = *item.get_Device();
    dev.set_DebugInterfaceOpen(false);
    dev.ControllerStartDebugInterface();
    item.raise_EventStartRun();
}

void Close(TestItem& item) {
    item.get_Device()->ControllerStopDebugInterface();
    item.raise_EventStopRun();
}

bool SelectArea(TestItem& item, int64_t waitMs, measure::ActiveArea& area) {
    item.MOD_SetImageSrc(0, false);
    plat::processClock().SleepMs(waitMs);
    try {
        item.MOD_GetPhyParams(area.x1, area.xn, area.y1, area.yn, area.frameW, area.frameH);
    } catch (const ParametersError&) {
        return false;
    }
    return true;
}

bool Read(BrisvaneDevice& dev, std::vector<uint16_t>& frame) {
    if (!dev.updateImageData()) return false;
    dev.ControllerGetImg(frame, false);
    return true;
}

bool Capture(TestItem& item, const measure::ActiveArea& area, int n, bool paced,
             std::vector<std::vector<uint16_t>>& samples) {
    BrisvaneDevice& dev = *item.get_Device();
    std::vector<uint16_t> frame(size_t(area.frameW) * area.frameH, 0);
    samples.clear();
    for (int k = 0; k < n; ++k) {
        if (!Read(dev, frame)) return false;
        plat::processClock().SleepMs(200);
        samples.push_back(measure::CopyArea(frame, area));
        if (!paced) continue;
        plat::processClock().SleepMs(int64_t(dev.StreamPeriodMs()) + 50);
        if (k < 8) item.SetProgress(1, 100);
    }
    return true;
}

}  // namespace rawframes
