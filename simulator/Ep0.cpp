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

#include "simulator/SimController.h"
#include "simulator/SimSettings.h"

namespace sim {

namespace {

constexpr size_t kShare = 56;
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
    for (size_t i = 0; i < 3; ++i)
        if (ByteAt(r, 2 + i) != (*code)[i]) return false;
    for (size_t i = 5; i < 8; ++i)
        if (ByteAt(r, i) != 0) return false;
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
    const uint16_t word = static_cast<uint16_t>(ReadLe(r, 2, 2));
    if (!c.KnowsCommand(word, CommandLayout::Word) && c.KnowsCommand(ByteAt(r, 2), CommandLayout::Byte)) {
        c.RunCommand(ByteAt(r, 2), ReadLe(r, 3, 4), CommandLayout::Byte, CommandSource::Report8);
        return true;
    }
    if (!c.RunCommand(word, ReadLe(r, 4, 4), CommandLayout::Word, CommandSource::Report8)) c.Note("unknown command");
    return true;
}

bool Write(SimController& c, Ep0State& st, const Bytes& r) {
    const uint8_t mode = ByteAt(r, 1);
    if (mode == 0x84) return Command(c, r);
    const auto* fn = c.FramedWriteHandler(mode);
    if (!fn) {
        c.Note("unknown write mode");
        return false;
    }
    const uint16_t f16 = static_cast<uint16_t>(ReadLe(r, 2, 2));
    const uint32_t f32 = ReadLe(r, 4, 4);
    FramedWrite w;
    w.mode = mode;
    if (mode == 0x81) {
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
        const bool continues = p.active && p.mode == mode && p.address == f32 && f16 == 64 && p.offset < p.total;
        if (!continues) p = PendingWrite{true, mode, f32, f16, 0};
        w.address = p.address;
        w.total = p.total;
        w.offset = p.offset;
    }
    w.n = std::min<size_t>(kShare, w.total - w.offset);
    Bytes data(r.begin() + std::min<size_t>(8, r.size()), r.end());
    data.resize(kShare, 0);
    w.data = data.data();
    w.last = w.offset + w.n >= w.total;
    if (mode != 0x81) {
        st.write.offset += static_cast<uint32_t>(w.n);
        if (w.last) st.write.active = false;
    }
    return (*fn)(w);
}

}  // namespace

void InstallEp0(SimController& c) {
    auto st = std::make_shared<Ep0State>();
    c.OnReset([st] { *st = Ep0State{}; });

    c.HandleSetFeature(6, [&c](Port, const Bytes& r) {
        c.state().framedRead = FramedReadState{};
        const uint8_t mode = ByteAt(r, 1);
        const auto* fn = c.FramedReadHandler(mode);
        if (!fn) {
            c.Note("unknown read mode");
            return false;
        }
        const bool addressed = mode == 0x62 || mode == 0x63;
        const uint32_t address = addressed ? ReadLe(r, 4, 4) : 0;
        uint32_t length = addressed ? ReadLe(r, 2, 2) : ReadLe(r, 4, 4);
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

    c.HandleGetFeature(7, [&c](Port, Bytes& r) {
        FramedReadState& rd = c.state().framedRead;
        if (!rd.open || rd.next * kShare >= rd.data.size()) {
            rd.open = false;
            c.Note("no read open");
            return false;
        }
        const size_t off = rd.next * kShare;
        const size_t n = std::min(kShare, rd.data.size() - off);
        uint32_t sum = 0;
        for (size_t i = 0; i < n; ++i) sum += rd.data[off + i];
        WriteLe(r, 1, rd.mode, 1);
        WriteLe(r, 2, static_cast<uint32_t>(rd.next), 2);
        WriteLe(r, 4, sum & 0xFFFF, 2);
        WriteBytes(r, 8, rd.data.data() + off, n);
        if (++rd.next * kShare >= rd.data.size()) rd.open = false;
        return true;
    });

    c.HandleSetFeature(8, [&c, st](Port, const Bytes& r) { return Write(c, *st, r); });
    c.HandleSetFeature(9, [](Port, const Bytes&) { return true; });

    // Default modes.
    c.HandleFramedRead(0x61, [&c](uint32_t, uint32_t) { return std::optional<Bytes>(c.state().configImage); });
    c.HandleFramedWrite(0x81, [&c](const FramedWrite& w) {
        Bytes& img = c.state().configImage;
        if (w.offset == 0) img.assign(w.total, 0);
        img.resize(w.total, 0);
        std::copy(w.data, w.data + w.n, img.begin() + w.offset);
        return true;
    });
    c.HandleFramedRead(0x62, [&c](uint32_t a, uint32_t n) { return std::optional<Bytes>(c.state().memory.Read(a, n)); });
    c.HandleFramedWrite(0x82, [&c](const FramedWrite& w) {
        c.state().memory.Write(w.address + w.offset, w.data, w.n);
        return true;
    });
    c.HandleFramedRead(0x63, [&c](uint32_t a, uint32_t n) { return std::optional<Bytes>(c.state().flash.Read(a, n)); });
    c.HandleFramedWrite(0x83, [&c](const FramedWrite& w) {
        c.state().flash.Write(w.address + w.offset, w.data, w.n);
        return true;
    });
    c.HandleFramedRead(0x64, [&c](uint32_t, uint32_t) { return std::optional<Bytes>(c.state().touchImage); });
}

}  // namespace sim
