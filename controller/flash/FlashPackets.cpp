// Flash programming of families T and R: request packets sent as output
// reports of the debug channel and replies fetched from its latest input
// report, in the 32-bit, 16-bit and legacy variants; the erase, write,
// checksum, read and P-Flash operations built on them, with their retries
// and waits.
#include <algorithm>
#include <vector>

#include "controller/Timing.h"
#include "controller/flash/Flash.h"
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
constexpr uint32_t kFetchWaitMs = 80;  // scaled by the delay factor
// Each read is preceded by a 10 ms wait, so a legacy reply has 400 * 10 ms = 4 seconds to appear,
// before scaling.
constexpr int kLegacyReads = 400;
constexpr uint32_t kLegacyReadWaitMs = 10;  // scaled
// Attempts and the attempts that send.
constexpr int kEraseAttempts = 30;
// Attempts 0, 10 and 20 send the erase request; the attempts between them only ask for the reply
// again, so a slow erase is given time before it is requested anew.
constexpr int kEraseSendEvery = 10;
constexpr int kChecksumAttempts = 15;
// Requests go out on attempts 0, 5 and 10, so a section gets at most three.
constexpr int kChecksumSendEvery = 5;
constexpr int kReadAttempts = 20;
constexpr int kReadSendEvery = 10;
constexpr int kPFlashAttempts = 30;
constexpr int kPFlashSendEvery = 10;
// Plain waits.
constexpr int64_t kFailedSendWaitMs = 10;
constexpr int64_t kAfterEntryMs = 10;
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
    // The wait grows with the erased area. The default branch also serves the chip erase, which
    // gets the longest wait.
    switch (kind) {
    case pk::kEraseSector4K: return 20;
    case pk::kEraseBlock32K: return 100;
    case pk::kEraseBlock64K: return 150;
    default: return 500;
    }
}

}  // namespace

// The legacy flag wins: m_16not32 counts only when m_isLegacy is false.
Flash::PacketVariant Flash::Variant() const {
    if (m_isLegacy) return PacketVariant::Legacy;
    return m_16not32 ? PacketVariant::Bit16 : PacketVariant::Bit32;
}

// ---------------------------------------------------------------------------
// Building blocks.

void Flash::SetDefaultTxPacket() {
    // Clears the request buffer of the current variant, so no field of an earlier request
    // survives. A legacy packet has two fixed marker bytes where the others carry a checksum, and
    // a fill pattern from the payload on.
    switch (Variant()) {
    case PacketVariant::Legacy:
        sHost2DevLegacy.fill(0);
        std::fill(sHost2DevLegacy.begin() + pk::kPayloadAt16, sHost2DevLegacy.end(), pk::kLegacyFill);
        sHost2DevLegacy[pk::kChecksumAt] = pk::kLegacyMarker0;
        sHost2DevLegacy[pk::kChecksumAt + 1] = pk::kLegacyMarker1;
        break;
    case PacketVariant::Bit16: sHost2Dev16.fill(0); break;
    case PacketVariant::Bit32: sHost2Dev.fill(0); break;
    }
}

// The 16-bit and 32-bit variants share one reply record; only legacy replies have their own.
void Flash::SetDefaultRxPacket() {
    if (Variant() == PacketVariant::Legacy)
        sDev2HostLegacy.fill(0);
    else
        sDev2Host.fill(0);
}

// Writes a 16-bit field into whichever request buffer TxPacket will send, so callers can set the
// common header fields without knowing the variant.
void Flash::PutRequest16(size_t at, uint16_t v) {
    switch (Variant()) {
    case PacketVariant::Legacy: proto::PutLe16(sHost2DevLegacy, at, v); break;
    case PacketVariant::Bit16: proto::PutLe16(sHost2Dev16, at, v); break;
    case PacketVariant::Bit32: proto::PutLe16(sHost2Dev, at, v); break;
    }
}

// Sums the header and as many payload bytes as the packet's own length field announces, so length
// and payload must be in place first. A length over the limit gives 0 instead of a sum that would
// run past the buffer.
uint16_t Flash::CalcChecksumPkt32() const {
    const uint16_t length = proto::GetLe16(sHost2Dev, pk::kLengthAt);
    if (length > pk::kMaxSummedPayload) return 0;
    return static_cast<uint16_t>(MisrSum(sHost2Dev.data() + pk::kSummedFrom, pk::kSummedHeader32 + length));
}

