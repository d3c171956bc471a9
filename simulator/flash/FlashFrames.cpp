// The flash frames of simulated family U controllers (FlashTRU.h).
#include <algorithm>

#include "protocol/FlashFrames.h"
#include "protocol/FlashPackets.h"
#include "protocol/Reports.h"
#include "simulator/SimController.h"
#include "simulator/flash/FlashTRU.h"
#include "simulator/image_state.h"

namespace sim {

namespace fr = proto::flashfr;
namespace pk = proto::flashpk;

namespace {

constexpr uint8_t kNoAnswer = 0x00;

// Answers flash requests in two steps: Request does the work at once and stores a reply, and Show
// presents it on each later read of report 0xC2, with a status that may pretend the work is still
// going on. FlashTRU carries the reply between the two.
class FrameDevice {
public:
    FrameDevice(SimController& c, std::shared_ptr<FlashTRU> f) : m_c(c), m_f(std::move(f)) {}

    static bool IsFlashRequest(const Bytes& r) { return proto::GetU8(r, fr::kTagAt) == fr::kRequestTag; }

    // False refuses the request. The reply fields change only at the end, so a refused request
    // leaves the earlier reply in place.
    bool Request(const Bytes& r) {
        FlashTRU& f = *m_f;
        const uint8_t id = r[0];
        const uint8_t op = proto::GetU8(r, fr::kOperationAt);
        // The report id must be the size class the payload calls for.
        const uint32_t n = op == fr::kOpWrite ? proto::GetBe16(r, fr::kWriteLengthAt) : 0;
        // A write needs the report whose size class suits its n data bytes; the other operations
        // have n = 0 and must come on report 0xC2. An empty optional means that no report fits the
        // length.
        const auto wanted = op == fr::kOpWrite ? fr::WriteReportId(n) : std::optional<uint8_t>(fr::kReplyReport);
        if (!wanted || *wanted != id || r.size() < fr::kWriteHeaderBytes + n) {
            ++f.refusedFrames;
            m_c.Note("flash frame refused: report id does not fit the payload");
            return false;
        }
        FlashTRU::Frame frame;
        frame.atMs = m_c.NowMs();
        frame.reportId = id;
        frame.operation = op;
        Bytes reply(ReplyLength(), 0);
        reply[0] = fr::kReplyReport;
        proto::ByteWriter(reply, fr::kReplyTagAt).U8(fr::kRequestTag);
        bool ok = true;
        switch (op) {
        case fr::kOpErase: {
            frame.kind = proto::GetU8(r, fr::kEraseKindAt);
            frame.address = proto::GetBe(r, fr::kEraseAddressAt, 3);
            const uint32_t bytes = pk::EraseBytes(frame.kind);
            // 0 bytes stands for the whole array; the address then plays no part in the erase but
            // is still recorded and echoed.
            if (bytes == 0)
                f.Erase(0, FlashTRU::kNorBytes);
            else
                f.Erase(frame.address, bytes);
            Head(reply, fr::kReplyErase, 0x01);
            reply[fr::kReplyEchoAt] = frame.kind;
            proto::PutBe(reply, fr::kReplyAddressAt, frame.address, 3);
            // The checksum reply keeps its status byte at a different place than the others, so
            // the position is stored for Show to fill in.
            f.replyStatusAt = fr::kReplyStatusAt;
            break;
        }
        case fr::kOpWrite:
            frame.address = proto::GetBe(r, fr::kWriteAddressAt, 3);
            frame.length = n;
            f.Program(frame.address, proto::ByteSpan(r).subspan(fr::kWriteHeaderBytes, n));
            Head(reply, fr::kReplyWrite, 0x01);
            proto::PutBe(reply, fr::kReplyAddressAt, frame.address, 3);
            f.replyStatusAt = fr::kReplyStatusAt;
            break;
        case fr::kOpChecksum:
            frame.address = proto::GetBe(r, fr::kChecksumStartAt, 3);
            frame.length = proto::GetBe(r, fr::kChecksumLengthAt, 3);
            Head(reply, fr::kReplyChecksum, 0x03);
            proto::PutBe(reply, fr::kReplyAddressAt, frame.address, 3);
            proto::PutBe16(reply, fr::kChecksumValueAt, f.Checksum(frame.address, frame.length));
            f.replyStatusAt = fr::kChecksumStatusAt;
            break;
        case fr::kOpPFlash:
            frame.kind = proto::GetU8(r, fr::kPFlashOperationAt);
            // A failed operation still gets a reply and returns true; the failure shows as kFailed
            // in the status.
            ok = PFlash(frame.kind);
            Head(reply, fr::kReplyPFlash, 0x01);
            reply[fr::kReplyEchoAt] = frame.kind;
            f.replyStatusAt = fr::kReplyStatusAt;
            break;
        default: m_c.Note("flash frame: unknown operation"); return false;
        }
        // Unknown operations have returned by now, so they are neither recorded nor answered.
        // Resetting workingShown makes each request run through workingStatuses anew.
        f.frames.push_back(frame);
        f.reply = std::move(reply);
        f.outcome = ok ? fr::kDone : fr::kFailed;
        f.workingShown = 0;
        f.replyActive = true;
        return true;
    }

