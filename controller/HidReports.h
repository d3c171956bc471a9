#pragma once
// Byte layouts of the HID reports the tool exchanges with a controller:
// the command output report, the identification, status, random-access and
// size-class feature reports and the framed transfers over feature reports
// 6 to 9 ("EP0" framing). Everything here is a pure builder or parser; the
// channel operations that send the frames are in usbHidFraming.cpp.
//
// Multi-byte fields are little-endian unless a comment says otherwise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/Bytes.h"
#include "protocol/Family.h"
#include "protocol/Reports.h"

// ---------------------------------------------------------------------------
// Native record shapes.

// The command output report of families T, R and U (protocol version 1).
struct DspCmdStruct {
    uint16_t report = 0;  // 0x00F1 or 0x0004: byte 0 is the report id, byte 1 is 0
    uint16_t command = 0;
    uint16_t value = 0;
    uint8_t pad[2] = {0xFF, 0xFF};
};

// Request of a framed read (report 6) and command part of report 8.
struct EP0_CMDDATA {
    uint8_t reportId = 0;
    uint8_t mode = 0;
    uint16_t field16 = 0;
    uint32_t field32 = 0;
};

// Report 8 writes and report 7 replies.
struct EP0_SENDDATA {
    uint8_t reportId = 0;
    uint8_t mode = 0;
    uint16_t field16 = 0;
    uint32_t field32 = 0;
    uint8_t data[56] = {};
};

// Groups of vendor request codes. The read group names the modes of a
// framed read (report 6); the other groups are reserved.
enum VND_REQ_READ_GROUP : uint8_t {
    VND_REQ_READ_CONFIG = proto::ep0::mode::kReadConfig,
    VND_REQ_READ_MEMORY = proto::ep0::mode::kReadMemory,
    VND_REQ_READ_FLASH = proto::ep0::mode::kReadFlash,
    VND_REQ_READ_IMAGE = proto::ep0::mode::kReadImage,
    VND_REQ_READ_BLOCK62 = proto::ep0::mode::kReadBlock62,
    VND_REQ_READ_CHECKSUM = proto::ep0::mode::kReadChecksum,
    VND_REQ_READ_TRIM = proto::ep0::mode::kReadTrim,
};
enum VND_REQ_FLASH_GROUP : uint8_t {};
enum VND_REQ_WRITE_GROUP : uint8_t {};
enum VND_REQ_TEST_GROUP : uint8_t {};

