// Value kinds of random-access parameters: bytes to text and text to bytes,
// in the byte orders of families T/R and S.
#include <gtest/gtest.h>

#include "controller/RandomAccessParameter.h"
#include "platform/tests/ByteList.h"

using ra::Bytes;

namespace {

using plattest::B;

// Names for the bigEndian argument: families T/R put the high byte first, S the low byte first.
constexpr bool TR = true;
constexpr bool S = false;

}  // namespace

TEST(RandomAccessCodec, BytesToText) {
    // The table fixes the edge cases. For Boolean, a number of 2 is false. UTF-16 skips a 4-byte
    // header, stops at a zero pair and ignores an odd last byte. For T/R, Base64 first swaps the
    // bytes in pairs, so "aMan" is encoded as "Mana", and an odd length gives the error text.
    // ASCII keeps zero bytes and shows those above 127 as a question mark.
    struct Case {
        uint16_t kind;
        bool bigEndian;
        Bytes bytes;
        std::string text;
    } cases[] = {
        {ra::kDecimal, TR, B({0x12, 0x34}), "4660"},
        {ra::kDecimal, S, B({0x12, 0x34}), "13330"},
        {ra::kDecimal, TR, B({0x00, 0x0F, 0x42, 0x41}), "1000001"},
        {ra::kDecimal, S, B({0x41, 0x42, 0x0F, 0x00, 0x99}), "1000001"},  // 32 bits from the first 4
        // Values shorter than their number are zero-extended.
        {ra::kDecimal, TR, B({0x12, 0x34, 0x56}), "1193046"},
        {ra::kDecimal, S, B({0x05}), "5"},
        {ra::kDecimal, TR, B({}), "0"},
        {ra::kHex, TR, B({0x12, 0x34, 0xAB, 0xCD}), "0x1234abcd"},
        {ra::kHex, S, B({0x12, 0x34, 0xAB, 0xCD}), "0xcdab3412"},
        {ra::kHex, TR, B({0x01, 0x02, 0x03}), "0x010203"},
        {ra::kBoolean, TR, B({0x00, 0x01}), "0x0001"},
        {ra::kBoolean, TR, B({0x01, 0x00}), "0x0000"},
        {ra::kBoolean, S, B({0x01, 0x00}), "0x0001"},
        {ra::kBoolean, TR, B({0x01}), "0x0001"},  // one byte: the flag itself
        {ra::kBoolean, TR, B({0x00, 0x02}), "0x0000"},
        {ra::kUtf16, TR, B({0x00, 0x20, 0x00, 0x20, 0x00, 'A', 0x00, 0xE9, 0, 0, 0x00, 'Z'}), "A\xC3\xA9"},
        {ra::kUtf16, S, B({0x20, 0x00, 0x20, 0x00, 'H', 0x00, 'i', 0x00, 'x'}), "Hi"},
        {ra::kBase64, S, B({'M', 'a', 'n'}), "TWFu"},
        {ra::kBase64, TR, B({'a', 'M', 'a', 'n'}), "TWFuYQ=="},
        {ra::kBase64, TR, B({'M', 'a', 'n'}), "Error/in/reading/the/parameter"},
        {ra::kAscii, TR, B({'A', 'B', 0x00, 0xC8}), std::string("AB\0?", 4)},
        {ra::kRaw, TR, B({1, 2, 3}), "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The last argument is the current text, which the raw kind returns unchanged.
        EXPECT_EQ(ra::BytesToText(c.kind, c.bigEndian, c.bytes, "kept"), std::optional<std::string>(c.text));
    }
    // An unknown kind gives no text at all, not even the current one.
    EXPECT_EQ(ra::BytesToText(5, TR, B({1, 2}), "kept"), std::nullopt);
}

TEST(RandomAccessCodec, TextToBytes) {
    // For T/R, hex of 2 or 4 bytes is read as one number, so a bad digit fails the write; other
    // lengths, and S, are read in pairs and zero-filled. Base64 is swapped before it is cut:
    // "TWFuTQAA" decodes to M a n M 0 0, becomes a M M n 0 0, and the first 4 bytes are kept.
    struct Case {
        uint16_t kind;
        bool bigEndian;
        std::string text;
        size_t n;
        std::optional<Bytes> bytes;  // nullopt: the write fails
    } cases[] = {
        {ra::kHex, TR, "0x12345678", 4, B({0x12, 0x34, 0x56, 0x78})},
        {ra::kHex, S, "0x12345678", 4, B({0x78, 0x56, 0x34, 0x12})},
        {ra::kHex, TR, "0x1234", 4, B({0x00, 0x00, 0x12, 0x34})},  // one number of 2 or 4 bytes
        {ra::kHex, TR, "0xABC", 2, B({0x0A, 0xBC})},
        {ra::kHex, TR, "0x12345", 2, std::nullopt},  // does not fit
        {ra::kHex, TR, "0x12zz", 2, std::nullopt},
        {ra::kHex, TR, "0x0102zz04", 4, std::nullopt},
        {ra::kHex, TR, "0x0102zz04", 3, B({0x01, 0x02, 0x00})},  // pairs up to the first non-hex one
        {ra::kHex, S, "0x0102zz04", 4, B({0x00, 0x00, 0x02, 0x01})},
        {ra::kDecimal, TR, "4660", 2, B({0x12, 0x34})},
        {ra::kDecimal, S, "4660", 2, B({0x34, 0x12})},
        {ra::kDecimal, TR, "1000001", 4, B({0x00, 0x0F, 0x42, 0x41})},
        {ra::kDecimal, S, "1000001", 6, B({0x41, 0x42, 0x0F, 0x00, 0x00, 0x00})},
        {ra::kDecimal, TR, "70000", 2, B({0x00, 0x00})},  // not a 16-bit number: 0
        {ra::kDecimal, TR, "abc", 4, B({0, 0, 0, 0})},
        {ra::kDecimal, TR, "5", 1, B({0x05})},
        {ra::kBoolean, TR, "0x0001", 2, B({0x00, 0x01})},
        {ra::kBoolean, S, "0x0001", 2, B({0x01, 0x00})},
        {ra::kBoolean, TR, "1", 2, B({0x00, 0x00})},
        {ra::kBoolean, TR, "0x0001", 1, B({0x01})},
        {ra::kAscii, TR, "ABCDEF", 4, B({'A', 'B', 'C', 'D'})},
        {ra::kAscii, S, "A\xC3\xA9", 4, B({'A', '?', 0, 0})},
        {ra::kBase64, S, "TWFu", 4, B({'M', 'a', 'n', 0})},
        {ra::kBase64, TR, "TWFuTQ", 4, B({'a', 'M', 'M', 'n'})},  // padded with "A" to "TWFuTQAA"
        {ra::kBase64, TR, "TWFu", 4, std::nullopt},               // three bytes cannot be swapped in pairs
        {ra::kBase64, S, "T*Fu", 4, std::nullopt},
        {ra::kRaw, TR, "anything", 3, B({0, 0, 0})},
        {6 + 2, TR, "x", 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " n=" + std::to_string(c.n));
        // Every successful result has exactly n bytes, whether the text was cut or filled up with
        // zeros.
        EXPECT_EQ(ra::TextToBytes(c.kind, c.bigEndian, c.text, c.n), c.bytes);
    }
}

TEST(RandomAccessCodec, Utf16TextIsCutToWhatTheParameterHolds) {
    std::string stored;
    // 16 bytes: the 4-byte header, (16 - 6) / 2 = 5 characters, a zero pair.
    EXPECT_EQ(ra::TextToBytes(ra::kUtf16, true, "ABCDEFG", 16, &stored),
              B({0x00, 0x20, 0x00, 0x20, 0, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 0}));
    // The last argument receives the text that really fitted, so the caller can keep the same
    // value as the device.
    EXPECT_EQ(stored, "ABCDE");
    EXPECT_EQ(ra::TextToBytes(ra::kUtf16, false, "Hi", 16, &stored),
              B({0x20, 0x00, 0x20, 0x00, 'H', 0, 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(stored, "Hi");
    // A cut never keeps half of a surrogate pair.
    EXPECT_EQ(ra::TextToBytes(ra::kUtf16, false, "abcd\xF0\x9F\x98\x80", 16, &stored)->size(), 16u);
    // The text needs 6 UTF-16 units and 5 fit. The fifth would be the first half of the pair, so
    // the whole character is dropped.
    EXPECT_EQ(stored, "abcd");
    // Too small for any character: the header as far as it fits.
    EXPECT_EQ(ra::TextToBytes(ra::kUtf16, true, "A", 3, &stored), B({0x00, 0x20, 0x00}));
    // The text left from the previous call is overwritten even when nothing fits.
    EXPECT_EQ(stored, "");
}

TEST(RandomAccessCodec, ParameterDefaultsAndValueChanges) {
    RandomAccessParameter p;
    EXPECT_EQ(p.get_Name(), "");
    EXPECT_EQ(p.get_Address(), 0u);
    EXPECT_EQ(p.get_UIType(), 1);
    EXPECT_EQ(p.get_NbBytes(), 2);
    EXPECT_FALSE(p.get_UpToDate());

    RandomAccessParameter q("Serial Number", "serial", "Identification", "", 0x1000, 2, 4, "42");
    EXPECT_EQ(q.get_Group(), "Identification");
    // A value given to the constructor does not count as up to date; the flag has to be set
    // explicitly.
    EXPECT_FALSE(q.get_UpToDate());
    q.set_UpToDate(true);
    q.set_Value("42");  // the same text keeps the flag
    EXPECT_TRUE(q.get_UpToDate());
    // A different text clears the flag by itself, so set_UpToDate(true) must come after set_Value
    // when a new value has been read.
    q.set_Value("43");
    EXPECT_FALSE(q.get_UpToDate());
    EXPECT_EQ(q.get_Value(), "43");
}
