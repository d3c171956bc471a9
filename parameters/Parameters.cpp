/*
 * Implements a controller's table of named, limited values and its conversion to and from
 * fixed-size byte rows. Rows are appended first and the name index is built from them afterwards;
 * lookups by name or by position throw until both hold something. The getters and setters reach
 * their row through the row overloads, and the setters then pass through store, which checks the
 * limits and raises the modified flag. Setters given text run copyconvert first. The byte form is
 * separate: its two converters are static and touch neither the index nor the flag.
 */
#include "parameters/Parameters.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "parameters/DefaultConfigTable.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"
#include "protocol/Bytes.h"

const char* ParametersError::what() const noexcept {
    return m_code == kNotFound ? "parameter not in the table" : "parameter value refused";
}

namespace {

[[noreturn]] void Throw(int code) { throw ParametersError(code); }

// Kinds outside 0 to 3 become Hidden, so 7 and -1 both give a row that is not shown.
UiType ToUiType(int32_t v) { return (v >= 0 && v <= 3) ? static_cast<UiType>(v) : UiType::Hidden; }

// For a chip of 1 or more the value is a pair of bytes: 0x1234 is checked as 18 and 52. The upper
// part is not masked, so 0x12345 gives 291 there and fails a high limit of 255, and a negative
// value gives a negative upper part.
bool WithinLimits(const ConfigEntry& e, int32_t v) {
    if (e.chip < 1) return e.limitl <= v && v <= e.limith;
    // Analog front-end registers: each byte is checked against the limits.
    const int32_t high = v >> 8;
    const int32_t low = v & 0xFF;
    return e.limitl <= high && high <= e.limith && e.limitl <= low && low <= e.limith;
}

void PutText(ConfigEntryBin& bin, size_t offset, const std::string& text) {
    // One byte of the field is held back for the terminating zero. That zero is not written here:
    // it comes from the array's zero initialisation, so bin must be fresh.
    const std::string cut = Utf8Prefix(text, ConfigEntryBin::kTextSize - 1);
    std::memcpy(bin.bytes.data() + offset, cut.data(), cut.size());
}

std::string GetText(const ConfigEntryBin& bin, size_t offset) {
    const char* p = reinterpret_cast<const char*>(bin.bytes.data() + offset);
    // A form without a terminating zero yields its whole field.
    return std::string(p, strnlen(p, ConfigEntryBin::kTextSize));
}

void PutInt(ConfigEntryBin& bin, size_t slot, int32_t v) {
    proto::PutLe32(bin.bytes, ConfigEntryBin::kIntOffset + 4 * slot, static_cast<uint32_t>(v));
}

int32_t GetInt(const ConfigEntryBin& bin, size_t slot) {
    // The cast from unsigned restores the sign: stored 0xFFFFFFFF reads back as -1.
    return static_cast<int32_t>(proto::GetLe32(bin.bytes, ConfigEntryBin::kIntOffset + 4 * slot));
}

}  // namespace

// ---- Row set ----

void Parameters::clear() {
    configuration.clear();
    configuration_map.clear();
}

bool Parameters::insertEntry(const std::string& name, const std::string& label, int32_t UIType, int32_t chip,
                             int32_t adr, int32_t data, int32_t width, int32_t limitl, int32_t limith) {
    ConfigEntry e;
    e.name = name;
    e.label = label;
    e.UIType = ToUiType(UIType);
    e.chip = chip;
    e.adr = adr;
    e.data = data;
    e.width = width;
    e.limitl = limitl;
    e.limith = limith;
    // The value is taken without the limit check that store makes. Once the rows are in,
    // create_label_vector_map must run before any of them can be looked up.
    configuration.push_back(std::move(e));
    return true;
}

void Parameters::create_label_vector_map() {
    // emplace keeps an entry that already exists, so without this clear a name would stay bound to
    // its old position.
    configuration_map.clear();
    for (size_t i = 0; i < configuration.size(); ++i)
        configuration_map.emplace(configuration[i].name, static_cast<int32_t>(i));  // first row wins
}

bool Parameters::create_default_config() {
    clear();
    for (const DefaultConfigRow& r : DefaultConfigRows())
        insertEntry(r.name, r.label, kDefaultConfigUiType, r.chip, r.adr, r.data, kDefaultConfigWidth,
                    kDefaultConfigLimitL, kDefaultConfigLimitH);
    create_label_vector_map();
    return true;
}

