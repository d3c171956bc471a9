// Flash programming of families T and R: request packets sent as output
// reports of the debug channel and replies fetched from its latest input
// report, in the 32-bit, 16-bit and legacy variants; the erase, write,
// checksum, read and P-Flash operations built on them, with their retries
// and waits.
#include <algorithm>
#include <vector>

#include "controller/Timing.h"
#include "controller/flash/FlashPackets.h"
#include "controller/family/FamilyStrategy.h"
#include "controller/flash/FlashWaits.h"
#include "controller/usbHidCommunication.h"
#include "protocol/Bytes.h"
#include "protocol/FlashPackets.h"

namespace flash {

namespace pk = proto::flashpk;
using waits::Pump;
using waits::Sleep;

namespace {

// Fetch rounds and reads.
constexpr int kFetchRounds = 10;
// With kFetchRounds at 10, a reply that never comes costs RxPacket 10 x 80 = 800 ms before
// scaling, and the callers' own retry loops multiply that.
constexpr uint32_t kFetchWaitMs = 80;  // scaled by the delay factor
// Together with the 10 ms wait per read, this gives a legacy reply 400 x 10 = 4000 ms before
// scaling.
constexpr int kLegacyReads = 400;
constexpr uint32_t kLegacyReadWaitMs = 10;  // scaled
// Attempts and the attempts that send.
constexpr int kEraseAttempts = 30;
// An attempt sends when its number divides by this value, so 30 attempts send at 0, 10 and 20. The
// attempts between them fetch again for the request already sent.
constexpr int kEraseSendEvery = 10;
constexpr int kChecksumAttempts = 15;
// Requests go out at attempts 0, 5 and 10, so a section gets at most three; the other attempts
// send and fetch nothing.
constexpr int kChecksumSendEvery = 5;
constexpr int kReadAttempts = 20;
constexpr int kReadSendEvery = 10;
constexpr int kPFlashAttempts = 30;
constexpr int kPFlashSendEvery = 10;
// Plain waits.
constexpr int64_t kFailedSendWaitMs = 10;
constexpr int64_t kAfterEntryMs = 10;
// 11 steps of 300 ms make a fixed wait of 3300 ms. EraseLegacy fetches no reply, so this time is
// all that separates the erase from what follows.
constexpr int64_t kLegacyEraseSteps = 11;
constexpr int64_t kLegacyEraseStepMs = 300;
constexpr int64_t kWritePaceMs = 1;
constexpr int64_t kWriteSlowPaceMs = 12;
constexpr int64_t kChecksumReplyWaitMs = 1000;
constexpr int64_t kChecksumRefetchMs = 50;
constexpr int64_t kAfterChecksumSectionMs = 1000;
constexpr int64_t kLegacyChecksumWaitMs = 500;
constexpr int64_t kReadWaitMs = 10;
constexpr int64_t kPFlashBeforeMs = 100;
constexpr int64_t kPFlashReplyWaitMs = 150;
constexpr int64_t kPFlashAfterMs = 100;
constexpr int kLegacyInitSends = 4;

// The wait after an erase request, by erase kind.
int64_t EraseWaitMs(uint8_t kind) {
    // The wait is spent on every attempt that fetches, not once per request. The default also
    // covers the chip erase, which can therefore wait 500 ms up to 30 times, plus the fetch time.
    switch (kind) {
    case pk::kEraseSector4K: return 20;
    case pk::kEraseBlock32K: return 100;
    case pk::kEraseBlock64K: return 150;
    default: return 500;
    }
}

}  // namespace

family::FlashProtocol PacketProtocol::Kind() const { return family::FlashProtocol::DebugPackets; }

PacketProtocol::PacketVariant PacketProtocol::Variant() const {
    // The legacy flag is tested first, so m_16not32 has no effect while it is set. Each variant
    // has its own request buffer, and the legacy one its own reply buffer too.
    if (m_isLegacy) return PacketVariant::Legacy;
    return m_16not32 ? PacketVariant::Bit16 : PacketVariant::Bit32;
}

// ---------------------------------------------------------------------------
// Building blocks.

void PacketProtocol::SetDefaultTxPacket() {
    // Clears the buffer of the current variant, so the command and fields must be put in after
    // this call, never before it.
    switch (Variant()) {
    case PacketVariant::Legacy:
        sHost2DevLegacy.fill(0);
        std::fill(sHost2DevLegacy.begin() + pk::kPayloadAt16, sHost2DevLegacy.end(), pk::kLegacyFill);
        // Legacy packets carry two fixed marker bytes where the other variants hold their
        // checksum. TxPacket leaves them as they are, and RxPacket looks for the same pair in a
        // legacy reply.
        sHost2DevLegacy[pk::kChecksumAt] = pk::kLegacyMarker0;
        sHost2DevLegacy[pk::kChecksumAt + 1] = pk::kLegacyMarker1;
        break;
    case PacketVariant::Bit16: sHost2Dev16.fill(0); break;
    case PacketVariant::Bit32: sHost2Dev.fill(0); break;
    }
}

void PacketProtocol::SetDefaultRxPacket() {
    if (Variant() == PacketVariant::Legacy)
        sDev2HostLegacy.fill(0);
    else
        sDev2Host.fill(0);
}

// Meant for fields that sit at the same offset in all three variants, such as command and length.
// Fields whose place or width differs are written straight into the variant's buffer by the
// callers.
void PacketProtocol::PutRequest16(size_t at, uint16_t v) {
    switch (Variant()) {
    case PacketVariant::Legacy: proto::PutLe16(sHost2DevLegacy, at, v); break;
    case PacketVariant::Bit16: proto::PutLe16(sHost2Dev16, at, v); break;
    case PacketVariant::Bit32: proto::PutLe16(sHost2Dev, at, v); break;
    }
}

uint16_t PacketProtocol::CalcChecksumPkt32() const {
    // The sum covers the header part plus as many payload bytes as the length field states, so
    // that field must be final first. A length above the limit gives 0 instead of a sum that runs
    // on past the payload.
    const uint16_t length = proto::GetLe16(sHost2Dev, pk::kLengthAt);
    if (length > pk::kMaxSummedPayload) return 0;
    return static_cast<uint16_t>(MisrSum(sHost2Dev.data() + pk::kSummedFrom, pk::kSummedHeader32 + length));
}

uint16_t PacketProtocol::CalcChecksumPkt16() const {
    const uint16_t length = proto::GetLe16(sHost2Dev16, pk::kLengthAt);
    if (length > pk::kMaxSummedPayload) return 0;
    return static_cast<uint16_t>(MisrSum(sHost2Dev16.data() + pk::kSummedFrom, pk::kSummedHeader16 + length));
}

uint16_t PacketProtocol::CalcChecksumPkt(const uint8_t* reply, size_t length) {
    const proto::ByteSpan r(reply, length);
    // The payload length comes from the device, so it is bounded before it sets the loop count.
    const uint16_t payload = proto::GetLe16(r, pk::kLengthAt);
    if (payload > pk::kMaxSummedReplyPayload) return 0;
    // Bytes past the report count as zeros.
    uint32_t sum = 0;
    for (size_t i = 0; i < pk::kSummedReplyHeader + payload; ++i) sum = MISR(sum, proto::GetU8(r, pk::kSummedFrom + i));
    return static_cast<uint16_t>(sum);
}

Result PacketProtocol::TxPacket() {
    usbHidCommunication& hHidComm = m_channels.debug;
    bool sent = false;
    switch (Variant()) {
    case PacketVariant::Legacy:
        sent = hHidComm.send_bytes_synchronous(sHost2DevLegacy.data(), static_cast<uint16_t>(sHost2DevLegacy.size()));
        break;
    case PacketVariant::Bit16:
        // The checksum goes in last because it depends on the command, length, address and
        // payload. A caller may thus change fields and send again without computing it.
        proto::PutLe16(sHost2Dev16, pk::kChecksumAt, CalcChecksumPkt16());
        sent = hHidComm.send_bytes_synchronous(sHost2Dev16.data(), static_cast<uint16_t>(sHost2Dev16.size()));
        break;
    case PacketVariant::Bit32:
        proto::PutLe16(sHost2Dev, pk::kChecksumAt, CalcChecksumPkt32());
        sent = hHidComm.send_bytes_synchronous(sHost2Dev.data(), static_cast<uint16_t>(sHost2Dev.size()));
        break;
    }
    return sent ? Result::Ok : Result::SendFailed;
}

void PacketProtocol::ControllerSendCommand(usbHidCommunication& hUsb, uint16_t cmd, uint16_t val) {
    std::array<uint8_t, 8> report{};
    // The words are little-endian: command 0x1234 with value 0x0056 goes out as 04 00 34 12 56 00
    // FF FF. The result of the send is not reported to the caller.
    proto::ByteWriter(report).Le16(0x0004).Le16(cmd).Le16(val).U8(0xFF).U8(0xFF);
    hUsb.send_bytes(report.data(), static_cast<uint16_t>(report.size()));
}

Result PacketProtocol::RxPacket(uint16_t expectedCmdId, uint16_t currentImgSrc) {
    usbHidCommunication& hHidComm1 = m_channels.debug;
    usbHidCommunication& hHidComm2 = m_channels.touch;
    // A negative length from the channel becomes 0, since the cast to size_t would otherwise ask
    // for a huge buffer.
    const int32_t inputLength = std::max<int32_t>(hHidComm1.getInBufLen(), 0);
    std::vector<uint8_t> in(static_cast<size_t>(inputLength), 0);
    const auto takeLatest = [&] { hHidComm1.read_bytes(in.data(), static_cast<uint16_t>(in.size())); };

    if (Variant() == PacketVariant::Legacy) {
        // The legacy reply appears in the input report only after the touch channel has been told
        // to switch its source. The caller must have sent the fetch request already, as this
        // branch sends none.
        ControllerSendCommand(hHidComm2, pk::kSourceCommand, pk::kLegacyReplySource);
        bool answered = false;
        for (int i = 0; i < kLegacyReads && !answered; ++i) {
            AdvSleep(kLegacyReadWaitMs, 1);
            takeLatest();
            // Either the marker pair or the expected command is enough here; legacy replies have
            // no checksum to test.
            answered = (proto::GetU8(in, pk::kChecksumAt) == pk::kLegacyMarker0 &&
                        proto::GetU8(in, pk::kChecksumAt + 1) == pk::kLegacyMarker1) ||
                       proto::GetLe16(in, pk::kCommandAt) == expectedCmdId;
        }
        sDev2HostLegacy.fill(0);
        if (answered)
            proto::PutBytes(sDev2HostLegacy, 0, proto::ByteSpan(in).first(std::min(in.size(), sDev2HostLegacy.size())));
        // The image source is put back whether or not a reply came, otherwise the controller would
        // stay on the reply source. The low byte of currentImgSrc is what is sent.
        ControllerSendCommand(hHidComm2, pk::kSourceCommand, static_cast<uint16_t>(currentImgSrc & 0xFF));
        return answered ? Result::Ok : Result::NoValidReply;
    }

    for (int round = 0; round < kFetchRounds; ++round) {
        // The fetch request is built in the same buffer as the caller's request and overwrites it.
        // Callers that want to send their request again must rebuild it after each RxPacket.
        SetDefaultTxPacket();
        PutRequest16(pk::kCommandAt, pk::kFetch);
        if (TxPacket() != Result::Ok) continue;
        AdvSleep(kFetchWaitMs, 1);
        takeLatest();
        // A report of all zeros passes this test, because the MISR sum of zeros starting from 0 is
        // 0. The command comparison that follows is what rejects it.
        if (proto::GetLe16(in, pk::kChecksumAt) != CalcChecksumPkt(in.data(), in.size())) continue;
        if (proto::GetLe16(in, pk::kCommandAt) != expectedCmdId) continue;
        sDev2Host.fill(0);
        proto::PutBytes(sDev2Host, 0, proto::ByteSpan(in).first(std::min(in.size(), sDev2Host.size())));
        return Result::Ok;
    }
    // A failed fetch leaves a zeroed reply, whose status reads as 0, the same as success. Callers
    // must therefore test the result of RxPacket before they look at ReplyStatus.
    sDev2Host.fill(0);
    return Result::NoValidReply;
}

uint16_t PacketProtocol::ReplyStatus() const { return proto::GetLe16(sDev2Host, pk::kStatusAt); }

Result PacketProtocol::FlashInit() {
    if (flashInit) return Result::Ok;
    // Set before sending, so the init packets go out once however the sends end; later calls
    // return Ok at once. The result is that of the last of the four sends.
    flashInit = true;
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kInit);
    Result result = Result::SendFailed;
    for (int i = 0; i < kLegacyInitSends; ++i) result = TxPacket();
    return result;
}

