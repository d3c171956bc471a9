#include "controller/HidReports.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace hidrep {

namespace {

// Rounds up, so one byte beyond a full share costs another frame, and n = 0 gives 0.
size_t CeilShares(size_t n, size_t share) { return (n + share - 1) / share; }

template <size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// One write frame per share of the n data bytes; fields(k) gives frame k's
// field16 and field32.
template <class Fields>
std::vector<Bytes> ShareFrames(uint8_t mode, const uint8_t* data, size_t n, Fields fields) {
    std::vector<Bytes> frames;
    // The last frame takes only what is left of the data; n = 0 produces no frame at all.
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
    // Here bufsize counts the data alone, so buf must hold bufsize + 4 bytes.
    const uint32_t address = proto::GetLe32({buf, 4}, 0);
    return ShareFrames(mode, buf + 4, bufsize, [&](size_t k) {
        return std::pair<uint16_t, uint32_t>(k == 0 ? bufsize : proto::ep0::kContinuationField16, address);
    });
}

// Frames of a configuration write: field16 = the frame index, field32 = the
// image size.
std::vector<Bytes> ConfigFrames(const uint8_t* data, size_t n, uint32_t size) {
    return ShareFrames(mode::kWriteConfig, data, n,
                       [&](size_t k) { return std::pair<uint16_t, uint32_t>(static_cast<uint16_t>(k), size); });
}

}  // namespace

// ---------------------------------------------------------------------------

uint16_t CommandReportWord(uint32_t firmwareId) {
    return proto::gate::CommandReportF1(firmwareId) ? proto::cmdreport::kWordF1 : proto::cmdreport::kWord04;
}

uint16_t CommandCodeOnWire(uint32_t firmwareId, uint8_t cmd) {
    // The shifted code wraps within one byte, so the high byte of the command word stays 0 for
    // large codes too.
    if (proto::gate::ShiftedCommandCodes(firmwareId))
        return static_cast<uint16_t>((cmd + proto::gate::kCommandCodeShift) % 256);
    return cmd;
}

// Fields start as all ones. BuildCommandReport replaces command and value, and the two pad bytes
// go out as 0xFF.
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
    // Writing field by field keeps the layout independent of struct padding and host byte order:
    // three words and two bytes fill the 8.
    proto::ByteWriter(out).Le16(c.report).Le16(c.command).Le16(c.value).U8(c.pad[0]).U8(c.pad[1]);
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
    // Command 0x0102 with value 3 becomes 02 01 03 00 00 00.
    proto::ByteWriter(out).Le16(cmd).Le32(value);
    return out;
}

std::array<uint8_t, 8> BuildVendorCommandFrame(uint8_t cmd, uint32_t argument) {
    std::array<uint8_t, 8> out{};
    // Only five bytes are written; the last three keep the zeros of the initialiser.
    proto::ByteWriter(out).U8(cmd).Le32(argument);
    return out;
}

// ---------------------------------------------------------------------------

Report44 ParseReport44(const uint8_t* r, size_t len) {
    Report44 out;
    out.maxContacts = proto::GetU8({r, len}, 1);
    using namespace proto::ident;
    // A short report gives a shorter or empty signature. Without this test the start of the range
    // could lie past its end.
    if (len > kSignatureAt)
        out.signature.assign(r + kSignatureAt, r + std::min<size_t>(len, kSignatureAt + kSignatureBytes));
    return out;
}

std::optional<Report04> ParseReport04(const uint8_t* r, size_t len) {
    // All or nothing, unlike ParseReport44: the fixed offsets below are read without further
    // length checks.
    if (len < kIdent270Length) return std::nullopt;
    Report04 out;
    using namespace proto::ident;
    const proto::ByteSpan b(r, len);
    out.maxContacts = b[kContactsAt];
    std::memcpy(out.signature.data(), r + kSignatureAt, kSignatureBytes);
    out.serialNo = proto::GetLe32(b, k04SerialAt);
    out.hardwareId = proto::GetLe32(b, k04HardwareAt);
    out.firmwareId = proto::GetLe32(b, k04FirmwareAt);
    return out;
}

size_t F2RevisionOffset(uint32_t firmwareId) { return proto::gate::F2RevisionOffset(firmwareId); }

