// Size-class feature reports of protocol version 2.
//
//   buffer request  [0xC2, 0x01, 0x9F, 0x00, type]: prepares the buffer of
//                   that type (HandleBuffer, else state().buffers[type]).
//   buffer chunk    a read of class 0xC0..0xC8 returns [id, remaining after
//                   this chunk (u16 big-endian), min(remaining, length - 3)
//                   payload bytes].
//   record          a write of a class report whose byte 1 is the record
//                   marker 0x02: one headed parameter record (marker, type,
//                   UID, value length n, n value bytes; big-endian).
#include <memory>

#include "protocol/Reports.h"
#include "simulator/SimController.h"

namespace sim {

namespace {

using namespace proto::sizeclass;
// The remaining count travels as a positive 16-bit number.
constexpr size_t kMaxBuffer = 0x7FFF;

struct BufferState {
    bool ready = false;
    Bytes data;
    size_t pos = 0;
};

}  // namespace

void InstallSizeClass(SimController& c) {
    auto st = std::make_shared<BufferState>();
    c.OnReset([st] { *st = BufferState{}; });
    if (!c.RecordHandler()) {
        c.HandleRecord([&c](uint8_t, const Bytes& record) {
            c.state().parameterRecords.push_back(record);
            return true;
        });
    }

    for (const SizeClass k : kClasses) {
        c.HandleSetFeature(k.reportId, [&c, st, k](Port, const Bytes& r) {
            if (k.reportId == kRequestReport && proto::GetU8(r, 1) == kRequestTag[0] &&
                proto::GetU8(r, 2) == kRequestTag[1] && proto::GetU8(r, 3) == kRequestTag[2]) {
                const uint8_t type = proto::GetU8(r, kRequestTypeAt);
                std::optional<Bytes> data;
                if (const auto* fn = c.BufferHandler(type))
                    data = (*fn)();
                else if (auto it = c.state().buffers.find(type); it != c.state().buffers.end())
                    data = it->second;
                if (!data) {
                    c.Note("unknown buffer type");
                    return false;
                }
                if (data->size() > kMaxBuffer) data->resize(kMaxBuffer);
                *st = BufferState{true, std::move(*data), 0};
                return true;
            }
            if (proto::GetU8(r, 1) != kRecordMarker) {
                c.Note("not a parameter record");
                return false;
            }
            const size_t n = proto::GetBe16(r, kRecordLengthAt);
            if (1 + kRecordHeader + n > r.size() || 1 + kRecordHeader + n > k.length) {
                c.Note("record longer than its class");
                return false;
            }
            return c.RecordHandler()(k.reportId,
                                     Bytes(r.begin() + 1, r.begin() + 1 + static_cast<long>(kRecordHeader + n)));
        });

        c.HandleGetFeature(k.reportId, [&c, st, k](Port, Bytes& r) {
            if (!st->ready) {
                c.Note("no buffer requested");
                return false;
            }
            const size_t left = st->data.size() - st->pos;
            const size_t take = std::min<size_t>(left, k.capacity());
            proto::PutBe16(r, kRemainingAt, static_cast<uint16_t>(left - take));
            proto::PutBytes(r, kPayloadAt, {st->data.data() + st->pos, take});
            st->pos += take;
            return true;
        });
    }
}

}  // namespace sim
