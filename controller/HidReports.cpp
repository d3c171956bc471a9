#include "controller/HidReports.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace hidrep {

namespace {

// Byte i of a report, 0 beyond its end.
uint8_t At(const uint8_t* r, size_t len, size_t i) { return i < len ? r[i] : 0; }

uint32_t Le32At(const uint8_t* r, size_t len, size_t i) {
    uint8_t b[4] = {At(r, len, i), At(r, len, i + 1), At(r, len, i + 2), At(r, len, i + 3)};
    return GetLe32(b);
}

uint16_t Le16At(const uint8_t* r, size_t len, size_t i) {
    uint8_t b[2] = {At(r, len, i), At(r, len, i + 1)};
    return GetLe16(b);
}

size_t CeilShares(size_t n, size_t share) { return (n + share - 1) / share; }


template <size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& a) { return Bytes(a.begin(), a.end()); }

// One write frame per share of the n data bytes; fields(k) gives frame k's
// field16 and field32.
template <class Fields>
std::vector<Bytes> ShareFrames(uint8_t mode, const uint8_t* data, size_t n, Fields fields) {
    std::vector<Bytes> frames;
    for (size_t k = 0, off = 0; off < n; ++k, off += kEp0Share) {
        const auto [f16, f32] = fields(k);
        frames.push_back(ToBytes(BuildWriteFrame(mode, f16, f32, data + off, std::min(kEp0Share, n - off))));
    }
    return frames;
}

// Frames of an address-mode write (0x82 and the KV 0x83): the 4-byte
// address at buf, then bufsize data bytes; field16 = bufsize in frame 0 and
// 64 in later frames, field32 = the address in every frame.
std::vector<Bytes> AddressModeFrames(uint8_t mode, const uint8_t* buf, uint16_t bufsize) {
    const uint32_t address = GetLe32(buf);
    return ShareFrames(mode, buf + 4, bufsize, [&](size_t k) {
        return std::pair<uint16_t, uint32_t>(k == 0 ? bufsize : 64, address);
    });
}

// Frames of a configuration write: field16 = the frame index, field32 = the
// image size.
std::vector<Bytes> ConfigFrames(const uint8_t* data, size_t n, uint32_t size) {
    return ShareFrames(mode::kWriteConfig, data, n, [&](size_t k) {
        return std::pair<uint16_t, uint32_t>(static_cast<uint16_t>(k), size);
    });
}

}  // namespace

// ---------------------------------------------------------------------------

uint16_t CommandReportWord(uint32_t firmwareId) {
    return (firmwareId / 65536) >= 0x1314 ? 0x00F1 : 0x0004;
}

uint16_t CommandCodeOnWire(uint32_t firmwareId, uint8_t cmd) {
    if (firmwareId >= 0x13210000u && firmwareId < 0x13220000u) return static_cast<uint16_t>((cmd + 0xE1) % 256);
    return cmd;
}

DspCmdStruct InitCmdStruct(uint32_t firmwareId) {
    DspCmdStruct c;
    c.report = CommandReportWord(firmwareId);
    c.command = 0xFFFF;
    c.value = 0xFFFF;
    c.pad[0] = c.pad[1] = 0xFF;
    return c;
}

std::array<uint8_t, 8> SerializeCmd(const DspCmdStruct& c) {
    std::array<uint8_t, 8> out{};
    PutLe16(&out[0], c.report);
    PutLe16(&out[2], c.command);
    PutLe16(&out[4], c.value);
    out[6] = c.pad[0];
    out[7] = c.pad[1];
    return out;
}

std::array<uint8_t, 8> BuildCommandReport(uint32_t firmwareId, uint8_t cmd, uint16_t value) {
    DspCmdStruct c = InitCmdStruct(firmwareId);
    c.command = CommandCodeOnWire(firmwareId, cmd);
    c.value = value;
    return SerializeCmd(c);
}

