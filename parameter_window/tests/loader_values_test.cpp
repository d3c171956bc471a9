// The loader's value rules: shown and data texts by kind, child count and
// text; the random-access shown texts; the record type of new UID-keyed
// parameters; texts too short for the positions read.
#include <gtest/gtest.h>

#include "parameters/HeadedParameters.h"
#include "parameter_window/LoaderValues.h"

using loader::FormatParameterValue;
using loader::FormatRandomValue;
using loader::ValueTextError;

namespace {

// The child count stands in for the protocol: 14 or more selects the protocol-2 rules, fewer the
// protocol-1 rules. Both expected texts are given in each row because a kind may change one and
// keep the other, as when "0x0100" of kind 2 is shown as 256.
struct FormatCase {
    int kind;
    size_t children;
    const char* asHexa;
    const char* text;
    const char* shown;
    const char* data;
};

class ParameterValueFormat : public testing::TestWithParam<FormatCase> {};

// Each row runs as a test of its own, so one failing row does not hide the others.
TEST_P(ParameterValueFormat, ShownAndDataTexts) {
    const auto& c = GetParam();
    const auto v = FormatParameterValue(c.kind, c.children, c.asHexa, c.text);
    EXPECT_EQ(v.shown, c.shown);
    EXPECT_EQ(v.data, c.data);
}

// Kind 3 reads a decimal number from position 4 on: "0x0100" leaves "00", which is False, while
// "0x0012" leaves "12", which is True and is stored as 0x0001. Kind 5 depends on the protocol:
// 0xFFFE shows as -2 with 15 children and "yes", but as 65534 with 12 children. Going the other
// way, -2 is stored with 32 bits (0xFFFFFFFE) for 15 children and with 16 bits (0xFFFE) for 12.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParameterValueFormat,
    testing::Values(
        // Kinds kept as they are, whatever the element.
        FormatCase{0, 12, "", "0x00ab", "0x00ab", "0x00ab"}, FormatCase{1, 15, "yes", "0x1234", "0x1234", "0x1234"},
        FormatCase{4, 12, "", "Some text", "Some text", "Some text"}, FormatCase{6, 15, "no", "AQID", "AQID", "AQID"},
        FormatCase{9, 12, "", "odd", "odd", "odd"},
        // Kind 2, protocol-2 elements (14 children or more).
        FormatCase{2, 15, "yes", "0x00FF", "0x00FF", "0x00FF"}, FormatCase{2, 14, "YES", "0X1a", "0X1a", "0X1a"},
        FormatCase{2, 15, "no", "70000", "70000", "0x11170"},
        FormatCase{2, 15, "", "4294967295", "4294967295", "0xFFFFFFFF"},
        // Kind 2, protocol-1 elements.
        FormatCase{2, 12, "", "0x0100", "256", "0x0100"}, FormatCase{2, 13, "", "0xffff", "65535", "0xFFFF"},
        FormatCase{2, 12, "", "64", "64", "0x0040"}, FormatCase{2, 12, "", "abc", "abc", "0x0000"},
        FormatCase{2, 12, "", "70000", "70000", "0x0000"}, FormatCase{2, 12, "", "0X10", "0X10", "0x0000"},
        // Kind 3.
        FormatCase{3, 12, "", "0x0001", "True", "0x0001"}, FormatCase{3, 12, "", "0X0000", "False", "0x0000"},
        FormatCase{3, 12, "", "0x0100", "False", "0x0000"}, FormatCase{3, 15, "yes", "0x0012", "True", "0x0001"},
        FormatCase{3, 12, "", "TRUE", "TRUE", "0x0001"}, FormatCase{3, 12, "", "no", "no", "0x0000"},
        // Kind 5, protocol-2 elements.
        FormatCase{5, 15, "yes", "0xFFFE", "-2", "0xFFFE"}, FormatCase{5, 15, "Yes", "0x7fff", "32767", "0x7FFF"},
        FormatCase{5, 15, "no", "-2", "-2", "0xFFFFFFFE"}, FormatCase{5, 14, "", "300", "300", "0x012C"},
        // Kind 5, protocol-1 elements.
        FormatCase{5, 12, "", "0xFFFE", "65534", "0xFFFE"}, FormatCase{5, 12, "", "-2", "-2", "0xFFFE"},
        FormatCase{5, 12, "", "40000", "40000", "0x0000"}));

// Refusal differs from the zero fallback in the table above. A protocol-1 text without "0x", such
// as "abc" or "70000", still yields the data text 0x0000, whereas a "0x" text whose digits are
// missing, wrong or too many throws.
TEST(ParameterValueFormat, TextsWithoutTheNumberTheKindNeeds) {
    // The last two texts of each row stay empty because a call that throws has no result to
    // compare.
    const FormatCase refused[] = {
        {2, 12, "", "0x", "", ""},                                     // nothing after "0x"
        {2, 15, "yes", "0x", "", ""},                                  // too short to keep, no decimal number
        {2, 12, "", "0x10000", "", ""},                                // more than 16 bits
        {2, 12, "", "0xZZ", "", ""},       {2, 15, "", "-1", "", ""},  // not unsigned
        {3, 12, "", "0x1", "", ""},                                    // shorter than position 4
        {3, 12, "", "0x00", "", ""},                                   // nothing from position 4 on
        {3, 12, "", "0x00ff", "", ""},                                 // no decimal number there
        {5, 15, "yes", "0x12345", "", ""},                             // more than 16 bits
        {5, 15, "", "1.5", "", ""},        {5, 12, "", "0x", "", ""},
    };
    for (const auto& c : refused) {
        // All rows fail on the same source line, so the trace tells which kind and text was being
        // tried.
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.text);
        EXPECT_THROW(FormatParameterValue(c.kind, c.children, c.asHexa, c.text), ValueTextError);
    }
}

