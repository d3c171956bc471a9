/*
 * Holds one parameter's description and value text, and converts such texts to and from the bytes
 * of controller memory. BytesToText and TextToBytes are the two entry points; each switches on the
 * kind and hands over to the helpers of the unnamed namespace, with the byte order passed down as
 * a flag. No controller access happens here. The two switches must stay in step, or a value that
 * was read could not be written back in the same form.
 */
#include "controller/RandomAccessParameter.h"

#include <algorithm>
#include <utility>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"
#include "platform/Crypto.h"
#include "protocol/Bytes.h"

RandomAccessParameter::RandomAccessParameter() = default;

RandomAccessParameter::RandomAccessParameter(std::string p_Name, std::string p_Description, std::string p_Group,
                                             std::string SubGroup, uint32_t p_Address, uint16_t p_UIType,
                                             uint16_t p_NbBytes, std::string p_Value)
    : m_Name(std::move(p_Name)),
      m_Description(std::move(p_Description)),
      m_Group(std::move(p_Group)),
      m_SubGroup(std::move(SubGroup)),
      m_Address(p_Address),
      m_UIType(p_UIType),
      m_NbBytes(p_NbBytes),
      m_Value(std::move(p_Value)) {}

// No resource is held beyond the members, which release themselves.
void RandomAccessParameter::Dispose(bool) {}

void RandomAccessParameter::Dispose() { Dispose(true); }

void RandomAccessParameter::set_Value(const std::string& v) {
    // An equal text returns early, so storing the same value again leaves the up-to-date flag set.
    if (v == m_Value) return;
    m_Value = v;
    m_UpToDate = false;
}

