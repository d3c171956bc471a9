#pragma once
// Flash programming of family U as the host and the controller both speak
// it: one size-class feature report per request on the touch channel, the
// answer polled in feature report 0xC2. Multi-byte fields are big-endian.
//
//   erase     C2 03 01 00 02 kind addr(3) 02 EF
//   write     id 03 02 n(2) 00 addr(3) data(n)      id by n (WriteReportId)
//   checksum  C2 03 04 00 03 00 start(3) length(3)
//   P-Flash   C2 03 05 00 00 operation
//
// Replies (report 0xC2): byte 3 is 0x03, byte 4 the operation's reply tag,
// byte 5 0x00, byte 6 a count (0x01, or 0x03 for the checksum); then the
// echo of the request and a status byte (0x55 or 0xAA working, 0xCC done,
// 0x33 failed):
//
//   erase     7: kind, 8-10: address, 11: status
//   write     8-10: address, 11: status
//   checksum  7: status, 8-10: area start, 11-12: checksum
//   P-Flash   7: operation, 11: status
#include <cstddef>
#include <cstdint>
#include <optional>

namespace proto::flashfr {

inline constexpr uint8_t kReplyReport = 0xC2;
inline constexpr uint8_t kRequestTag = 0x03;  // byte 1 of every request
inline constexpr size_t kTagAt = 1;
inline constexpr size_t kOperationAt = 2;

// Operations (byte 2 of a request).
inline constexpr uint8_t kOpErase = 0x01;
inline constexpr uint8_t kOpWrite = 0x02;
inline constexpr uint8_t kOpChecksum = 0x04;
inline constexpr uint8_t kOpPFlash = 0x05;

// Erase request.
inline constexpr size_t kEraseKindAt = 5;
inline constexpr size_t kEraseAddressAt = 6;
inline constexpr uint8_t kEraseLead[2] = {0x00, 0x02};   // bytes 3-4
inline constexpr uint8_t kEraseClose[2] = {0x02, 0xEF};  // bytes 9-10
// Write request.
inline constexpr size_t kWriteLengthAt = 3;
inline constexpr size_t kWriteAddressAt = 6;
inline constexpr size_t kWriteHeaderBytes = 9;
inline constexpr uint32_t kWriteMaxData = 1014;
// Checksum request: bytes 3-5 are 00 03 00.
inline constexpr uint8_t kChecksumLead[3] = {0x00, 0x03, 0x00};
inline constexpr size_t kChecksumStartAt = 6;
inline constexpr size_t kChecksumLengthAt = 9;
// P-Flash request: bytes 3-4 are 00 00.
inline constexpr size_t kPFlashOperationAt = 5;
inline constexpr uint8_t kPFlashErase = 1;
inline constexpr uint8_t kPFlashRead = 2;
inline constexpr uint8_t kPFlashWrite = 3;

// Replies.
inline constexpr size_t kReplyTagAt = 3;    // 0x03
inline constexpr size_t kReplyKindAt = 4;   // the operation's tag below
inline constexpr size_t kReplyZeroAt = 5;   // 0x00
inline constexpr size_t kReplyCountAt = 6;  // 0x01; 0x03 for the checksum
inline constexpr uint8_t kReplyErase = 0xF1;
inline constexpr uint8_t kReplyWrite = 0xF2;
inline constexpr uint8_t kReplyChecksum = 0xF4;
inline constexpr uint8_t kReplyPFlash = 0xF5;
inline constexpr size_t kReplyEchoAt = 7;     // erase kind, P-Flash operation
inline constexpr size_t kReplyAddressAt = 8;  // erase, write, checksum (24 bits)
inline constexpr size_t kReplyStatusAt = 11;  // erase, write, P-Flash
inline constexpr size_t kChecksumStatusAt = 7;
inline constexpr size_t kChecksumValueAt = 11;

// Status bytes.
inline constexpr uint8_t kWorking20 = 0x55;  // the host waits 20 ms
inline constexpr uint8_t kWorking10 = 0xAA;  // the host waits 10 ms
inline constexpr uint8_t kDone = 0xCC;
inline constexpr uint8_t kFailed = 0x33;

// The report id of a write frame carrying n data bytes: the smallest size
// class whose length holds the 9 header bytes and the data; nullopt above
// 1014 bytes.
inline std::optional<uint8_t> WriteReportId(uint32_t n) {
    if (n <= 7) return 0xC2;
    if (n <= 54) return 0xC4;
    if (n <= 118) return 0xC5;
    if (n <= 246) return 0xC6;
    if (n <= kWriteMaxData) return 0xC8;
    return std::nullopt;
}

}  // namespace proto::flashfr