// Unlike the table above, kind 5 here reads 0xFFFF as a signed 16-bit number, hence -1. The
// protocol matters for kind 6: protocol 1 keeps the Base64 text, protocol 2 decodes it, so "AQID"
// becomes the bytes 01 02 03 and an empty text becomes a bare "0x".
TEST(RandomValueFormat, ShownTexts) {
    struct Case {
        int kind;
        int protocol;
        const char* text;
        const char* shown;
    } cases[] = {
        {0, 1, "0x0000", "0x0000"}, {1, 1, "0x12", "0x12"},   {2, 1, "4660", "4660"},     {4, 1, "Touch", "Touch"},
        {7, 1, "ABC", "ABC"},       {3, 1, "0x0001", "True"}, {3, 1, "0x0000", "False"},  {5, 1, "0xFFFF", "-1"},
        {5, 1, "0x0010", "16"},     {6, 1, "AQID", "AQID"},   {6, 2, "AQID", "0x010203"}, {6, 2, "", "0x"},
        {12, 1, "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.text);
        EXPECT_EQ(FormatRandomValue(c.kind, c.protocol, c.text), c.shown);
    }
    // The shown text of kind 3 again depends on position 4, which a three-character text does not
    // reach.
    EXPECT_THROW(FormatRandomValue(3, 1, "0x1"), ValueTextError);
    EXPECT_THROW(FormatRandomValue(5, 1, "0x"), ValueTextError);
    // 0x10000 needs 17 bits, one more than the kind holds.
    EXPECT_THROW(FormatRandomValue(5, 1, "0x10000"), ValueTextError);
    // Only protocol 2 can fail here, since protocol 1 never decodes the text.
    EXPECT_THROW(FormatRandomValue(6, 2, "not base64!"), ValueTextError);
}

TEST(LoaderNumbers, HexAfterThePrefix) {
    EXPECT_EQ(loader::HexAfterPrefix("0x0040", "Data"), 0x40);
    // Eight digits fill all 32 bits, and the signed variant returns that pattern as -1; the
    // unsigned variant below suits addresses.
    EXPECT_EQ(loader::HexAfterPrefix("0xFFFFFFFF", "Data"), -1);
    EXPECT_EQ(loader::UHexAfterPrefix("0x20000010", "Address"), 0x20000010u);
    // In turn: no prefix, half a prefix, no digits, nine digits (more than 32 bits), a letter that
    // is no hexadecimal digit, and a sign, which many number parsers would accept.
    for (const char* bad : {"", "0", "0x", "0x123456789", "0xG1", "0x+1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(loader::HexAfterPrefix(bad, "Address"), ValueTextError);
    }
    // The message names the text's role, never the text.
    try {
        // "S" is no hexadecimal digit, so the call must throw; if it returned, FAIL would end the
        // test there.
        loader::HexAfterPrefix("0xSECRET", "Data");
        FAIL();
    } catch (const ValueTextError& e) {
        EXPECT_NE(std::string(e.what()).find("Data"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos);
    }
}

// Number kinds need a length that matches a type exactly, so three bytes of kind 2 give Unknown.
// For kind 6 the flag decides between Bytes42 and String, and a missing kind gives Unknown even
// with the flag set.
TEST(LoaderNumbers, HeadedTypeByKindAndLength) {
    struct Case {
        std::optional<int> kind;
        int length;
        bool asHexa;
        uint8_t type;
    } cases[] = {
        {1, 3, false, HeadedType::Bytes},
        {4, 2, false, HeadedType::Bytes},
        {2, 1, false, HeadedType::UInt8},
        {2, 2, false, HeadedType::UInt16},
        {2, 4, false, HeadedType::UInt32},
        {2, 3, false, HeadedType::Unknown},
        {3, 2, false, HeadedType::Bool},
        {3, 1, false, HeadedType::Unknown},
        {5, 1, false, HeadedType::Int8},
        {5, 2, false, HeadedType::Int16},
        {5, 4, false, HeadedType::Int32},
        {5, 8, false, HeadedType::Unknown},
        {6, 5, true, HeadedType::Bytes42},
        {6, 5, false, HeadedType::String},
        {0, 2, false, HeadedType::Unknown},
        {7, 2, false, HeadedType::Unknown},
        {std::nullopt, 2, true, HeadedType::Unknown},
    };
    for (const auto& c : cases) {
        // Kind and length share one number: kind 5 with length 8 prints 508, and a missing kind
        // with length 2 prints -98.
        SCOPED_TRACE(c.kind.value_or(-1) * 100 + c.length);
        EXPECT_EQ(loader::HeadedTypeOf(c.kind, c.length, c.asHexa), c.type);
    }
}

}  // namespace
