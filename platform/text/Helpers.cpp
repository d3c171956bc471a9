/*
 * Reads hexadecimal text, formats numbers, folds and trims ASCII text and splits delimited records
 * into fields. The hexadecimal readers stack: HexStr0x2Int drops a prefix and hands over to
 * HexStr2Int, which asks Hex2Int for each digit, and failure travels up as a sentinel value
 * instead of an exception. Digit formatting, the definition of a blank and UTF-8 repair come from
 * the number and UTF helpers, so a change there shows here too. ParseCSV alone keeps data between
 * calls: both of its assign methods discard the earlier fields before they read.
 */
#include "platform/text/Helpers.h"

#include <algorithm>

#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"
#include "platform/Paths.h"

// ---- Hexadecimal text ----

uint32_t Hex2Int(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    return 255;
}

uint32_t HexStr2Int(std::string_view text) {
    uint32_t v = 0;
    for (char c : text) {
        const uint32_t d = Hex2Int(c);
        // 255 cannot be mistaken for a digit, whose value is at most 15.
        if (d == 255) return 0xFFFFFFFFu;
        // The shift frees the low four bits for the new digit: "1F" gives 1, then 0x10 | 0xF = 31.
        v = (v << 4) | d;  // wraps modulo 2^32 beyond 8 digits
    }
    return v;
}

uint32_t HexStr0x2Int(std::string_view text) {
    if (text.find_first_of("xX") == std::string_view::npos) return HexStr2Int(text);
    // A lone "x" ends here; substr(2) would throw std::out_of_range on it.
    if (text.size() < 2) return 0xFFFFFFFFu;
    // The dropped characters are not compared with "0x": "1x2" gives 2, and "0x" alone leaves
    // empty text, hence 0.
    return HexStr2Int(text.substr(2));
}

// ---- Numbers to text ----

std::string format_d10(int32_t x) { return std::to_string(x); }

// The width is a minimum: 10 gives "0x0a", 256 gives "0x100", -1 gives "0xffffffff".
std::string format_d16(int32_t x) { return "0x" + HexLower(x, 2); }

std::string HEX_STR(int32_t x) { return "0x" + HexLower(x, 4); }

// ---- Paths ----

std::string GetCurrentPath() { return plat::ExecutableDir(); }

std::string AppendCurrentPath(const std::string& source) { return plat::ResolveAgainstExe(source); }

std::string GetLocalFile(const std::string& source) {
    const size_t sep = source.find_last_of("/\\");
    // A trailing separator makes sep + 1 equal to the size, which substr accepts, so the result is
    // empty.
    return TrimBlanks(sep == std::string::npos ? std::string_view(source) : std::string_view(source).substr(sep + 1));
}

// ---- Character tests ----

bool IsDigital(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsDouble(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The position test admits "-1.5" but not "1-5"; "+" and exponents such as "1e5" fail as
        // well.
        if ((c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0)) continue;
        return false;
    }
    return true;
}

// ---- ASCII case and blanks ----

namespace {

// Plain range tests keep the result independent of the locale and leave bytes from 0x80 up alone,
// so multi-byte UTF-8 characters survive folding.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Upper);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The size test must come first: std::equal with three iterators reads as many characters from
    // b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string TrimBlanks(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsNumberBlank(text[b])) ++b;
    while (e > b && IsNumberBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// ---- Text conversion ----

std::string cppStr2NetStr(const char* s) { return s ? SanitizeUtf8(s) : std::string(); }

std::string netStr2CppStr(const std::string& s) { return SanitizeUtf8(s); }

void MarshalString(const std::string& s, std::string& os) { os = netStr2CppStr(s); }

std::u16string netStr2Char(const std::string& s) { return Utf8ToUtf16(s); }

std::u16string AnsiToUnicode(const char* input, size_t length) {
    constexpr size_t kMaxUnits = 511;
    std::u16string out;
    if (!input) return out;
    // No terminator is looked for: zero bytes are copied like others, so input must have n
    // readable bytes.
    const size_t n = std::min(length, kMaxUnits);
    out.reserve(n);
    // The step through unsigned char prevents sign extension where char is signed: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(input[i])));
    return out;
}

// ---- CSV fields ----

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool IsCsvWhite(char c) { return c == ' ' || c == '\t' || c == '\v'; }

}  // namespace

std::string ParseCSV::trim(const std::string& field) {
    size_t b = 0;
    while (b < field.size() && IsBlankOrTab(field[b])) ++b;
    if (b == field.size()) return field;  // only blanks and tabs (or empty): unchanged
    return field.substr(b);
}

std::string ParseCSV::eat_white(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The comparison looks at the input, not at out, so in a run of three the second and third
        // are both dropped.
        if (IsCsvWhite(text[i]) && i > 0 && IsCsvWhite(text[i - 1]))
            continue;  // keep only the first character of each run
        out.push_back(text[i]);
    }
    // One erase is enough because runs are already down to one character: "  a  b " is " a b "
    // here and ends as "a b".
    if (!out.empty() && IsCsvWhite(out.front())) out.erase(out.begin());
    // Emptiness is tested again because the line above may have removed the only character.
    if (!out.empty() && IsCsvWhite(out.back())) out.pop_back();
    return out;
}

void ParseCSV::assign(const std::string& record) {
    m_fields.clear();
    size_t start = 0;
    while (start < record.size()) {
        const size_t comma = record.find(',', start);
        if (comma == std::string::npos) {
            m_fields.push_back(trim(record.substr(start)));
            break;
        }
        // Empty pieces are kept, so a field's index matches its column in the record.
        m_fields.push_back(trim(record.substr(start, comma - start)));
        start = comma + 1;
    }
}

void ParseCSV::assign_file(std::istream& stream, char delim, char comment, int nFieldMax) {
    constexpr size_t kMaxLine = 1023;
    // One less than the clamped limit: 64 allows 63 characters, while 1 or less allows none, so
    // any non-empty piece ends its line.
    const size_t maxField = static_cast<size_t>(std::clamp(nFieldMax, 1, 64)) - 1;
    m_fields.clear();
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Checked after the CR is dropped but before the comment is cut, so comment text counts
        // towards the length. Fields from earlier lines stay.
        if (line.size() > kMaxLine) return;
        const size_t hash = line.find(comment);
        if (hash != std::string::npos) line.resize(hash);
        size_t start = 0;
        while (start < line.size()) {
            size_t end = line.find(delim, start);
            if (end == std::string::npos) end = line.size();
            // The raw length counts, blanks included, before eat_white shortens it. Earlier fields
            // of the line stay, and reading goes on with the next line.
            if (end - start > maxField) break;  // an overlong field ends this line
            std::string field = eat_white(line.substr(start, end - start));
            // Unlike assign, empty fields vanish, so "a,,b" split at "," gives two fields and
            // indexes do not follow columns.
            if (!field.empty()) m_fields.push_back(std::move(field));
            start = end + 1;
        }
    }
}
