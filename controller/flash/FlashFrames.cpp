// Flash programming of family U: one size-class feature report per request
// on the touch channel, the answer polled in feature report 0xC2 until it
// shows done or failed or a deadline on the process clock passes.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "controller/flash/Flash.h"
#include "controller/flash/FlashWaits.h"
#include "controller/usbHidCommunication.h"
#include "protocol/Bytes.h"
#include "protocol/FlashFrames.h"
#include "protocol/FlashPackets.h"

namespace flash {

namespace fr = proto::flashfr;
namespace pk = proto::flashpk;
using waits::Pump;
using waits::Sleep;

namespace {

constexpr int64_t kAfterSendMs = 1;
constexpr int64_t kAfterEraseMs = 10;
constexpr int64_t kWorking20Ms = 20;
constexpr int64_t kWorking10Ms = 10;
constexpr int64_t kPFlashDeadlineMs = 2000;
constexpr int64_t kChecksumMinDeadlineMs = 50;

int64_t EraseDeadlineMs(uint8_t kind) {
    switch (kind) {
    case pk::kEraseSector4K: return 400;
    case pk::kEraseBlock32K: return 900;
    case pk::kEraseBlock64K: return 1100;
    default: return 2100;
    }
}

int64_t WriteDeadlineMs(uint8_t reportId) {
    switch (reportId) {
    case 0xC2: return 10;
    case 0xC4: return 20;
    case 0xC5: return 40;
    case 0xC6: return 80;
    default: return 320;
    }
}

// A zeroed request of the touch channel's feature report length (empty
// when the length is not known).
std::vector<uint8_t> Frame(usbHidCommunication& touch) { return std::vector<uint8_t>(touch.getFeatureByteLength(), 0); }

bool Send(usbHidCommunication& touch, const std::vector<uint8_t>& frame) {
    return !frame.empty() && touch.hid_set_feature(frame);
}

// The checksum and the P-Flash operation take the reply that follows even
// a request that was not sent; a reply still standing from an earlier
// request then reports success. Said on the error stream, where batch runs
// keep their diagnostics apart from their result lines.
void NoteReplyWithoutRequest(const char* operation) {
    std::fprintf(stderr, "flash: %s reply taken although the request was not sent\n", operation);
}

}  // namespace

// The bytes a reply must show, where its status byte is, and whether a read
// that fails is passed over (the checksum wait) or checked like any other.
struct Flash::FrameReply {
    std::vector<std::pair<size_t, uint8_t>> match;
    size_t statusAt = fr::kReplyStatusAt;
    bool skipFailedReads = false;

