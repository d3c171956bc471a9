// Framed transfers over feature reports 6 to 9 ("EP0" framing).
//
//   report 6  [0x06, mode, field16, field32]: opens a read; modes 0x62 and
//             0x63 read field16 bytes at address field32, the others field32
//             bytes. A new report 6 abandons an open read.
//   report 7  the next 56-byte share of the open read at bytes 8-63, with
//             [0x07, mode, share index (u16), 16-bit sum of the share's data
//             bytes (u16), 0, 0] before it.
//   report 8  [0x08, mode, field16, field32, 56 data bytes]: 0x81 frame k of
//             a configuration image of field32 bytes; 0x82 and 0x83 frames of
//             a write of field16 bytes at field32 (later frames carry 64 and
//             the same address); 0x84 a command (lock and unlock codes first,
//             then the command table).
//   report 9  [0x09, mode]: accepted.
//
// Default modes: 0x61 / 0x81 the configuration image, 0x62 / 0x82 memory,
// 0x63 / 0x83 flash, 0x64 the touch image.
#include <algorithm>
#include <memory>

#include "protocol/Reports.h"
#include "simulator/SimController.h"
#include "simulator/SimSettings.h"

namespace sim {

namespace {

using namespace proto::ep0;
// The host's sizes are 16-bit; a larger announced read is cut and a larger
// image refused.
constexpr uint32_t kMaxRead = 65536;

struct PendingWrite {
    bool active = false;
    uint8_t mode = 0;
    uint32_t address = 0;
    uint32_t total = 0;
    uint32_t offset = 0;
};

struct Ep0State {
    PendingWrite write;
};

bool MatchesCode(const Bytes& r, const std::optional<std::array<uint8_t, 3>>& code) {
    if (!code) return false;
    for (size_t i = 0; i < kCodeBytes; ++i)
        if (proto::GetU8(r, kCodeAt + i) != (*code)[i]) return false;
    for (size_t i = kCodeAt + kCodeBytes; i < kDataAt; ++i)
        if (proto::GetU8(r, i) != 0) return false;
    return true;
}

bool Command(SimController& c, const Bytes& r) {
    if (MatchesCode(r, setting::FlashCode(setting::kFlashUnlockCode))) {
        c.state().flashLocked = false;
        c.Note("flash unlocked");
        return true;
    }
    if (MatchesCode(r, setting::FlashCode(setting::kFlashLockCode))) {
        c.state().flashLocked = true;
        c.Note("flash locked");
        return true;
    }
    // The command table tells the two layouts apart: command u16 + value
    // u32, or the vendor layout, command byte + argument u32.
    const uint16_t word = proto::GetLe16(r, kCommandAt);
    const uint8_t byte = proto::GetU8(r, kCommandAt);
    if (!c.KnowsCommand(word, CommandLayout::Word) && c.KnowsCommand(byte, CommandLayout::Byte)) {
        c.RunCommand(byte, proto::GetLe32(r, kVendorArgumentAt), CommandLayout::Byte, CommandSource::Report8);
        return true;
    }
    if (!c.RunCommand(word, proto::GetLe32(r, kCommandValueAt), CommandLayout::Word, CommandSource::Report8))
        c.Note("unknown command");
    return true;
}

bool Write(SimController& c, Ep0State& st, const Bytes& r) {
    const uint8_t mode = proto::GetU8(r, kModeAt);
    if (mode == mode::kCommand) return Command(c, r);
    const auto* fn = c.FramedWriteHandler(mode);
    if (!fn) {
        c.Note("unknown write mode");
        return false;
    }
    const uint16_t f16 = proto::GetLe16(r, kField16At);
    const uint32_t f32 = proto::GetLe32(r, kField32At);
    FramedWrite w;
    w.mode = mode;
    if (mode == mode::kWriteConfig) {
        if (f32 > kMaxRead) {
            c.Note("image size out of range");
            return false;
        }
        w.total = f32;
        w.offset = static_cast<uint32_t>(f16 * kShare);
        if (w.offset >= w.total) {
            c.Note("frame beyond the image");
            return false;
        }
    } else {
        PendingWrite& p = st.write;
        const bool continues =
            p.active && p.mode == mode && p.address == f32 && f16 == kContinuationField16 && p.offset < p.total;
        if (!continues) p = PendingWrite{true, mode, f32, f16, 0};
        w.address = p.address;
        w.total = p.total;
        w.offset = p.offset;
    }
    w.n = std::min<size_t>(kShare, w.total - w.offset);
    Bytes data(r.begin() + static_cast<long>(std::min(kDataAt, r.size())), r.end());
    data.resize(kShare, 0);
    w.data = data.data();
    w.last = w.offset + w.n >= w.total;
    if (mode != mode::kWriteConfig) {
        st.write.offset += static_cast<uint32_t>(w.n);
        if (w.last) st.write.active = false;
    }
    return (*fn)(w);
}

}  // namespace

void InstallEp0(SimController& c) {
    auto st = std::make_shared<Ep0State>();
    c.OnReset([st] { *st = Ep0State{}; });

    c.HandleSetFeature(kRequest, [&c](Port, const Bytes& r) {
        c.state().framedRead = FramedReadState{};
        const uint8_t mode = proto::GetU8(r, kModeAt);
        const auto* fn = c.FramedReadHandler(mode);
        if (!fn) {
            c.Note("unknown read mode");
            return false;
        }
        const bool addressed = mode == mode::kReadMemory || mode == mode::kReadFlash;
        const uint32_t address = addressed ? proto::GetLe32(r, kField32At) : 0;
        uint32_t length = addressed ? proto::GetLe16(r, kField16At) : proto::GetLe32(r, kField32At);
        if (length > kMaxRead) {
            c.Note("read length cut");
            length = kMaxRead;
        }
        auto data = (*fn)(address, length);
        if (!data) return false;
        data->resize(length, 0);
        c.state().framedRead = FramedReadState{true, mode, std::move(*data), 0};
        return true;
    });

    c.HandleGetFeature(kReply, [&c](Port, Bytes& r) {
        FramedReadState& rd = c.state().framedRead;
        if (!rd.open || rd.next * kShare >= rd.data.size()) {
            rd.open = false;
            c.Note("no read open");
            return false;
        }
        const size_t off = rd.next * kShare;
        const size_t n = std::min(kShare, rd.data.size() - off);
        const proto::ByteSpan share(rd.data.data() + off, n);
        proto::PutU8(r, kModeAt, rd.mode);
        proto::PutLe16(r, kField16At, static_cast<uint16_t>(rd.next));
        proto::PutLe16(r, kSumAt, ShareSum(share));
        proto::PutBytes(r, kDataAt, share);
        if (++rd.next * kShare >= rd.data.size()) rd.open = false;
        return true;
    });

    c.HandleSetFeature(kWrite, [&c, st](Port, const Bytes& r) { return Write(c, *st, r); });
    c.HandleSetFeature(kShort, [](Port, const Bytes&) { return true; });

    // Default modes.
    c.HandleFramedRead(mode::kReadConfig,
                       [&c](uint32_t, uint32_t) { return std::optional<Bytes>(c.state().configImage); });
    c.HandleFramedWrite(mode::kWriteConfig, [&c](const FramedWrite& w) {
        Bytes& img = c.state().configImage;
        if (w.offset == 0) img.assign(w.total, 0);
        img.resize(w.total, 0);
        std::copy(w.data, w.data + w.n, img.begin() + w.offset);
        return true;
    });
    c.HandleFramedRead(mode::kReadMemory,
                       [&c](uint32_t a, uint32_t n) { return std::optional<Bytes>(c.state().memory.Read(a, n)); });
    c.HandleFramedWrite(mode::kWriteMemory, [&c](const FramedWrite& w) {
        c.state().memory.Write(w.address + w.offset, w.data, w.n);
        return true;
    });
    c.HandleFramedRead(mode::kReadFlash,
                       [&c](uint32_t a, uint32_t n) { return std::optional<Bytes>(c.state().flash.Read(a, n)); });
    c.HandleFramedWrite(mode::kWriteFlash, [&c](const FramedWrite& w) {
        c.state().flash.Write(w.address + w.offset, w.data, w.n);
        return true;
    });
    c.HandleFramedRead(mode::kReadImage,
                       [&c](uint32_t, uint32_t) { return std::optional<Bytes>(c.state().touchImage); });
}

}  // namespace sim