std::array<uint8_t, 6> BuildSCommandPayload(uint16_t cmd, uint32_t value) {
    std::array<uint8_t, 6> out{};
    PutLe16(&out[0], cmd);
    PutLe32(&out[2], value);
    return out;
}

std::array<uint8_t, 8> BuildVendorCommandFrame(uint8_t cmd, uint32_t argument) {
    std::array<uint8_t, 8> out{};
    out[0] = cmd;
    PutLe32(&out[1], argument);
    return out;
}

// ---------------------------------------------------------------------------

Report44 ParseReport44(const uint8_t* r, size_t len) {
    Report44 out;
    out.maxContacts = At(r, len, 1);
    if (len > 2) out.signature.assign(r + 2, r + std::min<size_t>(len, 258));
    return out;
}

std::optional<Report04> ParseReport04(const uint8_t* r, size_t len) {
    if (len < kIdent270Length) return std::nullopt;
    Report04 out;
    out.maxContacts = r[1];
    std::memcpy(out.signature.data(), r + 2, 256);
    out.serialNo = GetLe32(r + 258);
    out.hardwareId = GetLe32(r + 262);
    out.firmwareId = GetLe32(r + 266);
    return out;
}

size_t F2RevisionOffset(uint32_t firmwareId) { return (firmwareId >> 24) < 0x23 ? 16 : 15; }

ReportF2 ParseReportF2(const uint8_t* r, size_t len) {
    ReportF2 out;
    out.firmwareId = Le32At(r, len, 1);
    out.hardwareId = Le32At(r, len, 5);
    out.serialNo = Le32At(r, len, 9);
    out.contactsPerReport = At(r, len, 13);
    out.bytesPerContact = At(r, len, 14);
    const uint32_t low12 = out.firmwareId & 0xFFF;
    if (low12 > 887) {
        const size_t o = F2RevisionOffset(out.firmwareId);
        out.revisionsRead = true;
        out.fwRevision = Le16At(r, len, o);
        out.algoRevision = Le16At(r, len, o + 2);
        if (low12 > 920) {
            const uint8_t fm = At(r, len, o + 4);
            const uint8_t am = At(r, len, o + 5);
            if (fm == 38) out.fwLocalModif = 0;
            else if (fm == 39) out.fwLocalModif = 1;
            if (am == 25) out.algoLocalModif = 0;
            else if (am == 26) out.algoLocalModif = 1;
        }
    }
    return out;
}

Bytes BuildF2Request() { return Bytes{kReportIdentF2}; }

uint32_t ParseReport07FirmwareId(const uint8_t* r, size_t len) {
    if (len < 12) return 0;
    return GetLe32(r + 8);
}

// ---------------------------------------------------------------------------

StatusFlags DecodeStatusWords(uint16_t a, uint16_t b) {
    StatusFlags s;
    s.Status_SoftReset = a & status::kSoftReset;
    s.Status_ParameterMode = a & status::kParameterMode;
    s.Status_FlashMode = a & status::kFlashMode;
    s.Status_UpdateFW = a & status::kUpdateFW;
    s.Status_UpdatePFlash = a & status::kUpdatePFlash;
    s.Status_UpdateRefImg = a & status::kUpdateRefImg;
    s.Status_RetrievePFlash = a & status::kRetrievePFlash;
    s.Status_RetrieveRefImg = a & status::kRetrieveRefImg;
    s.Status_AlgoEnable = a & status::kAlgoEnable;
    s.Status_CalibrationFull = b & status::kCalibrationFull;
    s.Status_CalibrationAuto = b & status::kCalibrationAuto;
    s.Status_TouchesDetected = b & status::kTouchesDetected;
    s.Status_ResetCounter = static_cast<uint8_t>(b >> 8);
    return s;
}

StatusFlags DecodeStatusReport(const uint8_t* r, size_t len) {
    if (len < 4) return StatusFlags{};
    return DecodeStatusWords(GetLe16(r), GetLe16(r + 2));
}

