#include "protocol/Family.h"

#include <gtest/gtest.h>

namespace {

using proto::Family;

TEST(FirmwareId, FamilyVersionAndIdTexts) {
    struct Case {
        uint32_t id;
        Family family;
        Family digitFamily;
        uint8_t protocol;
        const char* version;
        const char* idString;
    };
    // In 0x13302025 the top half 1330 reads as 1.3.30, the next digit 2 selects S, and the low
    // twelve bits 0x025 are revision 37. For 0xFFFF2010 the two family functions disagree, and the
    // id text follows the digit. Id 0 has a version text but an empty id text.
    const Case cases[] = {
        {0x13101234, Family::T, Family::T, 1, "1.3.10", "T1.3.10 (r564)"},
        {0x13302025, Family::S, Family::S, 1, "1.3.30", "S1.3.30 (r37)"},
        {0x25208001, Family::S, Family::S, 2, "2.5.20", "S2.5.20 (r1)"},
        {0x23313FFF, Family::U, Family::U, 2, "2.3.31", "U2.3.31 (r4095)"},
        {0xFFFF2010, Family::R, Family::S, 1, "F.F.FF", "SF.F.FF (r16)"},
        {0x13305000, Family::X, Family::X, 1, "1.3.30", "X1.3.30 (r0)"},
        {0x00000000, Family::X, Family::X, 1, "0.0.00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(proto::FamilyOfFirmware(c.id), c.family);
        EXPECT_EQ(proto::DigitFamily(c.id), c.digitFamily);
        EXPECT_EQ(proto::ProtocolVersion(c.id), c.protocol);
        EXPECT_EQ(proto::VersionText(c.id), c.version);
        EXPECT_EQ(proto::IdString(c.id), c.idString);
    }
    EXPECT_STREQ(proto::FamilyLetter(Family::U), "U");
    EXPECT_STREQ(proto::FamilyLetter(Family::X), "X");
}

TEST(FirmwareId, LettersNameTheirFamiliesAndNothingElse) {
    for (Family f : {Family::T, Family::R, Family::S, Family::U, Family::X})
        EXPECT_EQ(proto::FamilyFromLetter(proto::FamilyLetter(f)), f);
    for (const char* other : {"", "s", "TR", "?", "T "}) EXPECT_EQ(proto::FamilyFromLetter(other), std::nullopt) << other;
}

TEST(FirmwareId, VersionGatesAtTheirThresholds) {
    using namespace proto::gate;
    EXPECT_FALSE(CommandReportF1(0x1313FFFF));
    EXPECT_TRUE(CommandReportF1(0x13140000));
    // This gate is a band, open for 0x1321 only and closed again from 0x1322.
    EXPECT_FALSE(ShiftedCommandCodes(0x1320FFFF));
    EXPECT_TRUE(ShiftedCommandCodes(0x13210000));
    EXPECT_TRUE(ShiftedCommandCodes(0x1321FFFF));
    EXPECT_FALSE(ShiftedCommandCodes(0x13220000));
    EXPECT_EQ(F2RevisionOffset(0x22FFFFFF), 16u);
    EXPECT_EQ(F2RevisionOffset(0x23000000), 15u);
    EXPECT_FALSE(StreamCarriesScope(0x1321FFFF));
    EXPECT_TRUE(StreamCarriesScope(0x13220000));
    // The threshold lies inside the low half, so comparing only the version digits would not be
    // enough.
    EXPECT_FALSE(NewWindowRows(0x13221065));
    EXPECT_TRUE(NewWindowRows(0x13221066));
    // The second argument decides only at version 0x1331; 0x1332 passes even with 0 and 0x1330
    // fails even with 4095.
    EXPECT_FALSE(AnswersStatusReport(0x13310000, 307));
    EXPECT_TRUE(AnswersStatusReport(0x13310000, 308));
    EXPECT_TRUE(AnswersStatusReport(0x13320000, 0));
    EXPECT_FALSE(AnswersStatusReport(0x1330FFFF, 4095));
    EXPECT_FALSE(HeadedIdentity(0x24FFFFFF));
    EXPECT_TRUE(HeadedIdentity(0x25000000));
    EXPECT_TRUE(HeadedCalibration(0x25101000));
    EXPECT_FALSE(FastBufferReads(775));
    EXPECT_TRUE(FastBufferReads(776));
    EXPECT_FALSE(ReportsWaterAreas(775));
    // Both ids are version 1.3.30 with low bits 0x025; only the digit 2 or 8 differs.
    EXPECT_TRUE(IdentificationIsIdOnly(0x13302025));
    EXPECT_FALSE(IdentificationIsIdOnly(0x13308025));
}

}  // namespace