    void Address(uint32_t address) {
        for (size_t i = 0; i < 3; ++i)
            match.emplace_back(fr::kReplyAddressAt + i, static_cast<uint8_t>(address >> (8 * (2 - i))));
    }
    static FrameReply Of(uint8_t replyKind, uint8_t count) {
        FrameReply e;
        e.match = {{fr::kReplyTagAt, fr::kRequestTag},
                   {fr::kReplyKindAt, replyKind},
                   {fr::kReplyZeroAt, 0x00},
                   {fr::kReplyCountAt, count}};
        return e;
    }
};

int32_t Flash::WaitFrameReply(usbHidCommunication& touch, const FrameReply& expect, int64_t deadlineMs,
                              uint16_t* checksum) {
    plat::Clock& clock = plat::processClock();
    const int64_t deadline = clock.SteadyMs() + deadlineMs;
    while (clock.SteadyMs() < deadline) {
        bool read = false;
        std::vector<uint8_t> reply;
        try {
            reply = touch.hid_get_feature(fr::kReplyReport, &read);
        } catch (const std::out_of_range&) {
            read = false;  // no feature report length: nothing can be read
        }
        if (!read && expect.skipFailedReads) continue;
        for (const auto& [at, value] : expect.match)
            if (proto::GetU8(reply, at) != value) return kNoValidReply;
        switch (proto::GetU8(reply, expect.statusAt)) {
        case fr::kWorking20: Sleep(kWorking20Ms); break;
        case fr::kWorking10: Sleep(kWorking10Ms); break;
        case fr::kDone:
            if (checksum) *checksum = proto::GetBe16(reply, fr::kChecksumValueAt);
            return kOk;
        case fr::kFailed: return kNoValidReply;
        default: break;  // no answer yet: poll again at once
        }
    }
    return kDeviceStatus;
}

int32_t Flash::EraseFlash_U(usbHidCommunication& touch) {
    int32_t result = kOk;
    for (uint32_t entry : EraseEntries()) {
        const uint8_t kind = pk::EraseKind(entry);
        const uint32_t address = pk::EraseAddress(entry);
        std::vector<uint8_t> frame = Frame(touch);
        proto::ByteWriter(frame)
            .U8(fr::kReplyReport)
            .U8(fr::kRequestTag)
            .U8(fr::kOpErase)
            .U8(fr::kEraseLead[0])
            .U8(fr::kEraseLead[1])
            .U8(kind)
            .Number(address, 3, true)
            .U8(fr::kEraseClose[0])
            .U8(fr::kEraseClose[1]);
        const bool sent = Send(touch, frame);
        Sleep(kAfterSendMs);
        if (!sent) {
            // Every entry is sent whatever the earlier ones gave.
            result = kSendFailed;
            continue;
        }
        FrameReply expect = FrameReply::Of(fr::kReplyErase, 0x01);
        expect.match.emplace_back(fr::kReplyEchoAt, kind);
        expect.Address(address);
        result = WaitFrameReply(touch, expect, EraseDeadlineMs(kind), nullptr);
    }
    Pump();
    Sleep(kAfterEraseMs);
    return result;
}

int32_t Flash::WriteFlash_U(usbHidCommunication& touch) {
    int32_t result = kOk;
    const uint32_t frameCapacity = touch.getFeatureByteLength();
    for (const FwSection& s : m_Sections) {
        if (!s.Checked) continue;
        const uint32_t size = SectionLength(s);
        if (size > 0 && frameCapacity <= fr::kWriteHeaderBytes) {
            result = kSendFailed;  // no data byte fits a frame
            continue;
        }
        for (uint32_t o = 0; o < size;) {
            const uint32_t n =
                std::min({fr::kWriteMaxData, size - o, static_cast<uint32_t>(frameCapacity - fr::kWriteHeaderBytes)});
            const uint8_t id = *fr::WriteReportId(n);
            const uint32_t address = s.Address + o;
            std::vector<uint8_t> frame = Frame(touch);
            proto::ByteWriter(frame)
                .U8(id)
                .U8(fr::kRequestTag)
                .U8(fr::kOpWrite)
                .Be16(static_cast<uint16_t>(n))
                .U8(0x00)
                .Number(address, 3, true)
                .Bytes(proto::ByteSpan(flashBuffer.data() + address, n));
            const bool sent = Send(touch, frame);
            Sleep(kAfterSendMs);
            FrameReply expect = FrameReply::Of(fr::kReplyWrite, 0x01);
            expect.Address(address);
            if (!sent || WaitFrameReply(touch, expect, WriteDeadlineMs(id), nullptr) != kOk) {
                result = kSendFailed;  // the section ends at its first failed frame
                break;
            }
            o += n;
        }
    }
    return result;
}

int32_t Flash::ChecksumFlashRequest_U(uint32_t& pChecksum, usbHidCommunication& touch) {
    int32_t result = kOk;
    for (FwSection& s : m_Sections) {
        if (!s.Checked) continue;
        s.DeviceChecksumRead = false;
        const uint32_t a = s.Address;
        const uint32_t n = SectionLength(s);
        std::vector<uint8_t> frame = Frame(touch);
        proto::ByteWriter(frame)
            .U8(fr::kReplyReport)
            .U8(fr::kRequestTag)
            .U8(fr::kOpChecksum)
            .Bytes(fr::kChecksumLead)
            .Number(a, 3, true)
            .Number(n, 3, true);
        const bool sent = Send(touch, frame);
        Sleep(kAfterSendMs);
        FrameReply expect = FrameReply::Of(fr::kReplyChecksum, 0x03);
        expect.Address(a);
        expect.statusAt = fr::kChecksumStatusAt;
        expect.skipFailedReads = true;
        uint16_t checksum = 0;
        result = WaitFrameReply(touch, expect, std::max<int64_t>(kChecksumMinDeadlineMs, n / 10), &checksum);
        if (result != kOk) break;  // the later sections are skipped
        if (!sent) NoteReplyWithoutRequest("checksum");
        pChecksum = checksum;
        s.ChecksumFromDevice = checksum;
        s.DeviceChecksumRead = true;
    }
    return result;
}

int32_t Flash::PFlashOperation_U(uint8_t operation, usbHidCommunication& touch) {
    std::vector<uint8_t> frame = Frame(touch);
    proto::ByteWriter(frame).U8(fr::kReplyReport).U8(fr::kRequestTag).U8(fr::kOpPFlash).U8(0x00).U8(0x00).U8(operation);
    const bool sent = Send(touch, frame);
    FrameReply expect = FrameReply::Of(fr::kReplyPFlash, 0x01);
    expect.match.emplace_back(fr::kReplyEchoAt, operation);
    const int32_t result = WaitFrameReply(touch, expect, kPFlashDeadlineMs, nullptr);
    if (!sent && result == kOk) NoteReplyWithoutRequest("P-Flash");
    return result;
}

}  // namespace flash
