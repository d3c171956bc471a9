#pragma once
// Family S flash programming as the host and the controller both speak it:
// the vendor flash commands of report 8 mode 0x84, the register bridge to
// the controller's serial-flash (SPI) master, the JEDEC serial-flash
// instructions sent through it, and the flash regions.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace proto::flashs {

// ---------------------------------------------------------------------------
// Vendor command frame: [command (u8), argument (u32), 0, 0, 0], sent as the
// 8 command bytes of report 8 mode 0x84.
inline constexpr size_t kCommandFrameBytes = 8;
inline constexpr uint8_t kEraseAll = 0x11;     // argument 0
inline constexpr uint8_t kEraseSector = 0x1A;  // 4 KiB at the address
inline constexpr uint8_t kEraseBlock = 0x1B;   // 64 KiB at the address
inline constexpr uint8_t kPFlashErase = 0x85;
inline constexpr uint8_t kChecksumStart = 0x86;   // area start, after 0x87
inline constexpr uint8_t kChecksumLength = 0x87;  // area length
inline constexpr uint8_t kPFlashRead = 0x88;
inline constexpr uint8_t kPFlashWrite = 0x89;
inline constexpr uint32_t kSectorBytes = 4096;
inline constexpr uint32_t kBlockBytes = 65536;
// The checksum reply of mode 0x66: 10 bytes, the checksum in bytes 0-1.
inline constexpr uint16_t kChecksumReplyBytes = 10;
// The trim report of mode 0x6C: reference trim in bytes 0-3, oscillator
// trim in bytes 4-7.
inline constexpr uint16_t kTrimReportBytes = 64;

// Page and register frames: a 4-byte address, then at most 56 bytes.
inline constexpr size_t kFrameAddressBytes = 4;
inline constexpr size_t kFrameDataBytes = 56;
inline constexpr size_t kPageBytes = 256;
// Page frames carry 24-bit flash addresses.
inline constexpr uint32_t kAddressSpace = 0x1000000;

// ---------------------------------------------------------------------------
// Bridge registers.
inline constexpr uint32_t kRegSpiControl = 0x90040000;  // byte 3 bit 7: transfer on
inline constexpr uint32_t kRegTransmit = 0x90040008;    // 1-byte writes queue a byte
inline constexpr uint32_t kRegReceive = 0x90040010;     // reads take received bytes
inline constexpr uint32_t kRegStatus = 0x90040014;      // byte 0: the bits below
inline constexpr uint32_t kRegFlashAccess = 0x9006800C;
inline constexpr uint32_t kRegResetControl = 0x90080100;
inline constexpr uint8_t kSpiTransferBit = 0x80;  // of byte 3 of kRegSpiControl
inline constexpr uint8_t kStatusSpiBusy = 0x10;
inline constexpr uint8_t kStatusRxFull = 0x08;
inline constexpr uint8_t kStatusRxPresent = 0x04;   // clear: receive register empty
inline constexpr uint8_t kStatusTxPossible = 0x02;  // clear: transmit register full
inline constexpr uint8_t kAccessByte0Bits = 0x60;   // flash access on (with byte 1 bit 0x01)
inline constexpr uint8_t kAccessByte1Bit = 0x01;
inline constexpr uint8_t kResetRequestBit = 0x10;  // of byte 1 of kRegFlashAccess
inline constexpr uint8_t kResetClearBit = 0x08;    // of byte 0 of kRegResetControl
// The board id block the device object reads (8 bytes).
inline constexpr uint32_t kBoardIdAddress = 0x9F000000;

// ---------------------------------------------------------------------------
// JEDEC serial-flash instructions and status register bits.
inline constexpr uint8_t kOpWriteEnable = 0x06;
inline constexpr uint8_t kOpWriteDisable = 0x04;
inline constexpr uint8_t kOpReadStatus = 0x05;
inline constexpr uint8_t kOpWriteStatus = 0x01;
inline constexpr uint8_t kOpChipErase = 0xC7;
inline constexpr uint8_t kOpSectorErase = 0x20;
inline constexpr uint8_t kSrBusy = 0x01;          // write in progress
inline constexpr uint8_t kSrWel = 0x02;           // write-enable latch
inline constexpr uint8_t kSrBlockProtect = 0x0C;  // BP0, BP1
inline constexpr uint8_t kSrSrp = 0x80;           // status-register protect
inline constexpr uint8_t kSrProtected = kSrBlockProtect | kSrSrp;

// ---------------------------------------------------------------------------
// Flash regions by mode (the 256 KiB flash).
inline constexpr uint32_t kFlashBytes = 262144;
struct Region {
    uint32_t start = 0;
    uint32_t length = 0;
};
// Modes 0 to 3; nullopt for any other mode.
inline std::optional<Region> RegionOfMode(int32_t mode) {
    switch (mode) {
    case 0: return Region{0, kFlashBytes};
    case 1: return Region{0x3A000, 16 * 1024};
    case 2: return Region{0x1000, 228 * 1024};
    case 3: return Region{0x3E000, 8 * 1024};
    default: return std::nullopt;
    }
}

}  // namespace proto::flashs
