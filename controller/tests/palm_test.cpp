// Palm data: the records and their property access, and the three lists
// polled from a simulated protocol-2 controller.
#include <gtest/gtest.h>

#include "controller/Palm.h"
#include "controller/tests/device_fixture.h"
#include "simulator/stream_debug.h"

using devtest::B;
using devtest::DeviceRig;
using sim::Profile;
using sim::Transfer;

TEST(PalmRecords, ValuesByName) {
    PalmRegion_v2 r;
    r.set_R0(2);
    r.set_R1(5);
    r.set_C0(1);
    r.set_C1(4);
    r.set_ID(3);
    r.set_Area(77);
    // The box area is the product of the plain differences, (5 - 2) * (4 - 1) = 9; the end row and
    // column are not counted in.
    EXPECT_EQ(r.get_BoxArea(), 9u);
    EXPECT_TRUE(r.get_IsValid());
    EXPECT_EQ(r.getValueByName("BoxArea"), 9u);
    EXPECT_EQ(r.getValueByName("Area"), 77u);
    // An unknown name does not fail but returns the ID, here 3. The v1 record does the same below
    // with "Pressure", so a misspelt name gives a believable number.
    EXPECT_EQ(r.getValueByName("Nonsense"), 3u);
    r.set_ID(0);
    EXPECT_FALSE(r.get_IsValid());
    r.set_IsValid(true);
    EXPECT_FALSE(r.get_IsValid());  // an empty entry is never valid
    EXPECT_EQ(PalmRegion_v2::PropertyList.size(), 8u);

    PalmRegion_v1 v1;
    v1.set_ID(6);
    v1.set_Energy(1234);
    v1.set_PalmRejectionState(2);
    EXPECT_EQ(v1.getValueByName("Energy"), 1234u);
    EXPECT_EQ(v1.getValueByName("PalmRejectionState"), 2u);
    EXPECT_EQ(v1.getValueByName("Pressure"), 6u);
    EXPECT_EQ(PalmRegion_v1::PropertyList.size(), 14u);
}

TEST(PalmRecords, Buffers) {
    // Cluster record: ID, State, C0, R0, C1, R1.
    const std::vector<uint8_t> rec1 = {1, 9, 1, 0, 2, 0, 3, 0, 4, 0};
    const std::vector<uint8_t> rec2 = {2, 8, 5, 0, 6, 0, 7, 0, 8, 0};
    auto payload = [](std::vector<uint8_t> head, const std::vector<std::vector<uint8_t>>& recs) {
        for (const auto& r : recs) head.insert(head.end(), r.begin(), r.end());
        return head;
    };
    std::vector<palm::Record> out;
    ASSERT_TRUE(palm::ParseBuffer(payload({7, 2}, {rec1, rec2}), 7, 10, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].c0, 5);
    EXPECT_EQ(out[1].r1, 8);
    // The marker at byte 1; a cut last record is not taken.
    ASSERT_TRUE(palm::ParseBuffer(payload({0x55, 7, 2}, {rec1, {2, 8, 5}}), 7, 10, out));
    EXPECT_EQ(out.size(), 1u);

    struct Refused {
        const char* what;
        std::vector<uint8_t> buf;
    } refused[] = {
        {"one byte", {7}},
        {"no marker", {1, 2, 3}},
        {"count byte missing", {0x55, 7}},
        {"count 65", payload({7, 65}, {rec1})},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(palm::ParseBuffer(r.buf, 7, 10, out));
    }
    // A record length too short for the id, state and corners reads nothing
    // past the buffer: the buffer is refused.
    for (size_t length : {0u, 1u, 9u}) {
        SCOPED_TRACE(length);
        out.clear();
        EXPECT_FALSE(palm::ParseBuffer(payload({7, 1}, {{1}}), 7, length, out));
        EXPECT_TRUE(out.empty());
    }
}

namespace {

struct PalmRig : DeviceRig {
    // The default firmware has the revision 0x400 = 1024, which is above the 776 that water areas
    // need.
    explicit PalmRig(uint32_t firmwareId = 0x25011400) {
        devtest::UseSettings();
        Connect(Profile::Protocol2(firmwareId));
    }
};

}  // namespace