ReportF2 ParseReportF2(const uint8_t* r, size_t len) {
    using namespace proto::ident;
    const proto::ByteSpan b(r, len);
    ReportF2 out;
    out.firmwareId = proto::GetLe32(b, kF2FirmwareAt);
    out.hardwareId = proto::GetLe32(b, kF2HardwareAt);
    out.serialNo = proto::GetLe32(b, kF2SerialAt);
    out.contactsPerReport = proto::GetU8(b, kF2ContactsPerReportAt);
    out.bytesPerContact = proto::GetU8(b, kF2BytesPerContactAt);
    // The revision comes from the firmware id just parsed, and it decides which of the later
    // fields this report carries.
    const uint16_t revision = proto::FirmwareRevision(out.firmwareId);
    if (revision >= kRevisionsFrom) {
        // The revision block moves with the firmware, so its fields are addressed relative to this
        // offset.
        const size_t o = F2RevisionOffset(out.firmwareId);
        out.revisionsRead = true;
        out.fwRevision = proto::GetLe16(b, o + kRevFirmwareAt);
        out.algoRevision = proto::GetLe16(b, o + kRevAlgorithmAt);
        if (revision >= kMarkersFrom) {
            const uint8_t fm = proto::GetU8(b, o + kRevFwMarkerAt);
            const uint8_t am = proto::GetU8(b, o + kRevAlgoMarkerAt);
            // A marker byte that matches neither constant leaves the field at its initial value,
            // so an unknown marker is not reported as clean or modified.
            if (fm == kFwMarkerClean)
                out.fwLocalModif = 0;
            else if (fm == kFwMarkerModified)
                out.fwLocalModif = 1;
            if (am == kAlgoMarkerClean)
                out.algoLocalModif = 0;
            else if (am == kAlgoMarkerModified)
                out.algoLocalModif = 1;
        }
    }
    return out;
}

Bytes BuildF2Request() { return Bytes{kReportIdentF2}; }

uint32_t ParseReport07FirmwareId(const uint8_t* r, size_t len) {
    using proto::ident::k07FirmwareAt;
    // A report too short for the id yields 0, the value DeviceIdentity uses for a controller not
    // identified.
    if (len < k07FirmwareAt + 4) return 0;
    return proto::GetLe32({r, len}, k07FirmwareAt);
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
    // The reset counter shares word b with the flags above; the shift drops them.
    s.Status_ResetCounter = static_cast<uint8_t>(b >> status::kResetCounterShift);
    return s;
}

StatusFlags DecodeStatusReport(const uint8_t* r, size_t len) {
    // A short report gives default flags rather than an error, so a caller that must tell the two
    // apart has to check the length itself.
    if (len < 4) return StatusFlags{};
    return DecodeStatusWords(proto::GetLe16({r, len}, status::kWordAAt), proto::GetLe16({r, len}, status::kWordBAt));
}

// ---------------------------------------------------------------------------

std::array<uint8_t, 4> EncodeRaAddress(uint32_t address, bool bigEndian) {
    std::array<uint8_t, 4> a{};
    // Address 0x00012345 becomes 45 23 01 00 in little-endian order and 00 01 23 45 in big-endian
    // order.
    proto::Put(a, 0, address, 4, bigEndian);
    return a;
}

Bytes BuildRaReadRequest(uint32_t address, bool bigEndian) {
    const auto a = EncodeRaAddress(address, bigEndian);
    return Bytes{kReportRandomAccess, proto::ra::kAddressOnly, a[0], a[1], a[2], a[3]};
}

bool RaReplyEchoes(const uint8_t* reply, size_t len, uint32_t address, bool bigEndian) {
    // Six bytes are the report id, the kind byte and the four address bytes. bigEndian must be the
    // value used for the request, or a correct echo will not match.
    if (len < 6) return false;
    const auto a = EncodeRaAddress(address, bigEndian);
    return std::equal(a.begin(), a.end(), reply + proto::ra::kAddressAt);
}

Bytes BuildRaSingleWrite(uint32_t address, bool bigEndian, const uint8_t* data, size_t n) {
    // Data beyond one chunk is dropped here without notice; BuildRaWriteFrames is the entry point
    // for longer writes.
    n = std::min(n, kRaWriteChunk);
    Bytes f = BuildRaReadRequest(address, bigEndian);
    // Replaces the address-only kind with a length that includes the address: 8 data bytes count
    // as 12.
    f[proto::ra::kKindAt] = static_cast<uint8_t>((n + 4) & proto::ra::kLengthMask);
    f.insert(f.end(), data, data + n);
    return f;
}

