#pragma once
// The installation settings: every key, IV, salt, digest, password, guard
// value, lock or unlock code, authenticity secret and controller vendor id
// comes from one settings file, never from the code. Values are texts; the
// users decode them (hexadecimal for keys). A settings file readable by
// others is refused. No value is ever printed or logged.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Settings {
public:
    // Load "key = value" lines (INI sections allowed: keys are then
    // "Section.Key"; ";" and "#" start comment lines; one pair of enclosing
    // quotes is removed). Throws SettingsError, naming the path, on a file
    // that group or others may access or that cannot be read.
    static Settings LoadFile(const std::string& path);
    // From text (tests).
    static Settings FromText(const std::string& text);

    std::optional<std::string> Get(const std::string& key) const;
    std::string GetOr(const std::string& key, const std::string& def) const;
    // A required secret: throws SettingsError naming the key (never the
    // value) when missing or empty.
    std::string Require(const std::string& key) const;
    // Hexadecimal text to bytes (blanks and ":" between digits and a "0x"
    // prefix allowed); throws SettingsError when missing or bad.
    std::vector<unsigned char> RequireHex(const std::string& key) const;
    void Set(const std::string& key, const std::string& value);
    bool Has(const std::string& key) const;

private:
    std::map<std::string, std::string> m_values;  // keys folded to lower case
    std::string m_source;                         // file the values came from
};

// The process settings. Loaded on first use from $KVX431X_SETTINGS, else
// $XDG_CONFIG_HOME/kvx431x/settings.ini (~/.config/...). Missing file: empty.
// A refused file throws SettingsError on this and every later call (until
// SetSettings), so the program can report it and stop.
Settings& settings();
void SetSettings(const Settings& s);
// Path the process settings are read from.
std::string SettingsPath();

}  // namespace plat