// ---------------------------------------------------------------------------
// Erase.

std::vector<uint32_t> EraseEntries(const std::vector<FwSection>& sections) {
    std::vector<uint32_t> entries;
    for (const FwSection& s : sections) {
        if (!s.Checked) continue;
        // A selected complete image drops the entries gathered so far and returns a single chip
        // erase, since that covers the other sections as well.
        if (s.Type == kSectionCompleteFw) return {pk::EraseEntry(pk::kEraseChip, 0)};
        // The walk stays inside the 24-bit address space of an entry
        // whatever size a trailer announces (64-bit arithmetic, so no size
        // wraps); a tail shorter than a sector gets a sector of its own.
        const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(s.Address) + s.SizeInBytes, pk::kAddressSpace);
        // Each step takes the largest aligned unit that still fits. With units of 64, 32 and 4
        // KiB, address 0x1000 and size 0x11000 give end 0x12000: seven sectors up to 0x8000, one
        // 32 KiB block up to 0x10000, then two sectors, because the remaining 0x2000 bytes are too
        // few for a block. An empty section gives no entry.
        for (uint64_t a = s.Address; a < end;) {
            const uint64_t remaining = end - a;
            uint8_t kind = pk::kEraseSector4K;
            if (a % pk::kBlock64Bytes == 0 && remaining >= pk::kBlock64Bytes)
                kind = pk::kEraseBlock64K;
            else if (a % pk::kBlock32Bytes == 0 && remaining >= pk::kBlock32Bytes)
                kind = pk::kEraseBlock32K;
            entries.push_back(pk::EraseEntry(kind, static_cast<uint32_t>(a)));
            a += pk::EraseBytes(kind);
        }
    }
    return entries;
}