Bytes BuildRaContinuation(const uint8_t* data, size_t n) {
    n = std::min(n, kRaWriteChunk);
    // The length counts data only, since a continuation carries no address.
    Bytes f{kReportRandomAccess, static_cast<uint8_t>(proto::ra::kContinuation | (n & proto::ra::kLengthMask))};
    f.insert(f.end(), data, data + n);
    return f;
}

std::vector<Bytes> BuildRaWriteFrames(uint32_t address, bool bigEndian, const uint8_t* data, size_t n) {
    if (n <= kRaWriteChunk) return {BuildRaSingleWrite(address, bigEndian, data, n)};
    // A long write opens with a frame holding just the address. The continuations do not repeat
    // it, so the frames must be sent in this order.
    std::vector<Bytes> frames{BuildRaReadRequest(address, bigEndian)};
    for (size_t off = 0; off < n; off += kRaWriteChunk)
        frames.push_back(BuildRaContinuation(data + off, std::min(kRaWriteChunk, n - off)));
    return frames;
}

// ---------------------------------------------------------------------------

std::optional<SizeClass> SizeClassOf(uint8_t reportId) { return proto::sizeclass::Of(reportId); }

uint8_t SizeClassForRemaining(size_t remaining) {
    // Returning the first fit gives the smallest class only while kSizeClasses is sorted by
    // ascending size. If none is large enough, the last class is used and the caller reads the
    // rest in further rounds.
    for (const auto& c : kSizeClasses)
        if (remaining <= c.capacity()) return c.reportId;
    return kSizeClasses.back().reportId;
}

std::optional<uint8_t> SizeClassForRecord(size_t recordLength) {
    for (const auto& c : kSizeClasses)
        if (recordLength < c.length) return c.reportId;
    return std::nullopt;
}

Bytes BuildBufferRequest(uint8_t bufferType) {
    using namespace proto::sizeclass;
    return Bytes{kRequestReport, kRequestTag[0], kRequestTag[1], kRequestTag[2], bufferType};
}

size_t BufferChunkRemaining(const uint8_t* r, size_t len) {
    // The count is a signed big-endian word, so FF FF reads as -1 and becomes 0, which ends the
    // loop in ReadSizeClassBuffer.
    const auto v = static_cast<int16_t>(proto::GetBe16({r, len}, proto::sizeclass::kRemainingAt));
    return v < 0 ? 0 : static_cast<size_t>(v);
}

Bytes ReadSizeClassBuffer(const std::function<bool(uint8_t, Bytes&)>& get, bool& ok) {
    Bytes result;
    // The total is not known yet. Starting at 1 makes the first round ask for the smallest class
    // and keep one payload byte; the count in that report then sizes the next round.
    size_t remaining = 1;
    while (remaining > 0) {
        const SizeClass c = *SizeClassOf(SizeClassForRemaining(remaining));
        Bytes report(c.length, 0);
        // The callback gets the buffer with the wanted report id already in byte 0.
        report[0] = c.reportId;
        // On failure the bytes gathered so far are returned, so the caller must look at ok before
        // using them.
        if (!get(c.reportId, report)) {
            ok = false;
            return result;
        }
        // The final report may have more room than data; this keeps its unused tail out of the
        // result.
        const size_t take = std::min<size_t>(remaining, c.capacity());
        for (size_t i = 0; i < take; ++i) result.push_back(proto::GetU8(report, proto::sizeclass::kPayloadAt + i));
        remaining = BufferChunkRemaining(report.data(), report.size());
    }
    ok = true;
    return result;
}

// ---------------------------------------------------------------------------

std::array<uint8_t, 8> SerializeCmdData(const EP0_CMDDATA& c) {
    std::array<uint8_t, 8> out{};
    proto::ByteWriter(out).U8(c.reportId).U8(c.mode).Le16(c.field16).Le32(c.field32);
    return out;
}

std::array<uint8_t, 64> SerializeSendData(const EP0_SENDDATA& s) {
    std::array<uint8_t, 64> out{};
    proto::ByteWriter(out).U8(s.reportId).U8(s.mode).Le16(s.field16).Le32(s.field32).Bytes(s.data);
    return out;
}

EP0_SENDDATA ParseSendData(const uint8_t* r, size_t len) {
    EP0_SENDDATA s;
    proto::ByteReader in({r, len});
    s.reportId = in.U8();
    s.mode = in.U8();
    s.field16 = in.Le16();
    s.field32 = in.Le32();
    for (uint8_t& d : s.data) d = in.U8();
    return s;
}

