/*
 * Converts integers to and from text with std::from_chars and std::to_chars, which ignore the
 * locale and throw nothing. The header's templates turn their type into limits or a bit width,
 * call the workers in numtext_detail and narrow the result. The two Parse workers insist on using
 * up the whole text and answer nullopt otherwise, whereas LeadingNumber32 takes the digits it
 * finds and ignores the rest.
 */
#include "platform/text/NumberText.h"

#include <charconv>
#include <limits>

#include "platform/text/Helpers.h"

bool IsNumberBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

namespace numtext_detail {

// A negative value is checked against min only and any other against max only, so max must not be
// negative: it is cast to unsigned for the comparison.
std::optional<int64_t> ParseDecimalIn(std::string_view text, int64_t min, int64_t max) {
    size_t b = 0, e = text.size();
    while (b < e && IsNumberBlank(text[b])) ++b;
    while (e > b && IsNumberBlank(text[e - 1])) --e;
    bool negative = false;
    if (b < e && (text[b] == '+' || text[b] == '-')) {
        negative = text[b] == '-';
        ++b;
    }
    // The magnitude: digits only (from_chars of an unsigned type takes no
    // sign, so "+-1" fails); a magnitude beyond 64 bits is out of any range.
    uint64_t mag = 0;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    const auto r = std::from_chars(first, last, mag, 10);
    // The end pointer test refuses leftovers: "1 2" stops after the 1.
    if (b == e || r.ec != std::errc() || r.ptr != last) return std::nullopt;
    if (negative) {
        if (mag > (uint64_t{1} << 63)) return std::nullopt;
        // 2^63 has no positive int64_t counterpart, so INT64_MIN is produced directly instead of
        // by negation.
        const int64_t v = mag == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(mag);
        if (v < min) return std::nullopt;
        return v;
    }
    if (mag > static_cast<uint64_t>(max)) return std::nullopt;
    return static_cast<int64_t>(mag);
}

std::optional<uint64_t> ParseHexBits(std::string_view text, int bits) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // Hexadecimal digits only; leading zeros never count against the width,
    // more than 64 significant bits are out of range.
    uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    // Shifting a 64-bit value by 64 is undefined, hence the width test first. For 8 bits, "1FF"
    // leaves 1 after the shift and is refused.
    if (bits < 64 && (v >> bits) != 0) return std::nullopt;
    return v;
}

std::string HexDigits(uint64_t value, int minDigits, bool upper) {
    // 16 digits hold any 64-bit value in base 16, so to_chars cannot run out of room.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string out(buf, r.ptr);
    if (upper)
        for (char& c : out)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (static_cast<int>(out.size()) < minDigits) out.insert(0, static_cast<size_t>(minDigits) - out.size(), '0');
    return out;
}

}  // namespace numtext_detail

int32_t LeadingNumber32(std::string_view text, int base, bool allowSign) {
    size_t i = 0;
    while (i < text.size() && IsNumberBlank(text[i])) ++i;
    bool negative = false;
    if (allowSign && i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Without a digit after it the prefix stays, and "0xg" reads as the single digit 0.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        Hex2Int(text[i + 2]) < 16)
        i += 2;
    uint32_t n = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), n, base);
    // from_chars leaves n untouched on overflow, so saturation has to be set here.
    if (r.ec == std::errc::result_out_of_range)
        n = std::numeric_limits<uint32_t>::max();
    else if (r.ec != std::errc())
        n = 0;
    if (negative && n > (uint32_t{1} << 31)) n = uint32_t{1} << 31;
    // Unsigned negation is defined even for 2^31: 7 becomes 0xFFFFFFF9, which the cast turns into
    // -7.
    if (negative) n = 0u - n;
    return static_cast<int32_t>(n);
}
