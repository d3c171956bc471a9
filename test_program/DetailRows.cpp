#include "test_program/DetailRows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "test_program/TestItem.h"

namespace tp {

uint32_t DetailValues::H(size_t r) const { return HexStr0x2Int(S(r)); }
int32_t DetailValues::I(size_t r) const { return grid::Int32Of(S(r)); }
double DetailValues::D(size_t r) const {
    const std::string t = S(r);
    return t.empty() ? 1.0 : std::strtod(t.c_str(), nullptr);
}
bool DetailValues::T(size_t r) const { return S(r) == grid::kTrue; }

namespace grid {

std::string Bool(bool on) { return on ? kTrue : kFalse; }
int64_t Whole(double v) { return static_cast<int64_t>(v); }
std::string Dec(int64_t v) { return std::to_string(v); }
std::string Clamped(double v, int64_t lo, int64_t hi) { return Dec(std::clamp<int64_t>(Whole(v), lo, hi)); }
std::string X4(double v) { return HexUpper(static_cast<uint32_t>(Whole(v)), 4); }
std::string Fixed2(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}
std::string General(double v) {
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}
int32_t Int32Of(const std::string& text) { return ParseDecimal<int32_t>(text).value_or(0); }

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t semi = text.find(';', start);
        parts.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) return parts;
        start = semi + 1;
    }
}
int32_t Field(const std::string& option, size_t k) {
    const auto parts = Split(option);
    return k < parts.size() ? Int32Of(parts[k]) : 0;
}
std::string FieldOr0(const std::string& option, size_t k) { return Dec(Field(option, k)); }

void DefaultOption(TestItem& item, const char* def) {
    if (item.getStrValue().empty()) item.setStrValue(def);
}
void Add(DetailRows& rows, std::string name, std::string value, std::string min, std::string max) {
    rows.push_back({std::move(name), std::move(value), std::move(min), std::move(max)});
}
void AddBool(DetailRows& rows, std::string name, bool on) { Add(rows, std::move(name), Bool(on), kFalse, kTrue); }
void AddFileRow(DetailRows& rows, TestItem& item, const char* label, const char* min, const char* max) {
    DefaultOption(item, "0");
    Add(rows, label, item.getStrValue(), min, max);
}
void Set(TestItem& item, double lo, double hi, const std::string& option) {
    item.setLowLimit(lo);
    item.setHighLimit(hi);
    item.setStrValue(option);
}

void AddIds(DetailRows& rows, TestItem& item, const char* productMin) {
    Add(rows, "Vendor ID (HEX)", X4(item.getHighLimit()), "0001", "FFFF");
    Add(rows, "Product ID (HEX)", X4(item.getLowLimit()), productMin, "FFFF");
}
void WriteIds(TestItem& item, const DetailValues& v, const std::string& option) {
    item.setHighLimit(v.H(2));
    item.setLowLimit(v.H(3));
    item.setStrValue(option);
}
void AddSampleRows(DetailRows& rows, const std::string& o) {
    Add(rows, "Sample Size", Dec(std::clamp(Field(o, 0), 1, 32)), "1", "32");
    Add(rows, "Channel Mode (0:IC, 1:TP)", Field(o, 1) > 0 ? "1" : "0", "0", "1");
    AddBool(rows, "Show Result Matrix", Field(o, 2) > 0);
}

}  // namespace grid
}  // namespace tp
