// The value-edit rules of the parameter window's grids, one row per case:
// previous text, typed text, UIType, NbBytes -> outcome, shown, stored,
// refusal.
#include <gtest/gtest.h>

#include "parameter_window/CellRules.h"

namespace {

using pcell::Outcome;

// One edit and its expected result. The shown text and the stored text are separate because they
// can differ: a Boolean typed as "T" shows "True" and stores "0x0001".
struct Case {
    const char* previous;
    const char* text;
    // Kind and size are passed as text, the form in which EvaluateEdit takes them.
    const char* uiType;
    const char* nbBytes;
    Outcome outcome;
    // Empty for unchanged and refused edits. For SameValue it is the previous text, so "0x00AB"
    // typed over "0x00ab" still shows "0x00ab".
    const char* shown;
    const char* stored;  // nullptr: nothing stored
    const char* refusal;
};

TEST(CellRules, Table) {
    // Worked values: two-byte hexadecimal has 2 * 2 digits, so " ab " is trimmed, padded and
    // raised to "0x00AB". Two-byte signed -1 is 65536 - 1, stored as "0xFFFF". Kind 4 with 10
    // bytes allows (10 - 6) / 2 = 2 characters, so "abcde" has 3 too many; with 4 bytes the limit
    // stops at 0 instead of going negative. Five base64 bytes need 8 characters, so "AQ=" loses
    // its "=" and gains six "A". Decimal kinds with a size other than 2 or 4 accept the text and
    // store nothing.
    const Case cases[] = {
        // Unchanged text: nothing happens, whatever the kind.
        {"0x00AB", "0x00AB", "1", "2", Outcome::Unchanged, "", nullptr, ""},
        {"abc", "abc", "9", "2", Outcome::Unchanged, "", nullptr, ""},
        // Hexadecimal, 2 and 4 bytes.
        {"0x0000", "0x00ab", "1", "2", Outcome::Accepted, "0x00AB", "0x00AB", ""},
        {"0x0000", " ab ", "0", "2", Outcome::Accepted, "0x00AB", "0x00AB", ""},
        {"0x00AB", "00AB", "1", "2", Outcome::SameValue, "0x00AB", nullptr, ""},
        {"0x00ab", "0x00AB", "1", "2", Outcome::SameValue, "0x00ab", nullptr, ""},
        {"0x0000", "10000", "1", "2", Outcome::Refused, "", nullptr, "It must be 16-bits hexa code"},
        {"0x0000", "0xg1", "1", "2", Outcome::Refused, "", nullptr, "It must be 16-bits hexa code"},
        {"0x0000", "0x0x12", "1", "2", Outcome::Refused, "", nullptr, "It must be 16-bits hexa code"},
        {"0x00000000", "deadBEEF", "1", "4", Outcome::Accepted, "0xDEADBEEF", "0xDEADBEEF", ""},
        {"0x00000000", "123456789", "1", "4", Outcome::Refused, "", nullptr, "It must be 32-bits hexa code"},
        // Hexadecimal of other sizes: padded to 2n digits.
        {"0x000000", "1ff", "1", "3", Outcome::Accepted, "0x0001FF", "0x0001FF", ""},
        {"0x000000", "1234567", "1", "3", Outcome::Refused, "", nullptr,
         "Length must not exceed 6 hex symbols [0-9, aA-fF]."},
        {"0x000000", "12zz34", "0", "3", Outcome::Refused, "", nullptr,
         "Value must contains only hex symbols [0-9, aA-fF]."},
        // Unsigned decimal.
        {"0", "65535", "2", "2", Outcome::Accepted, "65535", "65535", ""},
        {"0", "+7", "2", "2", Outcome::Accepted, "7", "7", ""},
        {"0", "65536", "2", "2", Outcome::Refused, "", nullptr, "It must be an integer between 0 and 65,535"},
        {"0", "-1", "2", "2", Outcome::Refused, "", nullptr, "It must be an integer between 0 and 65,535"},
        {"0", "4294967295", "2", "4", Outcome::Accepted, "4294967295", "4294967295", ""},
        {"0", "4294967296", "2", "4", Outcome::Refused, "", nullptr,
         "It must be an integer between 0 and 4,294,967,295"},
        {"0", "anything", "2", "3", Outcome::Accepted, "anything", nullptr, ""},
        // Boolean.
        {"False", "T", "3", "2", Outcome::Accepted, "True", "0x0001", ""},
        {"False", "true", "3", "2", Outcome::Accepted, "True", "0x0001", ""},
        {"True", "0", "3", "2", Outcome::Accepted, "False", "0x0000", ""},
        {"True", "yes", "3", "2", Outcome::Refused, "", nullptr,
         "It must be a value of this list {'True', 'T', '1', 'False', 'F', '0'}"},
        // Text: at most (n - 6) / 2 characters.
        {"", "ab", "4", "10", Outcome::Accepted, "ab", "ab", ""},
        {"", "abcde", "4", "10", Outcome::Refused, "", nullptr,
         "Max length of this parameter is 2. Please erase the last 3 character(s)."},
        {"", "a", "4", "4", Outcome::Refused, "", nullptr,
         "Max length of this parameter is 0. Please erase the last 1 character(s)."},
        // Signed decimal: shown as typed, stored as two's complement.
        {"0", "-1", "5", "2", Outcome::Accepted, "-1", "0xFFFF", ""},
        {"0", "32768", "5", "2", Outcome::Refused, "", nullptr, "It must be an integer between -32,768 and 32,767"},
        {"0", "-2", "5", "4", Outcome::Accepted, "-2", "0xFFFFFFFE", ""},
        {"0", "2147483648", "5", "4", Outcome::Refused, "", nullptr,
         "It must be an integer between -2,147,483,648 and 2,147,483,647"},
        {"0", "x", "5", "1", Outcome::Accepted, "x", nullptr, ""},
        // Base64 of n bytes, padded with "A".
        {"AAAA", "AQI", "6", "3", Outcome::Accepted, "AQIA", "AQIA", ""},
        {"AAAA", "AQ==", "6", "1", Outcome::Accepted, "AQ==", "AQ==", ""},
        {"AAAAAAAA", "AQ=", "6", "5", Outcome::Accepted, "AQAAAAAA", "AQAAAAAA", ""},
        {"AAAA", "A*", "6", "3", Outcome::Refused, "", nullptr,
         "Please enter only base64 characters: [A-Z], [a-z], [0-9], '+' and '/'."},
        // Text of at most n characters.
        {"", "abcdefghij", "7", "10", Outcome::Accepted, "abcdefghij", "abcdefghij", ""},
        {"", "abcdefghijk", "7", "10", Outcome::Refused, "", nullptr,
         "Max length of this parameter is 10. Please erase the last 1 character(s)."},
        // Other kinds: as typed.
        {"", "free", "8", "2", Outcome::Accepted, "free", "free", ""},
    };
    for (const auto& c : cases) {
        // Adds the case to each failure message, for example "1/2: '0x0000' -> '0x00ab'", since
        // every row fails at the same source lines.
        SCOPED_TRACE(std::string(c.uiType) + "/" + c.nbBytes + ": '" + c.previous + "' -> '" + c.text + "'");
        // The final true asks for the text to be checked; the test below passes false.
        const pcell::EditResult r = pcell::EvaluateEdit(c.previous, c.text, c.uiType, c.nbBytes, true);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.shown, c.shown);
        // Whether anything is stored is compared on its own, so a row with nullptr also proves
        // that an accepted edit can store nothing, as with "anything" in three unsigned bytes.
        EXPECT_EQ(r.store, c.stored != nullptr);
        // A std::string must not be compared with a null pointer, so the text is compared only
        // when one is expected.
        if (c.stored) {
            EXPECT_EQ(r.stored, c.stored);
        }
        // Compared for each outcome, so an accepted edit that also carried a refusal text would
        // fail.
        EXPECT_EQ(r.refusal, c.refusal);
    }
}

// With checking off, "nonsense" is not refused although it is no hexadecimal number; the change is
// only marked. The comparison with the previous text still comes first, so equal text stays
// Unchanged.
TEST(CellRules, UncheckedChangesAreOnlyMarked) {
    EXPECT_EQ(pcell::EvaluateEdit("0x0000", "nonsense", "1", "2", false).outcome, Outcome::MarkedOnly);
    EXPECT_EQ(pcell::EvaluateEdit("0x0000", "0x0000", "1", "2", false).outcome, Outcome::Unchanged);
}

}  // namespace