namespace hidrep {

using Bytes = std::vector<uint8_t>;

// Settings that travel in reports (plat::settings(); hexadecimal texts, an
// optional "0x" allowed). The simulated controllers read the same names.
namespace setting {
inline constexpr const char* kSoftResetGuard = "SoftResetGuard";    // 16-bit guard of command 0x09
inline constexpr const char* kFlashLockCode = "FlashLockCode";      // 3-byte lock code (family S)
inline constexpr const char* kFlashUnlockCode = "FlashUnlockCode";  // 3-byte unlock code (family S)
}  // namespace setting

// ---------------------------------------------------------------------------
// Command output report.

// 0x00F1 when firmwareId / 65536 is at least 0x1314, else 0x0004.
uint16_t CommandReportWord(uint32_t firmwareId);
// The command code as sent: plus 0xE1 modulo 256 for firmware ids from
// 0x13210000 up to (not including) 0x13220000.
uint16_t CommandCodeOnWire(uint32_t firmwareId, uint8_t cmd);
// A DspCmdStruct prepared as initCmdStruct does: the report word for the
// firmware and 0xFF in every other byte.
DspCmdStruct InitCmdStruct(uint32_t firmwareId);
// The 8 bytes of a command report: report word, command (shifted), value,
// 0xFF 0xFF.
std::array<uint8_t, 8> BuildCommandReport(uint32_t firmwareId, uint8_t cmd, uint16_t value);
std::array<uint8_t, 8> SerializeCmd(const DspCmdStruct& c);

// Family S command payload for report 8 mode 0x84: command (uint16), value
// (uint32).
std::array<uint8_t, 6> BuildSCommandPayload(uint16_t cmd, uint32_t value);
// Vendor command frame (flash engine of family S): command (1 byte),
// argument (uint32), three zero bytes.
std::array<uint8_t, 8> BuildVendorCommandFrame(uint8_t cmd, uint32_t argument);

// ---------------------------------------------------------------------------
// Identification reports.

inline constexpr uint8_t kReportIdent44 = proto::ident::kReport44;
inline constexpr uint8_t kReportIdent04 = proto::ident::kReport04;
inline constexpr uint8_t kReportIdentF2 = proto::ident::kReportF2;
inline constexpr uint8_t kReportIdent07 = proto::ident::kReport07;
inline constexpr uint16_t kIdent270Length = proto::ident::k04Length;

// Report 0x44 (algorithm versions below 0x23): contacts and as much of the
// 256-byte signature as the report holds.
struct Report44 {
    uint8_t maxContacts = 0;
    std::vector<uint8_t> signature;
};
Report44 ParseReport44(const uint8_t* r, size_t len);

// Report 0x04 on an interface of feature length 270.
struct Report04 {
    uint8_t maxContacts = 0;
    std::array<uint8_t, 256> signature{};
    uint32_t serialNo = 0;
    uint32_t hardwareId = 0;
    uint32_t firmwareId = 0;
};
// nullopt when the report is shorter than 270 bytes.
std::optional<Report04> ParseReport04(const uint8_t* r, size_t len);

// Report 0xF2.
struct ReportF2 {
    uint32_t firmwareId = 0;
    uint32_t hardwareId = 0;
    uint32_t serialNo = 0;
    uint8_t contactsPerReport = 0;
    uint8_t bytesPerContact = 0;
    bool revisionsRead = false;  // low 12 bits of the firmware id above 887
    uint16_t fwRevision = 0;
    uint16_t algoRevision = 0;  // 0 when not read
    // 0 clean, 1 locally modified; nullopt when not read or the marker byte
    // has another value (the flag keeps what it was).
    std::optional<uint8_t> fwLocalModif;
    std::optional<uint8_t> algoLocalModif;
};
// Offset of the firmware revision field: 16 below algorithm version 0x23,
// 15 from 0x23 on (the other three fields follow at +2, +4, +5).
size_t F2RevisionOffset(uint32_t firmwareId);
ReportF2 ParseReportF2(const uint8_t* r, size_t len);
// The 0xF2 request frame (0xF2 and zeros) written when 0xF2 yields
// firmware id 0.
Bytes BuildF2Request();
// Firmware id of the 0x07 reply (bytes 8-11); 0 when too short.
uint32_t ParseReport07FirmwareId(const uint8_t* r, size_t len);

// ---------------------------------------------------------------------------
// Status report 0xF0: word A = bytes 0-1 as returned (byte 0 included),
// word B = bytes 2-3.

inline constexpr uint8_t kReportStatus = proto::status::kReport;

struct StatusFlags {
    bool Status_SoftReset = false;
    bool Status_ParameterMode = false;
    bool Status_FlashMode = false;
    bool Status_UpdateFW = false;
    bool Status_UpdatePFlash = false;
    bool Status_UpdateRefImg = false;
    bool Status_RetrievePFlash = false;
    bool Status_RetrieveRefImg = false;
    bool Status_AlgoEnable = false;
    bool Status_CalibrationFull = false;
    bool Status_CalibrationAuto = false;
    bool Status_TouchesDetected = false;
    uint8_t Status_ResetCounter = 0;
};

namespace status = proto::status;

StatusFlags DecodeStatusWords(uint16_t wordA, uint16_t wordB);
// Decodes bytes 0-3; a report shorter than 4 bytes decodes as all clear.
StatusFlags DecodeStatusReport(const uint8_t* r, size_t len);

// ---------------------------------------------------------------------------
// Random-access report 0xF3. Byte 1 is the length-and-kind byte.

inline constexpr uint8_t kReportRandomAccess = proto::ra::kReport;
inline constexpr size_t kRaReadShare = proto::ra::kReadShare;
inline constexpr size_t kRaWriteChunk = proto::ra::kWriteChunk;

// Address bytes: big-endian for families T and R, little-endian for S.
std::array<uint8_t, 4> EncodeRaAddress(uint32_t address, bool bigEndian);
// [0xF3, 0x04, address]: read request and set-address frame.
Bytes BuildRaReadRequest(uint32_t address, bool bigEndian);
// The reply's bytes 2-5 equal the request's address bytes.
bool RaReplyEchoes(const uint8_t* reply, size_t len, uint32_t address, bool bigEndian);
// [0xF3, (n + 4) AND 0x3F, address, data]; n at most 60.
Bytes BuildRaSingleWrite(uint32_t address, bool bigEndian, const uint8_t* data, size_t n);
// [0xF3, 0x40 OR (n AND 0x3F), data]; n at most 60.
Bytes BuildRaContinuation(const uint8_t* data, size_t n);
// The frames of one write of n bytes: a single frame for n up to 60,
// otherwise the address frame and continuation frames of up to 60 bytes.
std::vector<Bytes> BuildRaWriteFrames(uint32_t address, bool bigEndian, const uint8_t* data, size_t n);

// ---------------------------------------------------------------------------
// Size-class feature reports (protocol version 2).

using proto::sizeclass::SizeClass;
inline constexpr auto kSizeClasses = proto::sizeclass::kClasses;

inline constexpr uint8_t kBufferImage = proto::sizeclass::kBufferImage;
inline constexpr uint8_t kBufferClusters = proto::sizeclass::kBufferClusters;
inline constexpr uint8_t kBufferRegions = proto::sizeclass::kBufferRegions;
inline constexpr uint8_t kBufferWaters = proto::sizeclass::kBufferWaters;

// The class of a report id; nullopt for other ids.
std::optional<SizeClass> SizeClassOf(uint8_t reportId);
// The smallest class whose capacity holds `remaining` (0xC8 above 252).
uint8_t SizeClassForRemaining(size_t remaining);
// The smallest class whose total length exceeds the record length (a
// parameter's value length + 6); nullopt when no class holds it.
std::optional<uint8_t> SizeClassForRecord(size_t recordLength);
// [0xC2, 0x01, 0x9F, 0x00, type].
Bytes BuildBufferRequest(uint8_t bufferType);
// Bytes 1-2 of a buffer reply chunk (big-endian), negative values as 0.
size_t BufferChunkRemaining(const uint8_t* r, size_t len);
// Reads one buffer: ask for the smallest class holding the remaining count
// (first 0xC0), append min(remaining, capacity) payload bytes, continue until
// the remaining count is 0. get(reportId, report) fills one feature report
// of the class's length. ok is false when a read failed; the bytes gathered
// so far are returned.
Bytes ReadSizeClassBuffer(const std::function<bool(uint8_t reportId, Bytes& report)>& get, bool& ok);

// ---------------------------------------------------------------------------
// Framed transfers over feature reports 6 to 9.

inline constexpr uint8_t kReportEp0Request = proto::ep0::kRequest;
inline constexpr uint8_t kReportEp0Reply = proto::ep0::kReply;
inline constexpr uint8_t kReportEp0Write = proto::ep0::kWrite;
inline constexpr uint8_t kReportEp0Short = proto::ep0::kShort;
inline constexpr size_t kEp0RequestLength = proto::ep0::kRequestLength;
inline constexpr size_t kEp0FrameLength = proto::ep0::kFrameLength;
inline constexpr size_t kEp0ShortLength = proto::ep0::kShortLength;
inline constexpr size_t kEp0Share = proto::ep0::kShare;
inline constexpr size_t kEp0DataOffset = proto::ep0::kDataAt;
inline constexpr uint8_t kModeCommand = proto::ep0::mode::kCommand;
inline constexpr uint16_t kConfigImageBytes = proto::ep0::kConfigImageBytes;
inline constexpr uint16_t kTouchImageMaxBytes = proto::ep0::kTouchImageMaxBytes;

namespace mode = proto::ep0::mode;

std::array<uint8_t, 8> SerializeCmdData(const EP0_CMDDATA& c);
std::array<uint8_t, 64> SerializeSendData(const EP0_SENDDATA& s);
EP0_SENDDATA ParseSendData(const uint8_t* r, size_t len);

// Report 6 request [0x06, mode, field16, field32].
std::array<uint8_t, 8> BuildReadRequest(uint8_t mode, uint16_t field16, uint32_t field32);
// Report 8 frame [0x08, mode, field16, field32, up to 56 data bytes, zeros].
std::array<uint8_t, 64> BuildWriteFrame(uint8_t mode, uint16_t field16, uint32_t field32, const uint8_t* data,
                                        size_t n);
// Report 8 command [0x08, 0x84, first min(n, 62) bytes of data, zeros].
std::array<uint8_t, 64> BuildCommandFrame(const uint8_t* data, size_t n);
// Report 9 [0x09, mode].
std::array<uint8_t, 2> BuildShortRequest(uint8_t mode);

// The 16-bit sum of the share's data bytes (bytes 8 to 8 + share - 1 of a
// report 7; bytes beyond the report count as 0).
uint16_t ShareSum(const uint8_t* reply, size_t len, size_t share);
// Bytes 4-5 of the reply equal ShareSum.
bool ReplySumMatches(const uint8_t* reply, size_t len, size_t share);

// The two variants of the framed operations.
enum class Framing { Plain, KV };

// The feature reports of one framed write, in order; nullopt when the
// variant refuses the mode or the size (the operation then fails without a
// transfer). buf holds what the caller passes (for the address modes the
// 4-byte address and then bufsize data bytes). An empty list means success
// without a transfer (bufsize 0 of the KV variant).
std::optional<std::vector<Bytes>> PlanFramedWrite(Framing f, int32_t xMode, const uint8_t* buf, uint16_t bufsize);

// A framed read: the report-6 request and the number of report-7 replies.
struct FramedRead {
    std::array<uint8_t, 8> request{};
    size_t replies = 0;
};
// The largest bufsize the variant accepts for a read mode; nullopt when the
// mode is not accepted; SIZE_MAX for "the caller's size".
std::optional<size_t> FramedReadMaximum(Framing f, int32_t xMode);
// nullopt when the mode or size is refused. bufsize 0 gives 0 replies.
std::optional<FramedRead> PlanFramedRead(Framing f, int32_t xMode, const uint8_t* buf, uint16_t bufsize);

// Result of collecting the replies of a framed read.
struct FramedReadResult {
    bool ok = false;
    Bytes data;  // bufsize bytes (zeros where nothing arrived)
    size_t repliesRead = 0;
};
// Reads the replies with get(report) (report 7, 64 bytes) and assembles the
// data. Plain: stops at the first failed read, ok when the last read
// succeeded. KV: also checks every reply's sum; a mismatch ends with
// failure and the reply's share is not taken. Replies beyond the ones the
// buffer has room for are not read.
FramedReadResult CollectFramedRead(Framing f, size_t bufsize, size_t replies,
                                   const std::function<bool(Bytes& report)>& get);

}  // namespace hidrep