    // Report 0xC2 as the host reads it after a flash request.
    void Show(Bytes& r) {
        FlashTRU& f = *m_f;
        ++f.replyReads;
        // Works on a copy, so the stored reply stays unpatched and can be read many times.
        Bytes reply = f.reply;
        uint8_t status = f.outcome;
        // busyForever wins over neverAnswers, and both win over the scripted statuses. With two
        // entries in workingStatuses, the first two reads show them and the third shows the
        // outcome.
        if (f.busyForever)
            status = fr::kWorking20;
        else if (f.neverAnswers)
            status = kNoAnswer;
        else if (f.workingShown < f.workingStatuses.size())
            status = f.workingStatuses[f.workingShown++];
        proto::PutU8(reply, f.replyStatusAt, status);
        // Byte 0 keeps the report id; the rest is cleared first because the stored reply may be
        // shorter than the host's buffer.
        std::fill(r.begin() + 1, r.end(), 0);
        proto::PutBytes(r, 1, proto::ByteSpan(reply).subspan(1));
    }

private:
    // The reply fits report 0xC2's own size class.
    static size_t ReplyLength() { return proto::sizeclass::Of(fr::kReplyReport)->length; }

    static void Head(Bytes& reply, uint8_t kind, uint8_t count) {
        proto::ByteWriter(reply, fr::kReplyKindAt).U8(kind).U8(0x00).U8(count);
    }

    // False when the operation fails (a read of an empty store).
    bool PFlash(uint8_t operation) {
        FlashTRU& f = *m_f;
        DeviceState& s = m_c.state();
        switch (operation) {
        case fr::kPFlashErase:
            f.pflashStored.clear();
            f.pflashValid = false;
            return true;
        case fr::kPFlashWrite:
            f.pflashStored = s.configImage;
            f.pflashValid = true;
            return true;
        case fr::kPFlashRead:
            // With nothing stored, the configuration image stays as it is.
            if (!f.pflashValid) {
                m_c.Note("P-Flash store empty");
                return false;
            }
            s.configImage = f.pflashStored;
            return true;
        default: return false;
        }
    }

    SimController& m_c;
    std::shared_ptr<FlashTRU> m_f;
};

}  // namespace

void InstallFlashFrames(SimController& c) {
    // Both pointers have to name the same FlashTRU: Request sets replyActive through one, and the
    // handlers below test or clear it through the other.
    auto device = std::make_shared<FrameDevice>(c, ExtensionPtr<FlashTRU>(c));
    auto flash = ExtensionPtr<FlashTRU>(c);
    for (const auto& k : proto::sizeclass::kClasses) {
        if (k.reportId == 0xC0) continue;  // too short for a request
        // Setting nullptr hands back the handler in place, which the new one then falls back on
        // for requests without the flash tag.
        const SimController::SetFn previous = c.HandleSetFeature(k.reportId, nullptr);
        c.HandleSetFeature(k.reportId, [device, flash, previous](Port port, const Bytes& r) {
            if (FrameDevice::IsFlashRequest(r)) return device->Request(r);
            // Any other request on report 0xC2 makes it show its own reply.
            if (r[0] == fr::kReplyReport) flash->replyActive = false;
            return previous ? previous(port, r) : false;
        });
    }
    const SimController::GetFn previous = c.HandleGetFeature(fr::kReplyReport, nullptr);
    c.HandleGetFeature(fr::kReplyReport, [device, flash, previous](Port port, Bytes& r) {
        // Until a flash request has been accepted, reads of this report belong to the previous
        // handler.
        if (!flash->replyActive) return previous ? previous(port, r) : false;
        device->Show(r);
        return true;
    });
}

}  // namespace sim
