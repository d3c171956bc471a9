/*
 * Checks parsing numbers from text, writing them as hex, and converting between UTF-8 and UTF-16.
 * The strict parsers give nullopt for anything that isn't wholly a number of the requested type,
 * whereas LeadingNumber32 reads as far as it can and saturates. The conversions don't fail on
 * malformed text but put U+FFFD in its place. Tables run one input through several integer widths,
 * so the limits of each type can be compared side by side.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"

namespace {

// Results of every width compared as one type; nullopt stays nullopt.
template <class T>
std::optional<int64_t> as64(std::optional<T> v) {
    if (!v) return std::nullopt;
    // Values of up to 32 bits, signed or not, fit in int64_t, so the widening loses nothing and
    // lets one column type hold every expectation.
    return static_cast<int64_t>(*v);
}

TEST(NumberText, ParseDecimal) {
    // Blanks around the number and one sign are accepted, but the rest must be decimal digits, so
    // "1 2", "0x10" and "+-1" fail. Each width then applies its own range: 32768 fits u16 but is
    // one too many for i16. A negative number is refused by unsigned types instead of wrapping,
    // though "-0" is accepted as 0.
    struct Case {
        const char* text;
        std::optional<int64_t> i32, u32, i16, u16, u8;
    } cases[] = {
        {"0", 0, 0, 0, 0, 0},
        {" -12 ", -12, std::nullopt, -12, std::nullopt, std::nullopt},
        {"+7", 7, 7, 7, 7, 7},
        {"\t255\r\n", 255, 255, 255, 255, 255},
        {"256", 256, 256, 256, 256, std::nullopt},
        {"-0", 0, 0, 0, 0, 0},
        {"32768", 32768, 32768, std::nullopt, 32768, std::nullopt},
        {"-32768", -32768, std::nullopt, -32768, std::nullopt, std::nullopt},
        {"65536", 65536, 65536, std::nullopt, std::nullopt, std::nullopt},
        {"2147483647", 2147483647, 2147483647, std::nullopt, std::nullopt, std::nullopt},
        {"2147483648", std::nullopt, 2147483648, std::nullopt, std::nullopt, std::nullopt},
        {"4294967296", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"-2147483648", INT32_MIN, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"  ", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"12ab", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(as64(ParseDecimal<int32_t>(c.text)), c.i32);
        EXPECT_EQ(as64(ParseDecimal<uint32_t>(c.text)), c.u32);
        EXPECT_EQ(as64(ParseDecimal<int16_t>(c.text)), c.i16);
        EXPECT_EQ(as64(ParseDecimal<uint16_t>(c.text)), c.u16);
        EXPECT_EQ(as64(ParseDecimal<uint8_t>(c.text)), c.u8);
    }
    EXPECT_EQ(ParseDecimal<int64_t>("-9223372036854775808"), INT64_MIN);
    // One above the largest int64_t, which shows that the range check holds for the widest type as
    // well.
    EXPECT_EQ(ParseDecimal<int64_t>("9223372036854775808"), std::nullopt);
    EXPECT_EQ(ParseDecimal<int8_t>("-128"), int8_t{-128});
    EXPECT_EQ(ParseDecimal<int8_t>("128"), std::nullopt);
}

TEST(NumberText, ParseHex) {
    // Hex is read as a bit pattern of the type's width, so "FFFF" is 65535 for 32 bits but -1 for
    // int16_t. "10000" needs 17 bits and is refused by both 16-bit types. Unlike ParseDecimal,
    // blanks aren't accepted, nor is a minus; a plus may come before the prefix.
    struct Case {
        const char* text;
        std::optional<int64_t> i32, u16, i16;
    } cases[] = {
        {"1F", 31, 31, 31},
        {"0x1f", 31, 31, 31},
        {"0X1F", 31, 31, 31},
        {"FFFF", 0xFFFF, 0xFFFF, -1},
        {"8000", 0x8000, 0x8000, -32768},
        {"10000", 0x10000, std::nullopt, std::nullopt},
        {"FFFFFFFF", -1, std::nullopt, std::nullopt},
        {"80000000", INT32_MIN, std::nullopt, std::nullopt},
        {"100000000", std::nullopt, std::nullopt, std::nullopt},
        {"0000000000001", 1, 1, 1},  // leading zeros never overflow
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt, std::nullopt},
        {"+0x1F", 31, 31, 31},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {"G", std::nullopt, std::nullopt, std::nullopt},
        {"0x0x1", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(as64(ParseHex<int32_t>(c.text)), c.i32);
        EXPECT_EQ(as64(ParseHex<uint16_t>(c.text)), c.u16);
        EXPECT_EQ(as64(ParseHex<int16_t>(c.text)), c.i16);
    }
    EXPECT_EQ(ParseHex<uint64_t>("FFFFFFFFFFFFFFFF"), UINT64_MAX);
    // A seventeenth significant digit no longer fits in 64 bits and is refused, not cut off.
    EXPECT_EQ(ParseHex<uint64_t>("1FFFFFFFFFFFFFFFF"), std::nullopt);
}

TEST(NumberText, LeadingNumber32) {
    // Leading blanks are skipped and reading stops at the first character that doesn't fit, so "
    // 0x1fz" gives 31. Without any digit the result is 0. The value is built as an unsigned 32-bit
    // number and returned as int32_t: 0x123456789 saturates at 0xFFFFFFFF, which reads as -1, and
    // so does 4294967295. A result of 0 or -1 therefore doesn't tell whether the text was valid.
    struct Case {
        const char* text;
        int base;
        // Covers the minus sign alone: "+7" gives 0 even when this is true.
        bool allowSign;
        int32_t expected;
    } cases[] = {
        {" 0x1fz", 16, false, 31},
        {"1F", 16, false, 31},
        {"0x", 16, false, 0},  // no digit after the prefix: the "0" is the number
        {"0xg", 16, false, 0},
        {"123456789", 16, false, -1},  // saturates at 2^32 - 1
        {"", 16, false, 0},
        {"\t\v\f 42 apples", 10, false, 42},
        {"0x10", 10, false, 0},
        {"-7 apples", 10, true, -7},
        {"-7", 10, false, 0},
        {"+7", 10, true, 0},
        {"4294967295", 10, false, -1},
        {"99999999999", 10, false, -1},
        {"-2147483648", 10, true, INT32_MIN},
        {"-99999999999", 10, true, INT32_MIN},  // saturates at 2^31 when negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingNumber32(c.text, c.base, c.allowSign), c.expected);
    }
}

TEST(NumberText, HexFormatting) {
    // The digits follow the argument's own width: -2 is FFFE as int16_t but FFFFFFFE as int32_t.
    // The second argument is a minimum, so longer values aren't cut.
    EXPECT_EQ(HexUpper<int16_t>(-2, 4), "FFFE");
    EXPECT_EQ(HexUpper<int32_t>(-2, 4), "FFFFFFFE");
    EXPECT_EQ(HexUpper(0x1F, 4), "001F");
    EXPECT_EQ(HexUpper(0x12345u, 4), "12345");
    EXPECT_EQ(HexUpper<uint8_t>(0xAB, 2), "AB");
    // Zero still gets one digit when the minimum is 0.
    EXPECT_EQ(HexUpper(0, 0), "0");
    EXPECT_EQ(Hex0x<uint16_t>(0xBEEF, 4), "0xBEEF");
    EXPECT_EQ(HexLower<int32_t>(-1, 2), "ffffffff");
}

TEST(Utf, Conversions) {
    // Each byte that can't be part of a valid character gives its own U+FFFD, so the cut-off E2 82
    // gives two and the encoded surrogate ED A0 80 gives three. A U+FFFD is written back as EF BF
    // BD, which is why damaged text differs from its input after the round trip.
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
        std::string back;  // Utf16ToUtf8(Utf8ToUtf16(utf8))
    } cases[] = {
        {"ascii", "Hi", u"Hi", "Hi"},
        {"two, three and four bytes",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         {0x00E9, 0x20AC, 0xD83D, 0xDE00},
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"stray continuation",
         "a\x80"
         "b",
         {u'a', 0xFFFD, u'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"truncated sequence", "a\xE2\x82", {u'a', 0xFFFD, 0xFFFD}, "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong form", "\xC0\xAF", {0xFFFD, 0xFFFD}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.utf8)), c.back);
        // Cleaning the text directly must give the same result as going through UTF-16 and back.
        EXPECT_EQ(SanitizeUtf8(c.utf8), c.back);
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");  // unpaired surrogate
    // A low surrogate without a high one before it is replaced as well.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

TEST(Utf, LittleEndianBytes) {
    // The low byte of each unit comes first, so D83D is stored as 3D D8. No byte order mark is put
    // in front.
    EXPECT_EQ(Utf16LeBytes(u"A\u00E9\U0001F600"),
              (std::vector<uint8_t>{0x41, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_TRUE(Utf16LeBytes(u"").empty());
}

TEST(Utf, PrefixNeverSplitsACharacter) {
    const std::string text =
        "ab\xE2\x82\xAC"
        "c";  // a, b, euro sign (3 bytes), c
    // A limit beyond the text's 6 bytes returns all of it.
    EXPECT_EQ(Utf8Prefix(text, 10), text);
    EXPECT_EQ(Utf8Prefix(text, 5), "ab\xE2\x82\xAC");
    // The euro sign fills bytes 2 to 4, so limits of 3 and 4 fall inside it and the cut moves back
    // to 2; a limit of 5 takes it whole.
    EXPECT_EQ(Utf8Prefix(text, 4), "ab");
    EXPECT_EQ(Utf8Prefix(text, 3), "ab");
    EXPECT_EQ(Utf8Prefix(text, 2), "ab");
    EXPECT_EQ(Utf8Prefix(text, 0), "");
}

}  // namespace
