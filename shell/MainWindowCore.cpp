/*
 * Turns the window's check marks into job sub types, converts the preferences between ids and
 * text, and relays a job's progress to the form. The free functions keep no state. PaneJobView
 * writes into a bar and a pane that it only refers to, so both must outlive it, and then signals
 * the change. ParsePreferences() expects the line order that PreferencesText() writes, product id
 * first.
 */
#include "shell/MainWindowCore.h"

#include "platform/Paths.h"
#include "platform/text/NumberText.h"

#include <algorithm>
#include <vector>

namespace BrisvaneGUI {

int32_t XmlUpdateSubType(bool updateAll, bool andReboot, bool andRestore) {
    if (updateAll) return 0;
    if (andReboot) return 1;
    if (andRestore) return 2;
    return 0;
}

int32_t XmlCompareSubType(bool bypassCalibration, bool bypassAutocal) {
    // Both marks together give 10 + 1 + 10 = 21.
    return 10 + (bypassCalibration ? 1 : 0) + (bypassAutocal ? 10 : 0);
}

int32_t BinSubType(bool compare, bool rebootDevice, bool restorePFlash) {
    return (compare ? 10 : 0) + (rebootDevice ? 1 : 0) + (restorePFlash ? 2 : 0);
}

int32_t safe_convert(const std::string& text, int32_t def) { return ParseDecimal<int32_t>(text).value_or(def); }

std::string binary_out(uint32_t x, int nbits) {
    nbits = std::clamp(nbits, 0, 32);
    std::string out;
    // The limit above keeps the shift at 31 or less, as a shift by 32 is undefined for this type.
    // For x = 5 and nbits = 4 the result is "0101".
    for (int bit = nbits - 1; bit >= 0; --bit) out += ((x >> bit) & 1u) ? '1' : '0';
    return out;
}

std::string FileNamePart(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string PreferencesFolder() { return plat::AppDataDir() + "/Trevanic/Brisvane GUI"; }

std::string PreferencesPath() { return PreferencesFolder() + "/my_preferences"; }

std::string PreferencesText(int32_t pid, int32_t vid) {
    // Lines end as the file was always written (CR LF).
    return std::to_string(pid) + "\r\n" + std::to_string(vid) + "\r\n";
}

std::optional<PreferencesIds> ParsePreferences(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // A last line without a line break still counts, while a closing break adds no empty line:
        // "1\r\n2\r\n" and "1\r\n2" both give two lines.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (lines.size() < 2) return std::nullopt;
    return PreferencesIds{safe_convert(lines[0], 0), safe_convert(lines[1], 0)};
}

// The signal comes after all three fields are set, so a redraw does not see the new maximum with
// the old value.
void PaneJobView::ResetProgress(int32_t step, int32_t max) {
    m_bar.step = step;
    m_bar.maximum = max;
    m_bar.value = 0;
    Changed();
}

void PaneJobView::StepProgress() {
    m_bar.value = tp::SteppedValue(m_bar.value, m_bar.step, m_bar.maximum);
    Changed();
}

void PaneJobView::FillProgress() {
    m_bar.value = m_bar.maximum;
    Changed();
}

void PaneJobView::SetText(const std::string& text) {
    m_pane = text;
    Changed();
}

}  // namespace BrisvaneGUI
