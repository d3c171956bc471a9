#pragma once
// The configuration table of one controller: an ordered list of named rows
// (registers of the controller and its analog front-end chips, algorithm
// values), each with its limits, plus an index from row name to position.
//
// Misuse is reported by throwing ParametersError with code 1 (name or
// position not in the table, empty table or index) or code 2 (value text
// not a number, value outside the limits). Nothing is caught inside the
// table; callers that expect a missing name catch the error and report in
// their own words.
//
// No lock: the device table is used by the window thread and by the test
// program's worker thread, never at the same time.
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

// Widget kind of a row.
enum class UiType : int32_t {
    Hidden = 0,    // row not shown
    Text = 1,      // text box
    TrackBar = 2,  // track bar
    CheckBox = 3,  // check box
};

// One row. A new row has empty texts and every integer field 0.
struct ConfigEntry {
    std::string name;   // index key, case-sensitive
    std::string label;  // display label (a document's Description)
    UiType UIType = UiType::Hidden;
    int32_t chip = 0;    // 0 controller; 1, 2 analog front-end chips
    int32_t adr = 0;     // register address on that chip
    int32_t data = 0;    // current value
    int32_t width = 0;   // value size in bytes
    int32_t limitl = 0;  // lowest accepted value (inclusive)
    int32_t limith = 0;  // highest accepted value (inclusive)

    bool operator==(const ConfigEntry&) const = default;
};

// Fixed-layout byte form of a row, 156 bytes:
//   0  64  name, zero-terminated, zero-padded (at most 63 bytes of text)
//  64  64  label, likewise
// 128   4  UIType   132 4 chip   136 4 adr   140 4 data
// 144   4  width    148 4 limitl 152 4 limith
// Integers are 32-bit little-endian. Texts are UTF-8; a longer text is cut
// to 63 bytes without splitting a character.
struct ConfigEntryBin {
    static constexpr size_t kSize = 156;
    static constexpr size_t kTextSize = 64;
    static constexpr size_t kNameOffset = 0;
    static constexpr size_t kLabelOffset = 64;
    static constexpr size_t kIntOffset = 128;  // UIType, chip, adr, data, width, limitl, limith

    std::array<uint8_t, kSize> bytes{};
};

// The table's error: code 1 (not in the table) or 2 (value refused).
class ParametersError : public std::exception {
public:
    static constexpr int kNotFound = 1;
    static constexpr int kRefused = 2;

    explicit ParametersError(int code) : m_code(code) {}
    int code() const { return m_code; }
    const char* what() const noexcept override;

private:
    int m_code;
};

class Parameters {
public:
    Parameters() = default;

    // ---- Row set ----
    // Remove all rows and all index entries.
    void clear();
    // Append one row (the index is not touched) and return true. A UIType
    // other than 0..3 gives a Hidden row.
    bool insertEntry(const std::string& name, const std::string& label, int32_t UIType, int32_t chip, int32_t adr,
                     int32_t data, int32_t width, int32_t limitl, int32_t limith);
    // Rebuild the index from the rows; on a duplicate name the first row wins.
    void create_label_vector_map();
    // Replace all rows by the built-in default table and rebuild the index.
    bool create_default_config();
    std::vector<ConfigEntry> getConfiguration() const;
    // Replace the rows (the index is left as it is) and mark the table modified.
    void setConfiguration(const std::vector<ConfigEntry>& rows);
    bool isEmpty() const;
    uint16_t get_Size() const;
    // Number of rows whose UIType is not Hidden.
    static int getNumVisible(const std::vector<ConfigEntry>& rows);

    // ---- Row access: by name (through the index) or by position ----
    int32_t get(const std::string& name) const;
    int32_t get(int32_t index) const;
    int32_t getMin(const std::string& name) const;
    int32_t getMin(int32_t index) const;
    int32_t getMax(const std::string& name) const;
    int32_t getMax(int32_t index) const;
    int32_t get_nChip(const std::string& name) const;
    int32_t get_nChip(int32_t index) const;
    bool is_hidden(const std::string& name) const;
    bool is_hidden(int32_t index) const;
    bool is_text(const std::string& name) const;
    bool is_text(int32_t index) const;
    bool is_trkb(const std::string& name) const;
    bool is_trkb(int32_t index) const;
    bool is_chkb(const std::string& name) const;
    bool is_chkb(int32_t index) const;

    // Store a value after the limit rule: chip < 1 needs limitl <= v <=
    // limith; chip >= 1 needs both v >> 8 and v & 0xFF within the limits.
    // Refused: nothing changes, throws 2.
    void set(const std::string& name, int32_t value);
    void set(int32_t index, int32_t value);
    // The text through copyconvert, then as above.
    void set(const std::string& name, const std::string& value);
    void set(int32_t index, const std::string& value);

    // Text to a value: "0x" + more text is hexadecimal, anything else signed
    // decimal after optional leading white space; reading stops at the first
    // character that is not part of the number ("12ab" 12, "0X1F" 0, "0x" 0).
    // No number at the start, or one outside the signed 32-bit range: throws 2.
    static int32_t copyconvert(const std::string& text);

    // Returns the modified flag and clears it.
    bool get_Modified();

    uint32_t getMyUsbVid() const { return myUsbVid; }
    void setMyUsbVid(uint32_t v) { myUsbVid = v; }
    uint32_t getMyUsbPid() const { return myUsbPid; }
    void setMyUsbPid(uint32_t v) { myUsbPid = v; }
    uint32_t getMyUsbPid_DBG() const { return myUsbPid_DBG; }
    void setMyUsbPid_DBG(uint32_t v) { myUsbPid_DBG = v; }

    // True when the table names the file it came from (nothing sets it).
    bool fileOkay() const;
    // Without ProVersion always true; with it, true only when the file name's
    // extension (the text after its last ".") is exactly "bin".
    bool FileExtensionIsBin(bool ProVersion) const;

    static ConfigEntryBin copy2binEntry(const ConfigEntry& entry);
    static ConfigEntry copy2entry(const ConfigEntryBin& bin);

private:
    const ConfigEntry& row(const std::string& name) const;
    const ConfigEntry& row(int32_t index) const;
    ConfigEntry& row(const std::string& name);
    ConfigEntry& row(int32_t index);
    void store(ConfigEntry& entry, int32_t value);

    std::string configfile;
    std::vector<ConfigEntry> configuration;
    std::map<std::string, int32_t> configuration_map;
    uint32_t myUsbVid = 0;
    uint32_t myUsbPid = 0;  // 0: any product id
    bool m_Modified = false;
    uint32_t myUsbPid_DBG = 0;
};
