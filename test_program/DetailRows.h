#pragma once
// The rows an item kind shows in the test-program editor's detail grid and
// the value texts UPDATE writes back from, with the small helpers the item
// files use to describe them (test_program/items/*.cpp, next to each
// class's registry entry).
//
// A row is a name, a value and the Min and Max texts by which the grid
// knows how to normalise what the user types: Min "False" or Max "True" a
// boolean, Max "FFFF" or "FFFFFFFF" hexadecimal, ".00" in Min or Max a
// number with two decimals, Max none of "xmls", "ZZZZZZZZ" and "-" an
// integer, Min "xml", "bin", "txt", "00000000" or "-" a file or text.
// Rows 0 and 1 are the console and log flags; an item kind's rows follow.
#include <cstdint>
#include <string>
#include <vector>

class TestItem;

namespace tp {

struct DetailRow {
    std::string Name;
    std::string Value;
    std::string Min;
    std::string Max;
};
using DetailRows = std::vector<DetailRow>;

// The value texts of the rows by index, as UPDATE reads them ("" past the
// end).
class DetailValues {
public:
    explicit DetailValues(std::vector<std::string> values) : m_values(std::move(values)) {}
    // The text unchanged.
    std::string S(size_t r) const { return r < m_values.size() ? m_values[r] : std::string(); }
    // The text read with HexStr0x2Int.
    uint32_t H(size_t r) const;
    // The text as a 32-bit integer; 0 when empty or not a number.
    int32_t I(size_t r) const;
    // The text as a number; 1.0 when empty.
    double D(size_t r) const;
    // Whether the text is "True".
    bool T(size_t r) const;
    // ";1" when the text is "True", else ";0".
    std::string Flag(size_t r) const { return T(r) ? ";1" : ";0"; }

private:
    std::vector<std::string> m_values;
};

// Builds the kind's rows (from row 2 on); may change the item at once (an
// empty option text gets its default, for example).
using DetailRowsFn = void (*)(TestItem& item, DetailRows& rows);
// Writes the rows' values into the item (UPDATE).
using DetailWriteFn = void (*)(TestItem& item, const DetailValues& v);

namespace grid {

inline constexpr const char* kFalse = "False";
inline constexpr const char* kTrue = "True";

std::string Bool(bool on);
int64_t Whole(double v);
std::string Dec(int64_t v);
// The integer part of v clamped to [lo, hi], in decimal.
std::string Clamped(double v, int64_t lo, int64_t hi);
// The integer part of v as 4 upper-case hexadecimal digits.
std::string X4(double v);
// v with 2 decimals.
std::string Fixed2(double v);
// The shortest text that reads back as v.
std::string General(double v);
// A decimal text as a 32-bit integer; 0 when it is not one.
int32_t Int32Of(const std::string& text);
// The option text split at ";".
std::vector<std::string> Split(const std::string& text);
// Option field k as a 32-bit integer; 0 when missing or not a number.
int32_t Field(const std::string& option, size_t k);
std::string FieldOr0(const std::string& option, size_t k);

// An empty option text gets its default at once.
void DefaultOption(TestItem& item, const char* def);
void Add(DetailRows& rows, std::string name, std::string value, std::string min, std::string max);
void AddBool(DetailRows& rows, std::string name, bool on);
// A file or text row showing the option text, an empty one set at once to
// "0".
void AddFileRow(DetailRows& rows, TestItem& item, const char* label, const char* min, const char* max);
// The low and high limits and the option text.
void Set(TestItem& item, double lo, double hi, const std::string& option);

// ---- Rows several item classes share ----
// "Vendor ID (HEX)" (the high limit) and "Product ID (HEX)" (the low limit).
void AddIds(DetailRows& rows, TestItem& item, const char* productMin);
// Their UPDATE: the ids from rows 2 and 3, then the option text.
void WriteIds(TestItem& item, const DetailValues& v, const std::string& option);
// "Sample Size" (option field 0, 1 to 32), "Channel Mode (0:IC, 1:TP)"
// (field 1) and "Show Result Matrix" (field 2).
void AddSampleRows(DetailRows& rows, const std::string& option);

}  // namespace grid
}  // namespace tp
