// The device side of the controller protocol: what a simulated controller
// answers to each report, checked with the host's own parsers.
#include <gtest/gtest.h>

#include <numeric>

#include "controller/HidReports.h"
#include "platform/tests/ByteList.h"
#include "simulator/SimController.h"
#include "simulator/tests/SimTestSupport.h"

using namespace simtest;
using sim::Family;
using sim::Port;
using sim::Profile;
using sim::SimController;

namespace {

// Drives a simulated controller in process and checks both directions of the protocol against the
// host's own report builders and parsers. A test makes a controller from a profile, sends it
// feature reports with Set or output reports with Output, reads replies with Get, and then
// compares the parsed fields or looks straight into state(). Many replies depend on an earlier
// request, so the order of Set and Get matters within a test. Settings have to be installed before
// a profile is built, because building one without them throws; SetUp does this for every test.
class SimProtocol : public testing::Test {
protected:
    void SetUp() override { UseSettings(); }
    plat::VirtualClock clock;
    // Must stay below clock: members are built in declaration order and destroyed in reverse, so
    // the scope ends while its clock still exists.
    plat::ScopedClock scoped{clock};
};

using plattest::B;

}  // namespace

TEST_F(SimProtocol, IdentificationLayouts) {
    struct Case {
        Profile profile;
        // Where the F2 report holds the revision, which depends on the firmware id: 15 for
        // 0x25011399, 16 for the other two.
        size_t revisionAt;
    } cases[] = {
        {Profile::Composite(Family::T, 0x13311399), 16},
        {Profile::Protocol2(0x25011399), 15},
        {Profile::FamilyS(0x13302399), 16},
    };
    // Taken by non-const reference because the profile is changed before the controller is created
    // from it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        c.profile.id.fwRevision = 0x0399;
        c.profile.id.algoRevision = 0x0777;
        c.profile.id.fwMarker = 39;
        auto dev = SimController::Create(c.profile);
        const Bytes f2 = Get(*dev, 0xF2);
        ASSERT_FALSE(f2.empty());
        EXPECT_EQ(hidrep::F2RevisionOffset(c.profile.id.firmwareId), c.revisionAt);
        const auto id = hidrep::ParseReportF2(f2.data(), f2.size());
        EXPECT_EQ(id.firmwareId, c.profile.id.firmwareId);
        EXPECT_EQ(id.hardwareId, c.profile.id.hardwareId);
        EXPECT_EQ(id.serialNo, c.profile.id.serialNo);
        EXPECT_EQ(id.contactsPerReport, 10);
        EXPECT_EQ(id.bytesPerContact, 5);
        EXPECT_EQ(id.fwRevision, 0x0399);
        EXPECT_EQ(id.algoRevision, 0x0777);
        // Comparing with a filled optional also fails when the parser left the field empty, so a
        // reported 0 is told apart from an absent value.
        EXPECT_EQ(id.fwLocalModif, std::optional<uint8_t>(1));
        EXPECT_EQ(id.algoLocalModif, std::optional<uint8_t>(0));

        const Bytes r44 = Get(*dev, 0x44);
        const auto sig = hidrep::ParseReport44(r44.data(), r44.size());
        EXPECT_EQ(sig.maxContacts, 10);
        EXPECT_EQ(sig.signature, Bytes(c.profile.id.signature.begin(), c.profile.id.signature.end()));
        // Report 0x04 exists only on the 270-byte profile.
        EXPECT_TRUE(Get(*dev, 0x04).empty());
    }

    auto dev270 = SimController::Create(Profile::Ident270(0x14011100));
    const Bytes r04 = Get(*dev270, 0x04);
    ASSERT_EQ(r04.size(), 270u);
    const auto id = hidrep::ParseReport04(r04.data(), r04.size());
    // Guards the dereferences below, as the parser can return nothing.
    ASSERT_TRUE(id);
    EXPECT_EQ(id->firmwareId, 0x14011100u);
    EXPECT_EQ(id->serialNo, dev270->profile().id.serialNo);
}

