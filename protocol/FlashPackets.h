#pragma once
// Flash programming of families T and R as the host and the controller both
// speak it: request and reply packets on the unnumbered vendor interface
// (byte 0, the report id position, is 0), in three variants chosen by the
// controller's firmware: 32-bit addresses, 16-bit addresses, and the legacy
// packets of firmware id 0. Multi-byte fields are little-endian.
//
//   32-bit request (269 bytes): 0 0 0, checksum (u16), command (u16),
//       payload length L (u16), address (u32; byte 12 is the erase kind or
//       the read tag), payload from byte 13.
//   16-bit request (1035 bytes): 0 0 0, checksum, command, L, address (u16),
//       payload from byte 11.
//   legacy request (1035 bytes): 0 0 0, marker FE FF, command, length,
//       address (u16), payload from byte 11 (0xFF where not written).
//   reply (25 bytes): 3 bytes not used, checksum, command echo, L, status
//       (u16, 0 = success), 14 data bytes.
//   legacy reply (41 bytes): marker FE FF at 3, command echo at 5, result
//       word at 9.
//
// Packet checksums are the MISR-16 sum (from 0) of the bytes from offset 5:
// 8 + L bytes of a 32-bit request, 6 + L of a 16-bit request, 4 + L of a
// reply; 0 when L is above the variant's limit.
#include <cstddef>
#include <cstdint>

namespace proto::flashpk {

enum class Variant { Bit32, Bit16, Legacy };

// The variant a controller of this firmware id speaks.
inline Variant VariantOfFirmware(uint32_t firmwareId) {
    return firmwareId == 0 ? Variant::Legacy : firmwareId == 2 ? Variant::Bit16 : Variant::Bit32;
}

// Requests.
inline constexpr size_t kRequestBytes32 = 269;
inline constexpr size_t kRequestBytes16 = 1035;
inline constexpr size_t kRequestBytesLegacy = 1035;
inline constexpr size_t kChecksumAt = 3;
inline constexpr size_t kSummedFrom = 5;
inline constexpr size_t kCommandAt = 5;
inline constexpr size_t kLengthAt = 7;
inline constexpr size_t kAddressAt = 9;
inline constexpr size_t kTagAt = 12;  // 32-bit: erase kind, read tag
inline constexpr size_t kPayloadAt32 = 13;
inline constexpr size_t kPayloadAt16 = 11;    // also the legacy payload
inline constexpr size_t kSummedHeader32 = 8;  // command, length, address
inline constexpr size_t kSummedHeader16 = 6;
inline constexpr size_t kMaxSummedPayload = 256;
inline constexpr uint8_t kLegacyMarker0 = 0xFE;
inline constexpr uint8_t kLegacyMarker1 = 0xFF;
inline constexpr uint8_t kLegacyFill = 0xFF;

// Replies.
inline constexpr size_t kReplyBytes = 25;
inline constexpr size_t kReplyBytesLegacy = 41;
inline constexpr size_t kStatusAt = 9;
inline constexpr size_t kDataAt = 11;
inline constexpr size_t kDataBytes = 14;
inline constexpr size_t kSummedReplyHeader = 4;  // command echo, length
inline constexpr size_t kMaxSummedReplyPayload = 18;
inline constexpr size_t kLegacyResultAt = 9;
// The status word of a read reply: the request's tag echoed in its high
// byte (byte kStatusAt + 1), the low byte 0.
inline constexpr uint16_t ReadReplyStatus(uint8_t tag) { return static_cast<uint16_t>(tag << 8); }
// A checksum reply holds the sum (u16) as its data.
inline constexpr size_t kChecksumReplyBytes = 2;

// Commands.
inline constexpr uint16_t kErase = 1;
inline constexpr uint16_t kWrite = 2;
inline constexpr uint16_t kRead = 3;
inline constexpr uint16_t kFetch = 4;  // the reply to the previous command
inline constexpr uint16_t kChecksum = 5;
inline constexpr uint16_t kInit = 6;  // legacy only
inline constexpr uint16_t kPFlashErase = 7;
inline constexpr uint16_t kPFlashWrite = 8;
inline constexpr uint16_t kPFlashRead = 9;

// Data bytes of one write packet (a legacy packet carries each followed by
// a zero byte).
inline constexpr uint32_t kWriteChunk = 240;

// Erase entries (families T, R and U): kind in the top byte, start address
// in the low 24 bits.
inline constexpr uint8_t kEraseChip = 0;
inline constexpr uint8_t kEraseSector4K = 1;
inline constexpr uint8_t kEraseBlock32K = 2;
inline constexpr uint8_t kEraseBlock64K = 3;
inline constexpr uint32_t kSectorBytes = 4096;
inline constexpr uint32_t kBlock32Bytes = 32768;
inline constexpr uint32_t kBlock64Bytes = 65536;
// An erase entry carries a 24-bit address.
inline constexpr uint64_t kAddressSpace = 0x1000000;
inline constexpr uint32_t EraseEntry(uint8_t kind, uint32_t address) {
    return (static_cast<uint32_t>(kind) << 24) | (address & 0xFFFFFF);
}
inline constexpr uint8_t EraseKind(uint32_t entry) { return static_cast<uint8_t>(entry >> 24); }
inline constexpr uint32_t EraseAddress(uint32_t entry) { return entry & 0xFFFFFF; }
// Bytes an erase of this kind clears (0 for the whole chip).
inline constexpr uint32_t EraseBytes(uint8_t kind) {
    return kind == kEraseSector4K   ? kSectorBytes
           : kind == kEraseBlock32K ? kBlock32Bytes
           : kind == kEraseBlock64K ? kBlock64Bytes
                                    : 0;
}

// The legacy reply comes in the debug stream of this source (command 0x10
// of the command report).
inline constexpr uint8_t kLegacyReplySource = 0xFE;
inline constexpr uint16_t kSourceCommand = 0x10;

}  // namespace proto::flashpk
