/*
 * Checks, mostly by tables of input and expected result, how raw command line text becomes the
 * values of a batch run. PadArguments brings the arguments to a fixed six, and IsBatch decides
 * from that padded form whether there is a batch run. The remaining helpers each handle one
 * argument's text: the USB ids, the unique id and the sub-flag. The sub-flag takes two steps,
 * first parsed as a number and then reduced to what the given command accepts.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using namespace BrisvaneGUI;

// An empty first argument means no batch run, even when later ones are filled. Seven or more
// arguments are dropped as a whole, not cut to six.
TEST(CommandLine, PadsOneToSixArgumentsAndDropsAnyOtherCount) {
    struct Case {
        std::vector<std::string> args;
        Arguments padded;
        bool batch;
    } cases[] = {
        {{}, {"", "", "", "", "", ""}, false},
        {{"fw.bin"}, {"fw.bin", "", "", "", "", ""}, true},
        {{"", "1", "1", "12ab"}, {"", "1", "1", "12ab", "", ""}, false},
        {{"info", "3", "1", "1a2b", "000a", "usb#1"}, {"info", "3", "1", "1a2b", "000a", "usb#1"}, true},
        {{"info", "3", "1", "1a2b", "000a", "usb#1", "x"}, {"", "", "", "", "", ""}, false},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, {"", "", "", "", "", ""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PadArguments(c.args), c.padded) << c.args.size();
        EXPECT_EQ(IsBatch(PadArguments(c.args)), c.batch) << c.args.size();
    }
    // The count includes the program name, which is skipped: 3 gives two arguments and four empty
    // strings.
    const char* argv[] = {"prog", "fw.bin", "1"};
    EXPECT_EQ(PadArguments(3, argv), (Arguments{"fw.bin", "1", "", "", "", ""}));
}

// Blanks around the digits are ignored, but not between them. The limit is on the value, not the
// length: "0000FFFF" passes and "10000" does not.
TEST(CommandLine, UsbIdsAreBareHexadecimalOfAtMostSixteenBits) {
    struct Case {
        const char* text;
        std::optional<uint16_t> id;
    } cases[] = {
        {"12ab", 0x12AB},
        {" 12AB ", 0x12AB},
        {"\t000a\t", 0x000A},
        {"FFFF", 0xFFFF},
        {"0", 0},
        {"0000FFFF", 0xFFFF},
        {"0x12AB", std::nullopt},
        {"0X12AB", std::nullopt},
        {"12G4", std::nullopt},
        {"1 2", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        // Above 16 bits: refused, not wrapped into a different id.
        {"10000", std::nullopt},
        {"1A2B3", std::nullopt},
        {"FFFFFFFF", std::nullopt},
        {"100000000", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseUsbId(c.text), c.id) << '"' << c.text << '"';
}

TEST(CommandLine, UniqueIdIsCutTo127BytesOnACharacterBoundary) {
    const std::string a127(127, 'a');
    EXPECT_EQ(CutUniqueId(""), "");
    EXPECT_EQ(CutUniqueId(a127), a127);
    EXPECT_EQ(CutUniqueId(a127 + "bcd"), a127);
    // A two-byte character that would straddle the limit is left out whole;
    // one that ends on it is kept.
    const std::string e = "\xC3\xA9";
    EXPECT_EQ(CutUniqueId(std::string(126, 'a') + e + "z"), std::string(126, 'a'));
    // 125 + 2 bytes is exactly 127, so the character stays and only the "z" goes.
    EXPECT_EQ(CutUniqueId(std::string(125, 'a') + e + "z"), std::string(125, 'a') + e);
    const std::string emoji = "\xF0\x9F\x98\x80";
    // 125 + 4 bytes is 129, so the cut goes back to 125 although two more bytes would fit.
    EXPECT_EQ(CutUniqueId(std::string(125, 'a') + emoji), std::string(125, 'a'));
}

// Empty text means 1, while text that is no number or exceeds 32 bits gives no value.
TEST(CommandLine, SubFlagIsADecimalIntegerCheckedPerCommand) {
    struct Parse {
        const char* text;
        std::optional<int32_t> value;
    } parses[] = {
        {"", 1},
        {"0", 0},
        {" 31 ", 31},
        {"-2", -2},
        {"+1", 1},
        {"abc", std::nullopt},
        {"1x", std::nullopt},
        {"0x1", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
    };
    for (const Parse& p : parses) EXPECT_EQ(ParseSubFlag(p.text), p.value) << '"' << p.text << '"';

    // Values a command does not accept become 1. For command 2 the accepted values are not a
    // range: 31 is kept, but 30 and 32 are not.
    struct Check {
        const char* command;
        int32_t subFlag;
        int32_t subType;
    } checks[] = {
        {"1", 0, 0}, {"1", 1, 1},  {"1", 7, 1},   {"1", -2, 1}, {"2", 0, 0},  {"2", 2, 2},
        {"2", 3, 1}, {"2", 30, 1}, {"2", 31, 31}, {"2", 32, 1}, {"2", -1, 1}, {"3", 0, 1},
    };
    for (const Check& c : checks)
        EXPECT_EQ(CheckSubFlag(c.command, c.subFlag), c.subType) << c.command << " " << c.subFlag;
}

}  // namespace
