/*
 * Checks a table of configuration rows that are reached by name or position, with limits on each
 * change and a fixed byte form for single rows. Rows are inserted first, then
 * create_label_vector_map builds the index that both kinds of access rely on. Setting by text
 * converts the text and then applies the same limits as setting by number. Failed access gives
 * code 1 and a refused value or text gives code 2, which CodeOf turns into something the tests can
 * compare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "parameters/Parameters.h"

namespace {

// Runs f and returns the table's error code, or nullopt when it did not throw.
template <class F>
std::optional<int> CodeOf(F&& f) {
    // Only ParametersError is turned into a code; an exception of another type leaves this
    // function and fails the test.
    try {
        f();
    } catch (const ParametersError& e) {
        return e.code();
    }
    return std::nullopt;
}

// A small indexed table: a chip-0 row, a chip-1 row with byte limits and a
// check-box row.
Parameters SmallTable() {
    // The arguments after the label are widget kind, chip, address, value, width, lower limit and
    // upper limit. The rows land at positions 0, 1 and 2, which some tests use instead of the
    // names.
    Parameters p;
    p.insertEntry("CTRL", "control", 1, 0, 0, 5, 2, 0, 65535);
    p.insertEntry("AFE", "front end", 2, 1, 0x10, 0, 2, 0, 255);
    p.insertEntry("FLAG", "flag", 3, 0, 0, 0, 2, -10, 10);
    // Has to follow the last insertEntry, since rows cannot be read or set before the index is
    // built.
    p.create_label_vector_map();
    return p;
}

// For the chip-1 row the limits apply to value >> 8 and to the low byte separately, so 0x1234 =
// 4660 passes a limit of 255. The chip-0 rows compare the whole value. Both limits are inclusive.
TEST(ParameterTable, LimitRule) {
    struct Case {
        const char* row;
        int32_t value;
        bool accepted;
    } cases[] = {
        {"AFE", 0x1234, true},                           // 0x12 and 0x34 both within 0..255
        {"AFE", 0x00FF, true}, {"AFE", 0x10000, false},  // high part 0x100 above 255
        {"AFE", -1, false},                              // -1 >> 8 is -1, below 0
        {"CTRL", 0, true},     {"CTRL", 65535, true},   {"CTRL", 65536, false},
        {"CTRL", -1, false},   {"FLAG", -10, true},     {"FLAG", 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + std::to_string(c.value));
        Parameters p = SmallTable();
        const int32_t before = p.get(c.row);
        // Reading the flag clears it, so what is read after the set comes from that set alone.
        p.get_Modified();
        auto code = CodeOf([&] { p.set(c.row, c.value); });
        if (c.accepted) {
            EXPECT_EQ(code, std::nullopt);
            EXPECT_EQ(p.get(c.row), c.value);
            EXPECT_TRUE(p.get_Modified());
        } else {
            EXPECT_EQ(code, 2);
            // A refused value must leave both the row and the modified flag as they were.
            EXPECT_EQ(p.get(c.row), before);
            EXPECT_FALSE(p.get_Modified());
        }
    }
}

// Hexadecimal needs the exact prefix "0x" and a valid digit after it; otherwise the text is read
// as decimal up to the first character that does not fit, which gives 0 for "0xG1". Leading zeros
// do not count against the range. 0x80000000 is refused rather than wrapped to a negative number,
// because the result must fit a signed 32-bit value.
TEST(ParameterTable, CopyConvert) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;  // nullopt: throws 2
    } cases[] = {
        {"0x1F", 31},
        {"0x", 0},  // too short for hexadecimal: decimal 0, stops at "x"
        {"12ab", 12},
        {"0X1F", 0},  // upper-case X is not the prefix
        {" 7", 7},
        {"\t-42", -42},
        {"+5", 5},
        {"31", 31},
        {"0xG1", 0},  // the "0" before the "x"
        {"0x7FFFFFFF", 2147483647},
        {"0x0000000000000010", 16},
        {"-2147483648", INT32_MIN},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" x1", std::nullopt},
        {"0x80000000", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0xFFFFFFFFFFFFFFFFFFFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.value) {
            EXPECT_EQ(Parameters::copyconvert(c.text), *c.value);
        } else {
            EXPECT_EQ(CodeOf([&] { Parameters::copyconvert(c.text); }), 2);
        }
    }
}

TEST(ParameterTable, SetByTextConvertsThenChecksLimits) {
    Parameters p = SmallTable();
    p.set("CTRL", std::string("0x1F"));
    EXPECT_EQ(p.get("CTRL"), 31);
    p.set(0, std::string("0x"));
    EXPECT_EQ(p.get(0), 0);
    EXPECT_EQ(CodeOf([&] { p.set("CTRL", std::string("abc")); }), 2);
    // 70000 converts without trouble and is then refused by the row's upper limit of 65535, with
    // the same code as a text that is no number.
    EXPECT_EQ(CodeOf([&] { p.set("CTRL", std::string("70000")); }), 2);
    // Still the 0 set through position 0 above, so neither failed call changed the row.
    EXPECT_EQ(p.get("CTRL"), 0);
}

// The index keeps the first row under a repeated name, so the second can be reached only by its
// position, and setting by name leaves it alone.
TEST(ParameterTable, DuplicateNamesFirstWinsByName) {
    Parameters p;
    p.insertEntry("DUP", "", 1, 0, 0, 1, 2, 0, 10);
    p.insertEntry("DUP", "", 1, 0, 0, 2, 2, 0, 10);
    p.create_label_vector_map();
    EXPECT_EQ(p.get("DUP"), 1);
    EXPECT_EQ(p.get(1), 2);
    p.set("DUP", 7);
    EXPECT_EQ(p.get(0), 7);
    EXPECT_EQ(p.get(1), 2);
}

TEST(ParameterTable, AccessWithoutIndexOrOutsideTableGives1) {
    Parameters empty;
    EXPECT_EQ(CodeOf([&] { empty.get("CTRL"); }), 1);
    EXPECT_EQ(CodeOf([&] { empty.get(0); }), 1);

    Parameters p;
    p.insertEntry("CTRL", "", 1, 0, 0, 5, 2, 0, 10);  // index not built yet
    // Access by position depends on the index too, so even the existing row 0 is refused until
    // create_label_vector_map has run.
    EXPECT_EQ(CodeOf([&] { p.get("CTRL"); }), 1);
    EXPECT_EQ(CodeOf([&] { p.get(0); }), 1);
    EXPECT_EQ(CodeOf([&] { p.set(0, 1); }), 1);
    p.create_label_vector_map();
    EXPECT_EQ(p.get("CTRL"), 5);

    EXPECT_EQ(CodeOf([&] { p.get("ctrl"); }), 1);  // names are case-sensitive
    EXPECT_EQ(CodeOf([&] { p.get(-1); }), 1);
    EXPECT_EQ(CodeOf([&] { p.get(1); }), 1);
    EXPECT_EQ(CodeOf([&] { p.getMax("nope"); }), 1);
    EXPECT_EQ(CodeOf([&] { p.set("nope", 1); }), 1);
}

// setConfiguration replaces the rows but does not rebuild the index. CTRL still works because it
// stays at position 0, while FLAG points past the single remaining row and must give code 1
// instead of reading outside the table.
TEST(ParameterTable, StaleIndexBeyondReplacedRowsGives1) {
    Parameters p = SmallTable();
    auto rows = p.getConfiguration();
    rows.resize(1);
    p.setConfiguration(rows);  // index still names FLAG at position 2
    EXPECT_EQ(p.get("CTRL"), 5);
    EXPECT_EQ(CodeOf([&] { p.get("FLAG"); }), 1);
    EXPECT_EQ(CodeOf([&] { p.set("FLAG", 1); }), 1);
}

TEST(ParameterTable, RowKindsAndAccessors) {
    Parameters p = SmallTable();
    p.insertEntry("ODD", "", 6, 0, 0, 0, 2, 0, 1);
    // The index is built again because ODD was inserted after SmallTable had built it.
    p.create_label_vector_map();
    EXPECT_TRUE(p.is_text("CTRL"));
    EXPECT_TRUE(p.is_trkb(1));
    EXPECT_TRUE(p.is_chkb("FLAG"));
    EXPECT_TRUE(p.is_hidden("ODD"));  // kind 6 is not a widget kind
    EXPECT_FALSE(p.is_hidden(0));
    EXPECT_EQ(p.get_nChip("AFE"), 1);
    EXPECT_EQ(p.getMin("FLAG"), -10);
    EXPECT_EQ(p.getMax(2), 10);
    EXPECT_EQ(p.get_Size(), 4);
    // Four rows, but ODD has kind 6 and is hidden, so three are visible.
    EXPECT_EQ(Parameters::getNumVisible(p.getConfiguration()), 3);

    p.clear();
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(CodeOf([&] { p.get("CTRL"); }), 1);
}

TEST(ParameterTable, ModifiedIsReadAndReset) {
    Parameters p = SmallTable();
    EXPECT_FALSE(p.get_Modified());
    p.set("CTRL", 3);
    EXPECT_TRUE(p.get_Modified());
    EXPECT_FALSE(p.get_Modified());
    // Handing the table its own rows back still counts as a modification, since the contents are
    // not compared.
    p.setConfiguration(p.getConfiguration());
    EXPECT_TRUE(p.get_Modified());
    EXPECT_FALSE(p.get_Modified());
}

// The copy takes the index along with the rows, so temp can be used by name at once, and a change
// to it does not reach the source.
TEST(ParameterTable, CopyIsIndependent) {
    Parameters p = SmallTable();
    Parameters temp = p;
    temp.set("CTRL", 9);
    EXPECT_EQ(p.get("CTRL"), 5);
    EXPECT_EQ(temp.get("CTRL"), 9);
}

TEST(ParameterTable, FileNameChecks) {
    Parameters p;
    EXPECT_FALSE(p.fileOkay());
    EXPECT_TRUE(p.FileExtensionIsBin(false));
    EXPECT_FALSE(p.FileExtensionIsBin(true));  // no file name, so no "bin"
}

// The name takes bytes 0 to 63 and the label 64 to 127. Seven four-byte numbers follow, low byte
// first, which makes 128 + 7 * 4 = 156 bytes. The value -2 is stored in two's complement as FE FF
// FF FF.
TEST(ParameterTable, ByteFormLayoutAndRoundTrip) {
    ConfigEntry e;
    e.name = "GEN_CONF";
    e.label = "general";
    e.UIType = UiType::CheckBox;
    e.chip = 1;
    e.adr = 0x20;
    e.data = -2;
    e.width = 2;
    e.limitl = 0;
    e.limith = 0x01020304;
    const ConfigEntryBin bin = Parameters::copy2binEntry(e);
    static_assert(sizeof(bin.bytes) == 156);
    // Nine bytes are compared so that the zero ending the eight-letter name is checked as well.
    EXPECT_EQ(std::memcmp(bin.bytes.data(), "GEN_CONF\0", 9), 0);
    EXPECT_EQ(std::memcmp(bin.bytes.data() + 64, "general\0", 8), 0);
    EXPECT_EQ(bin.bytes[128], 3);
    EXPECT_EQ(bin.bytes[132], 1);
    EXPECT_EQ(bin.bytes[136], 0x20);
    const uint8_t minus2[] = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(bin.bytes.data() + 140, minus2, 4), 0);
    const uint8_t limith[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(bin.bytes.data() + 152, limith, 4), 0);
    EXPECT_EQ(Parameters::copy2entry(bin), e);
}

// A text field holds at most 63 bytes and a closing zero. The label's two-byte character would
// need bytes 62 and 63, so it is dropped whole and 62 bytes remain.
TEST(ParameterTable, ByteFormCutsLongTextsOnCharacterBoundary) {
    ConfigEntry e;
    e.name = std::string(70, 'N');
    // 62 ASCII bytes then a two-byte character: byte 63 would split it.
    e.label = std::string(62, 'L') + "\xC3\xA9" + "tail";
    const ConfigEntry back = Parameters::copy2entry(Parameters::copy2binEntry(e));
    EXPECT_EQ(back.name, std::string(63, 'N'));
    EXPECT_EQ(back.label, std::string(62, 'L'));

    // A form whose text fills its field without a zero reads 64 bytes, not more.
    ConfigEntryBin bin;
    // Fills both text fields without a zero between them, so a read that looked only for a
    // terminator would run from the name into the label.
    std::memset(bin.bytes.data(), 'A', 128);
    const ConfigEntry full = Parameters::copy2entry(bin);
    EXPECT_EQ(full.name, std::string(64, 'A'));
    EXPECT_EQ(full.label, std::string(64, 'A'));
}

}  // namespace