// ---------------------------------------------------------------------------

std::array<uint8_t, 4> EncodeRaAddress(uint32_t address, bool bigEndian) {
    std::array<uint8_t, 4> a{};
    if (bigEndian) PutBe32(a.data(), address);
    else PutLe32(a.data(), address);
    return a;
}

Bytes BuildRaReadRequest(uint32_t address, bool bigEndian) {
    const auto a = EncodeRaAddress(address, bigEndian);
    return Bytes{kReportRandomAccess, 0x04, a[0], a[1], a[2], a[3]};
}

bool RaReplyEchoes(const uint8_t* reply, size_t len, uint32_t address, bool bigEndian) {
    if (len < 6) return false;
    const auto a = EncodeRaAddress(address, bigEndian);
    return std::equal(a.begin(), a.end(), reply + 2);
}

Bytes BuildRaSingleWrite(uint32_t address, bool bigEndian, const uint8_t* data, size_t n) {
    n = std::min(n, kRaWriteChunk);
    Bytes f = BuildRaReadRequest(address, bigEndian);
    f[1] = static_cast<uint8_t>((n + 4) & 0x3F);
    f.insert(f.end(), data, data + n);
    return f;
}

Bytes BuildRaContinuation(const uint8_t* data, size_t n) {
    n = std::min(n, kRaWriteChunk);
    Bytes f{kReportRandomAccess, static_cast<uint8_t>(0x40 | (n & 0x3F))};
    f.insert(f.end(), data, data + n);
    return f;
}

std::vector<Bytes> BuildRaWriteFrames(uint32_t address, bool bigEndian, const uint8_t* data, size_t n) {
    if (n <= kRaWriteChunk) return {BuildRaSingleWrite(address, bigEndian, data, n)};
    std::vector<Bytes> frames{BuildRaReadRequest(address, bigEndian)};
    for (size_t off = 0; off < n; off += kRaWriteChunk)
        frames.push_back(BuildRaContinuation(data + off, std::min(kRaWriteChunk, n - off)));
    return frames;
}

// ---------------------------------------------------------------------------

std::optional<SizeClass> SizeClassOf(uint8_t reportId) {
    for (const auto& c : kSizeClasses)
        if (c.reportId == reportId) return c;
    return std::nullopt;
}

uint8_t SizeClassForRemaining(size_t remaining) {
    for (const auto& c : kSizeClasses)
        if (remaining <= c.capacity()) return c.reportId;
    return kSizeClasses.back().reportId;
}

std::optional<uint8_t> SizeClassForRecord(size_t recordLength) {
    for (const auto& c : kSizeClasses)
        if (recordLength < c.length) return c.reportId;
    return std::nullopt;
}

Bytes BuildBufferRequest(uint8_t bufferType) { return Bytes{0xC2, 0x01, 0x9F, 0x00, bufferType}; }

size_t BufferChunkRemaining(const uint8_t* r, size_t len) {
    const auto v = static_cast<int16_t>((At(r, len, 1) << 8) | At(r, len, 2));
    return v < 0 ? 0 : static_cast<size_t>(v);
}

Bytes ReadSizeClassBuffer(const std::function<bool(uint8_t, Bytes&)>& get, bool& ok) {
    Bytes result;
    size_t remaining = 1;
    while (remaining > 0) {
        const SizeClass c = *SizeClassOf(SizeClassForRemaining(remaining));
        Bytes report(c.length, 0);
        report[0] = c.reportId;
        if (!get(c.reportId, report)) {
            ok = false;
            return result;
        }
        const size_t take = std::min<size_t>(remaining, c.capacity());
        for (size_t i = 0; i < take; ++i) result.push_back(At(report.data(), report.size(), 3 + i));
        remaining = BufferChunkRemaining(report.data(), report.size());
    }
    ok = true;
    return result;
}

// ---------------------------------------------------------------------------

