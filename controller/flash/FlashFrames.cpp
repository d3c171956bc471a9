// Flash programming of family U: one size-class feature report per request
// on the touch channel, the answer polled in feature report 0xC2 until it
// shows done or failed or a deadline on the process clock passes.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "controller/flash/FlashFrames.h"
#include "controller/family/FamilyStrategy.h"
#include "controller/flash/FlashPackets.h"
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

family::FlashProtocol FrameProtocol::Kind() const { return family::FlashProtocol::ReportC2Frames; }

// The bytes a reply must show, where its status byte is, and whether a read
// that fails is passed over (the checksum wait) or checked like any other.
struct FrameProtocol::FrameReply {
    std::vector<std::pair<size_t, uint8_t>> match;
    // The 24-bit big-endian address field, when the reply echoes one.
    std::optional<uint32_t> address;
    size_t statusAt = fr::kReplyStatusAt;
    bool skipFailedReads = false;

    void Address(uint32_t a) { address = a & 0xFFFFFF; }
    bool Matches(proto::ByteSpan reply) const {
        for (const auto& [at, value] : match)
            if (proto::GetU8(reply, at) != value) return false;
        return !address || proto::ByteReader(reply, fr::kReplyAddressAt).Number(3, true) == *address;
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

Result FrameProtocol::WaitFrameReply(const FrameReply& expect, int64_t deadlineMs, uint16_t* checksum) {
    usbHidCommunication& touch = m_channels.touch;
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
        if (!expect.Matches(reply)) return Result::NoValidReply;
        switch (proto::GetU8(reply, expect.statusAt)) {
        case fr::kWorking20: Sleep(kWorking20Ms); break;
        case fr::kWorking10: Sleep(kWorking10Ms); break;
        case fr::kDone:
            if (checksum) *checksum = proto::GetBe16(reply, fr::kChecksumValueAt);
            return Result::Ok;
        case fr::kFailed: return Result::NoValidReply;
        default: break;  // no answer yet: poll again at once
        }
    }
    return Result::DeviceStatus;
}

Result FrameProtocol::Erase() {
    if (m_legacy.get_isLegacy()) return m_legacy.Erase();
    usbHidCommunication& touch = m_channels.touch;
    Result result = Result::Ok;
    for (uint32_t entry : EraseEntries(m_image.m_Sections)) {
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
            result = Result::SendFailed;
            continue;
        }
        FrameReply expect = FrameReply::Of(fr::kReplyErase, 0x01);
        expect.match.emplace_back(fr::kReplyEchoAt, kind);
        expect.Address(address);
        result = WaitFrameReply(expect, EraseDeadlineMs(kind), nullptr);
    }
    Pump();
    Sleep(kAfterEraseMs);
    return result;
}

Result FrameProtocol::Write(bool slow) {
    if (m_legacy.get_isLegacy()) return m_legacy.Write(slow);
    usbHidCommunication& touch = m_channels.touch;
    Result result = Result::Ok;
    const uint32_t frameCapacity = touch.getFeatureByteLength();
    for (const FwSection& s : m_image.m_Sections) {
        if (!s.Checked) continue;
        const uint32_t size = m_image.SectionLength(s);
        if (size > 0 && frameCapacity <= fr::kWriteHeaderBytes) {
            result = Result::SendFailed;  // no data byte fits a frame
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
                .Bytes(proto::ByteSpan(m_image.get_flashBuffer() + address, n));
            const bool sent = Send(touch, frame);
            Sleep(kAfterSendMs);
            FrameReply expect = FrameReply::Of(fr::kReplyWrite, 0x01);
            expect.Address(address);
            if (!sent || WaitFrameReply(expect, WriteDeadlineMs(id), nullptr) != Result::Ok) {
                result = Result::SendFailed;  // the section ends at its first failed frame
                break;
            }
            o += n;
        }
    }
    return result;
}

Result FrameProtocol::Checksum(uint32_t firmwareLength, uint32_t& pChecksum, uint16_t currentImgSrc) {
    if (m_legacy.get_isLegacy()) return m_legacy.Checksum(firmwareLength, pChecksum, currentImgSrc);
    usbHidCommunication& touch = m_channels.touch;
    Result result = Result::Ok;
    for (FwSection& s : m_image.m_Sections) {
        if (!s.Checked) continue;
        s.DeviceChecksumRead = false;
        const uint32_t a = s.Address;
        const uint32_t n = m_image.SectionLength(s);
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
        result = WaitFrameReply(expect, std::max<int64_t>(kChecksumMinDeadlineMs, n / 10), &checksum);
        if (result != Result::Ok) break;  // the later sections are skipped
        if (!sent) NoteReplyWithoutRequest("checksum");
        pChecksum = checksum;
        s.ChecksumFromDevice = checksum;
        s.DeviceChecksumRead = true;
    }
    return result;
}

PFlashCommands FrameProtocol::PFlashCommandSet() const { return {fr::kPFlashRead, fr::kPFlashWrite, fr::kPFlashErase}; }

Result FrameProtocol::PFlash(SetupConfigOpCode code) {
    usbHidCommunication& touch = m_channels.touch;
    const uint8_t operation = static_cast<uint8_t>(PFlashCommand(code));
    std::vector<uint8_t> frame = Frame(touch);
    proto::ByteWriter(frame).U8(fr::kReplyReport).U8(fr::kRequestTag).U8(fr::kOpPFlash).U8(0x00).U8(0x00).U8(operation);
    const bool sent = Send(touch, frame);
    FrameReply expect = FrameReply::Of(fr::kReplyPFlash, 0x01);
    expect.match.emplace_back(fr::kReplyEchoAt, operation);
    const Result result = WaitFrameReply(expect, kPFlashDeadlineMs, nullptr);
    if (!sent && result == Result::Ok) NoteReplyWithoutRequest("P-Flash");
    return result;
}

}  // namespace flash