uint16_t Flash::CalcChecksumPkt16() const {
    const uint16_t length = proto::GetLe16(sHost2Dev16, pk::kLengthAt);
    if (length > pk::kMaxSummedPayload) return 0;
    return static_cast<uint16_t>(MisrSum(sHost2Dev16.data() + pk::kSummedFrom, pk::kSummedHeader16 + length));
}

// Checks a reply by the same MISR sum as the requests, but with the reply's own header size and
// payload limit. The length comes from the device, so it is bounded before it drives the loop.
uint16_t Flash::CalcChecksumPkt(const uint8_t* reply, size_t length) {
    const proto::ByteSpan r(reply, length);
    const uint16_t payload = proto::GetLe16(r, pk::kLengthAt);
    if (payload > pk::kMaxSummedReplyPayload) return 0;
    // Bytes past the report count as zeros.
    uint32_t sum = 0;
    for (size_t i = 0; i < pk::kSummedReplyHeader + payload; ++i) sum = MISR(sum, proto::GetU8(r, pk::kSummedFrom + i));
    return static_cast<uint16_t>(sum);
}

// Stamps the checksum just before sending, so callers may change fields and send again without
// updating it. Legacy packets go out with their markers untouched. The whole buffer is sent,
// whatever the payload length.
int32_t Flash::TxPacket(usbHidCommunication& hHidComm) {
    bool sent = false;
    switch (Variant()) {
    case PacketVariant::Legacy:
        sent = hHidComm.send_bytes_synchronous(sHost2DevLegacy.data(), static_cast<uint16_t>(sHost2DevLegacy.size()));
        break;
    case PacketVariant::Bit16:
        proto::PutLe16(sHost2Dev16, pk::kChecksumAt, CalcChecksumPkt16());
        sent = hHidComm.send_bytes_synchronous(sHost2Dev16.data(), static_cast<uint16_t>(sHost2Dev16.size()));
        break;
    case PacketVariant::Bit32:
        proto::PutLe16(sHost2Dev, pk::kChecksumAt, CalcChecksumPkt32());
        sent = hHidComm.send_bytes_synchronous(sHost2Dev.data(), static_cast<uint16_t>(sHost2Dev.size()));
        break;
    }
    return sent ? kOk : kSendFailed;
}

// Builds an 8-byte report of three little-endian words and two 0xFF bytes. For example, cmd 0x1234
// with val 0x0056 gives 04 00 34 12 56 00 FF FF.
void Flash::ControllerSendCommand(usbHidCommunication& hUsb, uint16_t cmd, uint16_t val) {
    std::array<uint8_t, 8> report{};
    proto::ByteWriter(report).Le16(0x0004).Le16(cmd).Le16(val).U8(0xFF).U8(0xFF);
    hUsb.send_bytes(report.data(), static_cast<uint16_t>(report.size()));
}