std::array<uint8_t, 8> SerializeCmdData(const EP0_CMDDATA& c) {
    std::array<uint8_t, 8> out{};
    out[0] = c.reportId;
    out[1] = c.mode;
    PutLe16(&out[2], c.field16);
    PutLe32(&out[4], c.field32);
    return out;
}

std::array<uint8_t, 64> SerializeSendData(const EP0_SENDDATA& s) {
    std::array<uint8_t, 64> out{};
    out[0] = s.reportId;
    out[1] = s.mode;
    PutLe16(&out[2], s.field16);
    PutLe32(&out[4], s.field32);
    std::memcpy(&out[8], s.data, sizeof s.data);
    return out;
}

EP0_SENDDATA ParseSendData(const uint8_t* r, size_t len) {
    EP0_SENDDATA s;
    s.reportId = At(r, len, 0);
    s.mode = At(r, len, 1);
    s.field16 = Le16At(r, len, 2);
    s.field32 = Le32At(r, len, 4);
    for (size_t i = 0; i < sizeof s.data; ++i) s.data[i] = At(r, len, 8 + i);
    return s;
}

std::array<uint8_t, 8> BuildReadRequest(uint8_t mode, uint16_t field16, uint32_t field32) {
    return SerializeCmdData(EP0_CMDDATA{kReportEp0Request, mode, field16, field32});
}

std::array<uint8_t, 64> BuildWriteFrame(uint8_t mode, uint16_t field16, uint32_t field32, const uint8_t* data, size_t n) {
    EP0_SENDDATA s;
    s.reportId = kReportEp0Write;
    s.mode = mode;
    s.field16 = field16;
    s.field32 = field32;
    if (data) std::memcpy(s.data, data, std::min(n, sizeof s.data));
    return SerializeSendData(s);
}

std::array<uint8_t, 64> BuildCommandFrame(const uint8_t* data, size_t n) {
    std::array<uint8_t, 64> out{};
    out[0] = kReportEp0Write;
    out[1] = kModeCommand;
    if (data) std::memcpy(&out[2], data, std::min<size_t>(n, 62));
    return out;
}

std::array<uint8_t, 2> BuildShortRequest(uint8_t mode) { return {kReportEp0Short, mode}; }

uint16_t ShareSum(const uint8_t* reply, size_t len, size_t share) {
    uint32_t sum = 0;
    for (size_t i = 0; i < std::min(share, kEp0Share); ++i) sum += At(reply, len, kEp0DataOffset + i);
    return static_cast<uint16_t>(sum);
}

bool ReplySumMatches(const uint8_t* reply, size_t len, size_t share) {
    return Le16At(reply, len, 4) == ShareSum(reply, len, share);
}

