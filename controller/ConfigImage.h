#pragma once
// The configuration image: the rows of the parameter table in table order,
// three little-endian 16-bit words per row (chip, adr, data; the low 16 bits
// of each). Families T and R carry it as 765 words whose last word is a
// check word; family S writes 1530 bytes and reads 6 bytes per row.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parameters/Parameters.h"
#include "protocol/Reports.h"

namespace cfgimg {

inline constexpr size_t kRowBytes = proto::cfgimage::kRowBytes;
inline constexpr size_t kImageBytes = proto::cfgimage::kImageBytes;
inline constexpr size_t kImageWords = proto::cfgimage::kImageWords;
inline constexpr size_t kCheckWord = proto::cfgimage::kCheckWord;
// Words 0..761 enter the check word.
inline constexpr size_t kCheckedWords = proto::cfgimage::kCheckedWords;
// Whole rows an image holds: T/R stop before the check word (row 254's third
// word would be it), S fills all 1530 bytes.
inline constexpr size_t kMaxRowsTR = 254;
inline constexpr size_t kMaxRowsS = 255;

// Clear the first n bytes of buf and encode every row from its start. False
// (buf cleared) when the rows need more than n bytes.
bool Encode(const std::vector<ConfigEntry>& rows, uint8_t* buf, size_t n);
// The same into 16-bit words; n counts bytes, as for the byte form.
bool Encode(const std::vector<ConfigEntry>& rows, uint16_t* buf, size_t n);
// Decode three words per row from the start of buf into every row (chip, adr
// and data become the 16-bit values). False (rows unchanged) when buf's n
// bytes do not hold every row.
bool Decode(std::vector<ConfigEntry>& rows, const uint8_t* buf, size_t n);
bool Decode(std::vector<ConfigEntry>& rows, const uint16_t* buf, size_t n);

// Word i of a byte image (little-endian).
uint16_t Word(const uint8_t* image, size_t i);
// XOR of words 0..761 of a 1530-byte image.
uint16_t CheckWord(const uint8_t* image);
// Store the check word in word 764.
void StoreCheckWord(uint8_t* image);
// A read image is valid when the XOR of all 765 words is 0 and their 16-bit
// sum is not 0.
bool IsValid(const uint8_t* image);

}  // namespace cfgimg
