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

// ---------------------------------------------------------------------------
// Native record shapes.

// The command output report of families T, R and U (protocol version 1).
struct DspCmdStruct {
    uint16_t report = 0;    // 0x00F1 or 0x0004: byte 0 is the report id, byte 1 is 0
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

// Reserved groups of vendor request codes; the codes are used as numbers.
enum VND_REQ_READ_GROUP : uint8_t {};
enum VND_REQ_FLASH_GROUP : uint8_t {};
enum VND_REQ_WRITE_GROUP : uint8_t {};
enum VND_REQ_TEST_GROUP : uint8_t {};

namespace hidrep {

using Bytes = std::vector<uint8_t>;

// Settings that travel in reports (plat::settings(); hexadecimal texts, an
// optional "0x" allowed). The simulated controllers read the same names.
namespace setting {
inline constexpr const char* kSoftResetGuard = "SoftResetGuard";     // 16-bit guard of command 0x09
inline constexpr const char* kFlashLockCode = "FlashLockCode";       // 3-byte lock code (family S)
inline constexpr const char* kFlashUnlockCode = "FlashUnlockCode";   // 3-byte unlock code (family S)
}  // namespace setting

// Little- and big-endian field access on byte buffers.
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t GetBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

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

inline constexpr uint8_t kReportIdent44 = 0x44;
inline constexpr uint8_t kReportIdent04 = 0x04;
inline constexpr uint8_t kReportIdentF2 = 0xF2;
inline constexpr uint8_t kReportIdent07 = 0x07;
inline constexpr uint16_t kIdent270Length = 270;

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
    bool revisionsRead = false;      // low 12 bits of the firmware id above 887
    uint16_t fwRevision = 0;
    uint16_t algoRevision = 0;       // 0 when not read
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

inline constexpr uint8_t kReportStatus = 0xF0;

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

namespace status {
inline constexpr uint16_t kSoftReset = 0x0002;
inline constexpr uint16_t kParameterMode = 0x0008;
inline constexpr uint16_t kFlashMode = 0x0010;
inline constexpr uint16_t kUpdateFW = 0x0020;
inline constexpr uint16_t kUpdatePFlash = 0x0040;
inline constexpr uint16_t kUpdateRefImg = 0x0080;
inline constexpr uint16_t kRetrievePFlash = 0x0100;
inline constexpr uint16_t kRetrieveRefImg = 0x0200;
inline constexpr uint16_t kAlgoEnable = 0x1000;
inline constexpr uint16_t kCalibrationFull = 0x0001;   // word B
inline constexpr uint16_t kCalibrationAuto = 0x0002;   // word B
inline constexpr uint16_t kTouchesDetected = 0x0080;   // word B
}  // namespace status

StatusFlags DecodeStatusWords(uint16_t wordA, uint16_t wordB);
// Decodes bytes 0-3; a report shorter than 4 bytes decodes as all clear.
StatusFlags DecodeStatusReport(const uint8_t* r, size_t len);

// ---------------------------------------------------------------------------
// Random-access report 0xF3. Byte 1 is the length-and-kind byte.

inline constexpr uint8_t kReportRandomAccess = 0xF3;
inline constexpr size_t kRaReadShare = 56;     // data bytes of one read reply
inline constexpr size_t kRaWriteChunk = 60;    // data bytes of one write frame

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

struct SizeClass {
    uint8_t reportId;
    uint16_t length;      // total length, report id included
    uint16_t capacity() const { return static_cast<uint16_t>(length - 3); }
};
inline constexpr std::array<SizeClass, 6> kSizeClasses = {{
    {0xC0, 4}, {0xC2, 16}, {0xC4, 63}, {0xC5, 127}, {0xC6, 255}, {0xC8, 1023}}};

inline constexpr uint8_t kBufferImage = 4;
inline constexpr uint8_t kBufferClusters = 7;
inline constexpr uint8_t kBufferRegions = 8;
inline constexpr uint8_t kBufferWaters = 9;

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

inline constexpr uint8_t kReportEp0Request = 6;
inline constexpr uint8_t kReportEp0Reply = 7;
inline constexpr uint8_t kReportEp0Write = 8;
inline constexpr uint8_t kReportEp0Short = 9;
inline constexpr size_t kEp0RequestLength = 8;
inline constexpr size_t kEp0FrameLength = 64;
inline constexpr size_t kEp0ShortLength = 2;
inline constexpr size_t kEp0Share = 56;      // data bytes per report 7 or 8
inline constexpr size_t kEp0DataOffset = 8;  // data start in reports 7 and 8
inline constexpr uint8_t kModeCommand = 0x84;
inline constexpr uint16_t kConfigImageBytes = 1530;
inline constexpr uint16_t kTouchImageMaxBytes = 5164;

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

std::array<uint8_t, 8> SerializeCmdData(const EP0_CMDDATA& c);
std::array<uint8_t, 64> SerializeSendData(const EP0_SENDDATA& s);
EP0_SENDDATA ParseSendData(const uint8_t* r, size_t len);

// Report 6 request [0x06, mode, field16, field32].
std::array<uint8_t, 8> BuildReadRequest(uint8_t mode, uint16_t field16, uint32_t field32);
// Report 8 frame [0x08, mode, field16, field32, up to 56 data bytes, zeros].
std::array<uint8_t, 64> BuildWriteFrame(uint8_t mode, uint16_t field16, uint32_t field32, const uint8_t* data, size_t n);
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
    Bytes data;         // bufsize bytes (zeros where nothing arrived)
    size_t repliesRead = 0;
};
// Reads the replies with get(report) (report 7, 64 bytes) and assembles the
// data. Plain: stops at the first failed read, ok when the last read
// succeeded. KV: also checks every reply's sum; a mismatch ends with
// failure and the reply's share is not taken.
FramedReadResult CollectFramedRead(Framing f, size_t bufsize, size_t replies,
                                   const std::function<bool(Bytes& report)>& get);

}  // namespace hidrep
