#include "platform/text/NumberText.h"

#include <algorithm>

#include "platform/text/Helpers.h"

bool IsNumberBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

namespace numtext_detail {

std::optional<int64_t> ParseDecimalIn(std::string_view text, int64_t min, int64_t max)
{
    size_t b = 0, e = text.size();
    while (b < e && IsNumberBlank(text[b]))
        ++b;
    while (e > b && IsNumberBlank(text[e - 1]))
        --e;
    bool negative = false;
    if (b < e && (text[b] == '+' || text[b] == '-')) {
        negative = text[b] == '-';
        ++b;
    }
    if (b == e)
        return std::nullopt;
    // Accumulate the magnitude, capped just past what any range here needs,
    // so long digit runs cannot overflow.
    constexpr uint64_t kCap = (uint64_t{1} << 63) + 1;
    uint64_t mag = 0;
    for (size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        mag = mag > kCap / 10 ? kCap : std::min<uint64_t>(mag * 10 + static_cast<uint64_t>(c - '0'), kCap);
    }
    if (negative) {
        if (mag > (uint64_t{1} << 63))
            return std::nullopt;
        const int64_t v = mag == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(mag);
        if (v < min)
            return std::nullopt;
        return v;
    }
    if (mag > static_cast<uint64_t>(max))
        return std::nullopt;
    return static_cast<int64_t>(mag);
}

std::optional<uint64_t> ParseHexBits(std::string_view text, int bits)
{
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return std::nullopt;
    // Leading zeros never count against the width.
    size_t i = 0;
    while (i + 1 < text.size() && text[i] == '0')
        ++i;
    uint64_t v = 0;
    int used = 0;
    for (; i < text.size(); ++i) {
        const uint32_t d = Hex2Int(text[i]);
        if (d > 15)
            return std::nullopt;
        if (used + 4 > 64)
            return std::nullopt;
        v = (v << 4) | static_cast<uint64_t>(d);
        used += 4;
    }
    if (bits < 64 && (v >> bits) != 0)
        return std::nullopt;
    return v;
}

std::string HexDigits(uint64_t value, int minDigits, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    do {
        out.push_back(digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < minDigits)
        out.push_back('0');
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace numtext_detail
