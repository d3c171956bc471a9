#pragma once
// Touch images and scope samples as the controllers deliver them: the debug
// stream report of families T and R (image from byte 1 in full, window or
// 8-bit mode, then the scope block on newer firmware), the family S image of
// the 0x64 read (big-endian cells, then the scope block) and the polled image
// of protocol version 2 (buffer type 4). The image is W x H 16-bit cells,
// row-major: cell (drive d, sense s) at d * W + s.
//
// Every decoder needs the whole image inside the bytes it is given: a short
// report decodes nothing and leaves the image as it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dbgimg {

// Largest image the stream carries as 16-bit cells.
inline constexpr size_t kFullModeMaxCells = 3072;
// Bit of "USB_DBG_CFG" that selects window mode for larger images; its low
// 4 bits are the 8-bit mode's shift.
inline constexpr uint16_t kWindowModeBit = 0x10;
inline constexpr size_t kScopeSamples = 64;
inline constexpr size_t kScopeChannels = 4;
// Bytes between the channels of the scope block.
inline constexpr size_t kScopeChannelStride = 128;
// Size of the scope block header (flags, count, first-sample index).
inline constexpr size_t kScopeHeader = 4;

enum class StreamMode { Full, Window, Byte8 };

struct Geometry {
    uint16_t width = 48;
    uint16_t height = 32;
    uint16_t firstCS = 0, lastCS = 0;  // sense channels (columns) of the window
    uint16_t firstCD = 0, lastCD = 0;  // drive channels (rows) of the window
    size_t cells() const { return static_cast<size_t>(width) * height; }
};

struct Scope {
    uint16_t firstSample = 0;
    uint16_t count = 0;  // at most 64
    std::array<std::array<uint16_t, kScopeSamples>, kScopeChannels> channels{};
};

// The mode of a stream image of this size; dbgCfg matters only above 3072
// cells.
StreamMode ModeFor(const Geometry& g, uint16_t dbgCfg);
// The 16-bit slots of window mode: min(3072, W x H / 2).
size_t WindowSlots(const Geometry& g);
// Bytes of the stream image in that mode.
size_t ImageBytes(StreamMode mode, const Geometry& g);

// Decode a stream image from p (the byte after the report id), len bytes
// available. image must hold W x H cells. Window mode clears the cells
// outside the window. False, image untouched, when len is short of the image.
bool DecodeStreamImage(const uint8_t* p, size_t len, StreamMode mode, const Geometry& g, uint16_t dbgCfg,
                       std::vector<uint16_t>& image);

// Decode the scope block at p (len bytes available): count := min(64, count
// byte), the first-sample index, and each channel's samples as far as the
// bytes reach. False (scope untouched) when the header is not all there or
// the flags' low 4 bits say there is no scope.
bool DecodeScope(const uint8_t* p, size_t len, Scope& scope);

// Decode a family S image: W x H big-endian cells from p[0]. False, image
// untouched, when len holds fewer than 2 x W x H bytes.
bool DecodeSImage(const uint8_t* p, size_t len, const Geometry& g, std::vector<uint16_t>& image);

// Decode a polled image (buffer type 4): type marker at byte 0 or 1 (an
// immediately repeated 4 skipped), bytes per cell (1 or 2), width and height
// big-endian, then the cells (a byte as byte x 256, or uint16 little-endian).
// False, image untouched, when the marker is missing, the header incomplete,
// the size differs from g, the bytes per cell are neither 1 nor 2, or the
// buffer length + 6 is below W x H x bytes per cell. Cells beyond the end of
// the buffer keep their value.
bool DecodePolledImage(const std::vector<uint8_t>& buf, const Geometry& g, std::vector<uint16_t>& image);

// Index of a cell, or false when it lies outside the image's cells: the
// index is (y * W + x) modulo 65536, and only the index is checked.
bool CellIndex(const Geometry& g, uint16_t x, uint16_t y, size_t imageCells, size_t& index);

}  // namespace dbgimg
