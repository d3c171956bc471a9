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
                id.ControllerType != proto::FamilyLetter(id.family) || device.get_Family().family() != proto::Family::T)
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

}  // namespace
