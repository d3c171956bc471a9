#pragma once
// The configuration of a simulated controller: the rows of its parameter
// table kept by position in state().configImage, three little-endian words
// per row (chip, adr, data), exactly as the configuration image carries
// them. A few rows are read by name (the geometry rows, the debug-stream
// configuration, the fingerprints) so that what the host writes changes
// what the device does.
//
//   families T, R  read: the debug stream with source 0xFF carries the
//                  1530-byte image with its check word (stream_debug);
//                  write: one output report of the vendor collection, the
//                  image from byte 0; an image whose check word is wrong is
//                  ignored (the write itself succeeds, as on USB)
//   family S       read: mode 0x61 (the first rows x 6 bytes); write: mode
//                  0x81 (28 frames); the framed defaults of Ep0.cpp
//   protocol 2     parameter mode: command 0xA6 value 1 turns it on after
//                  parameterModeDelayMs (status word A bit 0x0008); records
//                  are kept per UID, and counted when they arrive outside
//                  parameter mode
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulator/SimController.h"

namespace sim {

inline constexpr size_t kConfigImageBytes = 1530;

struct ConfigImageSim {
    // Row names by position; the built-in default table's names unless a
    // test sets others.
    std::vector<std::string> rowNames;
    // After each of the next n selections of source 0xFF (command 0x10),
    // the configuration images the stream sends are all zero (images the
    // host must refuse).
    int zeroImageRounds = 0;
    bool zeroingRound = false;
    // Selections of source 0xFF so far.
    int imageSelections = 0;
    // Images written with a wrong check word.
    int refusedImages = 0;
    // Parameter mode comes on this long after command 0xA6 value 1.
    int64_t parameterModeDelayMs = 20;
    bool parameterModePending = false;
    int64_t parameterModeAtMs = 0;
    // Records received, by UID (the last one wins).
    std::map<uint16_t, Bytes> records;
    // Records that arrived while parameter mode was off.
    int recordsOutsideParameterMode = 0;
};

ConfigImageSim& ConfigOf(SimController& c);

// The built-in default table as a 1530-byte image (rows from byte 0, zeros
// after them, no check word).
Bytes DefaultConfigImage();
// The check word of a 1530-byte image: XOR of words 0..761.
uint16_t ConfigCheckWord(const Bytes& image);

// Position of a named row; nullopt when the device has no such row.
std::optional<size_t> ConfigRowIndex(SimController& c, const std::string& name);
// The data word of a named row; nullopt when the row is unknown or beyond
// the image.
std::optional<uint16_t> ConfigValue(SimController& c, const std::string& name);
// The data word of a named row, or fallback.
uint16_t ConfigValueOr(SimController& c, const std::string& name, uint16_t fallback);
bool SetConfigValue(SimController& c, const std::string& name, uint16_t value);

// The next configuration image of the T/R stream: 1530 bytes with the check
// word in word 764, or zeros in a zeroing round.
Bytes NextStreamConfigImage(SimController& c);

void InstallConfigImage(SimController& c);

}  // namespace sim
