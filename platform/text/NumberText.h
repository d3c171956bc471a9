#pragma once
// Number texts as parameter documents, controller records and editors write
// them. One helper per reading or writing rule; each checks the range of
// its target type itself (long is 64-bit here, so no 32-bit check comes for
// free).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Blank characters around number texts: space, tab, LF, VT, FF, CR.
bool IsNumberBlank(char c);

namespace numtext_detail {
std::optional<int64_t> ParseDecimalIn(std::string_view text, int64_t min, int64_t max);
std::optional<uint64_t> ParseHexBits(std::string_view text, int bits);
std::string HexDigits(uint64_t value, int minDigits, bool upper);
}  // namespace numtext_detail

// The leading number of text as the C library's 32-bit conversion reads
// it: blanks skipped, with allowSign an optional "-", in base 16 an optional
// "0x" or "0X" when a hexadecimal digit follows it, then as many digits of
// the base as there are. The magnitude saturates at 2^32 - 1 (2^31 when
// negative); no leading digit gives 0. Examples in base 16: " 0x1fz" 31,
// "0x" 0, "123456789" 0xFFFFFFFF; in base 10 with allowSign: "-7 apples" -7.
int32_t LeadingNumber32(std::string_view text, int base, bool allowSign);

// Decimal integer text: optional leading and trailing blanks, an optional
// "+" or "-", then one or more decimal digits and nothing else. nullopt when
// the text is no such number or its value lies outside T ("-0" is 0 for an
// unsigned T). Examples for int32_t: " -12 " -12, "+7" 7, "1 2" nullopt,
// "2147483648" nullopt, "0x10" nullopt.
template <class T>
std::optional<T> ParseDecimal(std::string_view text) {
    static_assert(std::is_integral_v<T> && (sizeof(T) <= 4 || std::is_same_v<T, int64_t>));
    auto v = numtext_detail::ParseDecimalIn(text, static_cast<int64_t>(std::numeric_limits<T>::min()),
                                            static_cast<int64_t>(std::numeric_limits<T>::max()));
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
}

// Hexadecimal integer text: an optional "+", an optional "0x" or "0X",
// then one or more hexadecimal digits and nothing else (no blanks, no "-").
// The digits are an unsigned number of T's width; a signed T takes its two's complement
// ("FFFF" as int16_t is -1, "80000000" as int32_t is INT32_MIN). nullopt
// when the text is no such number or its value needs more bits than T has.
template <class T>
std::optional<T> ParseHex(std::string_view text) {
    static_assert(std::is_integral_v<T>);
    auto v = numtext_detail::ParseHexBits(text, static_cast<int>(sizeof(T) * 8));
    if (!v) return std::nullopt;
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(*v));
}

// Upper-case hexadecimal digits of v in T's width (negative values give
// their two's complement), at least minDigits, zero-padded: HexUpper<int16_t>(-2, 4)
// "FFFE", HexUpper<int32_t>(-2, 4) "FFFFFFFE", HexUpper(0x1F, 4) "001F".
template <class T>
std::string HexUpper(T v, int minDigits) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    return numtext_detail::HexDigits(static_cast<uint64_t>(static_cast<U>(v)), minDigits, true);
}

// "0x" followed by HexUpper(v, minDigits).
template <class T>
std::string Hex0x(T v, int minDigits) {
    return "0x" + HexUpper(v, minDigits);
}

// Lower-case counterpart of HexUpper.
template <class T>
std::string HexLower(T v, int minDigits) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    return numtext_detail::HexDigits(static_cast<uint64_t>(static_cast<U>(v)), minDigits, false);
}
