#pragma once
// Small helpers shared by the configuration tool: hexadecimal text to
// numbers, numbers to text, the executable's folder and the rule that
// resolves bare file names against it, character tests for edited values,
// text conversion and a CSV field splitter. None holds state.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// ---- Hexadecimal text ----
// "0".."9" 0..9, "a".."f" and "A".."F" 10..15, anything else 255.
uint32_t Hex2Int(char c);
// Hexadecimal digits without prefix, most significant first. Empty text 0;
// any non-digit 0xFFFFFFFF; more than 8 digits wrap modulo 2^32.
uint32_t HexStr2Int(std::string_view text);
// Text containing an "x" or "X" anywhere: its first two characters (the
// "0x") are dropped and the rest read with HexStr2Int; such a text shorter
// than two characters gives 0xFFFFFFFF. Other text: HexStr2Int of it all.
// Callers treat 0xFFFFFFFF as "not a number" where it matters.
uint32_t HexStr0x2Int(std::string_view text);

// ---- Numbers to text ----
// Decimal, "-" for negative values.
std::string format_d10(int32_t x);
// "0x" + lower-case hexadecimal, at least 2 digits; negative values give
// the 8 digits of their two's complement.
std::string format_d16(int32_t x);
// "0x" + lower-case hexadecimal, at least 4 digits; negative values as above.
std::string HEX_STR(int32_t x);

// ---- Paths ("/" and "\" both count as separators) ----
// Folder of the running executable, without a trailing separator.
std::string GetCurrentPath();
// A bare name (no separator at all) becomes GetCurrentPath() + "/" + name;
// a name with a folder part is used as given, its "\" separators turned
// into "/". The empty name stays empty.
std::string AppendCurrentPath(const std::string& source);
// The part after the last separator, surrounding blanks removed; the whole
// name when it has no separator.
std::string GetLocalFile(const std::string& source);

// ---- Character tests for edited values ----
// Every character is "0".."9"; the empty text counts as true.
bool IsDigital(std::string_view text);
// Every character is "0".."9" or ".", the first may be "-"; the empty text,
// "-" alone and texts with several "." count as true.
bool IsDouble(std::string_view text);

// ---- ASCII case and blanks ("without regard to case" means ASCII folding) ----
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Leading and trailing white space (space, tab, LF, VT, FF, CR) removed.
std::string TrimBlanks(std::string_view text);

// ---- Text conversion ----
// Program text is UTF-8, and so is the 8-bit text of this platform: these
// copy, replacing malformed sequences by U+FFFD so that program text is
// always well formed.
// Zero-terminated 8-bit text (nullptr: empty) to program text.
std::string cppStr2NetStr(const char* s);
// Program text to 8-bit text.
std::string netStr2CppStr(const std::string& s);
void MarshalString(const std::string& s, std::string& os);
// Program text to a new UTF-16 copy (zero-terminated as every u16string).
std::u16string netStr2Char(const std::string& s);
// Each of the first length bytes (at most 511) becomes one UTF-16 unit by
// unsigned widening (0x80..0xFF stay 0x0080..0x00FF). Returned by value.
std::u16string AnsiToUnicode(const char* input, size_t length);

// ---- CSV fields ----
class ParseCSV {
public:
    // Leading blanks and tabs removed, trailing ones kept; a field made only
    // of blanks and tabs is returned unchanged.
    static std::string trim(const std::string& field);
    // Every run of blanks, tabs and vertical tabs reduced to its first
    // character, then one leading and one trailing such character removed.
    static std::string eat_white(const std::string& text);

    // Clear, then split record at every "," and append each piece after
    // trim: "a,,b" gives a, "", b; nothing follows a final comma, so "a,b,"
    // gives a, b.
    void assign(const std::string& record);
    // Clear, then for every line of the stream (at most 1023 characters; a
    // longer line ends the reading; a CR before the line end is dropped):
    // cut at the first comment character, split at delim into fields of at
    // most nFieldMax - 1 characters (nFieldMax clamped to 1..64; a longer
    // field ends its line), pass each through eat_white and append it when
    // not empty.
    void assign_file(std::istream& stream, char delim, char comment, int nFieldMax);

    const std::vector<std::string>& fields() const { return m_fields; }
    size_t size() const { return m_fields.size(); }
    bool empty() const { return m_fields.empty(); }
    const std::string& operator[](size_t i) const { return m_fields[i]; }
    std::vector<std::string>::const_iterator begin() const { return m_fields.begin(); }
    std::vector<std::string>::const_iterator end() const { return m_fields.end(); }

private:
    std::vector<std::string> m_fields;
};
