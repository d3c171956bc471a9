#pragma once
// INI files with the semantics of the Windows profile functions: section and
// key names compared without case, first match wins (the first section of a
// name, the first key in it; lines before any section are never read),
// blanks around keys and values trimmed, one pair of enclosing quotes
// removed, ";" starts a comment only at the start of a line, values cut at
// 1023 characters. A line ends at CR LF, LF or a lone CR. A file that begins
// with the UTF-16 little-endian byte-order mark FF FE is read as UTF-16 (as
// Windows editors save "Unicode" text) and saved back in UTF-16 with its
// mark; a UTF-8 byte-order mark is skipped and kept; any other file is
// taken byte for byte (a big-endian UTF-16 file, which Windows does not
// read either, holds no key).
#include <optional>
#include <string>
#include <vector>

namespace plat {

class IniFile {
public:
    // An empty document when the file is missing or unreadable.
    static IniFile Load(const std::string& path);
    static IniFile Parse(const std::string& text);

    // Longest value the readers return; longer values are cut there.
    static constexpr size_t kMaxValueChars = 1023;

    // The value (trimmed, unquoted, cut at kMaxValueChars characters), or
    // nullopt when the section or key is missing.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // As Get, without the cut (readers that retry with larger buffers until
    // the whole value fits).
    std::optional<std::string> GetWhole(const std::string& section, const std::string& key) const;
    // GetPrivateProfileString: when missing, def without its trailing blanks.
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    // GetPrivateProfileInt: leading decimal digits (optional sign) of the
    // value; def when missing or empty; 0 when no digit leads ("abc").
    long GetInt(const std::string& section, const std::string& key, long def) const;

    // The default as the profile reader hands it back: its trailing blanks cut.
    static std::string ProfileDefault(const std::string& def);

    // Replace the key in place, or append it at the end of its section, or
    // append the section at the end of the file (no blank line is added
    // before it). Every other line is kept; a key whose
    // value is already the same keeps its line as written. A line break in
    // value ends it (a value never adds lines of its own).
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // The document as it is saved: CR LF line ends, in the file's encoding
    // (with its byte-order mark).
    std::string Text() const;
    // Write whole (temporary file, then rename). False on failure.
    bool Save(const std::string& path) const;

private:
    struct Range {
        size_t header;  // index of the "[section]" line
        size_t end;     // one past the section's last line
    };
    std::optional<Range> FindSection(const std::string& section) const;
    std::optional<size_t> FindKey(const Range& r, const std::string& key) const;

    enum class Encoding { Bytes, Utf8Bom, Utf16Le };

    std::vector<std::string> m_lines;  // without line ends; UTF-8 for a UTF-16 file
    Encoding m_encoding = Encoding::Bytes;
};

}  // namespace plat
