#pragma once
// Set-up of the flash tests of families T, R and U: the device connected to
// a simulated controller, its debug channel's reader running in step with
// the test thread (only the test thread's sleeps move the virtual time, so
// the protocol's waits can be asserted), and images loaded into the engine
// with the sections a test chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controller/Timing.h"
#include "controller/flash/Flash.h"
#include "controller/tests/device_fixture.h"
#include "controller/tests/stream_rig.h"
#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"
#include "simulator/flash/FlashTRU.h"

namespace flashtest {

struct Section {
    uint8_t type;
    uint32_t address;
    uint32_t size;
};

// Bytes that differ from their neighbours and from the erased state.
inline sim::Bytes Pattern(size_t n, uint8_t seed = 0) {
    sim::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 29 + (i >> 8) * 7 + seed + 1);
    return b;
}

struct FlashRig : devtest::DeviceRig {
    // The profile is made once the settings it reads are in place;
    // withDebugChannel: the debug channel is opened and its reader started.
    explicit FlashRig(const std::function<sim::Profile()>& profile, bool withDebugChannel = true) {
        GetCpuSpeed();
        Connect(profile());
        if (withDebugChannel) {
            device.m_HidCustom.findDevice(dev->profile().vendorId, 0, "");
            EXPECT_TRUE(device.m_HidCustom.isDeviceAttached());
            device.m_HidCustom.enableStreaming();
        }
        dev->transcript().Clear();
    }
    ~FlashRig() { device.m_HidCustom.AbordThread(); }

    flash::Flash& engine() { return device.get_Flash(); }
    // The engine with the device named as a controller of this family.
    flash::Flash& engineFor(const std::string& family) {
        device.set_ControllerType(family);
        return engine();
    }
    usbHidCommunication& debug() { return device.m_HidCustom; }
    usbHidCommunication& touch() { return device.m_HidTouch; }
    sim::FlashTRU& nor() { return sim::FlashTRUOf(*dev); }
    int64_t Now() { return bench.clock.SteadyMs(); }

    // Loads the bytes as an image file; sections given replace its one
    // complete section (all selected).
    void Load(const sim::Bytes& image, const std::vector<Section>& sections = {}) {
        plat::WriteFileAtomic(dir / "fw.bin", std::string(image.begin(), image.end()));
        std::filesystem::remove(dir / "fw.sig");
        ASSERT_EQ(engine().OpenFlashFile(dir / "fw.bin"), 0);
        if (sections.empty()) return;
        engine().m_Sections.clear();
        for (const Section& s : sections) {
            flash::FwSection f{.Type = s.type, .Address = s.address, .Checked = true, .SizeInBytes = s.size};
            const size_t inImage = s.address < image.size() ? std::min<size_t>(s.size, image.size() - s.address) : 0;
            f.ChecksumFromFile = static_cast<uint16_t>(flash::MisrSum(image.data() + s.address, inImage));
            engine().m_Sections.push_back(f);
        }
    }

    plattest::ScratchDir dir;
    streamtest::ReaderSyncClock clock{bench.clock, [this] { return device.m_HidCustom.get_threadRunning(); }, false};
    plat::ScopedClock scopedClock{clock};
};

}  // namespace flashtest