std::optional<std::vector<Bytes>> PlanFramedWrite(Framing f, int32_t xMode, const uint8_t* buf, uint16_t bufsize) {
    std::vector<Bytes> frames;
    if (f == Framing::Plain) {
        if (bufsize == 0) return std::nullopt;
        switch (xMode) {
        case mode::kWriteConfig:
            return ConfigFrames(buf, bufsize, bufsize);
        case mode::kWriteMemory:
            return AddressModeFrames(mode::kWriteMemory, buf, bufsize);
        case mode::kWriteFlash: {
            // The frame carries bufsize - 4 data bytes after the address: a
            // buffer without a whole address is refused rather than wrapped.
            if (bufsize < 4) return std::nullopt;
            const uint16_t n = static_cast<uint16_t>(bufsize - 4);
            frames.push_back(ToBytes(BuildWriteFrame(mode::kWriteFlash, n, GetLe32(buf), buf + 4, std::min<size_t>(n, kEp0Share))));
            return frames;
        }
        case mode::kShortA:
        case mode::kShortB:
            frames.push_back(ToBytes(BuildShortRequest(static_cast<uint8_t>(xMode))));
            return frames;
        default:
            frames.push_back(ToBytes(BuildCommandFrame(buf, bufsize)));
            return frames;
        }
    }

    size_t maximum = std::numeric_limits<size_t>::max();
    switch (xMode) {
    case mode::kWriteConfig: maximum = kConfigImageBytes; break;
    case mode::kWriteMemory:
    case mode::kWriteFlash: break;
    case mode::kCommand: maximum = 8; break;
    case mode::kShortA:
    case mode::kShortB: maximum = 2; break;
    default: return std::nullopt;
    }
    if (bufsize > maximum) return std::nullopt;
    if (bufsize == 0) return frames;
    switch (xMode) {
    case mode::kWriteConfig: {
        // Always the whole 1530-byte image in 28 frames; the bytes beyond the
        // caller's buffer are sent as zeros.
        Bytes image(kConfigImageBytes, 0);
        std::memcpy(image.data(), buf + 4, bufsize);
        return ConfigFrames(image.data(), image.size(), static_cast<uint32_t>(kConfigImageBytes));
    }
    case mode::kWriteMemory:
    case mode::kWriteFlash:
        return AddressModeFrames(static_cast<uint8_t>(xMode), buf, bufsize);
    case mode::kCommand:
        frames.push_back(ToBytes(BuildCommandFrame(buf, std::min<size_t>(bufsize, 6))));
        return frames;
    default:
        frames.push_back(ToBytes(BuildShortRequest(static_cast<uint8_t>(xMode))));
        return frames;
    }
}

std::optional<size_t> FramedReadMaximum(Framing f, int32_t xMode) {
    constexpr size_t kCallers = std::numeric_limits<size_t>::max();
    switch (xMode) {
    case mode::kReadConfig: return f == Framing::Plain ? kCallers : kConfigImageBytes;
    case mode::kReadMemory:
    case mode::kReadFlash: return kCallers;
    case mode::kReadImage: return kTouchImageMaxBytes;
    case mode::kReadBlock62: return 62;
    case mode::kReadChecksum: return f == Framing::Plain ? std::optional<size_t>(kCallers) : std::nullopt;
    case mode::kReadTrim: return f == Framing::KV ? std::optional<size_t>(64) : std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<FramedRead> PlanFramedRead(Framing f, int32_t xMode, const uint8_t* buf, uint16_t bufsize) {
    const auto maximum = FramedReadMaximum(f, xMode);
    if (!maximum || bufsize > *maximum) return std::nullopt;
    FramedRead r;
    if (bufsize == 0) return r;
    const uint8_t m = static_cast<uint8_t>(xMode);
    if (m == mode::kReadMemory || m == mode::kReadFlash) {
        r.request = BuildReadRequest(m, bufsize, GetLe32(buf));
    } else {
        const size_t max32 = *maximum == std::numeric_limits<size_t>::max() ? bufsize : *maximum;
        r.request = BuildReadRequest(m, 0, static_cast<uint32_t>(max32));
    }
    r.replies = CeilShares(bufsize, kEp0Share);
    return r;
}

FramedReadResult CollectFramedRead(Framing f, size_t bufsize, size_t replies, const std::function<bool(Bytes&)>& get) {
    FramedReadResult res;
    res.data.assign(bufsize, 0);
    res.ok = true;
    for (size_t k = 0; k < replies; ++k) {
        Bytes report(kEp0FrameLength, 0);
        report[0] = kReportEp0Reply;
        if (!get(report)) {
            res.ok = false;
            break;
        }
        const size_t off = k * kEp0Share;
        const size_t share = std::min(kEp0Share, bufsize - off);
        if (f == Framing::KV && !ReplySumMatches(report.data(), report.size(), share)) {
            res.ok = false;
            break;
        }
        for (size_t i = 0; i < share; ++i) res.data[off + i] = At(report.data(), report.size(), kEp0DataOffset + i);
        ++res.repliesRead;
    }
    return res;
}

}  // namespace hidrep
