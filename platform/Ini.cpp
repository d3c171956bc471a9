/*
 * Keeps an INI file as a list of lines in memory, so that edits leave comments, order and
 * unrelated lines in place. Parsing only detects the encoding and splits lines; each lookup scans
 * the list again for the section and then the key. Set changes or inserts a single line, or
 * appends a new section, and nothing reaches the disk until Save joins the lines in the encoding
 * found at load.
 */
#include "platform/Ini.h"

#include "platform/Files.h"
#include "platform/text/Helpers.h"
#include "platform/text/Utf.h"
#include "protocol/Bytes.h"

#include <cstdint>

namespace plat {

namespace {

const char kBom[] = "\xEF\xBB\xBF";
const char kUtf16LeBom[] = "\xFF\xFE";

std::string FromUtf16Le(const std::string& bytes, size_t from) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return Utf16ToUtf8(proto::GetUnits16(proto::ByteSpan(data, bytes.size()).subspan(from), false));
}

std::string ToUtf16Le(const std::string& text) {
    const std::vector<uint8_t> b = Utf16LeBytes(Utf8ToUtf16(text));
    return std::string(b.begin(), b.end());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// "[name]" (blanks allowed around the brackets and the name): the name.
std::optional<std::string> SectionName(const std::string& line) {
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[') return std::nullopt;
    size_t close = t.find(']');
    // Without a closing bracket the rest of the line is the name, so "[Main" still opens Main.
    // Text after the bracket is ignored.
    return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

bool IsComment(const std::string& line) {
    std::string t = Trim(line);
    return !t.empty() && t[0] == ';';
}

// "key = value": the trimmed key and the trimmed raw value.
bool SplitPair(const std::string& line, std::string& key, std::string& value) {
    if (IsComment(line)) return false;
    // Only the first "=" separates, so "a=b=c" has key a and value "b=c". A line with nothing
    // before it is no pair.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(line.substr(0, eq));
    if (key.empty()) return false;
    value = Trim(line.substr(eq + 1));
    return true;
}

std::string Unquote(const std::string& v) {
    // One matching outer pair is removed. The length check keeps a lone quote, which is both first
    // and last character, as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The first max characters (UTF-8 sequences counted as one character).
std::string CutChars(const std::string& v, size_t max) {
    size_t chars = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and don't count. The cut happens at the
        // start of the character after the last allowed one, so no sequence is split.
        if ((static_cast<unsigned char>(v[i]) & 0xC0) != 0x80) {
            if (chars == max) return v.substr(0, i);
            ++chars;
        }
    }
    return v;
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
    std::optional<std::string> text = ReadFile(path);
    // An unreadable file acts like an empty one: lookups then find nothing and fall back to their
    // defaults.
    return Parse(text ? *text : std::string());
}

IniFile IniFile::Parse(const std::string& file) {
    IniFile ini;
    std::string text;
    size_t pos = 0;
    // UTF-16 text is converted to UTF-8 here, so all later code works on one form. Other files
    // keep their bytes unchanged.
    if (file.compare(0, 2, kUtf16LeBom, 2) == 0) {
        ini.m_encoding = Encoding::Utf16Le;
        text = FromUtf16Le(file, 2);
    } else {
        if (file.compare(0, 3, kBom) == 0) {
            ini.m_encoding = Encoding::Utf8Bom;
            pos = 3;
        }
        text = file;
    }
    // CR LF, LF and a lone CR each end a line.
    while (pos < text.size()) {
        size_t brk = text.find_first_of("\r\n", pos);
        size_t end = brk == std::string::npos ? text.size() : brk;
        ini.m_lines.push_back(text.substr(pos, end - pos));
        if (brk == std::string::npos) break;
        // CR LF is skipped as a unit, otherwise it would add an empty line. "a\r\nb\rc" gives a, b
        // and c, and a break at the very end adds no further line.
        pos = brk + (text.compare(brk, 2, "\r\n") == 0 ? 2 : 1);
    }
    return ini;
}

std::optional<IniFile::Range> IniFile::FindSection(const std::string& section) const {
    std::string want = Trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::optional<std::string> name = SectionName(m_lines[i]);
        // The first section of that name wins, ignoring case; a later one with the same name is
        // never searched. The range runs up to the next header or the end of the file.
        if (!name || !EqualsNoCase(*name, want)) continue;
        size_t end = i + 1;
        while (end < m_lines.size() && !SectionName(m_lines[end])) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniFile::FindKey(const Range& r, const std::string& key) const {
    std::string want = Trim(key);
    for (size_t i = r.header + 1; i < r.end; ++i) {
        std::string k, v;
        if (SplitPair(m_lines[i], k, v) && EqualsNoCase(k, want)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::GetWhole(const std::string& section, const std::string& key) const {
    std::optional<Range> r = FindSection(section);
    if (!r) return std::nullopt;
    std::optional<size_t> line = FindKey(*r, key);
    if (!line) return std::nullopt;
    std::string k, v;
    // FindKey accepted this line through the same function, so the split can't fail here.
    SplitPair(m_lines[*line], k, v);
    return Unquote(v);
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    std::optional<std::string> v = GetWhole(section, key);
    // The limit applies after the quotes are gone, so they don't use up any of it. GetWhole is the
    // way to a longer value.
    if (v) *v = CutChars(*v, kMaxValueChars);
    return v;
}

std::string IniFile::ProfileDefault(const std::string& def) {
    size_t e = def.size();
    while (e > 0 && (def[e - 1] == ' ' || def[e - 1] == '\t')) --e;
    return def.substr(0, e);
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    std::optional<std::string> v = Get(section, key);
    // Trailing spaces and tabs are stripped only from the default; a key that exists with an empty
    // value returns that empty value.
    return v ? *v : ProfileDefault(def);
}

long IniFile::GetInt(const std::string& section, const std::string& key, long def) const {
    std::optional<std::string> v = Get(section, key);
    // The default covers a missing or empty value only. Text without leading digits, such as
    // "abc", gives 0, and "-12abc" gives -12.
    if (!v || v->empty()) return def;
    size_t i = 0;
    bool negative = false;
    if ((*v)[i] == '-' || (*v)[i] == '+') negative = (*v)[i++] == '-';
    // 32-bit arithmetic that wraps like the profile functions, without
    // signed overflow.
    uint32_t n = 0;
    for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) n = n * 10u + static_cast<uint32_t>((*v)[i] - '0');
    if (negative) n = 0u - n;
    // Reading the 32 bits as signed makes large values wrap: "4294967295" comes back as -1.
    return static_cast<long>(static_cast<int32_t>(n));
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    // A line break inside the value would turn its remainder into a separate line of the file, so
    // the value ends there.
    std::string val = value.substr(0, value.find_first_of("\r\n"));
    std::string sec = Trim(section);
    std::string k = Trim(key);
    std::optional<Range> r = FindSection(sec);
    if (!r) {
        m_lines.push_back("[" + sec + "]");
        m_lines.push_back(k + "=" + val);
        return;
    }
    if (std::optional<size_t> line = FindKey(*r, k)) {
        std::string oldKey, oldValue;
        SplitPair(m_lines[*line], oldKey, oldValue);
        // An equal value leaves the line exactly as it was, with its quotes and spacing. A changed
        // one keeps the key's old spelling but loses the blanks around "=" and any quotes.
        if (Unquote(oldValue) != val) m_lines[*line] = oldKey + "=" + val;
        return;
    }
    // After the section's last non-blank line, so that the blank lines that
    // separate it from the next section stay where they are.
    size_t at = r->end;
    while (at > r->header + 1 && Trim(m_lines[at - 1]).empty()) --at;
    // The scan stops at the line below the header at the latest, so an empty section receives its
    // first key directly under its name.
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), k + "=" + val);
}

std::string IniFile::Text() const {
    std::string out;
    for (const std::string& l : m_lines) {
        out += l;
        // Every line gets CR LF, the last one included, whatever line ends the loaded file had.
        out += "\r\n";
    }
    switch (m_encoding) {
    case Encoding::Bytes: return out;
    // The mark was dropped while parsing and has to go back in front, or the next load would take
    // the file for another encoding.
    case Encoding::Utf8Bom: return kBom + out;
    case Encoding::Utf16Le: return kUtf16LeBom + ToUtf16Le(out);
    }
    return out;
}

bool IniFile::Save(const std::string& path) const { return WriteFileAtomic(path, Text()); }

}  // namespace plat