Result PacketProtocol::EraseLegacy() {
    FlashInit();
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kErase);
    const Result result = TxPacket();
    for (int64_t i = 0; i < kLegacyEraseSteps; ++i) Sleep(kLegacyEraseStepMs);
    return result;
}

Result PacketProtocol::Erase() {
    if (Variant() == PacketVariant::Legacy) return EraseLegacy();
    Result result = Result::Ok;
    for (uint32_t entry : EraseEntries(m_image.m_Sections)) {
        const uint8_t kind = pk::EraseKind(entry);
        Result sent = Result::SendFailed;
        for (int attempt = 0; attempt < kEraseAttempts; ++attempt) {
            // Rebuilt on every attempt because the fetch in RxPacket has overwritten the buffer;
            // without this, attempts 10 and 20 would send a fetch instead of an erase.
            SetDefaultTxPacket();
            PutRequest16(pk::kCommandAt, pk::kErase);
            // The 16-bit packet carries neither address nor kind; there the kind just selects the
            // wait.
            if (Variant() == PacketVariant::Bit32) {
                proto::PutLe(sHost2Dev, pk::kAddressAt, pk::EraseAddress(entry), 3);
                sHost2Dev[pk::kTagAt] = kind;
            }
            // sent keeps its value between sends. After a failed send the next nine attempts
            // merely wait 10 ms each; after a good one they go on fetching the reply, which gives
            // a slow erase time to finish.
            if (attempt % kEraseSendEvery == 0) sent = TxPacket();
            if (sent != Result::Ok) {
                result = Result::SendFailed;
                Sleep(kFailedSendWaitMs);
                continue;
            }
            Sleep(EraseWaitMs(kind));
            SetDefaultRxPacket();
            if (RxPacket(pk::kErase) != Result::Ok) {
                result = Result::NoValidReply;
                continue;
            }
            if (ReplyStatus() == 0) {
                result = Result::Ok;
                break;
            }
            result = Result::DeviceStatus;
        }
        Sleep(kAfterEntryMs);
        Pump();
    }
    Pump();
    Sleep(kAfterEntryMs);
    return result;
}

