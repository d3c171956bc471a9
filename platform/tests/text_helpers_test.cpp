/*
 * Pins down the exact results of the small text helpers: hex and number formatting, path handling,
 * character tests, text conversion and CSV parsing. Most tests are tables of input and expected
 * output, and many rows record behaviour that a caller might not expect, such as an empty text
 * counting as a number. ParseCSV is the one helper with state: it is filled by assign or
 * assign_file and read through fields().
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/text/Helpers.h"
#include "platform/Paths.h"

namespace {

using Fields = std::vector<std::string>;

// Text that isn't hex gives 0xFFFFFFFF, which "FFFFFFFF" gives too, so a caller can't tell the two
// apart. Empty text gives 0, and so does "0x" once its prefix is dropped. For "ab1x" the first two
// characters go and "1x" is left, which fails at the x. Nine digits keep their low 32 bits:
// 0x123456789 becomes 0x23456789.
TEST(Helpers, HexTextToNumbers) {
    struct Case {
        const char* text;
        uint32_t withPrefix;  // HexStr0x2Int
        uint32_t plain;       // HexStr2Int
    } cases[] = {
        {"0x1F", 31, 0xFFFFFFFFu},
        {"0X1F", 31, 0xFFFFFFFFu},
        {"1F", 31, 31},
        {"1f", 31, 31},
        {"0xG1", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"", 0, 0},
        {"x", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"0x", 0, 0xFFFFFFFFu},
        {"ab1x", 0xFFFFFFFFu, 0xFFFFFFFFu},       // an "x" anywhere drops the first two characters
        {"123456789", 0x23456789u, 0x23456789u},  // nine digits wrap
        {"FFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {" 1", 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexStr0x2Int(c.text), c.withPrefix);
        EXPECT_EQ(HexStr2Int(c.text), c.plain);
    }
    EXPECT_EQ(Hex2Int('7'), 7u);
    EXPECT_EQ(Hex2Int('a'), 10u);
    EXPECT_EQ(Hex2Int('F'), 15u);
    // 255 marks a character that is no hex digit.
    EXPECT_EQ(Hex2Int('g'), 255u);
}

// format_d16 pads to at least two digits and HEX_STR to at least four; longer values aren't cut.
// Negative numbers appear in hex as their 32-bit pattern, so -1 is 0xffffffff.
TEST(Helpers, NumbersToText) {
    struct Case {
        int32_t x;
        const char* d10;
        const char* d16;
        const char* hex;
    } cases[] = {
        {5, "5", "0x05", "0x0005"},
        {0x123, "291", "0x123", "0x0123"},
        {0, "0", "0x00", "0x0000"},
        {0x12345, "74565", "0x12345", "0x12345"},
        {-1, "-1", "0xffffffff", "0xffffffff"},
        {INT32_MIN, "-2147483648", "0x80000000", "0x80000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(format_d10(c.x), c.d10);
        EXPECT_EQ(format_d16(c.x), c.d16);
        EXPECT_EQ(HEX_STR(c.x), c.hex);
    }
}

TEST(Helpers, Paths) {
    const std::string exe = plat::ExecutableDir();
    EXPECT_EQ(GetCurrentPath(), exe);
    ASSERT_FALSE(exe.empty());
    // There is no slash at the end, so callers add one when they join a name.
    EXPECT_NE(exe.back(), '/');
    EXPECT_EQ(AppendCurrentPath("config.ini"), exe + "/config.ini");
    EXPECT_EQ(AppendCurrentPath("/opt/fw/image.bin"), "/opt/fw/image.bin");
    // A relative path with a folder part stays relative to the working folder; a bare name is
    // placed beside the executable.
    EXPECT_EQ(AppendCurrentPath("fw/image.bin"), "fw/image.bin");
    EXPECT_EQ(AppendCurrentPath("fw\\image.bin"), "fw/image.bin");

    // The part after the last separator of either kind is taken and its outer blanks are trimmed.
    // Text without a separator comes back untouched, so " plain.txt" keeps its blank.
    struct Case {
        const char* path;
        const char* local;
    } cases[] = {
        {"C:\\fw\\image.bin", "image.bin"}, {"/opt/fw/ image.bin ", "image.bin"}, {"dir\\", ""}, {"dir/", ""},
        {" plain.txt", "plain.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetLocalFile(c.path), c.local) << c.path;
}

TEST(Helpers, CharacterTests) {
    // These test which characters occur, not whether the text is a valid number. IsDouble takes
    // digits, dots and a leading minus, so "-" and "1.2.3" pass, while "1-5" fails because its
    // minus isn't at the front. Both accept empty text.
    struct Case {
        const char* text;
        bool digital;
        bool isDouble;
    } cases[] = {
        {"", true, true},   {"0123", true, true},   {"-1.5", false, true}, {"1-5", false, false}, {"1e5", false, false},
        {"-", false, true}, {"1.2.3", false, true}, {" 1", false, false},  {"+1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsDigital(c.text), c.digital);
        EXPECT_EQ(IsDouble(c.text), c.isDouble);
    }
}

TEST(Helpers, AsciiCaseAndBlanks) {
    EXPECT_TRUE(EqualsNoCase("AsHexa", "ASHEXA"));
    EXPECT_FALSE(EqualsNoCase("yes", "yes "));
    EXPECT_FALSE(EqualsNoCase("\xC3\x89", "\xC3\xA9"));  // only ASCII letters fold
    EXPECT_TRUE(StartsWithNoCase("0X1F", "0x"));
    EXPECT_FALSE(StartsWithNoCase("0", "0x"));
    EXPECT_EQ(AsciiLower("TrUe\xC3\x89"), "true\xC3\x89");
    EXPECT_EQ(AsciiUpper("abc1"), "ABC1");
    EXPECT_EQ(TrimBlanks(" \t Phy_Xn \r\n"), "Phy_Xn");
    EXPECT_EQ(TrimBlanks("   "), "");
}

TEST(Helpers, TextConversion) {
    EXPECT_EQ(cppStr2NetStr(nullptr), "");
    EXPECT_EQ(cppStr2NetStr("caf\xC3\xA9"), "caf\xC3\xA9");
    // The byte FF can't occur in UTF-8, so it is replaced.
    EXPECT_EQ(cppStr2NetStr("bad\xFF"), "bad\xEF\xBF\xBD");  // replacement character
    std::string os;
    MarshalString("x\xC3\xA9", os);
    EXPECT_EQ(os, "x\xC3\xA9");
    // U+1F600 lies above FFFF and takes two units: 0x1F600 - 0x10000 = 0xF600, whose upper ten
    // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
    EXPECT_EQ(netStr2Char("A\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{u'A', 0x00E9, 0xD83D, 0xDE00}));

    const char bytes[] = {'A', '\x80', '\xFF', '\0', 'B'};
    // Each byte becomes the unit of the same value, and the zero in the middle doesn't end the
    // text.
    EXPECT_EQ(AnsiToUnicode(bytes, 5), (std::u16string{0x41, 0x80, 0xFF, 0x00, 0x42}));
    const std::string big(600, 'z');
    // Output stops at 511 units, so the rest of the 600 characters is dropped.
    EXPECT_EQ(AnsiToUnicode(big.data(), big.size()).size(), 511u);
    EXPECT_TRUE(AnsiToUnicode(nullptr, 3).empty());
}

TEST(Helpers, CsvRecord) {
    // A comma ends a field, and nothing is added for an empty rest: "a,b," gives two fields and
    // "," gives one empty field.
    struct Case {
        const char* record;
        Fields fields;
    } cases[] = {
        {"a,,b", {"a", "", "b"}},      {"a,b,", {"a", "b"}}, {"", {}}, {",", {""}},
        {" \ta , b\t", {"a ", "b\t"}},  // leading blanks go, trailing stay
        {"x,  ", {"x", "  "}},          // a blank-only field stays as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ParseCSV csv;
        // A second assign must replace the fields of the first, not add to them.
        csv.assign("stale");
        csv.assign(c.record);
        EXPECT_EQ(csv.fields(), c.fields);
    }
}

TEST(Helpers, EatWhite) {
    // Runs of blanks inside the text shrink to one, and those at either end go.
    EXPECT_EQ(ParseCSV::eat_white("  x   y "), "x y");
    EXPECT_EQ(ParseCSV::eat_white("\t\vx"), "x");
    EXPECT_EQ(ParseCSV::eat_white("x"), "x");
    EXPECT_EQ(ParseCSV::eat_white(" "), "");
    EXPECT_EQ(ParseCSV::eat_white(""), "");
}

TEST(Helpers, CsvFile) {
    // A field must be shorter than nFieldMax. With a limit of 4, "abc" is kept, while "abcd" is
    // dropped along with the rest of its line; reading goes on with "yz". A line of 1024
    // characters ends the whole reading, so the "c" after it is lost. With 200 asked for, the
    // limit is still 64: 63 characters fit and 64 don't.
    struct Case {
        const char* what;
        std::string text;
        int nFieldMax;
        Fields fields;
    } cases[] = {
        {"fields of all lines, comments cut", "a; b ;#c;d\n\n e  f ;g\r\n", 64, {"a", "b", "e f", "g"}},
        {"empty fields dropped", ";;x;;\n", 64, {"x"}},
        {"an overlong field ends its line", "ab;abcd;x\nyz\n", 4, {"ab", "yz"}},
        {"a field of nFieldMax - 1 fits", "abc\n", 4, {"abc"}},
        {"an overlong line ends the reading", "a\n" + std::string(1024, 'b') + "\nc\n", 64, {"a"}},
        {"a line of 1023 characters is read", std::string(1023, ';') + "\nc", 64, {"c"}},
        {"nFieldMax above 64 counts as 64",
         std::string(63, 'q') + ";" + std::string(64, 'r') + "\n",
         200,
         {std::string(63, 'q')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        ParseCSV csv;
        csv.assign_file(in, ';', '#', c.nFieldMax);
        EXPECT_EQ(csv.fields(), c.fields);
    }
}

}  // namespace
