// Framed transfers and identification reports through usbHidCommunication,
// against the simulated controllers on the fixture bus.
#include <gtest/gtest.h>

#include <numeric>

#include "controller/HidReports.h"
#include "controller/usbHidCommunication.h"
#include "platform/Dispatcher.h"
#include "platform/Settings.h"
#include "simulator/FixtureAttach.h"

using hidrep::Bytes;
using sim::Family;
using sim::Profile;

namespace {

constexpr uint16_t kVid = 0x1A2B;

void UseSettings() {
    plat::SetSettings(plat::Settings::FromText("Controllers.VendorId1 = 1a2b\nSoftResetGuard = 5a5a\n"));
}

// The identification sequence of the device object, reduced to what the
// reports carry: 0x44 first; 0x04 on a 270-byte interface; otherwise 0xF2,
// and the 0xF2 request answered in report 7 when it gives firmware id 0.
uint32_t IdentifiedFirmware(usbHidCommunication& ch) {
    // Every failed transfer ends in 0, the same value a device without a firmware id gives. The
    // recovery profile is expected to return 0, so the result alone does not tell the two apart.
    bool ok = false;
    ch.hid_get_feature(hidrep::kReportIdent44, &ok);
    if (!ok) return 0;
    if (ch.getFeatureByteLength() == hidrep::kIdent270Length) {
        const Bytes r = ch.hid_get_feature(hidrep::kReportIdent04, &ok);
        const auto id = hidrep::ParseReport04(r.data(), r.size());
        return ok && id ? id->firmwareId : 0;
    }
    Bytes r = ch.hid_get_feature(hidrep::kReportIdentF2, &ok);
    if (!ok) return 0;
    uint32_t fw = hidrep::ParseReportF2(r.data(), r.size()).firmwareId;
    // Report 7 holds the answer only after the request has been sent, so the read depends on its
    // success. A nonzero id from 0xF2 skips this step.
    if (fw == 0 && ch.hid_set_feature(hidrep::BuildF2Request())) {
        r = ch.hid_get_feature(hidrep::kReportIdent07, &ok);
        if (ok) fw = hidrep::ParseReport07FirmwareId(r.data(), r.size());
    }
    return fw;
}

class FramingChannel : public testing::Test {
protected:
    void SetUp() override { UseSettings(); }

    // A touch channel opened on the first controller of the bench.
    void Open(Profile p) {
        dev = &bench.Add(std::move(p));
        touch.findDevice(dev->profile().vendorId, 0, "");
        ASSERT_TRUE(touch.isDeviceAttached());
    }

    // Members are destroyed in reverse order, so the channel goes before the bench that its device
    // lives on. Keep touch declared after bench.
    sim::SimBench bench;
    // Points into the bench, which owns the controller; null until Open() has been called.
    sim::SimController* dev = nullptr;
    usbHidCommunication touch{0, 2, 8, 65, 0};
};

}  // namespace

