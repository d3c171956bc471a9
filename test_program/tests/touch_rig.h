#pragma once
// Set-up of the draw-test and touch-panel tests: the panel rig (a family S
// controller with a chosen geometry, flat frames, 62-byte touch reports
// unless a test chooses another layout) with the installation
// settings of the item tests, the touch reports of its script delivered as
// raw input every 5 ms of virtual time, and helpers for the P-Flash store
// and for commands the controller refuses.
#include <functional>

#include "simulator/flash/FlashS.h"
#include "simulator/image_config.h"
#include "simulator/touch_script.h"
#include "test_program/tests/item_rig.h"
#include "test_program/tests/panel_rig.h"
#include "test_program/views/FullScreen.h"

namespace touchtest {

struct TouchRig : paneltest::PanelRig {
    // The 62-byte vendor touch reports of family S.
    static constexpr uint16_t kVendorTouchLength = 62;
    explicit TouchRig(paneltest::Geometry g = {}, uint16_t touchInputLength = kVendorTouchLength)
        : PanelRig(g, touchInputLength) {
        itemtest::UseSettings();
        plat::SetConsole(&console);
        Pump();
    }
    ~TouchRig() {
        bench.clock.Cancel(m_pump);
        plat::SetConsole(nullptr);
    }

    // The P-Flash store holds the working configuration.
    void StoreConfiguration() {
        auto lock = dev->Lock();
        sim::FlashS& f = *dev->state().flashS;
        f.pflashStored = dev->state().configImage;
        f.pflashValid = true;
    }
    uint16_t Stored(const char* name) {
        auto lock = dev->Lock();
        const sim::Bytes working = dev->state().configImage;
        dev->state().configImage = dev->state().flashS->pflashStored;
        const uint16_t v = sim::ConfigValueOr(*dev, name, 0xFFFF);
        dev->state().configImage = working;
        return v;
    }
    // Report 8 writes for which refuse answers true fail.
    void Refuse(std::function<bool(const sim::Bytes&)> refuse) {
        auto lock = dev->Lock();
        auto previous = std::make_shared<sim::SimController::SetFn>();
        *previous = dev->HandleSetFeature(8, nullptr);
        dev->HandleSetFeature(8, [previous, refuse](sim::Port p, const sim::Bytes& r) {
            if (refuse(r)) return false;
            return *previous ? (*previous)(p, r) : false;
        });
    }
    // The vendor command byte of report 8 mode 0x84.
    static bool IsVendorCommand(const sim::Bytes& r, uint8_t command) {
        return r.size() > 2 && r[1] == 0x84 && r[2] == command;
    }

    views::HeadlessFullScreenWindow& Window() {
        return *static_cast<views::HeadlessFullScreenWindow*>(device.m_FullScreen->window());
    }
    views::RecordingCanvas& Canvas() { return Window().recording(); }

    plat::CaptureConsole console;

private:
    void Pump() {
        m_pump = bench.clock.ScheduleIn(5, [this] {
            bench.touchSource.DeliverPending(bench.bus);
            Pump();
        });
    }
    int m_pump = 0;
};

// A logical coordinate for a pixel of an axis of n pixels (the draw test
// maps raw / 32767 x n back to that pixel).
inline uint16_t Logical(int pixel, int n) { return static_cast<uint16_t>((int64_t(pixel) * 32767 + n - 1) / n); }

}  // namespace touchtest
