/*
 * Turns the value texts of a parameter document into numbers, flags, display texts and type codes.
 * The number readers check the length first, then the digits, and report bad text through one
 * throwing helper that names the value's role. The two formatters build on those readers and
 * choose a form by the numeric kind; the type mapping works from kind and length alone and never
 * throws by itself. No state is kept between calls, so they can run in any order.
 */
#include "parameter_window/LoaderValues.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/text/Helpers.h"
#include "parameters/HeadedParameters.h"
#include "platform/text/NumberText.h"
#include "platform/Crypto.h"

namespace loader {

namespace {

// Never returns, which is why callers may dereference their optional right after the check that
// calls it.
[[noreturn]] void Fail(const char* role, const char* what) {
    throw ValueTextError(std::string("The ") + role + " text " + what + ".");
}

// Hexadecimal digits only (at least one), fitting T.
template <class T>
std::optional<T> StrictHex(std::string_view digits) {
    // Every character is tested before parsing, so a sign, a space or a second prefix gives
    // nullopt. The cast matters because isxdigit is undefined for negative char values.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return ParseHex<T>(digits);
}

// The hexadecimal number after the first two characters of text.
template <class T>
T HexAfter2(const std::string& text, const char* role) {
    // Only the length is checked here; the two skipped characters may be anything, so a caller
    // that needs "0x" must test for it first. "0x1F" gives 31, while "0x" alone throws.
    if (text.size() < 3) Fail(role, "is too short to hold a hexadecimal number after its first two characters");
    const auto v = StrictHex<T>(std::string_view(text).substr(2));
    if (!v) Fail(role, "holds no hexadecimal number of the parameter's size after its first two characters");
    return *v;
}

bool HexPrefixed(const std::string& text) { return text.size() > 2 && StartsWithNoCase(text, "0x"); }

// Unlike HexPrefixed this is case-sensitive and accepts a bare "0x", which then throws in
// HexAfter2 instead of being taken as decimal text.
bool StartsWith0x(const std::string& text) { return text.rfind("0x", 0) == 0; }

}  // namespace

int32_t HexAfterPrefix(const std::string& text, const char* role) { return HexAfter2<int32_t>(text, role); }

uint32_t UHexAfterPrefix(const std::string& text, const char* role) { return HexAfter2<uint32_t>(text, role); }

int32_t DecimalOf(const std::string& text, const char* role) {
    const auto v = ParseDecimal<int32_t>(text);
    if (!v) Fail(role, "is not a decimal number");
    return *v;
}

// Skips four characters unchecked and reads the rest as decimal, not hexadecimal: "0x0001" leaves
// "01", which is true. Text shorter than five characters throws.
bool FlagFromPosition4(const std::string& text, const char* role) {
    if (text.size() < 5) Fail(role, "is too short to hold a number from its fifth character on");
    const auto v = ParseDecimal<int32_t>(std::string_view(text).substr(4));
    if (!v) Fail(role, "holds no decimal number from its fifth character on");
    return *v != 0;
}

FormattedValue FormatParameterValue(int kind, size_t childCount, const std::string& asHexa, const std::string& text) {
    const bool wide = childCount >= kWideParameterChildren;
    // Hexadecimal text counts as kept only when the parameter is wide, is marked "yes" and has at
    // least one character after the prefix.
    const bool keptHex = wide && EqualsNoCase(asHexa, "yes") && HexPrefixed(text);
    switch (kind) {
    case 2:
        // Returned unparsed, so the digits are not validated on this path.
        if (keptHex) return {text, text};
        if (wide) {
            const auto v = ParseDecimal<uint32_t>(text);
            if (!v) Fail("Data", "is not an unsigned 32-bit decimal number");
            return {std::to_string(*v), Hex0x(*v, 4)};
        }
        if (StartsWith0x(text)) {
            const auto v = HexAfter2<uint16_t>(text, "Data");
            return {std::to_string(v), Hex0x(v, 4)};
        } else {
            // A narrow value that does not parse is no error, unlike a wide one: the text stays as
            // it is and the second form falls back to "0x0000". "16" gives "16" and "0x0010".
            const auto v = ParseDecimal<uint16_t>(text);
            return {text, v ? Hex0x(*v, 4) : "0x0000"};
        }
    case 3:
        if (HexPrefixed(text)) {
            const bool on = FlagFromPosition4(text, "Data");
            return {on ? "True" : "False", on ? "0x0001" : "0x0000"};
        }
        // Any text other than "true", in whatever case, counts as off, but is still returned
        // unchanged as the first form.
        return {text, EqualsNoCase(text, "true") ? "0x0001" : "0x0000"};
    case 5:
        if (keptHex) {
            const auto v = HexAfter2<int16_t>(text, "Data");
            return {std::to_string(v), Hex0x(v, 4)};
        }
        if (wide) {
            const auto v = ParseDecimal<int32_t>(text);
            if (!v) Fail("Data", "is not a signed 32-bit decimal number");
            return {std::to_string(*v), Hex0x(*v, 4)};
        }
        if (StartsWith0x(text)) {
            const auto v = HexAfter2<uint16_t>(text, "Data");
            return {std::to_string(v), Hex0x(v, 4)};
        } else {
            const auto v = ParseDecimal<int16_t>(text);
            return {text, v ? Hex0x(*v, 4) : "0x0000"};
        }
    default:
        // 0, 1, 4, 6, and kinds without a form of their own: the text as it is.
        return {text, text};
    }
}

std::string FormatRandomValue(int kind, int protocolVersion, const std::string& text) {
    switch (kind) {
    case 3: return FlagFromPosition4(text, "Data") ? "True" : "False";
    case 5: return std::to_string(HexAfter2<int16_t>(text, "Data"));
    case 6: {
        // Protocol version 1 passes the text through; other versions treat it as Base64 and list
        // the bytes as two hexadecimal digits each, so "AQI=" becomes "0x0102".
        if (protocolVersion == 1) return text;
        plat::Bytes bytes;
        try {
            bytes = plat::Base64Decode(text);
        } catch (const plat::CryptoError&) {
            // Rethrown as ValueTextError, so callers meet the same exception type as for other bad
            // text.
            Fail("Data", "is not Base64");
        }
        std::string shown = "0x";
        for (unsigned char b : bytes) shown += HexUpper(b, 2);
        return shown;
    }
    default: return text;
    }
}

// Length picks the integer width for kinds 2 and 5 and must be 2 for kind 3; the other kinds
// ignore it. asHexa matters only for kind 6. An absent kind or an unlisted combination gives
// Unknown.
uint8_t HeadedTypeOf(std::optional<int> kind, int length, bool asHexa) {
    if (!kind) return HeadedType::Unknown;
    switch (*kind) {
    case 1:
    case 4: return HeadedType::Bytes;
    case 2:
        return length == 1   ? HeadedType::UInt8
               : length == 2 ? HeadedType::UInt16
               : length == 4 ? HeadedType::UInt32
                             : HeadedType::Unknown;
    case 3: return length == 2 ? HeadedType::Bool : HeadedType::Unknown;
    case 5:
        return length == 1   ? HeadedType::Int8
               : length == 2 ? HeadedType::Int16
               : length == 4 ? HeadedType::Int32
                             : HeadedType::Unknown;
    case 6: return asHexa ? HeadedType::Bytes42 : HeadedType::String;
    default: return HeadedType::Unknown;
    }
}

}  // namespace loader