std::array<uint8_t, 8> BuildReadRequest(uint8_t mode, uint16_t field16, uint32_t field32) {
    return SerializeCmdData(EP0_CMDDATA{kReportEp0Request, mode, field16, field32});
}

std::array<uint8_t, 64> BuildWriteFrame(uint8_t mode, uint16_t field16, uint32_t field32, const uint8_t* data,
                                        size_t n) {
    EP0_SENDDATA s;
    s.reportId = kReportEp0Write;
    s.mode = mode;
    s.field16 = field16;
    s.field32 = field32;
    // Null data is allowed and leaves the data field as initialised. Bytes beyond the field are
    // cut off.
    if (data) std::memcpy(s.data, data, std::min(n, sizeof s.data));
    return SerializeSendData(s);
}

std::array<uint8_t, 64> BuildCommandFrame(const uint8_t* data, size_t n) {
    std::array<uint8_t, 64> out{};
    out[0] = kReportEp0Write;
    out[proto::ep0::kModeAt] = kModeCommand;
    // The command bytes are clamped to the room left in the 64-byte frame; the rest stays zero.
    if (data) std::memcpy(&out[proto::ep0::kCommandAt], data, std::min<size_t>(n, out.size() - proto::ep0::kCommandAt));
    return out;
}

std::array<uint8_t, 2> BuildShortRequest(uint8_t mode) { return {kReportEp0Short, mode}; }

uint16_t ShareSum(const uint8_t* reply, size_t len, size_t share) {
    std::array<uint8_t, kEp0Share> data{};
    // Bytes past share enter the sum as zeros, so whatever fills the tail of a last, partial reply
    // has no influence.
    for (size_t i = 0; i < std::min(share, kEp0Share); ++i) data[i] = proto::GetU8({reply, len}, kEp0DataOffset + i);
    return proto::ep0::ShareSum(data);
}

bool ReplySumMatches(const uint8_t* reply, size_t len, size_t share) {
    return proto::ep0::ReplyShareIntact({reply, len}, share);
}

