/*
 * Decides the outcome of one cell edit from its arguments alone. EvaluateEdit settles unchanged
 * and unchecked edits first, then passes the text to the rule for the row's kind number, and each
 * rule answers through Accept, AsTyped or Refuse. The text shown and the text stored are kept
 * apart because booleans and signed numbers are shown in readable form but stored as hexadecimal.
 * A size that cannot be parsed counts as 0, and each sized rule settles for itself what that
 * means.
 */
#include "parameter_window/CellRules.h"

#include <cstdint>
#include <optional>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"
#include "platform/Crypto.h"

namespace pcell {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Hexadecimal digits with surrounding blanks, as an unsigned number of at
// most `bits` bits.
template <class T>
std::optional<T> HexNumber(std::string_view text) {
    const std::string t = TrimBlanks(text);
    if (t.empty()) return std::nullopt;
    // Each character is tested before ParseHex runs, so a sign, an inner blank or a second prefix
    // is refused here whatever the parser would accept.
    for (char c : t)
        if (!IsHexDigit(c)) return std::nullopt;
    return ParseHex<T>(t);
}

// Strips just a lower-case "0x" at the very start; a text with "0X", or with a blank before the
// prefix, keeps it and is refused later.
std::string WithoutHexPrefix(const std::string& text) { return text.rfind("0x", 0) == 0 ? text.substr(2) : text; }

// Counts UTF-16 code units, so a character outside the basic plane counts as two.
size_t Characters(const std::string& text) { return Utf8ToUtf16(text).size(); }

EditResult Refuse(std::string message) {
    EditResult r;
    r.outcome = Outcome::Refused;
    r.refusal = std::move(message);
    return r;
}

EditResult Accept(std::string shown, std::string stored, bool store = true) {
    EditResult r;
    r.outcome = Outcome::Accepted;
    r.shown = std::move(shown);
    r.stored = std::move(stored);
    r.store = store;
    return r;
}

EditResult AsTyped(const std::string& text, bool store = true) { return Accept(text, text, store); }

// Needs length greater than max, because the unsigned difference would wrap otherwise; LengthKind
// calls it just in that case.
std::string TooLong(size_t max, size_t length) {
    return "Max length of this parameter is " + std::to_string(max) + ". Please erase the last " +
           std::to_string(length - max) + " character(s).";
}

// Sizes 2 and 4 go through a number; other sizes are handled byte by byte, so no integer type
// limits the length. With size 3, "0x1a2" becomes the digits "1a2", is padded to "0001a2" and ends
// as "0x0001A2".
EditResult HexKind(const std::string& text, int n) {
    const std::string digits = WithoutHexPrefix(text);
    if (n == 2) {
        const auto v = HexNumber<uint16_t>(digits);
        return v ? AsTyped(Hex0x(*v, 4)) : Refuse("It must be 16-bits hexa code");
    }
    if (n == 4) {
        const auto v = HexNumber<uint32_t>(digits);
        return v ? AsTyped(Hex0x(*v, 8)) : Refuse("It must be 32-bits hexa code");
    }
    // A size of zero or less gives width 0: an empty text or a bare "0x" is accepted as "0x", and
    // any digit is too long.
    const size_t width = n > 0 ? 2 * static_cast<size_t>(n) : 0;
    if (digits.size() > width)
        return Refuse("Length must not exceed " + std::to_string(width) + " hex symbols [0-9, aA-fF].");
    // The length check above keeps this subtraction from wrapping. Padding on the left keeps the
    // numeric value.
    const std::string padded = std::string(width - digits.size(), '0') + digits;
    std::string shown = "0x";
    for (size_t i = 0; i < width; i += 2) {
        const auto byte = HexNumber<uint8_t>(padded.substr(i, 2));
        if (!byte) return Refuse("Value must contains only hex symbols [0-9, aA-fF].");
        shown += HexUpper(*byte, 2);
    }
    return AsTyped(shown);
}

EditResult UnsignedKind(const std::string& text, int n) {
    if (n == 2) {
        const auto v = ParseDecimal<uint16_t>(text);
        return v ? AsTyped(std::to_string(*v)) : Refuse("It must be an integer between 0 and 65,535");
    }
    if (n == 4) {
        const auto v = ParseDecimal<uint32_t>(text);
        return v ? AsTyped(std::to_string(*v)) : Refuse("It must be an integer between 0 and 4,294,967,295");
    }
    // Other sizes have no range to check: the text is accepted for display but not stored.
    return AsTyped(text, false);
}

// Case does not matter, and the cell is rewritten to "True" or "False" whichever short form was
// typed.
EditResult BooleanKind(const std::string& text) {
    const std::string t = AsciiLower(text);
    if (t == "true" || t == "t" || t == "1") return Accept("True", "0x0001");
    if (t == "false" || t == "f" || t == "0") return Accept("False", "0x0000");
    return Refuse("It must be a value of this list {'True', 'T', '1', 'False', 'F', '0'}");
}

// The cell keeps the decimal text as typed, while the stored text is the number in hexadecimal.
// Sizes other than 2 and 4 are shown but not stored.
EditResult SignedKind(const std::string& text, int n) {
    if (n == 2) {
        const auto v = ParseDecimal<int16_t>(text);
        return v ? Accept(text, Hex0x(*v, 4)) : Refuse("It must be an integer between -32,768 and 32,767");
    }
    if (n == 4) {
        const auto v = ParseDecimal<int32_t>(text);
        return v ? Accept(text, Hex0x(*v, 8))
                 : Refuse("It must be an integer between -2,147,483,648 and 2,147,483,647");
    }
    return AsTyped(text, false);
}

EditResult Base64Kind(const std::string& text, int n) {
    if (text.empty()) return Refuse("Input is empty");
    const size_t bytes = n > 0 ? static_cast<size_t>(n) : 0;
    // Rounds up twice: bytes to 6-bit characters, then characters to groups of four. Size 4 gives
    // (32 + 5) / 6 = 6 characters and a length of 8.
    const size_t sextets = (8 * bytes + 5) / 6;
    const size_t length = 4 * ((sextets + 3) / 4);
    std::string padded = text;
    if (padded.size() < length) {
        while (!padded.empty() && padded.back() == '=') padded.pop_back();
        // 'A' stands for six zero bits, so a short value is filled up with zeros. For size 4,
        // "AQ==" loses its padding and becomes "AQAAAAAA".
        padded.append(length - padded.size(), 'A');
    }
    try {
        // The decoded bytes are dropped; the call serves to find out whether the text decodes.
        plat::Base64Decode(padded);
    } catch (const plat::CryptoError&) {
        return Refuse("Please enter only base64 characters: [A-Z], [a-z], [0-9], '+' and '/'.");
    }
    return AsTyped(padded);
}

EditResult LengthKind(const std::string& text, long max) {
    // A limit below zero is treated as zero, so just an empty text passes.
    const size_t limit = max > 0 ? static_cast<size_t>(max) : 0;
    const size_t length = Characters(text);
    return length > limit ? Refuse(TooLong(limit, length)) : AsTyped(text);
}

}  // namespace

