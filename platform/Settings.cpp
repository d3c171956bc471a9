#include "platform/Settings.h"

#include "platform/Crypto.h"
#include "platform/text/Helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// CR counts as a blank so that trimming also removes what a CR LF line end leaves behind.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A settings file holds a few dozen lines.
constexpr uintmax_t kMaxSettingsBytes = 1u << 20;

std::string OctalMode(mode_t m) {
    // The mask leaves at most four octal digits, so the buffer suffices: 0100644 prints as "0644".
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m & 07777));
    return buf;
}

}  // namespace

Settings Settings::FromText(const std::string& text) {
    Settings s;
    std::string section;
    size_t pos = 0;
    // Left in place, the UTF-8 byte-order mark would become part of the first key or hide a
    // leading "[".
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    // pos may equal the size after a final line end; that gives one empty line, which is skipped.
    // Setting pos to size + 1 ends the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = Trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // For "[db]" the bracket closes at 3, so 2 characters are taken from 1. Without "]"
            // the rest of the line is the name; "[]" goes back to keys without a section.
            section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        // The first "=" splits the line, so "k=a=b" has the value "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        std::string value = Trim(line.substr(eq + 1));
        // The size test keeps a lone quote from counting as both ends. Trimming came first, so
        // blanks inside the quotes survive.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // "port" under "[db]" becomes "db.port". A repeated key overwrites the earlier one, unlike
        // IniFile, where the first wins.
        s.Set(section.empty() ? key : section + "." + key, value);
    }
    return s;
}

Settings Settings::LoadFile(const std::string& path) {
    // Opened without waiting, so that a FIFO in its place is refused below
    // instead of blocking the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw SettingsError("cannot read the settings file " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw SettingsError("the settings file " + path + " is not a regular file");
    }
    // The file holds keys and passwords: refuse it unless it is this user's
    // own (somebody else could have put their keys in it, or change them)
    // and nobody but its owner may read or change it.
    if (st.st_uid != ::getuid()) {
        ::close(fd);
        throw SettingsError("the settings file " + path + " belongs to another user (uid " +
                            std::to_string(st.st_uid) + "); use a settings file of your own, mode 0600");
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        throw SettingsError("the settings file " + path + " is accessible by other users (mode " +
                            OctalMode(st.st_mode) + "); make it private with: chmod 600 " + path);
    }
    if (static_cast<uintmax_t>(st.st_size) > kMaxSettingsBytes) {
        ::close(fd);
        throw SettingsError("the settings file " + path + " is far larger than any settings file (" +
                            std::to_string(st.st_size) + " bytes)");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            throw SettingsError("cannot read the settings file " + path + ": " + std::strerror(saved));
        }
        if (n == 0) break;
        if (text.size() + static_cast<size_t>(n) > kMaxSettingsBytes) {
            ::close(fd);
            throw SettingsError("the settings file " + path + " is far larger than any settings file");
        }
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    Settings s = FromText(text);
    s.m_source = path;
    return s;
}

std::optional<std::string> Settings::Get(const std::string& key) const {
    auto it = m_values.find(AsciiLower(key));
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::string Settings::GetOr(const std::string& key, const std::string& def) const {
    std::optional<std::string> v = Get(key);
    return v ? *v : def;
}

// An empty value counts as missing here, whereas GetOr returns it as it is.
std::string Settings::Require(const std::string& key) const {
    std::optional<std::string> v = Get(key);
    if (!v || v->empty())
        throw SettingsError("the setting \"" + key + "\" is missing from the settings file " +
                            (m_source.empty() ? SettingsPath() : m_source));
    return *v;
}

std::vector<unsigned char> Settings::RequireHex(const std::string& key) const {
    std::string text = Require(key);
    std::string digits;
    for (char c : text)
        if (!IsBlank(c) && c != ':') digits += c;
    // Separators are already gone, so "0x 0A:1B" has become "0x0A1B" and now leaves "0A1B". Only
    // one prefix at the very start is dropped.
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    std::vector<unsigned char> out;
    // An entry of "0x" alone leaves no digits and is refused without calling FromHex.
    bool ok = !digits.empty();
    if (ok) {
        try {
            out = FromHex(digits);
        } catch (const CryptoError&) {
            ok = false;
        }
    }
    // Wipe the copies of the secret before reporting.
    std::fill(digits.begin(), digits.end(), '\0');
    std::fill(text.begin(), text.end(), '\0');
    // The message names the key but leaves out the value, which may be secret.
    if (!ok) throw SettingsError("the setting \"" + key + "\" is not an even count of hexadecimal digits");
    return out;
}

void Settings::Set(const std::string& key, const std::string& value) { m_values[AsciiLower(key)] = value; }

bool Settings::Has(const std::string& key) const { return m_values.count(AsciiLower(key)) != 0; }

namespace {

std::mutex g_settingsMutex;
std::unique_ptr<Settings> g_settings;
// Text of a failed load. While it is set, settings() throws it again without touching the file.
std::string g_loadError;

}  // namespace

std::string SettingsPath() {
    if (const char* env = std::getenv("KVX431X_SETTINGS"); env && *env) return env;
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored. With HOME unset or empty too, the path is relative to
    // the current folder.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".config";
    return base + "/kvx431x/settings.ini";
}

Settings& settings() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (!g_settings) {
        if (!g_loadError.empty()) throw SettingsError(g_loadError);
        std::string path = SettingsPath();
        struct stat st {};
        // Only a file that does not exist means empty settings. Other stat failures go on to
        // LoadFile, which reports them instead of hiding a file that is there.
        if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
            g_settings = std::make_unique<Settings>();
        } else {
            try {
                g_settings = std::make_unique<Settings>(Settings::LoadFile(path));
            } catch (const SettingsError& e) {
                g_loadError = e.what();
                throw;
            }
        }
    }
    return *g_settings;
}

// Assigns into the existing object when there is one, so references handed out by settings() stay
// valid and see the new values.
void SetSettings(const Settings& s) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_loadError.clear();
    if (g_settings)
        *g_settings = s;
    else
        g_settings = std::make_unique<Settings>(s);
}

}  // namespace plat
