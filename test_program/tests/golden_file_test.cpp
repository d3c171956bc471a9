/*
 * Checks the golden file in both directions: tables are turned into text, written to a scratch
 * directory and loaded again into fresh tables, and a handwritten text probes how the reader
 * treats odd tokens. One file serves two loaders, one for the noise tables and one for the
 * open/short tables, each picking its own sections. A successful load replaces the whole target, a
 * failed one leaves it alone.
 */
#include "test_program/measure/GoldenFile.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Files.h"
#include "platform/tests/ScratchDir.h"

using namespace measure;

namespace {

// Splits at CR LF and tags a remainder without one, so a missing line end or a bare LF changes the
// result and fails the comparison instead of passing unnoticed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start) + "<no line end>");
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

}  // namespace

TEST(GoldenFile, WritesAllLinesAndReadsThemBack) {
    auto noise = std::make_unique<NoiseGoldenTables>();
    auto os = std::make_unique<OpenShortGoldenTables>();
    for (int cs = 0; cs < kGoldenCS; ++cs) {
        noise->min[cs] = uint16_t(100 + cs);
        noise->max[cs] = uint16_t(60000 + cs);
        os->csAvg[cs] = uint16_t(2000 + cs);
        os->csStd[cs] = uint16_t(cs);
        for (int cd = 0; cd < kGoldenCD; ++cd) {
            // cd stays below 100, so the cells get distinct values and swapped indexes would show:
            // [1][2] holds 102, [2][1] holds 201.
            os->rawAvg[cs][cd] = uint16_t(cs * 100 + cd);
            os->rawStd[cs][cd] = uint16_t(65535 - cs - cd);
        }
    }
    for (int cd = 0; cd < kGoldenCD; ++cd) {
        os->cdAvg[cd] = uint16_t(3000 + cd);
        os->cdStd[cd] = uint16_t(7 * cd);
    }
    const std::string text = GoldenFileText(*noise, *os);
    const auto lines = Lines(text);
    // 5 lines for [OPEN_SHORT], 3 for [NOISE], and a header plus 79 rows for both raw sections: 5
    // + 3 + 80 + 80 = 168.
    ASSERT_EQ(lines.size(), 168u);
    EXPECT_EQ(lines[0], "[OPEN_SHORT]");
    EXPECT_EQ(lines[1].rfind("CS_AVG=2000,2001,", 0), 0u);
    EXPECT_EQ(lines[5], "[NOISE]");
    EXPECT_EQ(lines[8], "[RAW_AVG]");
    // A CD_n line runs across the CS index of one row: rawAvg[0][0], [1][0], [2][0] are 0, 100,
    // 200.
    EXPECT_EQ(lines[9].rfind("CD_0=0,100,200,", 0), 0u);
    EXPECT_EQ(lines[87].rfind("CD_78=78,178,", 0), 0u);
    EXPECT_EQ(lines[88], "[RAW_STD]");
    EXPECT_EQ(lines[167].rfind("CD_78=", 0), 0u);
    // 127 values per CS list (CS 0..126) and 79 per CD list.
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 126);
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ','), 78);
    EXPECT_TRUE(lines[1].ends_with(",2126"));

    plattest::ScratchDir dir;
    const std::string path = dir / kGoldenFileName;
    ASSERT_TRUE(plat::WriteFileAtomic(path, text));
    auto n2 = std::make_unique<NoiseGoldenTables>();
    auto o2 = std::make_unique<OpenShortGoldenTables>();
    ASSERT_TRUE(LoadNoiseGolden(path, *n2));
    ASSERT_TRUE(LoadOpenShortGolden(path, *o2));
    for (int cs = 0; cs < kFileCS; ++cs) {
        ASSERT_EQ(n2->min[cs], noise->min[cs]);
        ASSERT_EQ(n2->max[cs], noise->max[cs]);
        ASSERT_EQ(o2->csAvg[cs], os->csAvg[cs]);
        ASSERT_EQ(o2->csStd[cs], os->csStd[cs]);
        for (int cd = 0; cd < kFileCD; ++cd) {
            ASSERT_EQ(o2->rawAvg[cs][cd], os->rawAvg[cs][cd]);
            ASSERT_EQ(o2->rawStd[cs][cd], os->rawStd[cs][cd]);
        }
    }
    for (int cd = 0; cd < kFileCD; ++cd) {
        ASSERT_EQ(o2->cdAvg[cd], os->cdAvg[cd]);
        ASSERT_EQ(o2->cdStd[cd], os->cdStd[cd]);
    }
    // The last entry of each table is never written.
    EXPECT_EQ(n2->max[127], 0);
    // The source held 3079 here and 12700 in rawAvg[127][0], so the zeros come from the entries
    // left out of the file, not from the test data.
    EXPECT_EQ(o2->cdAvg[79], 0);
    EXPECT_EQ(o2->rawAvg[127][0], 0);
    EXPECT_EQ(o2->rawAvg[0][79], 0);
}

