#pragma once
// How the loader turns the Data text of a document Parameter into the text
// its grid row shows and the text the parameter table and the controller
// receive, by value kind; and the record type of a new UID-keyed parameter.
//
// Every rule that reads a number reads it whole or fails with
// ValueTextError (a text too short for the positions read included); the
// messages name the text's role, never the text itself, since some values
// (password digests) must not be shown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace loader {

class ValueTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FormattedValue {
    std::string shown;  // Value_text of the grid row
    std::string data;   // what the tables receive
};

// A Parameter of the "Parameters" section with this many children or more
// carries AsHexa at position 13: the protocol-2 forms of kinds 2 and 5.
inline constexpr size_t kWideParameterChildren = 14;

// The value of a Parameters-section Parameter of kind `kind` with
// childCount element children, AsHexa text asHexa (position 13; "" when
// absent) and Data text `text`:
//   0, 1, 4, 6 (and kinds outside 0..6): text as it is;
//   2: an unsigned number shown in decimal and sent as "0x" + at least 4
//      upper-case hexadecimal digits (wide element with AsHexa "yes" and a
//      "0x" text: kept as it is);
//   3: "True"/"False" shown, "0x0001"/"0x0000" sent;
//   5: a signed number, shown in decimal, sent in two's complement.
// Throws ValueTextError where the text must hold a number and does not.
FormattedValue FormatParameterValue(int kind, size_t childCount, const std::string& asHexa, const std::string& text);

// The shown text of a random-access Parameter of kind `kind` (0..7): kinds
// 0, 1, 2, 4, 7 (and kinds outside 0..7) the text; 3 "True"/"False"; 5 the
// signed 16-bit value of the hexadecimal digits after the first two
// characters; 6 with protocol version 1 the text, else the Base64 bytes as
// "0x" and two upper-case hexadecimal digits per byte. Throws
// ValueTextError as above (a Base64 text that does not decode included).
std::string FormatRandomValue(int kind, int protocolVersion, const std::string& text);

// "False" when the text from position 4 on is the decimal number 0, else
// "True". Throws ValueTextError when the text is shorter than 5 characters
// or no decimal number stands there.
bool FlagFromPosition4(const std::string& text, const char* role);

// The text after its first two characters (the "0x") read as a 32-bit
// hexadecimal number (two's complement for 8 digits from 8 up). Throws
// ValueTextError when the text is shorter than 3 characters or no such
// number follows.
int32_t HexAfterPrefix(const std::string& text, const char* role);
uint32_t UHexAfterPrefix(const std::string& text, const char* role);
// A decimal number (blanks and sign allowed); throws ValueTextError.
int32_t DecimalOf(const std::string& text, const char* role);

// Record type of a new UID-keyed parameter from its document kind (nullopt:
// the kind is no number) and Length: 1 and 4 are bytes (10), 2 and 5
// unsigned and signed numbers of 1, 2 or 4 bytes, 3 a 2-byte boolean (9), 6
// a byte string (42) or a text (26); anything else 0.
uint8_t HeadedTypeOf(std::optional<int> kind, int length, bool asHexa);

}  // namespace loader