// Fetches one reply into the reply record of the current variant. The 16-bit and 32-bit path
// builds its fetch request in the shared request buffer, so a caller's packet is gone afterwards
// and must be rebuilt before it is sent again.
int32_t Flash::RxPacket(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2, uint16_t expectedCmdId,
                        uint16_t currentImgSrc) {
    // A negative length must become 0 here, since the cast to size_t would otherwise ask for an
    // enormous vector.
    const int32_t inputLength = std::max<int32_t>(hHidComm1.getInBufLen(), 0);
    std::vector<uint8_t> in(static_cast<size_t>(inputLength), 0);
    const auto takeLatest = [&] { hHidComm1.read_bytes(in.data(), static_cast<uint16_t>(in.size())); };

    if (Variant() == PacketVariant::Legacy) {
        // Legacy replies appear in the input report only after the second channel has switched the
        // report source, so this comes before the first read.
        ControllerSendCommand(hHidComm2, pk::kSourceCommand, pk::kLegacyReplySource);
        bool answered = false;
        for (int i = 0; i < kLegacyReads && !answered; ++i) {
            AdvSleep(kLegacyReadWaitMs, 1);
            takeLatest();
            // Either the two marker bytes or the expected command id counts as an answer; legacy
            // replies get no checksum test.
            answered = (proto::GetU8(in, pk::kChecksumAt) == pk::kLegacyMarker0 &&
                        proto::GetU8(in, pk::kChecksumAt + 1) == pk::kLegacyMarker1) ||
                       proto::GetLe16(in, pk::kCommandAt) == expectedCmdId;
        }
        // Cleared even without an answer, so an earlier reply cannot be taken for this one.
        sDev2HostLegacy.fill(0);
        if (answered)
            proto::PutBytes(sDev2HostLegacy, 0, proto::ByteSpan(in).first(std::min(in.size(), sDev2HostLegacy.size())));
        // Runs after a timeout as well, so that the report source does not stay on the flash
        // replies.
        ControllerSendCommand(hHidComm2, pk::kSourceCommand, static_cast<uint16_t>(currentImgSrc & 0xFF));
        return answered ? kOk : kNoValidReply;
    }

    // A round sends a fetch, waits and tests the latest report. Ten rounds wait at most 10 * 80 ms
    // = 800 ms before scaling; a round whose send fails goes on without waiting.
    for (int round = 0; round < kFetchRounds; ++round) {
        SetDefaultTxPacket();
        PutRequest16(pk::kCommandAt, pk::kFetch);
        if (TxPacket(hHidComm1) != kOk) continue;
        AdvSleep(kFetchWaitMs, 1);
        takeLatest();
        if (proto::GetLe16(in, pk::kChecksumAt) != CalcChecksumPkt(in.data(), in.size())) continue;
        // The checksum alone is not enough: an all-zero report sums to 0 and matches its own zero
        // checksum field. The command id also rejects a late reply to a different request.
        if (proto::GetLe16(in, pk::kCommandAt) != expectedCmdId) continue;
        sDev2Host.fill(0);
        proto::PutBytes(sDev2Host, 0, proto::ByteSpan(in).first(std::min(in.size(), sDev2Host.size())));
        return kOk;
    }
    // A cleared record reads as status 0, which most callers take for success, so the return code
    // must be tested before ReplyStatus.
    sDev2Host.fill(0);
    return kNoValidReply;
}

// The image source 0 passed here matters only for legacy packets, where it is the source selected
// after the fetch.
int32_t Flash::RxPacket(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2, uint16_t expectedCmdId) {
    return RxPacket(hHidComm1, hHidComm2, expectedCmdId, 0);
}

// Uses one channel for both roles, which is enough for the 16-bit and 32-bit variants because they
// never touch the second one.
int32_t Flash::RxPacket(usbHidCommunication& hHidComm, uint16_t expectedCmdId) {
    return RxPacket(hHidComm, hHidComm, expectedCmdId, 0);
}

uint16_t Flash::ReplyStatus() const { return proto::GetLe16(sDev2Host, pk::kStatusAt); }

// Runs its sends once while flashInit stays set. It overwrites the shared request buffer, so
// callers invoke it before they build their own packet.
int32_t Flash::FlashInit(usbHidCommunication& hHidComm) {
    if (flashInit) return kOk;
    flashInit = true;
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kInit);
    int32_t result = kSendFailed;
    for (int i = 0; i < kLegacyInitSends; ++i) result = TxPacket(hHidComm);
    return result;
}

// ---------------------------------------------------------------------------
// Erase.

std::vector<uint32_t> Flash::EraseEntries() const {
    // Covers each selected section with the largest block that is aligned at the current address
    // and still fits in the remainder. With 4, 32 and 64 KB units, address 0x7000 and size 0x12000
    // give 4 KB at 0x7000, 32 KB at 0x8000, 32 KB at 0x10000 (only 0x9000 bytes remain, too few
    // for 64 KB) and 4 KB at 0x18000.
    std::vector<uint32_t> entries;
    for (const FwSection& s : m_Sections) {
        if (!s.Checked) continue;
        // A chip erase covers everything, so it replaces any entries gathered so far.
        if (s.Type == kSectionCompleteFw) return {pk::EraseEntry(pk::kEraseChip, 0)};
        // 64-bit arithmetic: a trailer may announce any size.
        for (uint64_t o = 0; o < s.SizeInBytes;) {
            const uint64_t a = static_cast<uint64_t>(s.Address) + o;
            const uint64_t remaining = s.SizeInBytes - o;
            uint8_t kind = pk::kEraseSector4K;
            if (a % pk::kBlock64Bytes == 0 && remaining >= pk::kBlock64Bytes)
                kind = pk::kEraseBlock64K;
            else if (a % pk::kBlock32Bytes == 0 && remaining >= pk::kBlock32Bytes)
                kind = pk::kEraseBlock32K;
            entries.push_back(pk::EraseEntry(kind, static_cast<uint32_t>(a)));
            // Steps by the whole erased block, so a tail shorter than a sector still costs a full
            // sector: a 100-byte section erases 4 KB.
            o += pk::EraseBytes(kind);
        }
    }
    return entries;
}

