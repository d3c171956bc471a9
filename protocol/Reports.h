#pragma once
// Report ids and byte layouts the host and the controllers both speak.
// Offsets count from byte 0, the report id; multi-byte fields are
// little-endian unless a comment says otherwise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/Bytes.h"

namespace proto {

// ---------------------------------------------------------------------------
// Command output report of families T, R and U (protocol version 1):
// [report word (u16), command (u16), value (u16), 0xFF, 0xFF]. The report
// word's low byte is the report id.
namespace cmdreport {
inline constexpr uint16_t kWordF1 = 0x00F1;  // firmware from 0x1314xxxx on
inline constexpr uint16_t kWord04 = 0x0004;  // older firmware
inline constexpr size_t kLength = 8;
inline constexpr size_t kWordAt = 0;
inline constexpr size_t kCommandAt = 2;
inline constexpr size_t kValueAt = 4;
inline constexpr size_t kPadAt = 6;
}  // namespace cmdreport

// ---------------------------------------------------------------------------
// Touch input reports of the touch collection: the standard report
// [1, n records of 5 bytes (status, x, y; 15-bit coordinates), time (u16),
// count], and the vendor reports of 62 bytes (10 records of 6 bytes:
// status, id, x, y) and 82 bytes (10 records of 8 bytes, with a time).
namespace touch {
inline constexpr uint8_t kStandardReportId = 1;
inline constexpr size_t kStandardRecord = 5;
inline constexpr size_t kVendorContacts = 10;
inline constexpr size_t kVendor62Length = 62;
inline constexpr size_t kVendor82Length = 82;
inline constexpr size_t kVendor62Record = 6;
inline constexpr size_t kVendor82Record = 8;
}  // namespace touch

// ---------------------------------------------------------------------------
// The configuration image: three little-endian 16-bit words per row (chip,
// adr, data). Families T and R carry 765 words whose last is the check word
// (XOR of words 0..761); family S writes all 1530 bytes.
namespace cfgimage {
inline constexpr size_t kRowBytes = 6;
inline constexpr size_t kImageBytes = 1530;
inline constexpr size_t kImageWords = 765;
inline constexpr size_t kCheckWord = 764;
inline constexpr size_t kCheckedWords = 762;
}  // namespace cfgimage

// ---------------------------------------------------------------------------
// Identification reports.
namespace ident {
inline constexpr uint8_t kReport44 = 0x44;
inline constexpr uint8_t kReport04 = 0x04;
inline constexpr uint8_t kReportF2 = 0xF2;
inline constexpr uint8_t kReport07 = 0x07;
// 0x44 and 0x04: contacts, then the hardware signature.
inline constexpr size_t kContactsAt = 1;
inline constexpr size_t kSignatureAt = 2;
inline constexpr size_t kSignatureBytes = 256;
// 0x04 is read on interfaces of this feature length only.
inline constexpr uint16_t k04Length = 270;
inline constexpr size_t k04SerialAt = 258;
inline constexpr size_t k04HardwareAt = 262;
inline constexpr size_t k04FirmwareAt = 266;
// 0xF2; the revision block starts at gate::F2RevisionOffset.
inline constexpr size_t kF2FirmwareAt = 1;
inline constexpr size_t kF2HardwareAt = 5;
inline constexpr size_t kF2SerialAt = 9;
inline constexpr size_t kF2ContactsPerReportAt = 13;
inline constexpr size_t kF2BytesPerContactAt = 14;
inline constexpr size_t kRevFirmwareAt = 0;   // u16, from the block start
inline constexpr size_t kRevAlgorithmAt = 2;  // u16
inline constexpr size_t kRevFwMarkerAt = 4;
inline constexpr size_t kRevAlgoMarkerAt = 5;
// Marker bytes: clean or locally modified build.
inline constexpr uint8_t kFwMarkerClean = 38;
inline constexpr uint8_t kFwMarkerModified = 39;
inline constexpr uint8_t kAlgoMarkerClean = 25;
inline constexpr uint8_t kAlgoMarkerModified = 26;
// The revisions are read when the firmware revision is above 887, the
// markers when it is above 920.
inline constexpr uint16_t kRevisionsFrom = 888;
inline constexpr uint16_t kMarkersFrom = 921;
// The reply of report 7 to the 0xF2 request carries the firmware id here.
inline constexpr size_t k07FirmwareAt = 8;
}  // namespace ident

// ---------------------------------------------------------------------------
// Status report 0xF0: word A in bytes 0-1 (byte 0 is the word's low byte,
// in the report-id position), word B in bytes 2-3 with the reset counter in
// its high byte, and the touch utility's status in bits 4-6 of byte 5.
namespace status {
inline constexpr uint8_t kReport = 0xF0;
inline constexpr size_t kWordAAt = 0;
inline constexpr size_t kWordBAt = 2;
inline constexpr size_t kUtilityAt = 5;
inline constexpr unsigned kUtilityShift = 4;
inline constexpr uint8_t kUtilityMask = 0x07;
// Word A.
inline constexpr uint16_t kSoftReset = 0x0002;
inline constexpr uint16_t kParameterMode = 0x0008;
inline constexpr uint16_t kFlashMode = 0x0010;
inline constexpr uint16_t kUpdateFW = 0x0020;
inline constexpr uint16_t kUpdatePFlash = 0x0040;
inline constexpr uint16_t kUpdateRefImg = 0x0080;
inline constexpr uint16_t kRetrievePFlash = 0x0100;
inline constexpr uint16_t kRetrieveRefImg = 0x0200;
inline constexpr uint16_t kAlgoEnable = 0x1000;
// Word B.
inline constexpr uint16_t kCalibrationFull = 0x0001;
inline constexpr uint16_t kCalibrationAuto = 0x0002;
inline constexpr uint16_t kTouchesDetected = 0x0080;
inline constexpr unsigned kResetCounterShift = 8;
}  // namespace status

// ---------------------------------------------------------------------------
// Framed transfers over feature reports 6 to 9 ("EP0" framing):
//   report 6  [0x06, mode, field16, field32]         opens a read
//   report 7  [0x07, mode, share index (u16), sum (u16), 0, 0, 56 data bytes]
//   report 8  [0x08, mode, field16, field32, 56 data bytes]
//   report 9  [0x09, mode]
namespace ep0 {
inline constexpr uint8_t kRequest = 6;
inline constexpr uint8_t kReply = 7;
inline constexpr uint8_t kWrite = 8;
inline constexpr uint8_t kShort = 9;
inline constexpr size_t kRequestLength = 8;
inline constexpr size_t kFrameLength = 64;
inline constexpr size_t kShortLength = 2;
inline constexpr size_t kModeAt = 1;
inline constexpr size_t kField16At = 2;  // also the reply's share index
inline constexpr size_t kField32At = 4;
inline constexpr size_t kSumAt = 4;  // the reply's share sum
inline constexpr size_t kDataAt = 8;
inline constexpr size_t kShare = 56;  // data bytes per report 7 or 8
inline constexpr uint16_t kConfigImageBytes = 1530;
inline constexpr uint16_t kTouchImageMaxBytes = 5164;
// A later frame of an addressed write carries this in field16.
inline constexpr uint16_t kContinuationField16 = 64;

namespace mode {
inline constexpr uint8_t kReadConfig = 0x61;
inline constexpr uint8_t kReadMemory = 0x62;
inline constexpr uint8_t kReadFlash = 0x63;
inline constexpr uint8_t kReadImage = 0x64;
inline constexpr uint8_t kReadBlock62 = 0x65;
inline constexpr uint8_t kReadChecksum = 0x66;
inline constexpr uint8_t kReadTrim = 0x6C;
inline constexpr uint8_t kWriteConfig = 0x81;
inline constexpr uint8_t kWriteMemory = 0x82;
inline constexpr uint8_t kWriteFlash = 0x83;
inline constexpr uint8_t kCommand = 0x84;
inline constexpr uint8_t kShortA = 0x91;
inline constexpr uint8_t kShortB = 0x92;
}  // namespace mode

// Report 8 mode 0x84 carries a command in one of two layouts after the
// mode byte: command (u16) and value (u32) (family S and protocol 2), or
// the vendor layout of the flash engine: command byte and argument (u32).
inline constexpr size_t kCommandAt = 2;
inline constexpr size_t kCommandValueAt = 4;
inline constexpr size_t kVendorArgumentAt = 3;
// Lock and unlock codes sit where the command does: three bytes, then zeros
// up to byte 7.
inline constexpr size_t kCodeAt = 2;
inline constexpr size_t kCodeBytes = 3;

// The 16-bit sum of a share's data bytes.
inline uint16_t ShareSum(ByteSpan data) {
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    return static_cast<uint16_t>(sum);
}

// A report 7 whose sum field matches its first share data bytes (bytes
// beyond the report count as 0).
inline bool ReplyShareIntact(ByteSpan reply, size_t share) {
    uint32_t sum = 0;
    for (size_t i = 0; i < share && i < kShare; ++i) sum += GetU8(reply, kDataAt + i);
    return GetLe16(reply, kSumAt) == static_cast<uint16_t>(sum);
}
}  // namespace ep0

// ---------------------------------------------------------------------------
// Random-access report 0xF3: [0xF3, length and kind, ...]. A read request
// and the address frame of a long write are [0xF3, 0x04, address]; a single
// write [0xF3, (n + 4) AND 0x3F, address, data]; a continuation
// [0xF3, 0x40 OR n, data]. Addresses are big-endian on families T and R,
// little-endian on S.
namespace ra {
inline constexpr uint8_t kReport = 0xF3;
inline constexpr size_t kKindAt = 1;
inline constexpr size_t kAddressAt = 2;
inline constexpr uint8_t kAddressOnly = 0x04;
inline constexpr uint8_t kContinuation = 0x40;
inline constexpr uint8_t kLengthMask = 0x3F;
inline constexpr size_t kReadShare = 56;   // data bytes of one read reply
inline constexpr size_t kWriteChunk = 60;  // data bytes of one write frame
}  // namespace ra

// ---------------------------------------------------------------------------
// Size-class feature reports (protocol version 2). A buffer chunk is
// [id, remaining after this chunk (u16 big-endian), payload]; a parameter
// record is [id, 0x02, type, UID, value length n, n value bytes]
// (big-endian).
namespace sizeclass {
struct SizeClass {
    uint8_t reportId;
    uint16_t length;  // total length, report id included
    uint16_t capacity() const { return static_cast<uint16_t>(length - 3); }
};
inline constexpr std::array<SizeClass, 6> kClasses = {
    {{0xC0, 4}, {0xC2, 16}, {0xC4, 63}, {0xC5, 127}, {0xC6, 255}, {0xC8, 1023}}};
inline constexpr size_t kRemainingAt = 1;
inline constexpr size_t kPayloadAt = 3;
inline constexpr uint8_t kRecordMarker = 0x02;
inline constexpr size_t kRecordLengthAt = 5;  // u16 big-endian, from the report id
inline constexpr size_t kRecordHeader = 6;    // marker, type, UID, length
// [0xC2, 0x01, 0x9F, 0x00, type].
inline constexpr uint8_t kRequestReport = 0xC2;
inline constexpr std::array<uint8_t, 3> kRequestTag = {0x01, 0x9F, 0x00};
inline constexpr size_t kRequestTypeAt = 4;
inline constexpr uint8_t kBufferImage = 4;
inline constexpr uint8_t kBufferClusters = 7;
inline constexpr uint8_t kBufferRegions = 8;
inline constexpr uint8_t kBufferWaters = 9;

inline std::optional<SizeClass> Of(uint8_t reportId) {
    for (const auto& c : kClasses)
        if (c.reportId == reportId) return c;
    return std::nullopt;
}
}  // namespace sizeclass

// ---------------------------------------------------------------------------
// Commands of the touch utility (report 8 mode 0x84, command layout).
namespace utility {
inline constexpr uint16_t kReportMode = 0xC0;  // 0x21 digitizer, 0x01 emulation
inline constexpr uint16_t kKeepAlive = 0xC1;   // time in ms
inline constexpr uint16_t kDelayFrames = 0xC2;
inline constexpr uint16_t kXpEmulation = 0xC3;  // 0 utility emulates, 1 handed back
inline constexpr uint16_t kFingerCount = 0xC4;
inline constexpr uint16_t kPersonality = 0xC9;  // 0x123 XP, 0x120 Windows 7/8
inline constexpr uint32_t kReportModeDigitizer = 0x21;
inline constexpr uint32_t kReportModeEmulation = 0x01;
inline constexpr uint32_t kPersonalityXp = 0x123;
inline constexpr uint32_t kPersonalityWin78 = 0x120;
}  // namespace utility

}  // namespace proto