std::vector<ConfigEntry> Parameters::getConfiguration() const { return configuration; }

void Parameters::setConfiguration(const std::vector<ConfigEntry>& rows) {
    // Positions in the index still describe the previous rows. Call create_label_vector_map
    // afterwards, or a name can resolve to whichever row now sits at its old position.
    configuration = rows;
    m_Modified = true;
}

bool Parameters::isEmpty() const { return configuration.empty(); }

uint16_t Parameters::get_Size() const { return static_cast<uint16_t>(configuration.size()); }

int Parameters::getNumVisible(const std::vector<ConfigEntry>& rows) {
    int n = 0;
    for (const ConfigEntry& e : rows)
        if (e.UIType != UiType::Hidden) ++n;
    return n;
}

// ---- Row lookup ----

const ConfigEntry& Parameters::row(int32_t index) const {
    // Access by position needs a built index too, although it does not use it: rows that were only
    // appended count as not found.
    if (configuration.empty() || configuration_map.empty()) Throw(ParametersError::kNotFound);
    // The negative test comes first because the cast to size_t would turn -1 into a huge position.
    if (index < 0 || static_cast<size_t>(index) >= configuration.size()) Throw(ParametersError::kNotFound);
    return configuration[static_cast<size_t>(index)];
}

const ConfigEntry& Parameters::row(const std::string& name) const {
    if (configuration.empty() || configuration_map.empty()) Throw(ParametersError::kNotFound);
    auto it = configuration_map.find(name);
    if (it == configuration_map.end()) Throw(ParametersError::kNotFound);
    // The index may be stale (rows replaced since it was built): a position
    // beyond the rows counts as not found.
    return row(it->second);
}

ConfigEntry& Parameters::row(int32_t index) {
    // The cast to const selects the const overload; without it this function would call itself
    // forever. Removing const from the result is allowed because this object is not const.
    return const_cast<ConfigEntry&>(static_cast<const Parameters*>(this)->row(index));
}

ConfigEntry& Parameters::row(const std::string& name) {
    return const_cast<ConfigEntry&>(static_cast<const Parameters*>(this)->row(name));
}

// These readers return one field of the row and pass on the kNotFound error that row throws.
int32_t Parameters::get(const std::string& name) const { return row(name).data; }
int32_t Parameters::get(int32_t index) const { return row(index).data; }
int32_t Parameters::getMin(const std::string& name) const { return row(name).limitl; }
int32_t Parameters::getMin(int32_t index) const { return row(index).limitl; }
int32_t Parameters::getMax(const std::string& name) const { return row(name).limith; }
int32_t Parameters::getMax(int32_t index) const { return row(index).limith; }
int32_t Parameters::get_nChip(const std::string& name) const { return row(name).chip; }
int32_t Parameters::get_nChip(int32_t index) const { return row(index).chip; }
bool Parameters::is_hidden(const std::string& name) const { return row(name).UIType == UiType::Hidden; }
bool Parameters::is_hidden(int32_t index) const { return row(index).UIType == UiType::Hidden; }
bool Parameters::is_text(const std::string& name) const { return row(name).UIType == UiType::Text; }
bool Parameters::is_text(int32_t index) const { return row(index).UIType == UiType::Text; }
bool Parameters::is_trkb(const std::string& name) const { return row(name).UIType == UiType::TrackBar; }
bool Parameters::is_trkb(int32_t index) const { return row(index).UIType == UiType::TrackBar; }
bool Parameters::is_chkb(const std::string& name) const { return row(name).UIType == UiType::CheckBox; }
bool Parameters::is_chkb(int32_t index) const { return row(index).UIType == UiType::CheckBox; }

// ---- Setting values ----

void Parameters::store(ConfigEntry& entry, int32_t value) {
    // The check precedes both writes, so a refused value leaves the row and the modified flag as
    // they were. An accepted value raises the flag even when it equals the current one.
    if (!WithinLimits(entry, value)) Throw(ParametersError::kRefused);
    entry.data = value;
    m_Modified = true;
}