// ---------------------------------------------------------------------------
// Write.

Result PacketProtocol::WriteLegacy() {
    FlashInit();
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kWrite);
    // Runs over the whole image from offset 0 and looks at neither the sections nor their Checked
    // flags.
    for (uint32_t o = 0; o < m_image.GetFirmwareSize(); o += pk::kWriteChunk) {
        const uint32_t e = std::min(o + pk::kWriteChunk, m_image.GetFirmwareSize());
        // The length counts image bytes, not the doubled payload: image bytes 12 34 travel as 12
        // 00 34 00 with length 2.
        proto::PutLe16(sHost2DevLegacy, pk::kLengthAt, static_cast<uint16_t>(e - o));
        proto::PutLe16(sHost2DevLegacy, pk::kAddressAt, static_cast<uint16_t>(o));
        // Each image byte followed by a zero byte.
        for (uint32_t i = 0; i < e - o; ++i) {
            proto::PutU8(sHost2DevLegacy, pk::kPayloadAt16 + 2 * i, m_image.get_flashBuffer()[o + i]);
            proto::PutU8(sHost2DevLegacy, pk::kPayloadAt16 + 2 * i + 1, 0);
        }
        if (TxPacket() != Result::Ok) return Result::SendFailed;
        Sleep(kWriteSlowPaceMs);
    }
    return Result::Ok;
}