TEST(PalmPolling, ClustersRegionsAndWaters) {
    PalmRig rig;
    BrisvaneDevice& d = rig.device;
    // Fills all entries with leftovers, so the zeros checked below prove that a poll clears the
    // entries it does not fill.
    for (auto& c : d.m_PalmClusters) {
        c.set_ID(99);
        c.set_State(5);
    }
    sim::StreamSim& st = sim::StreamOf(*rig.dev);
    // The spec lists R0 before C0, whereas the record on the wire has C0 first.
    st.clusters = std::vector<sim::PalmBoxSpec>{{1, 3, 10, 11, 12, 13}, {2, 4, 20, 21, 22, 23}};
    ASSERT_TRUE(d.ControllerGetClusters());
    EXPECT_EQ(d.m_PalmClusters[0].get_ID(), 1);
    EXPECT_EQ(d.m_PalmClusters[0].get_R0(), 10);
    EXPECT_EQ(d.m_PalmClusters[0].get_C1(), 13);
    EXPECT_EQ(d.m_PalmClusters[1].get_State(), 4);
    for (size_t i = 2; i < 64; ++i) {
        ASSERT_EQ(d.m_PalmClusters[i].get_ID(), 0) << i;
        ASSERT_EQ(d.m_PalmClusters[i].get_State(), 0) << i;
    }

    // A region with id 0 ends the list, whatever the count said.
    st.regions = std::vector<sim::PalmBoxSpec>{{5, 1, 2, 1, 5, 4, 40}, {0, 1, 1, 1, 1, 1, 1}, {7, 1, 1, 1, 1, 1, 1}};
    ASSERT_TRUE(d.ControllerGetRegions());
    EXPECT_TRUE(d.m_PalmRegions[0].get_IsValid());
    EXPECT_EQ(d.m_PalmRegions[0].get_Area(), 40);
    EXPECT_EQ(d.m_PalmRegions[0].get_BoxArea(), 9u);
    EXPECT_FALSE(d.m_PalmRegions[1].get_IsValid());
    // The third region was supplied with id 7, but reading stopped at the zero id before it, so
    // this entry stays cleared.
    EXPECT_EQ(d.m_PalmRegions[2].get_ID(), 0);

    st.waters = std::vector<sim::PalmBoxSpec>{{3, 2, 1, 2, 3, 4}};
    ASSERT_TRUE(d.ControllerGetWaters());
    EXPECT_EQ(d.m_PalmWaters[0].get_ID(), 3);

    // A count of 65 is refused and the array stays as it was.
    rig.dev->state().buffers[7] = B({7, 65, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(d.ControllerGetClusters());
    // ID 1 is left from the first successful poll: a refused buffer must not clear or overwrite
    // the array.
    EXPECT_EQ(d.m_PalmClusters[0].get_ID(), 1);
    // A buffer cut before its count byte.
    rig.dev->state().buffers[7] = B({0x55, 7});
    EXPECT_FALSE(d.ControllerGetClusters());
    EXPECT_EQ(d.m_PalmClusters[1].get_ID(), 2);
    // A failed buffer read.
    rig.dev->state().buffers.erase(7);
    // A buffer read opens with class 0xC0, so failing the first such transfer stops the poll
    // before any data arrives.
    rig.dev->faults().Arm(sim::Fault::FailNth(Transfer::GetFeature, 1, 0xC0));
    EXPECT_FALSE(d.ControllerGetClusters());
}

TEST(PalmPolling, RefusedWithoutTransfer) {
    {
        // Water areas need firmware revision 776.
        PalmRig rig(0x250112BC);
        // The revision is the low 12 bits of the firmware id: 0x2BC = 700, below 776.
        ASSERT_EQ(rig.device.get_SVNRevision(), 700);
        sim::StreamOf(*rig.dev).waters = std::vector<sim::PalmBoxSpec>{{3, 2, 1, 2, 3, 4}};
        EXPECT_FALSE(rig.device.ControllerGetWaters());
        // Data was ready in the simulator, so the refusal comes from the revision check, made
        // before anything is sent.
        EXPECT_TRUE(rig.dev->transcript().Entries().empty());
        // Clusters on that firmware wait 6 ms before the read.
        sim::StreamOf(*rig.dev).clusters = std::vector<sim::PalmBoxSpec>{};
        const int64_t start = rig.bench.clock.SteadyMs();
        // An empty list is a success, not a failure.
        EXPECT_TRUE(rig.device.ControllerGetClusters());
        EXPECT_GE(rig.bench.clock.SteadyMs() - start, 6);
    }
    {
        DeviceRig rig;
        // A family T device supports none of the three lists; each call must return false without
        // touching the bus.
        rig.Connect(Profile::Composite(sim::Family::T, 0x13311400));
        EXPECT_FALSE(rig.device.ControllerGetClusters());
        EXPECT_FALSE(rig.device.ControllerGetRegions());
        EXPECT_FALSE(rig.device.ControllerGetWaters());
        EXPECT_TRUE(rig.dev->transcript().Entries().empty());
    }
}
