/*
 * Turns the golden tables into INI text and fills them again from such a file. GoldenFileText only
 * builds and returns a string, so storing it is up to the caller. Each loader checks that the file
 * exists, parses it, zeroes its output and then looks up its own keys. List does the joining and
 * Store the splitting, both through callbacks, so flat tables and table columns share the same
 * code.
 */
#include "test_program/measure/GoldenFile.h"

#include <functional>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/Files.h"
#include "platform/Ini.h"

namespace measure {

namespace {

constexpr const char* kEnd = "\r\n";

// The comma goes before every value but the first, so the text has no trailing separator: 5, 0, 7
// becomes "5,0,7".
std::string List(int count, const std::function<uint16_t(int)>& value) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (i) s += ',';
        s += std::to_string(value(i));
    }
    return s;
}

// Splits value at "," and stores token k at index k (0 when it does not
// parse); tokens beyond n are ignored.
void Store(const std::string& value, size_t n, const std::function<void(size_t, uint16_t)>& store) {
    // Without this return an empty value would count as one empty token and still call store for
    // index 0.
    if (value.empty()) return;
    size_t start = 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t end = value.find(',', start);
        // When no comma is left, npos serves as the length and takes the rest of the string.
        // "7,,9" gives "7", "" and "9", so an empty token still uses up an index.
        const std::string token = value.substr(start, end == std::string::npos ? end : end - start);
        store(k, ParseDecimal<uint16_t>(token).value_or(0));
        if (end == std::string::npos) return;
        // After a trailing comma start equals the string length, which substr accepts; "5,"
        // therefore also stores 0 at index 1.
        start = end + 1;
    }
}

template <size_t N>
void ReadList(const plat::IniFile& ini, const char* section, const std::string& key, std::array<uint16_t, N>& t) {
    Store(ini.GetString(section, key, ""), N, [&](size_t k, uint16_t v) { t[k] = v; });
}

// Each key holds one CD across all CS, while the table is indexed [cs][cd], so token 3 of CD_5
// lands in t[3][5].
void ReadCells(const plat::IniFile& ini, const char* section, CellTable& t) {
    for (int n = 0; n < kFileCD; ++n)
        Store(ini.GetString(section, "CD_" + std::to_string(n), ""), kGoldenCS,
              [&](size_t k, uint16_t v) { t[k][size_t(n)] = v; });
}

}  // namespace

std::string GoldenFilePath() { return GetCurrentPath() + "/" + kGoldenFileName; }

std::string GoldenFileText(const NoiseGoldenTables& noise, const OpenShortGoldenTables& os) {
    std::string t;
    auto line = [&](const std::string& s) { t += s + kEnd; };
    // The file counts are one below the table sizes, so the last entry of each table is left out
    // here.
    auto cs = [](const CsTable& table) { return List(kFileCS, [&](int i) { return table[size_t(i)]; }); };
    auto cd = [](const CdTable& table) { return List(kFileCD, [&](int i) { return table[size_t(i)]; }); };
    auto cells = [&](const char* section, const CellTable& table) {
        line(std::string("[") + section + "]");
        for (int n = 0; n < kFileCD; ++n)
            line("CD_" + std::to_string(n) + "=" + List(kFileCS, [&](int c) { return table[size_t(c)][size_t(n)]; }));
    };
    line("[OPEN_SHORT]");
    line("CS_AVG=" + cs(os.csAvg));
    line("CD_AVG=" + cd(os.cdAvg));
    line("CS_STD=" + cs(os.csStd));
    line("CD_STD=" + cd(os.cdStd));
    line("[NOISE]");
    line("CS_MIN=" + cs(noise.min));
    line("CS_MAX=" + cs(noise.max));
    cells("RAW_AVG", os.rawAvg);
    cells("RAW_STD", os.rawStd);
    return t;
}

bool LoadNoiseGolden(const std::string& path, NoiseGoldenTables& out) {
    if (!plat::FileExists(path)) return false;
    const plat::IniFile ini = plat::IniFile::Load(path);
    // Store touches only the indices it finds tokens for, so old values would survive a short list
    // or missing key without this reset. It follows the existence check to keep out unchanged on
    // failure.
    out = NoiseGoldenTables{};
    ReadList(ini, "NOISE", "CS_MIN", out.min);
    ReadList(ini, "NOISE", "CS_MAX", out.max);
    return true;
}

bool LoadOpenShortGolden(const std::string& path, OpenShortGoldenTables& out) {
    if (!plat::FileExists(path)) return false;
    const plat::IniFile ini = plat::IniFile::Load(path);
    out = OpenShortGoldenTables{};
    ReadList(ini, "OPEN_SHORT", "CS_AVG", out.csAvg);
    ReadList(ini, "OPEN_SHORT", "CD_AVG", out.cdAvg);
    ReadList(ini, "OPEN_SHORT", "CS_STD", out.csStd);
    ReadList(ini, "OPEN_SHORT", "CD_STD", out.cdStd);
    ReadCells(ini, "RAW_AVG", out.rawAvg);
    ReadCells(ini, "RAW_STD", out.rawStd);
    return true;
}

}  // namespace measure