int32_t Flash::EraseFlash_Legacy(usbHidCommunication& debug) {
    FlashInit(debug);
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kErase);
    const int32_t result = TxPacket(debug);
    // No reply is fetched for a legacy erase, so this fixed wait of 11 * 300 ms = 3.3 seconds is
    // all that separates it from the next operation. The result tells only whether the request was
    // sent.
    for (int64_t i = 0; i < kLegacyEraseSteps; ++i) Sleep(kLegacyEraseStepMs);
    return result;
}

int32_t Flash::EraseFlash_TR(usbHidCommunication& debug, usbHidCommunication& touch) {
    int32_t result = kOk;
    // With no section selected there are no entries, and the method returns kOk without sending
    // anything.
    for (uint32_t entry : EraseEntries()) {
        const uint8_t kind = pk::EraseKind(entry);
        int32_t sent = kSendFailed;
        for (int attempt = 0; attempt < kEraseAttempts; ++attempt) {
            // Rebuilt on every attempt because RxPacket leaves a fetch request in the same buffer.
            SetDefaultTxPacket();
            PutRequest16(pk::kCommandAt, pk::kErase);
            // Only the 32-bit request names the block to erase; in the other variants the kind
            // merely selects the wait below.
            if (Variant() == PacketVariant::Bit32) {
                proto::PutLe(sHost2Dev, pk::kAddressAt, pk::EraseAddress(entry), 3);
                sHost2Dev[pk::kTagAt] = kind;
            }
            // The outcome is kept between attempts: after a failed send the next nine attempts
            // just wait 10 ms each, and after a good one they keep asking for the reply.
            if (attempt % kEraseSendEvery == 0) sent = TxPacket(debug);
            if (sent != kOk) {
                result = kSendFailed;
                Sleep(kFailedSendWaitMs);
                continue;
            }
            // This wait precedes every fetch, not just the first after a send, so repeated
            // attempts give a running erase more time.
            Sleep(EraseWaitMs(kind));
            SetDefaultRxPacket();
            if (RxPacket(debug, touch, pk::kErase) != kOk) {
                result = kNoValidReply;
                continue;
            }
            if (ReplyStatus() == 0) {
                result = kOk;
                break;
            }
            result = kDeviceStatus;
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

int32_t Flash::WriteFlash_Legacy(usbHidCommunication& debug) {
    FlashInit(debug);
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kWrite);
    // Sends the image from offset 0 to firmwareSize without regard to the selected sections, and
    // gives up at the first failed send.
    for (uint32_t o = 0; o < firmwareSize; o += pk::kWriteChunk) {
        const uint32_t e = std::min(o + pk::kWriteChunk, firmwareSize);
        // The length counts image bytes, while the payload takes twice as many because of the
        // interleaved zeros.
        proto::PutLe16(sHost2DevLegacy, pk::kLengthAt, static_cast<uint16_t>(e - o));
        proto::PutLe16(sHost2DevLegacy, pk::kAddressAt, static_cast<uint16_t>(o));
        // Each image byte followed by a zero byte.
        for (uint32_t i = 0; i < e - o; ++i) {
            proto::PutU8(sHost2DevLegacy, pk::kPayloadAt16 + 2 * i, flashBuffer[o + i]);
            proto::PutU8(sHost2DevLegacy, pk::kPayloadAt16 + 2 * i + 1, 0);
        }
        if (TxPacket(debug) != kOk) return kSendFailed;
        Sleep(kWriteSlowPaceMs);
    }
    return kOk;
}

int32_t Flash::WriteFlash_TR(usbHidCommunication& debug, bool slow) {
    const bool wide = Variant() == PacketVariant::Bit32;
    // One setup serves all chunks: no reply is fetched while writing, so nothing overwrites the
    // command, and only length, address and data change.
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kWrite);
    int32_t result = kOk;
    for (const FwSection& s : m_Sections) {
        if (!s.Checked) continue;
        // The span below points straight into flashBuffer, so this length must keep the section's
        // end inside the buffer.
        const uint32_t size = SectionLength(s);
        for (uint32_t o = 0; o < size; o += pk::kWriteChunk) {
            const uint32_t e = std::min(o + pk::kWriteChunk, size);
            const uint32_t address = s.Address + o;
            const proto::ByteSpan data(flashBuffer.data() + address, e - o);
            if (wide) {
                // A short last chunk leaves bytes of the previous one behind it in the buffer; the
                // length marks where the valid data ends and limits the checksum.
                proto::PutLe16(sHost2Dev, pk::kLengthAt, static_cast<uint16_t>(e - o));
                proto::PutLe(sHost2Dev, pk::kAddressAt, address, 3);
                sHost2Dev[pk::kTagAt] = 0;
                proto::PutBytes(sHost2Dev, pk::kPayloadAt32, data);
            } else {
                proto::PutLe16(sHost2Dev16, pk::kLengthAt, static_cast<uint16_t>(e - o));
                proto::PutLe16(sHost2Dev16, pk::kAddressAt, static_cast<uint16_t>(address));
                proto::PutBytes(sHost2Dev16, pk::kPayloadAt16, data);
            }
            const int32_t sent = TxPacket(debug);
            Pump();
            // Pacing comes before the result test, so the device also gets its pause after a
            // failed send.
            Sleep(slow ? kWriteSlowPaceMs : kWritePaceMs);
            if (sent != kOk) {
                // The section ends here; the next selected one still follows.
                result = kSendFailed;
                break;
            }
        }
    }
    // Nothing sets the result back to kOk, so one failed section is reported even if later ones
    // were written.
    return result;
}

// ---------------------------------------------------------------------------
// Checksum.

int32_t Flash::ChecksumFlashRequest_Legacy(uint32_t firmwareLength, uint32_t& pChecksum, usbHidCommunication& debug,
                                           usbHidCommunication& touch, uint16_t currentImgSrc) {
    FlashInit(debug);
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kChecksum);
    PutRequest16(pk::kLengthAt, static_cast<uint16_t>(firmwareLength));
    TxPacket(debug);  // the fetch below tells whether it arrived
    Sleep(kLegacyChecksumWaitMs);
    // The legacy branch of RxPacket only reads and never sends a fetch, so the fetch request has
    // to go out here.
    SetDefaultTxPacket();
    PutRequest16(pk::kCommandAt, pk::kFetch);
    int32_t result = TxPacket(debug);
    if (result != kOk) return result;
    result = RxPacket(debug, touch, pk::kFetch, currentImgSrc);
    // Without a valid reply the output is 0, which could also be a real checksum; the return code
    // tells them apart.
    pChecksum = result == kOk ? proto::GetLe16(sDev2HostLegacy, pk::kLegacyResultAt) : 0;
    return result;
}

