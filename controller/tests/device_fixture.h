#pragma once
// Shared set-up of the device object tests: the installation settings both
// sides read, scripted prompts, a simulated controller on the fixture bus
// and the device object connected to it the way the main window connects.
#include <gtest/gtest.h>

#include <string>

#include "controller/BrisvaneDevice.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/tests/ByteList.h"
#include "simulator/FixtureAttach.h"

namespace devtest {

inline constexpr uint16_t kVid = 0x1A2B;

inline void UseSettings() {
    plat::SetSettings(
        plat::Settings::FromText("Controllers.VendorId1 = 1a2b\n"
                                 "SoftResetGuard = 5a5a\n"
                                 "DeviceAuthSecret = 00112233445566778899aabbccddeeff\n"));
}

using plattest::B;

// One simulated controller and the device object; a table test makes one
// per case.
struct DeviceRig {
    DeviceRig() {
        UseSettings();
        plat::SetPrompts(&prompts);
    }
    ~DeviceRig() { plat::SetPrompts(nullptr); }
    DeviceRig(const DeviceRig&) = delete;
    DeviceRig& operator=(const DeviceRig&) = delete;

    // Plugs in a controller of the profile and opens the device's touch
    // channel on it (any product id of its vendor); identify: readDeviceID.
    sim::SimController& Connect(sim::Profile p, bool identify = true) {
        dev = &bench.Add(std::move(p));
        device.m_Parameters.setMyUsbVid(dev->profile().vendorId);
        device.m_Parameters.setMyUsbPid(dev->profile().productId);
        device.m_HidTouch.findDevice(dev->profile().vendorId, 0, "");
        EXPECT_TRUE(device.m_HidTouch.isDeviceAttached());
        if (identify) device.readDeviceID();
        dev->transcript().Clear();
        return *dev;
    }

    // Creates and opens the parameter channel.
    void OpenParameterChannel() {
        device.openRandomAccessParameters();
        device.m_HidParams->findDevice(dev->profile().vendorId, 0, "");
        ASSERT_TRUE(device.m_HidParams->isDeviceAttached());
        dev->transcript().Clear();
    }

    size_t Transfers(sim::Transfer kind, int reportId = -1) { return dev->transcript().Count(kind, reportId); }

    sim::SimBench bench;
    plat::ScriptedPrompts prompts;
    sim::SimController* dev = nullptr;
    // Declared after the bench: closed before the controllers go away.
    BrisvaneDevice device;
};

class DeviceTest : public testing::Test, public DeviceRig {};

}  // namespace devtest