namespace ra {

namespace {

// The unsigned number of the first min(n, width) bytes in the family's byte
// order; fewer bytes than the width are read as the number they hold (the
// missing high-order bytes count as 0).
uint32_t ReadNumber(const Bytes& d, size_t width, bool bigEndian) {
    // The clamp to the data size keeps a 1 or 3 byte parameter from being read past its end at
    // width 4.
    return proto::Get(d, 0, std::min(d.size(), width), bigEndian);
}

// The low min(n, width) bytes of v in the family's byte order at the start
// of d.
void WriteNumber(Bytes& d, uint32_t v, size_t width, bool bigEndian) {
    proto::Put(d, 0, v, std::min(d.size(), width), bigEndian);
}

// Width of a decimal value: 16 bits for two bytes, else 32 bits.
size_t DecimalWidth(size_t n) { return n == 2 ? 2 : 4; }

// Position of the flag byte of a boolean: the low byte of a 16-bit number.
size_t FlagIndex(size_t n, bool bigEndian) { return bigEndian && n >= 2 ? 1 : 0; }

// Applying it twice restores the input, so reading and writing Base64 share it. The last byte of
// an odd length would stay in place; both callers refuse odd lengths first.
void SwapPairs(Bytes& d) {
    for (size_t i = 0; i + 1 < d.size(); i += 2) std::swap(d[i], d[i + 1]);
}

// Digits run from the most significant byte in either order: little-endian bytes 34 12 give
// "0x1234". No bytes give just "0x".
std::string HexText(const Bytes& d, bool bigEndian) {
    std::string s = "0x";
    for (size_t i = 0; i < d.size(); ++i) s += HexLower(bigEndian ? d[i] : d[d.size() - 1 - i], 2);
    return s;
}

std::optional<uint8_t> HexPair(const std::string& text, size_t at) {
    if (at + 1 >= text.size()) return std::nullopt;
    const uint32_t hi = Hex2Int(text[at]), lo = Hex2Int(text[at + 1]);
    if (hi > 15 || lo > 15) return std::nullopt;
    return static_cast<uint8_t>(hi * 16 + lo);
}

// Two parsers with different strictness: big-endian values of 2 or 4 bytes must parse as a whole
// number, anything else is taken pair by pair. For n = 4, "0x1234" becomes 00 00 12 34 in the
// first and 00 00 34 12 in the second, where the digits fill from the most significant byte down.
std::optional<Bytes> HexBytes(const std::string& text, size_t n, bool bigEndian) {
    Bytes d(n, 0);
    if (bigEndian && (n == 2 || n == 4)) {
        // The digits after "0x" as one number of the parameter's width.
        if (text.size() < 2) return std::nullopt;
        const auto v = ParseHex<uint32_t>(std::string_view(text).substr(2));
        // "0x12345" is refused for a 2-byte parameter instead of losing its top digit.
        if (!v || (n == 2 && *v > 0xFFFF)) return std::nullopt;
        WriteNumber(d, *v, n, true);
        return d;
    }
    // Byte by byte from the digit pairs after "0x"; the first pair that is
    // not hexadecimal ends the parsing, the rest stays 0.
    for (size_t i = 0; i < n; ++i) {
        const auto b = HexPair(text, 2 * i + 2);
        if (!b) break;
        d[bigEndian ? i : n - 1 - i] = *b;
    }
    return d;
}

std::string Utf16Text(const Bytes& d, bool bigEndian) {
    // The first 4 bytes are not part of the text and are skipped; 4 bytes or fewer give an empty
    // text.
    std::u16string units = d.size() > 4 ? proto::GetUnits16(proto::ByteSpan(d).subspan(4), bigEndian) : u"";
    // Cuts at the first zero unit. Without one, find returns npos and the minimum keeps the full
    // length.
    units.resize(std::min(units.size(), units.find(u'\0')));
    return Utf16ToUtf8(units);
}

Bytes Utf16Bytes(const std::string& text, size_t n, bool bigEndian, std::string* storedText) {
    std::u16string units = Utf8ToUtf16(text);
    // Six bytes are set aside: 4 ahead of the text and 2 for a closing zero unit. A 20-byte
    // parameter therefore holds 7 units.
    const size_t room = n >= 6 ? (n - 6) / 2 : 0;
    if (units.size() > room) {
        size_t keep = room;
        // Never keep half of a surrogate pair.
        if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
        units.resize(keep);
        if (storedText) *storedText = Utf16ToUtf8(units);
    }
    Bytes d(n, 0);
    // Two spaces fill the 4 leading bytes that Utf16Text skips, so the text itself starts at byte
    // 4.
    std::u16string all = u"  " + units;
    for (size_t k = 0; k < all.size() && 2 * k + 1 < n; ++k) proto::Put(d, 2 * k, all[k], 2, bigEndian);
    return d;
}

std::string AsciiText(const Bytes& d) {
    std::string s;
    for (uint8_t b : d) s.push_back(b < 0x80 ? static_cast<char>(b) : '?');
    return s;
}

// Going through UTF-16 makes an accented letter one '?' instead of one for each of its UTF-8
// bytes. Unused bytes stay 0.
Bytes AsciiBytes(const std::string& text, size_t n) {
    const std::u16string units = Utf8ToUtf16(text);
    Bytes d(n, 0);
    for (size_t i = 0; i < n && i < units.size(); ++i) d[i] = units[i] < 0x80 ? static_cast<uint8_t>(units[i]) : '?';
    return d;
}

std::optional<Bytes> Base64Bytes(const std::string& text, size_t n, bool bigEndian) {
    // Missing characters are filled with 'A', which stands for six zero bits: "QUI" becomes "QUIA"
    // and decodes to 41 42 00.
    std::string padded = text;
    while (padded.size() % 4 != 0) padded.push_back('A');
    plat::Bytes decoded;
    try {
        decoded = plat::Base64Decode(padded);
    } catch (const plat::CryptoError&) {
        return std::nullopt;
    }
    Bytes d(decoded.begin(), decoded.end());
    if (bigEndian) {
        // Byte pairs cannot be swapped in an odd decoded length, so the write fails before the
        // result is fitted to n.
        if (d.size() % 2 != 0) return std::nullopt;
        SwapPairs(d);
    }
    d.resize(n, 0);
    return d;
}

}  // namespace

std::optional<std::string> BytesToText(uint16_t kind, bool bigEndian, const Bytes& d, const std::string& current) {
    const size_t n = d.size();
    switch (kind) {
    case kRaw: return current;
    case kHex: return HexText(d, bigEndian);
    case kDecimal: return std::to_string(ReadNumber(d, DecimalWidth(n), bigEndian));
    case kBoolean: {
        // Just the value 1 reads as true; a flag byte of 2 gives "0x0000".
        const uint8_t flag = n == 0 ? 0 : d[FlagIndex(n, bigEndian)];
        return std::string(flag == 1 ? "0x0001" : "0x0000");
    }
    case kUtf16: return Utf16Text(d, bigEndian);
    case kBase64: {
        // Returns a marker text, not nullopt, so the caller sees a successful read.
        if (bigEndian && n % 2 != 0) return std::string(kBase64ReadError);
        Bytes b = d;
        if (bigEndian) SwapPairs(b);
        return plat::Base64Encode(plat::Bytes(b.begin(), b.end()));
    }
    case kAscii: return AsciiText(d);
    default: return std::nullopt;
    }
}

std::optional<Bytes> TextToBytes(uint16_t kind, bool bigEndian, const std::string& text, size_t n,
                                 std::string* storedText) {
    // Set before the switch so that Utf16Bytes needs to overwrite it only when it cuts the text.
    if (storedText) *storedText = text;
    switch (kind) {
    // The text is ignored for this kind and n zero bytes result.
    case kRaw: return Bytes(n, 0);
    case kHex: return HexBytes(text, n, bigEndian);
    case kDecimal: {
        const size_t width = DecimalWidth(n);
        // Text that does not parse becomes 0 here, whereas the strict hexadecimal path fails the
        // write.
        const uint32_t v =
            width == 2 ? ParseDecimal<uint16_t>(text).value_or(0) : ParseDecimal<uint32_t>(text).value_or(0);
        Bytes d(n, 0);
        WriteNumber(d, v, width, bigEndian);
        return d;
    }
    case kBoolean: {
        Bytes d(n, 0);
        // The comparison is exact, so "1" or "true" is written as 0. Big-endian with n = 2,
        // "0x0001" gives 00 01.
        if (n > 0) d[FlagIndex(n, bigEndian)] = text == "0x0001" ? 1 : 0;
        return d;
    }
    case kUtf16: return Utf16Bytes(text, n, bigEndian, storedText);
    case kBase64: return Base64Bytes(text, n, bigEndian);
    case kAscii: return AsciiBytes(text, n);
    default: return std::nullopt;
    }
}

}  // namespace ra