TEST_F(SimProtocol, FirmwareIdThroughTheF2RequestAndReport7) {
    Profile p = Profile::Composite(Family::T, 0x13311400);
    p.id.firmwareIdViaReport07 = true;
    auto dev = SimController::Create(p);
    const Bytes f2 = Get(*dev, 0xF2);
    EXPECT_EQ(hidrep::ParseReportF2(f2.data(), f2.size()).firmwareId, 0u);
    // Has to come before the request: report 7 is empty until the F2 request has asked for the
    // firmware id.
    EXPECT_TRUE(Get(*dev, 0x07).empty());
    ASSERT_TRUE(Set(*dev, hidrep::BuildF2Request()));
    const Bytes r07 = Get(*dev, 0x07);
    EXPECT_EQ(hidrep::ParseReport07FirmwareId(r07.data(), r07.size()), 0x13311400u);

    // The recovery device has no firmware id either way.
    auto rec = SimController::Create(Profile::Recovery());
    // The request is accepted here too; only the id in the reply is 0.
    ASSERT_TRUE(Set(*rec, hidrep::BuildF2Request()));
    const Bytes r = Get(*rec, 0x07);
    EXPECT_EQ(hidrep::ParseReport07FirmwareId(r.data(), r.size()), 0u);
    EXPECT_EQ(rec->PortInfo(0).vendorId, 0xFFFF);
    EXPECT_EQ(rec->PortInfo(0).productId, 0x0001);
}

TEST_F(SimProtocol, StatusReport) {
    auto dev = SimController::Create(Profile::FamilyS(0x13302134));
    dev->state().resetCounter = 3;
    dev->state().calibrating = true;
    dev->state().utilityStatus = 6;
    // Sent as a little-endian code and value: 06 00 is code 0x0006 and 01 00 00 00 is value 1.
    ASSERT_TRUE(Set(*dev, Command8(B({0x06, 0, 1, 0, 0, 0}))));  // flash mode on
    const Bytes r = Get(*dev, 0xF0);
    // Keeps the raw access to r[5] below in range.
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(r[0], 0x10);  // the status word's low byte, in the report-id position
    const auto s = hidrep::DecodeStatusReport(r.data(), r.size());
    EXPECT_TRUE(s.Status_FlashMode);
    EXPECT_TRUE(s.Status_AlgoEnable);
    EXPECT_FALSE(s.Status_ParameterMode);
    EXPECT_TRUE(s.Status_CalibrationFull);
    EXPECT_EQ(s.Status_ResetCounter, 3);
    // Read from the raw byte: status 6 occupies bits 4 to 6 as 0x60, and the mask drops bit 7.
    EXPECT_EQ((r[5] >> 4) & 7, 6);
}

TEST_F(SimProtocol, CommandOutputReport) {
    // Firmware 0x1321xxxx receives its codes shifted by 0xE1.
    auto dev = SimController::Create(Profile::Composite(Family::T, 0x13211234));
    const size_t touch = Touch(*dev);
    // Takes the unshifted code; the builder applies the shift that the firmware id calls for, and
    // the controller undoes it, which is why commands[0] below holds 0x05 again.
    auto out = [&](uint8_t cmd, uint16_t v) {
        const auto r = hidrep::BuildCommandReport(0x13211234, cmd, v);
        return dev->Output(touch, Bytes(r.begin(), r.end()));
    };
    EXPECT_TRUE(out(0x05, 1));
    EXPECT_TRUE(dev->state().streamOn);
    EXPECT_TRUE(out(0xA6, 1));
    EXPECT_TRUE(dev->state().parameterMode);
    EXPECT_TRUE(out(0x10, 0xFF));
    EXPECT_EQ(dev->state().streamSource, 0xFF);
    EXPECT_TRUE(out(0x01, 0xFF));
    EXPECT_FALSE(dev->state().touchReporting);
    // One entry for each of the four accepted reports; the assertion also protects the index
    // below.
    ASSERT_EQ(dev->state().commands.size(), 4u);
    EXPECT_EQ(dev->state().commands[0].code, 0x05);
    EXPECT_EQ(dev->state().commands[0].source, sim::CommandSource::OutputReport);

    // The old report id on new firmware is not a command report.
    EXPECT_FALSE(dev->Output(touch, B({0x04, 0, 0x00, 0, 0xFF, 0, 0xFF, 0xFF})));
    auto old = SimController::Create(Profile::Composite(Family::T, 0x13131234));
    // In this raw frame the code 0x06 is at byte 2 and the value 1 at byte 4, and it switches
    // flash mode on.
    EXPECT_TRUE(old->Output(Touch(*old), B({0x04, 0, 0x06, 0, 1, 0, 0xFF, 0xFF})));
    EXPECT_TRUE(old->state().flashMode);

    // Family S has no command output report.
    auto s = SimController::Create(Profile::FamilyS(0x13302134));
    EXPECT_FALSE(s->Output(Touch(*s), B({0xF1, 0, 0x05, 0, 1, 0, 0xFF, 0xFF})));
}