EditResult EvaluateEdit(const std::string& previous, const std::string& text, const std::string& uiType,
                        const std::string& nbBytes, bool checked) {
    if (text == previous) return {};
    if (!checked) {
        EditResult r;
        r.outcome = Outcome::MarkedOnly;
        return r;
    }
    const int n = ParseDecimal<int32_t>(nbBytes).value_or(0);
    const auto kind = ParseDecimal<int32_t>(uiType);
    EditResult r;
    // A kind that is no number becomes -1 and takes the default branch, which accepts the text as
    // typed.
    switch (kind.value_or(-1)) {
    case 0:
    case 1:
        r = HexKind(text, n);
        // The comparison uses the normalised form, so typing "1a" over "0x001A" with size 2 counts
        // as no change and the old spelling returns.
        if (r.outcome == Outcome::Accepted && EqualsNoCase(r.shown, previous)) {
            r.outcome = Outcome::SameValue;
            r.shown = previous;
            r.store = false;
        }
        return r;
    case 2: return UnsignedKind(text, n);
    case 3: return BooleanKind(text);
    // Six bytes are set aside and each UTF-16 unit takes two: NbBytes 20 allows (20 - 6) / 2 = 7.
    case 4:
        // Texts of fewer than 6 bytes hold no characters.
        return LengthKind(text, (static_cast<long>(n) - 6) / 2);
    case 5: return SignedKind(text, n);
    case 6: return Base64Kind(text, n);
    case 7: return LengthKind(text, n);
    default: return AsTyped(text);
    }
}

}  // namespace pcell
