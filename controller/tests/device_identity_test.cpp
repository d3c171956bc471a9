// Identification of the device object against every simulated profile, the
// identity texts of a firmware id, the recovery device and the
// authenticity check.
#include <gtest/gtest.h>

#include "controller/tests/device_fixture.h"
#include "protocol/Family.h"

using devtest::DeviceRig;
using devtest::DeviceTest;
using sim::Family;
using sim::Fault;
using sim::Profile;
using sim::Transfer;

namespace {

// Takes the profile by value and returns the marked copy, so a call can wrap any factory. Seven
// contacts stand apart from the 10 that EveryProfile expects where this field is not taken over.
Profile WithMarks(Profile p, uint8_t maxContacts = 7) {
    p.id.maxContacts = maxContacts;
    p.id.contactsPerReport = 4;
    p.id.bytesPerContact = 6;
    p.id.fwMarker = 39;
    p.id.algoMarker = 26;
    return p;
}

}  // namespace

TEST(DeviceIdentity, FirmwareIdTexts) {
    struct Case {
        uint32_t fw;
        const char* family;
        const char* version;
        const char* idString;
    } cases[] = {
        {0x13302FFF, "S", "1.3.30", "S1.3.30 (r4095)"},
        {0x13311400, "T", "1.3.31", "T1.3.31 (r1024)"},
        {0x13308001, "S", "1.3.30", "S1.3.30 (r1)"},
        {0x25013123, "U", "2.5.01", "U2.5.01 (r291)"},
        {0x13305000, "X", "1.3.30", "X1.3.30 (r0)"},
        // A leading FFFF is family R; the id text goes by the fifth digit alone.
        {0xFFFF1234, "R", "F.F.FF", "TF.F.FF (r564)"},
        {0, "X", "0.0.00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fw);
        EXPECT_STREQ(proto::FamilyLetter(proto::FamilyOfFirmware(c.fw)), c.family);
        EXPECT_EQ(proto::VersionText(c.fw), c.version);
        EXPECT_EQ(proto::IdString(c.fw), c.idString);
    }
}

TEST(DeviceIdentity, EveryProfile) {
    devtest::UseSettings();
    Profile via07 = WithMarks(Profile::Composite(Family::T, 0x13311400));
    via07.id.firmwareIdViaReport07 = true;
    struct Case {
        const char* what;
        Profile profile;
        uint32_t hardwareId, serialNo;
        uint8_t touchesMax, perReport;
        uint16_t algoRevision;
        uint8_t fwModif, algoModif;
        const char* family;
        uint8_t protocol;
    } cases[] = {
        {"old layout, above 920", WithMarks(Profile::Composite(Family::T, 0x13311399)), 0x00A10203, 1000001, 7, 4,
         0x0102, 1, 1, "T", 1},
        {"887: no revisions", WithMarks(Profile::Composite(Family::T, 0x13311377)), 0x00A10203, 1000001, 7, 4, 0, 0, 0,
         "T", 1},
        {"888: revisions", WithMarks(Profile::Composite(Family::T, 0x13311378)), 0x00A10203, 1000001, 7, 4, 0x0102, 0,
         0, "T", 1},
        {"920: no markers", WithMarks(Profile::Composite(Family::T, 0x13311398)), 0x00A10203, 1000001, 7, 4, 0x0102, 0,
         0, "T", 1},
        {"new layout", WithMarks(Profile::Protocol2(0x25011399)), 0x00A10203, 1000001, 10, 4, 0x0102, 1, 1, "T", 2},
        {"270-byte report", WithMarks(Profile::Ident270(0x14011100)), 0x00A10203, 1000001, 7, 7, 0, 0, 0, "T", 1},
        // Of the 0x07 reply only the firmware id counts.
        {"0x07 fallback", via07, 0, 0, 7, 10, 0, 0, 0, "T", 1},
        // Family S stops after the firmware id.
        {"family S", WithMarks(Profile::FamilyS(0x13302399)), 0, 0, 10, 10, 0, 0, 0, "S", 1},
        // Digit 8 is family S too, but only digit 2 stops the identification.
        {"family S 8, one interface", WithMarks(Profile::FamilyS(0x13308399, false)), 0x00A10203, 1000001, 7, 4, 0x0102,
         1, 1, "S", 1},
        {"single interface", WithMarks(Profile::SingleInterface(Family::T, 0x13311399)), 0x00A10203, 1000001, 7, 4,
         0x0102, 1, 1, "T", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        rig.Connect(c.profile);
        const BrisvaneDevice& d = rig.device;
        const uint32_t fw = c.profile.id.firmwareId;
        EXPECT_EQ(d.get_firmwareId(), fw);
        EXPECT_EQ(d.get_hardwareId(), c.hardwareId);
        EXPECT_EQ(d.get_serialNo(), c.serialNo);
        EXPECT_EQ(d.get_nTouchesMax(), c.touchesMax);
        EXPECT_EQ(d.get_NTouchPerReport(), c.perReport);
        EXPECT_EQ(d.get_SVNAlgoRevision(), c.algoRevision);
        EXPECT_EQ(d.get_SVNFwLocalModif(), c.fwModif);
        EXPECT_EQ(d.get_SVNAlgoLocalModif(), c.algoModif);
        EXPECT_EQ(d.get_ControllerType(), c.family);
        EXPECT_EQ(d.get_ProtocolVersion(), c.protocol);
        EXPECT_EQ(d.get_ImagePolling(), c.protocol == 2);
        EXPECT_EQ(d.get_SVNRevision(), fw & 0xFFF);
        EXPECT_EQ(d.get_AlgoVersion(), fw >> 24);
        EXPECT_EQ(d.get_FWVersion(), proto::VersionText(fw));
        EXPECT_EQ(d.get_fwIdString(), proto::IdString(fw));
        if (c.touchesMax == 7) {
            EXPECT_EQ(d.get_hwSignature(),
                      std::vector<uint8_t>(c.profile.id.signature.begin(), c.profile.id.signature.end()));
        }
        EXPECT_TRUE(rig.prompts.boxes().empty());
    }
}

// Connect is told not to identify, so that the first feature read happens under the armed delay.
// The 1600 ms used below lie between the two limits of 1500 and 2000 ms, which separates giving up
// from showing the hint.
TEST_F(DeviceTest, SlowIdentificationStopsAndShowsTheSleepingHint) {
    Connect(Profile::Composite(Family::T, 0x13311400), false);
    // A 0x44 answer later than 1500 ms ends the identification there.
    dev->faults().Arm(Fault::DelayNth(Transfer::GetFeature, 1, 1600, 0x44));
    device.readFeatureReport();
    EXPECT_EQ(device.get_firmwareId(), 0u);
    // One transfer shows that the attempt ended with the late answer and did not go on to further
    // reports.
    EXPECT_EQ(Transfers(Transfer::GetFeature), 1u);

    // Beyond 2000 ms readDeviceID shows the hint, then tries once more.
    dev->faults().Arm(Fault::DelayNth(Transfer::GetFeature, 1, 2100, 0x44));
    // The delay hits one answer, so the second attempt inside this same call gets the firmware id.
    device.readDeviceID();
    EXPECT_EQ(device.get_firmwareId(), 0x13311400u);
    const auto boxes = prompts.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Brisvane GUI Message");
    EXPECT_EQ(boxes[0].text,
              "The brisvane device could be sleeping. Click OK and wake it up in touching the touch panel. Thank you.");
    EXPECT_EQ(boxes[0].icon, plat::Icon::Information);

    // Fast enough but still no firmware id: a second try without the hint.
    dev->faults().Arm(Fault::DelayNth(Transfer::GetFeature, 1, 1600, 0x44));
    device.readDeviceID();
    EXPECT_EQ(device.get_firmwareId(), 0x13311400u);
    // The list of boxes accumulates, so a size of 1 means that the last call added none.
    EXPECT_EQ(prompts.boxes().size(), 1u);
}

TEST_F(DeviceTest, IdentificationNeedsAnAttachedChannelAndAFeatureLength) {
    device.readDeviceID();
    EXPECT_EQ(device.get_firmwareId(), 0u);
    EXPECT_EQ(device.get_ControllerType(), "X");

    // A touch channel with no feature report length cannot place a report id.
    Profile p = Profile::Composite(Family::T, 0x13311400);
    p.touch().featureLength = 0;
    // Identification is held back here because the exception would otherwise leave from inside
    // Connect and miss the EXPECT_THROW below.
    Connect(p, false);
    EXPECT_THROW(device.readDeviceID(), std::out_of_range);
}

TEST(DeviceIdentity, RecoveryDeviceIsCheckedAsTheRecoveryFirmware) {
    {
        DeviceRig rig;
        rig.Connect(Profile::Recovery());
        BrisvaneDevice& device = rig.device;
        EXPECT_EQ(device.get_firmwareId(), 0u);
        EXPECT_EQ(device.get_fwIdString(), "");
        EXPECT_EQ(device.Vnd_Check_HashCode(), 1);
        EXPECT_EQ(device.get_firmwareId(), kRecoveryFirmwareId);
        EXPECT_EQ(device.get_fwIdString(), "S1.3.30 (r4095)");
        EXPECT_EQ(proto::VersionText(device.get_firmwareId()), "1.3.30");
        EXPECT_EQ(device.get_firmwareId() & 0xFFF, 4095u);
        EXPECT_TRUE(device.m_TV5180_Limit);
    }
    // A controller that reports the recovery firmware id itself.
    DeviceRig rig;
    rig.Connect(Profile::FamilyS(kRecoveryFirmwareId));
    EXPECT_EQ(rig.device.get_FWVersion(), "1.3.30");
    EXPECT_EQ(rig.device.get_SVNRevision(), 4095);
    EXPECT_EQ(rig.device.get_ControllerType(), "S");
    EXPECT_EQ(rig.device.get_fwIdString(), "S1.3.30 (r4095)");
}

// The result is 2 for a marked controller, 1 for a reply with the right code and 0 for a refusal.
// On a fresh device m_TV5180_Limit becomes true with result 1 and stays false with the other two.
TEST(DeviceIdentity, AuthenticityCheck) {
    {
        DeviceRig rig;
        Profile marked = Profile::FamilyS(0x13302399);
        marked.id.authMarked = true;
        rig.Connect(marked);
        EXPECT_EQ(rig.device.Vnd_Check_HashCode(), 2);
        EXPECT_FALSE(rig.device.m_TV5180_Limit);
    }
    DeviceRig rig;
    rig.Connect(Profile::FamilyS(0x13302399));
    // A reply that does not carry the right code is not accepted.
    rig.dev->faults().Arm(Fault::CorruptReply(0xF4, 5));
    EXPECT_EQ(rig.device.Vnd_Check_HashCode(), 0);
    EXPECT_FALSE(rig.device.m_TV5180_Limit);
    // The fault spoiled one reply, so the same device passes on the next try. The failing try has
    // to come first, while the flag is still false.
    EXPECT_EQ(rig.device.Vnd_Check_HashCode(), 1);
    EXPECT_TRUE(rig.device.m_TV5180_Limit);

    // Firmware id 0 with other ids than the recovery pair: refused without
    // an exchange.
    rig.device.set_firmwareId(0);
    // The earlier checks left 0xF4 transfers in the transcript, which would upset the zero count
    // below.
    rig.dev->transcript().Clear();
    EXPECT_EQ(rig.device.Vnd_Check_HashCode(), 0);
    EXPECT_EQ(rig.dev->transcript().Count(Transfer::SetFeature, 0xF4), 0u);
}

// The third row differs from the second in its last byte alone and gives 0, so a match needs the
// final byte too.
TEST_F(DeviceTest, BoardType) {
    Connect(Profile::FamilyS(0x13302399));
    struct Case {
        sim::Bytes bytes;
        int32_t type;
    } cases[] = {
        {devtest::B({0x00, 0x80, 0x98, 0x84, 0x00, 0x84, 0x80, 0x98}), 1},
        {devtest::B({0x01, 0x80, 0xA4, 0x98, 0x00, 0x80, 0x00, 0x80}), 2},
        {devtest::B({0x01, 0x80, 0xA4, 0x98, 0x00, 0x80, 0x00, 0x81}), 0},
    };
    for (const auto& c : cases) {
        // The memory changes under a connected device, so each call has to read it again; a
        // remembered type would fail the second row.
        dev->state().memory.Write(0x9F000000, c.bytes);
        EXPECT_EQ(device.GetBoardType(), c.type);
    }
    dev->faults().Arm(Fault::FailNth(Transfer::GetFeature, 1, 7));
    // The memory still holds the third row, which would give 0, so -1 tells a failed read from an
    // unknown pattern.
    EXPECT_EQ(device.GetBoardType(), -1);
}