void Parameters::set(const std::string& name, int32_t value) { store(row(name), value); }
void Parameters::set(int32_t index, int32_t value) { store(row(index), value); }

void Parameters::set(const std::string& name, const std::string& value) {
    // Conversion runs before the lookup, so bad text for an unknown name reports kRefused, not
    // kNotFound.
    const int32_t v = copyconvert(value);
    store(row(name), v);
}

void Parameters::set(int32_t index, const std::string& value) {
    const int32_t v = copyconvert(value);
    store(row(index), v);
}

int32_t Parameters::copyconvert(const std::string& text) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    // Magnitudes are accumulated up to just past the 32-bit range, so a long
    // run of digits cannot overflow the accumulator.
    constexpr int64_t kCap = kMax + 2;

    // The length test sends a bare "0x" to the decimal branch, which reads its leading 0 and stops
    // at the x.
    if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
        int64_t v = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const uint32_t d = Hex2Int(text[i]);
            // A result above 15 marks a character that is no hexadecimal digit, so "0x1G" yields
            // 1.
            if (d > 15) break;
            v = std::min<int64_t>(v * 16 + d, kCap);
        }
        // "0x" followed by no digit reads as the "0" before the "x".
        if (v > kMax) Throw(ParametersError::kRefused);
        return static_cast<int32_t>(v);
    }

    size_t i = 0;
    while (i < text.size() && IsNumberBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Remembers where the digits should start, so that a lone sign or text without a number is
    // told apart from a real 0.
    const size_t digits = i;
    int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), kCap);
        ++i;
    }
    if (i == digits) Throw(ParametersError::kRefused);
    if (negative) v = -v;
    // The cap is 2147483649, one more than the magnitude of the lowest value. "-2147483648"
    // therefore passes, while anything further out still lands outside the range after capping and
    // is refused.
    if (v < kMin || v > kMax) Throw(ParametersError::kRefused);
    return static_cast<int32_t>(v);
}

bool Parameters::get_Modified() {
    // Reading consumes the flag, so a change is reported to one caller only; a second call returns
    // false until the next change.
    const bool was = m_Modified;
    m_Modified = false;
    return was;
}

bool Parameters::fileOkay() const { return !configfile.empty(); }

bool Parameters::FileExtensionIsBin(bool ProVersion) const {
    if (!ProVersion) return true;
    const size_t dot = configfile.rfind('.');
    // A name without a dot is compared whole, so "bin" alone matches. The comparison is
    // case-sensitive: "a.BIN" does not.
    const std::string ext = dot == std::string::npos ? configfile : configfile.substr(dot + 1);
    return ext == "bin";
}

// ---- Byte form ----

ConfigEntryBin Parameters::copy2binEntry(const ConfigEntry& entry) {
    ConfigEntryBin bin;
    PutText(bin, ConfigEntryBin::kNameOffset, entry.name);
    PutText(bin, ConfigEntryBin::kLabelOffset, entry.label);
    // Slot numbers fix the layout: slot 3 lands at 128 + 4 * 3 = 140. copy2entry reads the same
    // slots, so the two must change together.
    PutInt(bin, 0, static_cast<int32_t>(entry.UIType));
    PutInt(bin, 1, entry.chip);
    PutInt(bin, 2, entry.adr);
    PutInt(bin, 3, entry.data);
    PutInt(bin, 4, entry.width);
    PutInt(bin, 5, entry.limitl);
    PutInt(bin, 6, entry.limith);
    return bin;
}

ConfigEntry Parameters::copy2entry(const ConfigEntryBin& bin) {
    ConfigEntry e;
    e.name = GetText(bin, ConfigEntryBin::kNameOffset);
    e.label = GetText(bin, ConfigEntryBin::kLabelOffset);
    // Unlike insertEntry, this does not turn an unknown kind into Hidden, so getNumVisible would
    // count a stored 7 as visible.
    e.UIType = static_cast<UiType>(GetInt(bin, 0));  // copied as stored
    e.chip = GetInt(bin, 1);
    e.adr = GetInt(bin, 2);
    e.data = GetInt(bin, 3);
    e.width = GetInt(bin, 4);
    e.limitl = GetInt(bin, 5);
    e.limith = GetInt(bin, 6);
    return e;
}
