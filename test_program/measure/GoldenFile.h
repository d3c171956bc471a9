#pragma once
// Golden-sample tables of the noise and open/short items and the golden-limit
// file "mesadex_golden_limit.ini" that carries them.
//
// The file is ASCII, one entry per line, CR LF, 168 lines: section
// [OPEN_SHORT] with CS_AVG, CD_AVG, CS_STD, CD_STD; [NOISE] with CS_MIN and
// CS_MAX; [RAW_AVG] and [RAW_STD] with CD_0 .. CD_78, each a list of the
// per-cell values of CS 0..126. CS lists hold 127 values (CS 0..126), CD lists
// 79 (CD 0..78): the last table entry (CS 127, CD 79) is never written.
#include <array>
#include <cstdint>
#include <string>

namespace measure {

inline constexpr int kGoldenCS = 128;
inline constexpr int kGoldenCD = 80;
inline constexpr int kFileCS = 127;
inline constexpr int kFileCD = 79;
inline constexpr const char* kGoldenFileName = "mesadex_golden_limit.ini";

using CsTable = std::array<uint16_t, kGoldenCS>;
using CdTable = std::array<uint16_t, kGoldenCD>;
// [cs][cd]
using CellTable = std::array<CdTable, kGoldenCS>;

struct NoiseGoldenTables {
    CsTable min{}, max{};
};

struct OpenShortGoldenTables {
    CsTable csAvg{}, csStd{};
    CdTable cdAvg{}, cdStd{};
    CellTable rawAvg{}, rawStd{};
};

// The golden-limit file in the executable's folder.
std::string GoldenFilePath();

// The whole file text.
std::string GoldenFileText(const NoiseGoldenTables& noise, const OpenShortGoldenTables& openShort);

// Readers. False, out untouched, when no file exists at path; otherwise out
// is reset to zeros and filled: a missing key or empty value leaves its
// entries 0; each value is split at "," and token k goes to index k, a token
// that is no unsigned 16-bit number (blanks and a "+" allowed) stores 0, and
// tokens beyond the table are ignored.
bool LoadNoiseGolden(const std::string& path, NoiseGoldenTables& out);
bool LoadOpenShortGolden(const std::string& path, OpenShortGoldenTables& out);

}  // namespace measure