TEST_F(FramingChannel, EveryProfileAnswersIdentification) {
    // Same firmware id as the first case, but given through report 7, so it passes only if the
    // fallback in IdentifiedFirmware works.
    Profile fallback = Profile::Composite(Family::T, 0x13311400);
    fallback.id.firmwareIdViaReport07 = true;
    struct Case {
        Profile profile;
        uint32_t firmwareId;
        bool vendorInterface;
        int16_t marker;
    } cases[] = {
        {Profile::Composite(Family::T, 0x13311400), 0x13311400, true, 0},
        {Profile::Composite(Family::R, 0xFFFF1400), 0xFFFF1400, true, 0},
        {Profile::FamilyS(0x13302134), 0x13302134, true, 0},
        {Profile::FamilyS(0x13302134, false), 0x13302134, false, -1},
        {Profile::SingleInterface(Family::U, 0x13303100), 0x13303100, false, -1},
        {Profile::Protocol2(0x25011400), 0x25011400, true, 0},
        {Profile::Ident270(0x14011100), 0x14011100, true, 0},
        {fallback, 0x13311400, true, 0},
        {Profile::Recovery(), 0, false, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        // A bench for each case keeps a single controller on the bus; with several, the search by
        // vendor id could find one from an earlier case.
        sim::SimBench b;
        b.Add(c.profile);
        usbHidCommunication ch(0, 2, 8, 65, 0);
        ch.findDevice(c.profile.vendorId, 0, "");
        ASSERT_TRUE(ch.isDeviceAttached());
        EXPECT_EQ(ch.get_MI(), c.marker);
        EXPECT_EQ(ch.getFeatureByteLength(), c.profile.touch().featureLength);
        EXPECT_EQ(IdentifiedFirmware(ch), c.firmwareId);
        // The second channel differs in its first argument, 1 instead of 0, and in the length
        // 1531. It attaches for exactly those profiles whose touch channel reports marker 0; where
        // the marker is -1 there is no vendor interface to find.
        usbHidCommunication vendor(1, 2, 1531, 65, 0);
        vendor.findDevice(c.profile.vendorId, 0, "");
        EXPECT_EQ(vendor.isDeviceAttached(), c.vendorInterface);
        if (c.vendorInterface) {
            EXPECT_EQ(vendor.getOutBufLen(), 1531);
        }
    }
}

TEST_F(FramingChannel, RestartGivesRemoveThenArrivalEvents) {
    Open(Profile::Composite(Family::T, 0x13311400));
    dev->lifecycle().leaveDelayMs = 200;
    dev->lifecycle().returnDelayMs = 2000;
    // Delivers whatever is already queued before the callback is registered, so that only the
    // events of the restart are recorded.
    plat::dispatcher().Pump();
    std::vector<std::pair<int64_t, uint32_t>> seen;
    touch.requestDeviceNotificationsToForm([&](const Message& m) {
        if (touch.handleDeviceChangeMessages(m, kVid, 0)) seen.emplace_back(bench.clock.SteadyMs(), m.WParam);
    });
    const auto cmd = hidrep::BuildCommandReport(0x13311400, 0x02, 0xFF);
    ASSERT_TRUE(touch.send_bytes(cmd.data(), cmd.size()));
    // 300 steps of 10 ms make 3000 ms, enough for the departure after 200 ms and the return 2000
    // ms later, at 2200. Pumping after each step keeps the recorded times within a step of the
    // events.
    for (int i = 0; i < 300; ++i) {
        bench.clock.SleepMs(10);
        plat::dispatcher().Pump();
    }
    const size_t n = dev->PortCount();
    // Each port gives one removal and one arrival. All removals come first, so entry n + i is an
    // arrival for every i below n.
    ASSERT_EQ(seen.size(), 2 * n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(seen[i].second, DBT_DEVICEREMOVECOMPLETE);
        EXPECT_GE(seen[i].first, 200);
        EXPECT_LT(seen[i].first, 2200);
        EXPECT_EQ(seen[n + i].second, DBT_DEVICEARRIVAL);
        EXPECT_GE(seen[n + i].first, 2200);
    }
    // The old handles are gone with the device; a reopened channel sees the
    // controller again, one reset later.
    EXPECT_FALSE(touch.hid_set_feature({0xF2}));
    touch.findDevice(kVid, 0, "");
    ASSERT_TRUE(touch.isDeviceAttached());
    const Bytes st = touch.hid_get_feature(hidrep::kReportStatus);
    EXPECT_EQ(hidrep::DecodeStatusReport(st.data(), st.size()).Status_ResetCounter, 1);
}

TEST_F(FramingChannel, A1530ByteBufferSurvivesEveryForm) {
    Open(Profile::FamilyS(0x13302134));
    Bytes data(1530);
    // The pattern repeats only after 251 bytes, which shares no factor with the frame size of 56.
    // Two swapped or repeated frames in the 1530 bytes would therefore always show up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
    const uint32_t address = 0x00020000;
    auto withAddress = [&](const Bytes& d) {
        Bytes b(4, 0);
        proto::PutLe32(b, 0, address);
        b.insert(b.end(), d.begin(), d.end());
        return b;
    };

    struct Form {
        const char* name;
        int writeMode;
        int readMode;
        bool kv;
    } forms[] = {
        {"image", 0x81, 0x61, false},    {"image KV", 0x81, 0x61, true}, {"memory", 0x82, 0x62, false},
        {"memory KV", 0x82, 0x62, true}, {"flash", 0x83, 0x63, false},   {"flash KV", 0x83, 0x63, true},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        // A fresh device state for each form, so that a read can't succeed on data left by the
        // form before it.
        dev->state() = sim::DeviceState{};
        // Only the plain image write takes bare data; the other forms start with a little-endian
        // address of four bytes. The length 1530 passed for them below does not include the
        // address.
        Bytes buf = f.writeMode == 0x81 && !f.kv ? data : withAddress(data);
        if (f.writeMode == 0x83 && !f.kv) {
            // One frame per call: the flash page writes go 56 bytes at a time.
            for (size_t off = 0; off < data.size(); off += 56) {
                const size_t n = std::min<size_t>(56, data.size() - off);
                Bytes frame(4, 0);
                proto::PutLe32(frame, 0, address + static_cast<uint32_t>(off));
                frame.insert(frame.end(), data.begin() + static_cast<long>(off),
                             data.begin() + static_cast<long>(off + n));
                ASSERT_TRUE(touch.send_feature_report(0x83, frame.data(), static_cast<uint16_t>(frame.size())));
            }
        } else if (f.kv) {
            ASSERT_TRUE(touch.send_feature_KV(f.writeMode, buf.data(), 1530));
        } else {
            ASSERT_TRUE(touch.send_feature_report(f.writeMode, buf.data(), 1530));
        }
        // The buffer works both ways: its first four bytes hold the address for the request and
        // are then overwritten, as the data comes back from index 0.
        Bytes out = withAddress(Bytes(1530, 0));
        const bool ok = f.kv ? touch.receive_feature_KV(f.readMode, out.data(), 1530)
                             : touch.receive_feature_report(f.readMode, out.data(), 1530);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 1530), data);
    }
}