Result PacketProtocol::Write(bool slow) {
    if (Variant() == PacketVariant::Legacy) return WriteLegacy();
    const bool wide = Variant() == PacketVariant::Bit32;
    SetDefaultTxPacket();
    // Setting the command once is enough: the loop fetches no reply, so nothing overwrites it, and
    // TxPacket changes just the checksum field. A short last chunk leaves older bytes behind it,
    // which the length field excludes.
    PutRequest16(pk::kCommandAt, pk::kWrite);
    Result result = Result::Ok;
    for (const FwSection& s : m_image.m_Sections) {
        if (!s.Checked) continue;
        // The length is bounded by the image, which keeps the data span below inside the buffer. A
        // section at 1000 with size 800 in an image of 1500 bytes writes 500 bytes.
        const uint32_t size = m_image.SectionLength(s);
        for (uint32_t o = 0; o < size; o += pk::kWriteChunk) {
            const uint32_t e = std::min(o + pk::kWriteChunk, size);
            const uint32_t address = s.Address + o;
            const proto::ByteSpan data(m_image.get_flashBuffer() + address, e - o);
            if (wide) {
                proto::PutLe16(sHost2Dev, pk::kLengthAt, static_cast<uint16_t>(e - o));
                proto::PutLe(sHost2Dev, pk::kAddressAt, address, 3);
                sHost2Dev[pk::kTagAt] = 0;
                proto::PutBytes(sHost2Dev, pk::kPayloadAt32, data);
            } else {
                proto::PutLe16(sHost2Dev16, pk::kLengthAt, static_cast<uint16_t>(e - o));
                proto::PutLe16(sHost2Dev16, pk::kAddressAt, static_cast<uint16_t>(address));
                proto::PutBytes(sHost2Dev16, pk::kPayloadAt16, data);
            }
            const Result sent = TxPacket();
            Pump();
            Sleep(slow ? kWriteSlowPaceMs : kWritePaceMs);
            if (sent != Result::Ok) {
                // The section ends here; the next selected one still follows.
                result = Result::SendFailed;
                break;
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Checksum.

Result PacketProtocol::ChecksumLegacy(uint32_t firmwareLength, uint32_t& pChecksum, uint16_t currentImgSrc) {
    FlashInit();
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kChecksum);
    // The length field here holds the number of bytes to sum, cut to 16 bits, and not a payload
    // size.
    PutRequest16(pk::kLengthAt, static_cast<uint16_t>(firmwareLength));
    TxPacket();  // the fetch below tells whether it arrived
    Sleep(kLegacyChecksumWaitMs);
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kFetch);
    Result result = TxPacket();
    // A failed send returns with pChecksum untouched, while a missing reply sets it to 0, so the
    // value means something only when the result is Ok.
    if (result != Result::Ok) return result;
    result = RxPacket(pk::kFetch, currentImgSrc);
    pChecksum = result == Result::Ok ? proto::GetLe16(sDev2HostLegacy, pk::kLegacyResultAt) : 0;
    return result;
}

Result PacketProtocol::Checksum(uint32_t firmwareLength, uint32_t& pChecksum, uint16_t currentImgSrc) {
    if (Variant() == PacketVariant::Legacy) return ChecksumLegacy(firmwareLength, pChecksum, currentImgSrc);
    const bool wide = Variant() == PacketVariant::Bit32;
    Result result = Result::Ok;
    for (FwSection& s : m_image.m_Sections) {
        if (!s.Checked) continue;
        // Cleared before the first request, so if all attempts fail, DeviceMatchesFile gives false
        // even when an earlier run had read a matching checksum.
        s.DeviceChecksumRead = false;
        const uint32_t a = s.Address;
        const uint32_t n = m_image.SectionLength(s);
        Result sectionResult = Result::SendFailed;
        Result sent = Result::SendFailed;
        for (int attempt = 0; attempt < kChecksumAttempts; ++attempt) {
            if (attempt % kChecksumSendEvery != 0) {
                // Between requests: only the window messages.
                Pump();
                continue;
            }
            SetDefaultTxPacket();
            PutRequest16(pk::kCommandAt, pk::kChecksum);
            if (wide) {
                // The address field carries the byte count and the three payload bytes carry the
                // start address, hence the length of 3. The 16-bit request has the count alone.
                proto::PutLe16(sHost2Dev, pk::kLengthAt, 3);
                proto::PutLe(sHost2Dev, pk::kAddressAt, n, 3);
                proto::PutLe(sHost2Dev, pk::kPayloadAt32, a, 3);
            } else {
                proto::PutLe16(sHost2Dev16, pk::kAddressAt, static_cast<uint16_t>(n));
            }
            sent = TxPacket();
            if (sent != Result::Ok) {
                sectionResult = Result::SendFailed;
                continue;
            }
            Sleep(kChecksumReplyWaitMs);
            // This result is dropped on purpose: the fetch after the short wait replaces the reply
            // and is the one that is judged.
            RxPacket(pk::kChecksum);
            Sleep(kChecksumRefetchMs);
            // Only the second fetch counts.
            if (RxPacket(pk::kChecksum) != Result::Ok) {
                sectionResult = Result::NoValidReply;
                continue;
            }
            if (ReplyStatus() != 0) {
                sectionResult = Result::DeviceStatus;
                continue;
            }
            // With several sections selected, pChecksum ends as the value of the last one read
            // successfully; the value for each section is kept in ChecksumFromDevice.
            pChecksum = proto::GetLe16(sDev2Host, pk::kDataAt);
            s.ChecksumFromDevice = static_cast<uint16_t>(pChecksum);
            s.DeviceChecksumRead = true;
            sectionResult = Result::Ok;
            break;
        }
        result = sectionResult;
        Sleep(kAfterChecksumSectionMs);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Read.

Result PacketProtocol::Read(uint32_t address, uint32_t length, uint8_t* p_BytesRead) {
    if (Variant() != PacketVariant::Bit32) return Result::NoSuchOperation;
    // A reply carries at most 14 data bytes: a longer read would copy bytes
    // from past the reply record.
    if (length > pk::kDataBytes || (length > 0 && !p_BytesRead)) return Result::NoSuchOperation;
    // The low address byte marks the request, and the device returns it in the high byte of the
    // status.
    const uint8_t tag = static_cast<uint8_t>(address);
    Result result = Result::SendFailed;
    Result sent = Result::SendFailed;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        // The request is built only when it is sent, since the fetches in between reuse the
        // buffer. The attempts up to the next send keep fetching the reply to the same request.
        if (attempt % kReadSendEvery == 0) {
            SetDefaultTxPacket();
            PutRequest16(pk::kCommandAt, pk::kRead);
            proto::PutLe16(sHost2Dev, pk::kLengthAt, static_cast<uint16_t>(length));
            proto::PutLe(sHost2Dev, pk::kAddressAt, address, 3);
            sHost2Dev[pk::kTagAt] = tag;
            sent = TxPacket();
        }
        Pump();
        if (sent != Result::Ok) {
            result = Result::SendFailed;
            Sleep(kFailedSendWaitMs);
            continue;
        }
        Sleep(kReadWaitMs);
        SetDefaultRxPacket();
        if (RxPacket(pk::kRead) != Result::Ok) {
            result = Result::NoValidReply;
            continue;
        }
        // For address 0x012345 the tag is 0x45 and the status must be 0x4500, which is the tag
        // with a zero low byte. RxPacket matches the command alone, so this also rejects a late
        // reply to a read with another low address byte.
        if (ReplyStatus() != static_cast<uint16_t>(tag << 8)) {
            result = Result::DeviceStatus;
            continue;
        }
        std::copy_n(sDev2Host.begin() + pk::kDataAt, length, p_BytesRead);
        return Result::Ok;
    }
    return result;
}

// ---------------------------------------------------------------------------
// P-Flash.

PFlashCommands PacketProtocol::PFlashCommandSet() const {
    return {pk::kPFlashRead, pk::kPFlashWrite, pk::kPFlashErase};
}

Result PacketProtocol::PFlash(SetupConfigOpCode operation) {
    const uint16_t command = static_cast<uint16_t>(PFlashCommand(operation));
    // The legacy packets carry no P-Flash command.
    if (Variant() == PacketVariant::Legacy) return Result::NoSuchOperation;
    Sleep(kPFlashBeforeMs);
    Result result = Result::SendFailed;
    Result sent = Result::SendFailed;
    for (int attempt = 0; attempt < kPFlashAttempts; ++attempt) {
        // Unlike in Erase, the attempts between sends do not fetch again. A missing reply or a
        // non-zero status therefore leads to a new request, at most three in all.
        if (attempt % kPFlashSendEvery != 0) {
            Pump();
            continue;
        }
        SetDefaultTxPacket();
        PutRequest16(pk::kCommandAt, command);
        sent = TxPacket();
        if (sent != Result::Ok) {
            result = Result::SendFailed;
            continue;
        }
        Sleep(kPFlashReplyWaitMs);
        SetDefaultRxPacket();
        if (RxPacket(command) != Result::Ok) {
            result = Result::NoValidReply;
            continue;
        }
        result = ReplyStatus() == 0 ? Result::Ok : Result::DeviceStatus;
        if (result == Result::Ok) break;
    }
    // Also waited after a failure, so whatever follows keeps its distance from the last request.
    Sleep(kPFlashAfterMs);
    return result;
}

}  // namespace flash