int32_t Flash::ChecksumFlashRequest_TR(uint32_t& pChecksum, usbHidCommunication& debug, usbHidCommunication& touch) {
    const bool wide = Variant() == PacketVariant::Bit32;
    int32_t result = kOk;
    for (FwSection& s : m_Sections) {
        if (!s.Checked) continue;
        // Reset first, so a section that fails now does not keep showing a value read in an
        // earlier run.
        s.DeviceChecksumRead = false;
        const uint32_t a = s.Address;
        const uint32_t n = SectionLength(s);
        int32_t sectionResult = kSendFailed;
        int32_t sent = kSendFailed;
        for (int attempt = 0; attempt < kChecksumAttempts; ++attempt) {
            if (attempt % kChecksumSendEvery != 0) {
                // Between requests: only the window messages.
                Pump();
                continue;
            }
            SetDefaultTxPacket();
            PutRequest16(pk::kCommandAt, pk::kChecksum);
            if (wide) {
                // The 32-bit request puts the section length in the address field and the start
                // address in the payload, hence a payload length of 3.
                proto::PutLe16(sHost2Dev, pk::kLengthAt, 3);
                proto::PutLe(sHost2Dev, pk::kAddressAt, n, 3);
                proto::PutLe(sHost2Dev, pk::kPayloadAt32, a, 3);
            } else {
                proto::PutLe16(sHost2Dev16, pk::kAddressAt, static_cast<uint16_t>(n));
            }
            sent = TxPacket(debug);
            if (sent != kOk) {
                sectionResult = kSendFailed;
                continue;
            }
            Sleep(kChecksumReplyWaitMs);
            // This first reply is dropped whatever it says; the fetch after the short pause is the
            // one evaluated.
            RxPacket(debug, touch, pk::kChecksum);
            Sleep(kChecksumRefetchMs);
            // Only the second fetch counts.
            if (RxPacket(debug, touch, pk::kChecksum) != kOk) {
                sectionResult = kNoValidReply;
                continue;
            }
            if (ReplyStatus() != 0) {
                sectionResult = kDeviceStatus;
                continue;
            }
            // The output parameter ends up with the last section read; the value for each section
            // is kept in the section itself.
            pChecksum = proto::GetLe16(sDev2Host, pk::kDataAt);
            s.ChecksumFromDevice = static_cast<uint16_t>(pChecksum);
            s.DeviceChecksumRead = true;
            sectionResult = kOk;
            break;
        }
        result = sectionResult;
        Sleep(kAfterChecksumSectionMs);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Read.

int32_t Flash::ReadFlash_TR(uint32_t address, uint32_t length, usbHidCommunication& debug, uint8_t* p_BytesRead) {
    if (Variant() != PacketVariant::Bit32) return kNoSuchOperation;
    // A reply carries at most 14 data bytes: a longer read would copy bytes
    // from past the reply record.
    if (length > pk::kDataBytes || (length > 0 && !p_BytesRead)) return kNoSuchOperation;
    // The low address byte travels with the request and comes back in the high byte of the status.
    // For address 0x012345 the tag is 0x45 and the expected status 0x4500, so a reply to a read
    // with another low byte is refused.
    const uint8_t tag = static_cast<uint8_t>(address);
    int32_t result = kSendFailed;
    int32_t sent = kSendFailed;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        // The packet is built only when it is sent, on attempts 0 and 10, because the fetches in
        // between reuse its buffer.
        if (attempt % kReadSendEvery == 0) {
            SetDefaultTxPacket();
            PutRequest16(pk::kCommandAt, pk::kRead);
            proto::PutLe16(sHost2Dev, pk::kLengthAt, static_cast<uint16_t>(length));
            proto::PutLe(sHost2Dev, pk::kAddressAt, address, 3);
            sHost2Dev[pk::kTagAt] = tag;
            sent = TxPacket(debug);
        }
        Pump();
        if (sent != kOk) {
            result = kSendFailed;
            Sleep(kFailedSendWaitMs);
            continue;
        }
        Sleep(kReadWaitMs);
        SetDefaultRxPacket();
        if (RxPacket(debug, pk::kRead) != kOk) {
            result = kNoValidReply;
            continue;
        }
        if (ReplyStatus() != static_cast<uint16_t>(tag << 8)) {
            result = kDeviceStatus;
            continue;
        }
        // The caller's buffer is written only here, after all checks, so a failed read leaves it
        // unchanged.
        std::copy_n(sDev2Host.begin() + pk::kDataAt, length, p_BytesRead);
        return kOk;
    }
    return result;
}

// ---------------------------------------------------------------------------
// P-Flash.

int32_t Flash::PFlashOperation_TR(uint16_t command, usbHidCommunication& debug, usbHidCommunication& touch) {
    // The legacy packets carry no P-Flash command.
    if (Variant() == PacketVariant::Legacy) return kNoSuchOperation;
    Sleep(kPFlashBeforeMs);
    int32_t result = kSendFailed;
    int32_t sent = kSendFailed;
    for (int attempt = 0; attempt < kPFlashAttempts; ++attempt) {
        // Attempts 0, 10 and 20 do the work, so the command is sent at most three times; the
        // others only pump messages.
        if (attempt % kPFlashSendEvery != 0) {
            Pump();
            continue;
        }
        SetDefaultTxPacket();
        PutRequest16(pk::kCommandAt, command);
        sent = TxPacket(debug);
        if (sent != kOk) {
            result = kSendFailed;
            continue;
        }
        Sleep(kPFlashReplyWaitMs);
        SetDefaultRxPacket();
        if (RxPacket(debug, touch, command) != kOk) {
            result = kNoValidReply;
            continue;
        }
        // A nonzero status does not end the loop; the command is sent again on the next sending
        // attempt, and the last outcome is returned if none succeeds.
        result = ReplyStatus() == 0 ? kOk : kDeviceStatus;
        if (result == kOk) break;
    }
    Sleep(kPFlashAfterMs);
    return result;
}

}  // namespace flash