// Returns nullopt when the mode or size is refused, and an empty list when there is nothing to
// send. A zero bufsize is refused in Plain framing but gives the empty list for a known mode
// otherwise.
std::optional<std::vector<Bytes>> PlanFramedWrite(Framing f, int32_t xMode, const uint8_t* buf, uint16_t bufsize) {
    std::vector<Bytes> frames;
    if (f == Framing::Plain) {
        if (bufsize == 0) return std::nullopt;
        switch (xMode) {
        // Plain framing sends the image from byte 0 of buf and announces its real size, while the
        // other framing skips four bytes and announces the full image size.
        case mode::kWriteConfig: return ConfigFrames(buf, bufsize, bufsize);
        case mode::kWriteMemory: return AddressModeFrames(mode::kWriteMemory, buf, bufsize);
        case mode::kWriteFlash: {
            // The frame carries bufsize - 4 data bytes after the address: a
            // buffer without a whole address is refused rather than wrapped.
            if (bufsize < 4) return std::nullopt;
            // In this mode bufsize includes the address: 12 means 4 address bytes and 8 data
            // bytes, so field16 is 8.
            const uint16_t n = static_cast<uint16_t>(bufsize - 4);
            frames.push_back(ToBytes(BuildWriteFrame(mode::kWriteFlash, n, proto::GetLe32({buf, 4}, 0), buf + 4,
                                                     std::min<size_t>(n, kEp0Share))));
            return frames;
        }
        case mode::kShortA:
        case mode::kShortB: frames.push_back(ToBytes(BuildShortRequest(static_cast<uint8_t>(xMode)))); return frames;
        // In Plain framing any mode not listed above is sent as a command frame, with mode
        // kModeCommand instead of xMode.
        default: frames.push_back(ToBytes(BuildCommandFrame(buf, bufsize))); return frames;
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
    // This check must come before the image copy below, which relies on bufsize being at most
    // kConfigImageBytes.
    if (bufsize > maximum) return std::nullopt;
    if (bufsize == 0) return frames;
    switch (xMode) {
    case mode::kWriteConfig: {
        // Always the whole 1530-byte image in 28 frames; the bytes beyond the
        // caller's buffer are sent as zeros.
        Bytes image(kConfigImageBytes, 0);
        // The data starts after four leading bytes, so buf must hold bufsize + 4 bytes.
        std::memcpy(image.data(), buf + 4, bufsize);
        return ConfigFrames(image.data(), image.size(), static_cast<uint32_t>(kConfigImageBytes));
    }
    case mode::kWriteMemory:
    case mode::kWriteFlash: return AddressModeFrames(static_cast<uint8_t>(xMode), buf, bufsize);
    // Up to 8 bytes are accepted, but no more than the first 6 are put in the frame.
    case mode::kCommand: frames.push_back(ToBytes(BuildCommandFrame(buf, std::min<size_t>(bufsize, 6)))); return frames;
    // Unknown modes have already returned, so only the two short modes arrive here.
    default: frames.push_back(ToBytes(BuildShortRequest(static_cast<uint8_t>(xMode)))); return frames;
    }
}

// Gives the largest bufsize a read mode accepts, or nullopt when the framing does not support the
// mode. kCallers means no limit beyond the caller's own size.
std::optional<size_t> FramedReadMaximum(Framing f, int32_t xMode) {
    constexpr size_t kCallers = std::numeric_limits<size_t>::max();
    // The mode travels as one byte, so values that do not fit are refused before any narrowing
    // cast.
    if (xMode < 0 || xMode > 0xFF) return std::nullopt;
    switch (static_cast<VND_REQ_READ_GROUP>(xMode)) {
    case VND_REQ_READ_CONFIG: return f == Framing::Plain ? kCallers : kConfigImageBytes;
    case VND_REQ_READ_MEMORY:
    case VND_REQ_READ_FLASH: return kCallers;
    case VND_REQ_READ_IMAGE: return kTouchImageMaxBytes;
    case VND_REQ_READ_BLOCK62: return 62;
    case VND_REQ_READ_CHECKSUM: return f == Framing::Plain ? std::optional<size_t>(kCallers) : std::nullopt;
    case VND_REQ_READ_TRIM: return f == Framing::KV ? std::optional<size_t>(64) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<FramedRead> PlanFramedRead(Framing f, int32_t xMode, const uint8_t* buf, uint16_t bufsize) {
    const auto maximum = FramedReadMaximum(f, xMode);
    if (!maximum || bufsize > *maximum) return std::nullopt;
    FramedRead r;
    if (bufsize == 0) return r;
    const uint8_t m = static_cast<uint8_t>(xMode);
    if (m == mode::kReadMemory || m == mode::kReadFlash) {
        // For memory and flash reads buf is an input: its first four bytes hold the little-endian
        // address, and field16 carries the size.
        r.request = BuildReadRequest(m, bufsize, proto::GetLe32({buf, 4}, 0));
    } else {
        // Other modes announce the mode's maximum, not the size asked for. A 600-byte
        // configuration read in KV framing requests the whole image but collects just enough
        // replies for 600 bytes; in Plain framing it requests 600.
        const size_t max32 = *maximum == std::numeric_limits<size_t>::max() ? bufsize : *maximum;
        r.request = BuildReadRequest(m, 0, static_cast<uint32_t>(max32));
    }
    r.replies = CeilShares(bufsize, kEp0Share);
    return r;
}

FramedReadResult CollectFramedRead(Framing f, size_t bufsize, size_t replies, const std::function<bool(Bytes&)>& get) {
    FramedReadResult res;
    // The data has its full size from the start, so shares that never arrive read as zeros.
    res.data.assign(bufsize, 0);
    res.ok = true;
    // No more replies than the buffer has shares for.
    replies = std::min(replies, CeilShares(bufsize, kEp0Share));
    for (size_t k = 0; k < replies; ++k) {
        Bytes report(kEp0FrameLength, 0);
        report[0] = kReportEp0Reply;
        if (!get(report)) {
            res.ok = false;
            break;
        }
        const size_t off = k * kEp0Share;
        // The clamp on replies keeps off below bufsize, so this subtraction cannot wrap; the last
        // share may be shorter than the others.
        const size_t share = std::min(kEp0Share, bufsize - off);
        // The sum is checked before copying, so a reply that fails it leaves its share zero and
        // ends the read.
        if (f == Framing::KV && !ReplySumMatches(report.data(), report.size(), share)) {
            res.ok = false;
            break;
        }
        for (size_t i = 0; i < share; ++i)
            res.data[off + i] = proto::GetU8({report.data(), report.size()}, kEp0DataOffset + i);
        // Counts the replies copied in full, which tells the caller how much of data is filled
        // after a failure.
        ++res.repliesRead;
    }
    return res;
}

}  // namespace hidrep