TEST_F(SimProtocol, Report8CommandLayouts) {
    auto dev = SimController::Create(Profile::FamilyS(0x13302134));
    uint32_t erased = 0;
    // The handler copies the argument out, so the test can see what the vendor frame delivered.
    dev->HandleCommand(0x1A, sim::CommandLayout::Byte, [&](uint32_t a) { erased = a; });

    // Command u16 + value u32.
    EXPECT_TRUE(Set(*dev, Command8(B({0xA6, 0x00, 1, 0, 0, 0}))));
    EXPECT_TRUE(dev->state().parameterMode);
    // Vendor command byte + argument u32.
    const auto frame = hidrep::BuildVendorCommandFrame(0x1A, 0x3A000);
    EXPECT_TRUE(Set(*dev, Command8(Bytes(frame.begin(), frame.end()))));
    // The address needs more than 16 bits, so an argument cut to 16 bits would show up as 0xA000.
    EXPECT_EQ(erased, 0x3A000u);
    // Lock and unlock codes.
    EXPECT_TRUE(Set(*dev, Command8(B({0x0B, 0xAD, 0xC0}))));
    EXPECT_FALSE(dev->state().flashLocked);
    EXPECT_TRUE(Set(*dev, Command8(B({0xC0, 0xFF, 0xEE}))));
    EXPECT_TRUE(dev->state().flashLocked);

    // The codes are matched before the command table.
    UseSettings("FlashUnlockCode = a60100\n");
    // Cleared because the first command of this test switched it on. The new unlock code begins
    // with that command's byte, 0xA6, so parameter mode staying off shows that the command did not
    // run. The flash was locked just above, so the unlock is visible as well.
    dev->state().parameterMode = false;
    EXPECT_TRUE(Set(*dev, Command8(B({0xA6, 0x01, 0x00}))));
    EXPECT_FALSE(dev->state().flashLocked);
    EXPECT_FALSE(dev->state().parameterMode);
}

