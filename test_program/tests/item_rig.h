#pragma once
// Shared set-up of the item and engine tests: the installation settings,
// scripted prompts, a captured console, a simulated controller on the
// fixture bus (the bench installs a VirtualClock) and the device object
// connected to it the way the main window connects; plus small item classes
// of the tests' own.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "controller/BrisvaneDevice.h"
#include "platform/Console.h"
#include "platform/Dispatcher.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "simulator/FixtureAttach.h"
#include "simulator/tests/SimTestSupport.h"
#include "test_program/ItemFactory.h"
#include "test_program/TestItem.h"

namespace itemtest {

inline constexpr uint16_t kVid = 0x1A2B;
// Family S, protocol version 1, no status report (flash mode unknown).
inline constexpr uint32_t kFirmwareS = 0x13302025;
// Family T, protocol version 1, answers the status report.
inline constexpr uint32_t kFirmwareT = 0x13321100;

inline void UseSettings() { simtest::UseSettings(); }

struct Rig {
    Rig() {
        UseSettings();
        plat::SetPrompts(&prompts);
        plat::SetConsole(&console);
        plat::dispatcher();  // this thread owns the UI queue
    }
    ~Rig() {
        plat::SetConsole(nullptr);
        plat::SetPrompts(nullptr);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Plugs in a controller of the profile, opens the touch channel (and
    // the vendor channel where the profile has one), identifies it and
    // marks it boot-ready as a successful connection does.
    sim::SimController& Connect(sim::Profile p, bool ready = true) {
        sim = &bench.Add(std::move(p));
        device.m_Parameters.setMyUsbVid(sim->profile().vendorId);
        device.m_Parameters.setMyUsbPid(sim->profile().productId);
        device.m_HidTouch.findDevice(sim->profile().vendorId, 0, "");
        device.m_HidCustom.findDevice(sim->profile().vendorId, 0, "");
        device.readDeviceID();
        device.set_DeviceBootReady(ready);
        sim->transcript().Clear();
        return *sim;
    }

    // Report 8 frames the host sent, trailing zero bytes cut, as hex text.
    std::vector<std::string> Report8Frames() {
        std::vector<std::string> out;
        for (const auto& e : sim->transcript().Of(sim::Transfer::SetFeature, 8)) {
            auto d = e.data;
            while (!d.empty() && d.back() == 0) d.pop_back();
            std::string hex;
            for (uint8_t b : d) {
                char buf[4];
                std::snprintf(buf, sizeof buf, hex.empty() ? "%02X" : " %02X", b);
                hex += buf;
            }
            out.push_back(hex);
        }
        return out;
    }

    sim::SimBench bench;
    plat::ScriptedPrompts prompts;
    plat::CaptureConsole console;
    sim::SimController* sim = nullptr;
    // Declared after the bench: closed before the controllers go away.
    BrisvaneDevice device;
};

// Report 8 frames the controller does not get: each frame for which
// strike answers true fails in transfer; the others reach the controller.
inline void FailReport8Frames(sim::SimController& c, std::function<bool(const sim::Bytes& frame)> strike) {
    auto inner = std::make_shared<sim::SimController::SetFn>();
    *inner = c.HandleSetFeature(8, [inner, strike](sim::Port port, const sim::Bytes& r) {
        if (strike(r)) return false;
        return (*inner)(port, r);
    });
}

// The frame is the flash lock (08 84 and the lock code of UseSettings).
inline bool IsLockFrame(const sim::Bytes& r) {
    return r.size() > 4 && r[1] == 0x84 && r[2] == 0xC0 && r[3] == 0xFF && r[4] == 0xEE;
}

// An item whose Execute is a function of the test.
class ScriptItem : public TestItem {
public:
    using Body = std::function<void(ScriptItem&)>;
    explicit ScriptItem(const tp::ItemInit& init) : TestItem(init) { SetupDesc(init.subType); }
    void SetupDesc(uint32_t) {
        m_XML_TestType = "ScriptItem";
        m_XML_TestName = "Script " + std::to_string(m_SubType);
        m_Type = m_XML_TestType + "\t: " + m_XML_TestName;
    }
    void Execute() override {
        ++runs;
        if (body) body(*this);
    }

    // Helpers the bodies use.
    void Pass() {
        m_Result = kResultPass;
        SettleResult();
    }
    void FailWith(uint32_t code, const char* message) {
        Fail({code, message});
        SettleResult();
    }
    void Log(const std::string& text) { m_LogContent += text; }
    void Say(const std::string& text) { ConsoleLine(text); }
    bool Gate(int32_t steps) { return BeginExecute("ScriptItem::Execute()", steps); }
    using TestItem::Progress;
    using TestItem::Stage;

    Body body;
    int runs = 0;
};

// A class of its own for each stand-in (the factory tells classes apart by
// their type).
template <int N>
class StandIn : public ScriptItem {
public:
    using ScriptItem::ScriptItem;
};

// The descriptor of a stand-in under a job class's name.
template <int N>
tp::ItemClass StandInClass(const std::string& name, tp::ItemTraits traits = {}) {
    return tp::ItemClass::Of<StandIn<N>>(name, {name}, traits);
}

}  // namespace itemtest
