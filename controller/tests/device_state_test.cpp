// The identity as one value: another thread never reads a firmware id
// together with the revision, protocol version or family of another id.
#include <atomic>
#include <thread>

#include "controller/tests/device_fixture.h"
#include "protocol/Family.h"

namespace {

using devtest::DeviceTest;
using sim::Family;
using sim::Profile;

TEST_F(DeviceTest, ConcurrentReadersNeverSeeAMixedIdentity) {
    // Two firmware ids that differ in revision, algorithm and protocol
    // version; the controller answers with one or the other.
    constexpr uint32_t kA = 0x13101234;
    constexpr uint32_t kB = 0x25101567;
    Connect(Profile::Composite(Family::T, kA));
    ASSERT_EQ(device.get_firmwareId(), kA);

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::atomic<long> reads{0};
    auto reader = [&] {
        while (!done) {
            const DeviceIdentity id = device.get_Identity();
            const bool known = id.firmwareId == kA || id.firmwareId == kB;
            if (!known || id.SVNRevision != proto::FirmwareRevision(id.firmwareId) ||
                id.ProtocolVersion != proto::ProtocolVersion(id.firmwareId) ||
                id.AlgoVersion != proto::AlgoVersion(id.firmwareId) ||
                id.FWVersion != proto::VersionText(id.firmwareId) || id.family != proto::Family::T ||
                id.ControllerType() != "T" || device.get_Family().family() != proto::Family::T)
                ++mixed;
            ++reads;
        }
    };
    std::thread r1(reader), r2(reader);
    for (int i = 0; i < 300; ++i) {
        dev->profile().id.firmwareId = i % 2 ? kA : kB;
        dev->profile().id.fwRevision = proto::FirmwareRevision(dev->profile().id.firmwareId);
        device.readDeviceID();
    }
    done = true;
    r1.join();
    r2.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(device.get_firmwareId(), kA);
}

TEST(DeviceIdentity, SeveralFieldsWrittenAtOnceAreReadTogether) {
    // A writer that names family, firmware id, version text and protocol
    // in one step, as the document loader's offline identity does.
    BrisvaneDevice device;
    struct Whole {
        const char* letter;
        uint32_t firmwareId;
        const char* version;
        uint8_t protocol;
    };
    static constexpr Whole kWholes[] = {{"T", 0x13311000, "1.3.31", 1}, {"S", 0x23042000, "2.3.04", 2}};
    auto write = [&](const Whole& w) {
        device.UpdateIdentity([&](DeviceIdentity& id) {
            id.SetControllerType(w.letter);
            id.firmwareId = w.firmwareId;
            id.FWVersion = w.version;
            id.ProtocolVersion = w.protocol;
        });
    };
    write(kWholes[0]);
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    auto reader = [&] {
        while (!done) {
            const DeviceIdentity id = device.get_Identity();
            bool whole = false;
            for (const Whole& w : kWholes)
                whole = whole || (id.ControllerType() == w.letter && id.firmwareId == w.firmwareId &&
                                  id.FWVersion == w.version && id.ProtocolVersion == w.protocol);
            if (!whole) ++mixed;
        }
    };
    std::thread r1(reader), r2(reader);
    for (int i = 0; i < 2000; ++i) write(kWholes[i % 2]);
    done = true;
    r1.join();
    r2.join();
    EXPECT_EQ(mixed, 0);
}

TEST(DeviceIdentity, TheLetterIsTheStoredFamilys) {
    BrisvaneDevice device;
    EXPECT_EQ(device.get_ControllerType(), "");  // not identified
    EXPECT_EQ(device.get_Family().family(), proto::Family::X);
    const struct {
        const char* set;
        const char* read;
        proto::Family family;
    } cases[] = {{"S", "S", proto::Family::S}, {"R", "R", proto::Family::R}, {"Q", "X", proto::Family::X},
                 {"", "", proto::Family::X}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        device.set_ControllerType(c.set);
        EXPECT_EQ(device.get_ControllerType(), c.read);
        EXPECT_EQ(device.get_Family().family(), c.family);
    }
}

}  // namespace