TEST_F(SimProtocol, RandomAccess) {
    struct Case {
        Profile profile;
        Bytes address;  // 0x00002000 as the family writes it
    } cases[] = {
        {Profile::Composite(Family::T, 0x13311400), B({0x00, 0x00, 0x20, 0x00})},
        {Profile::Composite(Family::R, 0xFFFF1400), B({0x00, 0x00, 0x20, 0x00})},
        {Profile::FamilyS(0x13302134), B({0x00, 0x20, 0x00, 0x00})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        auto dev = SimController::Create(c.profile);
        const bool be = c.profile.bigEndianAddresses();
        Bytes data(130);
        // Fills in 1 to 130, never 0, so written bytes differ from untouched memory, which reads
        // as 0.
        std::iota(data.begin(), data.end(), 1);

        // A single write of 60 bytes carries length byte 0.
        ASSERT_TRUE(Set(*dev, hidrep::BuildRaWriteFrames(0x2000, be, data.data(), 60)[0]));
        EXPECT_EQ(dev->state().memory.Read(0x2000, 60), Bytes(data.begin(), data.begin() + 60));
        // 61 bytes: address frame and continuations.
        for (const auto& f : hidrep::BuildRaWriteFrames(0x3000, be, data.data(), 61)) ASSERT_TRUE(Set(*dev, f));
        EXPECT_EQ(dev->state().memory.Read(0x3000, 61), Bytes(data.begin(), data.begin() + 61));
        // The byte after the last one written must still be 0, so the continuation frames stop at
        // the requested length.
        EXPECT_EQ(dev->state().memory.Get(0x3000 + 61), 0);

        // The read request prepares the reply; repeated reads return it.
        ASSERT_TRUE(Set(*dev, hidrep::BuildRaReadRequest(0x2000, be)));
        // Changes memory after the request. Both reads below must still start with 1, not 0xEE,
        // because the reply was fixed when the request arrived.
        dev->state().memory.Set(0x2000, 0xEE);
        for (int i = 0; i < 2; ++i) {
            const Bytes r = Get(*dev, 0xF3);
            // The reply echoes the address in bytes 2 to 5 in the family's byte order; the 56 data
            // bytes follow from byte 6.
            EXPECT_EQ(Bytes(r.begin() + 2, r.begin() + 6), c.address);
            EXPECT_TRUE(hidrep::RaReplyEchoes(r.data(), r.size(), 0x2000, be));
            EXPECT_EQ(Bytes(r.begin() + 6, r.begin() + 62), Bytes(data.begin(), data.begin() + 56));
        }
    }
}

TEST_F(SimProtocol, Ep0ReadShares) {
    auto dev = SimController::Create(Profile::FamilyS(0x13302134));
    Bytes data(120);
    std::iota(data.begin(), data.end(), 100);
    dev->state().memory.Write(0x9F000000, data);

    const auto req = hidrep::BuildReadRequest(0x62, 120, 0x9F000000);
    ASSERT_TRUE(Set(*dev, Bytes(req.begin(), req.end())));
    for (size_t k = 0; k < 3; ++k) {
        const Bytes r = Get(*dev, 7);
        ASSERT_FALSE(r.empty()) << k;
        // The 120 bytes arrive as 56, 56 and 8: for k = 2, 120 - 112 leaves 8.
        const size_t share = std::min<size_t>(56, 120 - 56 * k);
        EXPECT_EQ(r[1], 0x62);
        // Each Get moves the open read on by one share, and the share number comes back
        // little-endian in bytes 2 and 3.
        EXPECT_EQ(proto::GetLe(r, 2, 2), k);
        EXPECT_TRUE(hidrep::ReplySumMatches(r.data(), r.size(), share));
        EXPECT_EQ(Bytes(r.begin() + 8, r.begin() + 8 + static_cast<long>(share)),
                  Bytes(data.begin() + static_cast<long>(56 * k), data.begin() + static_cast<long>(56 * k + share)));
        EXPECT_EQ(r[8 + share], 0);
    }
    EXPECT_TRUE(Get(*dev, 7).empty());  // the read is over

    // A new report 6 abandons the open read.
    dev->state().touchImage.assign(3000, 0x11);
    const auto img = hidrep::BuildReadRequest(0x64, 0, 5164);
    ASSERT_TRUE(Set(*dev, Bytes(img.begin(), img.end())));
    // Takes one share only, so this read is still open when the next request arrives.
    EXPECT_EQ(Get(*dev, 7)[8], 0x11);
    const auto again = hidrep::BuildReadRequest(0x62, 8, 0x9F000000);
    ASSERT_TRUE(Set(*dev, Bytes(again.begin(), again.end())));
    const Bytes r = Get(*dev, 7);
    EXPECT_EQ(r[1], 0x62);
    // The new read counts from share 0 again, and its first byte is 100 from memory, not 0x11 from
    // the abandoned image.
    EXPECT_EQ(proto::GetLe(r, 2, 2), 0u);
    EXPECT_EQ(r[8], 100);

    // Unknown read modes are refused; report 9 is accepted.
    const auto bad = hidrep::BuildReadRequest(0x67, 0, 4);
    EXPECT_FALSE(Set(*dev, Bytes(bad.begin(), bad.end())));
    EXPECT_TRUE(Set(*dev, B({9, 0x91})));
}

TEST_F(SimProtocol, Ep0Writes) {
    auto dev = SimController::Create(Profile::FamilyS(0x13302134));
    // The address is little-endian and leads the payload. The length passed to send counts the
    // payload alone: 130, although buf holds 134 bytes.
    Bytes buf = {0x00, 0x10, 0x00, 0x20};  // address 0x20001000
    for (int i = 0; i < 130; ++i) buf.push_back(static_cast<uint8_t>(i ^ 0x5A));
    // Must return void, as ASSERT_TRUE leaves with a plain return. A failure ends only this call,
    // and the checks after it still run.
    auto send = [&](hidrep::Framing f, int mode, uint8_t* data, uint16_t n) {
        const auto frames = hidrep::PlanFramedWrite(f, mode, data, n);
        ASSERT_TRUE(frames);
        for (const auto& frame : *frames) ASSERT_TRUE(Set(*dev, frame));
    };
    send(hidrep::Framing::Plain, 0x82, buf.data(), 130);
    EXPECT_EQ(dev->state().memory.Read(0x20001000, 130), Bytes(buf.begin() + 4, buf.end()));

    // Mode 0x83 lands in flash, where 0x82 above went to memory at the same address.
    send(hidrep::Framing::KV, 0x83, buf.data(), 130);
    EXPECT_EQ(dev->state().flash.Read(0x20001000, 130), Bytes(buf.begin() + 4, buf.end()));

    Bytes image(1530);
    std::iota(image.begin(), image.end(), 0);
    // Mode 0x81 carries no address, so all 1530 bytes, from the first on, become the configuration
    // image.
    send(hidrep::Framing::Plain, 0x81, image.data(), 1530);
    EXPECT_EQ(dev->state().configImage, image);

    EXPECT_FALSE(Set(*dev, Ep0Write(0x85, 0, 0)));
}

TEST_F(SimProtocol, SizeClassBuffersAndRecords) {
    auto dev = SimController::Create(Profile::Protocol2(0x25011400));
    Bytes clusters(300);
    std::iota(clusters.begin(), clusters.end(), 0);
    dev->state().buffers[hidrep::kBufferClusters] = clusters;

    // Selects the buffer that the following size-class reads return.
    ASSERT_TRUE(Set(*dev, hidrep::BuildBufferRequest(hidrep::kBufferClusters)));
    std::vector<uint8_t> asked;
    bool ok = false;
    const Bytes got = hidrep::ReadSizeClassBuffer(
        [&](uint8_t id, Bytes& r) {
            asked.push_back(id);
            return Get(*dev, id, r);
        },
        ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, clusters);
    // The 300 bytes take two reads, 0xC0 first and then 0xC8; the order is part of the check.
    EXPECT_EQ(asked, (std::vector<uint8_t>{0xC0, 0xC8}));
    // Nothing was stored for this buffer, so the request itself is refused.
    EXPECT_FALSE(Set(*dev, hidrep::BuildBufferRequest(hidrep::kBufferWaters)));

    // A headed parameter record in the smallest class that holds it.
    const Bytes record = B({0x02, 0x03, 0x00, 0x05, 0x00, 0x02, 0x12, 0x34});
    // The size class is the report id and goes in front of the record: 8 bytes give 0xC2. The
    // controller stores the record without that byte.
    Bytes report = {*hidrep::SizeClassForRecord(record.size())};
    report.insert(report.end(), record.begin(), record.end());
    EXPECT_EQ(report[0], 0xC2);
    ASSERT_TRUE(Set(*dev, report));
    ASSERT_EQ(dev->state().parameterRecords.size(), 1u);
    EXPECT_EQ(dev->state().parameterRecords[0], record);

    // Protocol 1 controllers have no size-class reports.
    auto p1 = SimController::Create(Profile::Composite(Family::T, 0x13311400));
    EXPECT_FALSE(Set(*p1, hidrep::BuildBufferRequest(hidrep::kBufferClusters)));
}

TEST_F(SimProtocol, VendorIdsAreSettings) {
    EXPECT_EQ(Profile::Composite(Family::T, 0x13311400).vendorId, kVid);
    // An id passed explicitly takes the place of the one from the settings.
    const auto info = SimController::Create(Profile::FamilyS(0x13302134, true, 0x0EEF))->PortInfo(0);
    EXPECT_EQ(info.vendorId, 0x0EEF);
    EXPECT_NE(info.hardwareId.find("vid_0eef&pid_0001"), std::string::npos);
    // Comes last because no vendor id is configured from here on, and building a profile then
    // throws instead of using a default. SetUp installs the settings again for the next test.
    plat::SetSettings(plat::Settings::FromText(""));
    EXPECT_THROW(Profile::Composite(Family::T, 0x13311400), plat::SettingsError);
}