TEST_F(FramingChannel, TouchImageReadLimit) {
    Open(Profile::FamilyS(0x13302134));
    dev->state().touchImage.assign(5164, 0x42);
    Bytes buf(5200, 0);
    ASSERT_TRUE(touch.receive_feature_report(0x64, buf.data(), 5164));
    EXPECT_EQ(dev->transcript().Count(sim::Transfer::SetFeature, 6), 1u);
    // One request is followed by replies of 56 bytes: 92 * 56 = 5152, and the remaining 12 bytes
    // need the 93rd.
    EXPECT_EQ(dev->transcript().Count(sim::Transfer::GetFeature, 7), 93u);
    EXPECT_EQ(buf[5163], 0x42);
    EXPECT_EQ(buf[5164], 0);

    dev->transcript().Clear();
    // One byte over the limit is refused before anything is sent, in both forms, so the device is
    // not left with a half-finished read.
    EXPECT_FALSE(touch.receive_feature_report(0x64, buf.data(), 5165));
    EXPECT_FALSE(touch.receive_feature_KV(0x64, buf.data(), 5165));
    EXPECT_TRUE(dev->transcript().Entries().empty());
}

TEST_F(FramingChannel, KvReadWithABadReplySum) {
    Open(Profile::FamilyS(0x13302134));
    Bytes data(300);
    std::iota(data.begin(), data.end(), 1);
    dev->state().memory.Write(0x1000, data);
    auto read = [&](bool kv, Bytes& buf) {
        buf.assign(300, 0xEE);
        proto::PutLe32(buf, 0, 0x1000);
        // The third reply's sum field is corrupted on its way to the host.
        dev->faults().Arm(sim::Fault::CorruptReply(7, 4, 3));
        return kv ? touch.receive_feature_KV(0x62, buf.data(), 300)
                  : touch.receive_feature_report(0x62, buf.data(), 300);
    };
    Bytes buf;
    EXPECT_FALSE(read(true, buf));
    // Two good replies give 2 * 56 = 112 bytes. The KV read stops at the third and zeroes the
    // other 188, so neither the old 0xEE nor unverified data remains in the buffer.
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 112), Bytes(data.begin(), data.begin() + 112));
    EXPECT_EQ(Bytes(buf.begin() + 112, buf.end()), Bytes(188, 0));
    // The plain read does not check the sums.
    EXPECT_TRUE(read(false, buf));
    EXPECT_EQ(buf, data);

    // A plain read whose last reply fails leaves the buffer as it was; the
    // KV read hands over what arrived.
    for (bool kv : {false, true}) {
        buf.assign(300, 0xEE);
        proto::PutLe32(buf, 0, 0x1000);
        // 300 bytes take six replies, so the last one fails after 5 * 56 = 280 bytes have arrived.
        // The KV read keeps those, up to buf[279] = 280 % 256 = 24, and zeroes the rest. The
        // checks begin at index 4 because the first four bytes held the address.
        dev->faults().Arm(sim::Fault::FailNth(sim::Transfer::GetFeature, 6, 7));
        EXPECT_FALSE(kv ? touch.receive_feature_KV(0x62, buf.data(), 300)
                        : touch.receive_feature_report(0x62, buf.data(), 300));
        EXPECT_EQ(buf[4], kv ? 5 : 0xEE);
        EXPECT_EQ(buf[279], kv ? 280 % 256 : 0xEE);
        EXPECT_EQ(buf[280], kv ? 0 : 0xEE);
    }
}

TEST_F(FramingChannel, ClosedChannelsAndShortBuffers) {
    usbHidCommunication closed(0, 2, 8, 65, 0);
    uint8_t buf[64] = {};
    EXPECT_FALSE(closed.send_feature_report(0x82, buf, 8));
    EXPECT_FALSE(closed.send_feature_KV(0x84, buf, 3));
    EXPECT_FALSE(closed.receive_feature_report(0x62, buf, 8));
    EXPECT_FALSE(closed.receive_feature_KV(0x62, buf, 8));

    Open(Profile::FamilyS(0x13302134));
    // Zero length is not treated alike: the plain send refuses it, while the KV send and the plain
    // read count it as done.
    EXPECT_FALSE(touch.send_feature_report(0x82, buf, 0));
    EXPECT_TRUE(touch.send_feature_KV(0x82, buf, 0));
    EXPECT_TRUE(touch.receive_feature_report(0x62, buf, 0));
    dev->transcript().Clear();
    // A flash page write without a whole address fails without a transfer.
    EXPECT_FALSE(touch.send_feature_report(0x83, buf, 3));
    EXPECT_TRUE(dev->transcript().Entries().empty());
    // The S command: report 8 [0x08, 0x84, command u16, value u32].
    auto cmd = hidrep::BuildSCommandPayload(0x06, 1);
    EXPECT_TRUE(touch.send_feature_report(0x84, cmd.data(), cmd.size()));
    EXPECT_TRUE(dev->state().flashMode);
    // The status word starts in the report-id position and arrives intact.
    const Bytes st = touch.hid_get_feature(hidrep::kReportStatus);
    EXPECT_EQ(st[0], 0x10);
    EXPECT_TRUE(hidrep::DecodeStatusReport(st.data(), st.size()).Status_FlashMode);
}