TEST(GoldenFile, ReaderTokenRules) {
    std::string many = "CS_MIN=";
    // Gives the values 1 to 130, two more than the table takes, so that token i lands at index i
    // with value i + 1.
    for (int i = 0; i < 130; ++i) many += (i ? "," : "") + std::to_string(i + 1);
    const std::string text =
        "[OPEN_SHORT]\r\nCS_AVG=12,x,14\r\nCD_AVG= +5 ,70000,,-1,7\r\nCS_STD=\r\n"
        "[NOISE]\n" +
        many +
        "\nCS_MAX=1,2,\n"
        "[RAW_AVG]\r\nCD_0=9,8,\r\nCD_3=4\r\n";  // no [RAW_STD] at all
    plattest::ScratchDir dir;
    const std::string path = dir / kGoldenFileName;
    ASSERT_TRUE(plat::WriteFileAtomic(path, text));

    auto os = std::make_unique<OpenShortGoldenTables>();
    os->rawStd[1][1] = 99;  // replaced by the fresh tables
    ASSERT_TRUE(LoadOpenShortGolden(path, *os));
    EXPECT_EQ(os->csAvg[0], 12);
    // A token that is no number counts as 0 but keeps its place, so 14 still lands at index 2.
    EXPECT_EQ(os->csAvg[1], 0);
    EXPECT_EQ(os->csAvg[2], 14);
    EXPECT_EQ(os->cdAvg[0], 5);  // blanks and "+" are accepted
    EXPECT_EQ(os->cdAvg[1], 0);  // above 65535
    EXPECT_EQ(os->cdAvg[2], 0);
    EXPECT_EQ(os->cdAvg[3], 0);
    EXPECT_EQ(os->cdAvg[4], 7);  // later tokens keep their positions
    EXPECT_EQ(os->csStd[0], 0);
    EXPECT_EQ(os->rawAvg[0][0], 9);
    EXPECT_EQ(os->rawAvg[1][0], 8);
    EXPECT_EQ(os->rawAvg[2][0], 0);  // the trailing comma
    EXPECT_EQ(os->rawAvg[0][3], 4);
    // The file has no such section, yet the load succeeds and the 99 set before is gone.
    EXPECT_EQ(os->rawStd[1][1], 0);

    auto noise = std::make_unique<NoiseGoldenTables>();
    ASSERT_TRUE(LoadNoiseGolden(path, *noise));
    EXPECT_EQ(noise->min[0], 1);
    // The reader fills index 127 too, although the writer stops at 126.
    EXPECT_EQ(noise->min[127], 128);  // the first 128 of 130 tokens
    EXPECT_EQ(noise->max[1], 2);
    EXPECT_EQ(noise->max[2], 0);
}

TEST(GoldenFile, MissingFileChangesNothing) {
    plattest::ScratchDir dir;
    auto noise = std::make_unique<NoiseGoldenTables>();
    noise->min[3] = 42;
    EXPECT_FALSE(LoadNoiseGolden(dir / kGoldenFileName, *noise));
    EXPECT_EQ(noise->min[3], 42);
    auto os = std::make_unique<OpenShortGoldenTables>();
    EXPECT_FALSE(LoadOpenShortGolden(dir / kGoldenFileName, *os));
}
