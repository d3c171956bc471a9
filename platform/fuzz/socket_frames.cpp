// The frames of the kvx-sim socket as either side cuts them out of the
// stream (fed in pieces, as reads deliver them), and the fields of every
// frame read with the protocol's reader until it fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid/SimProtocol.h"

namespace sp = plat::hid::simproto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the piece size and the frame limit (the
    // server's requests are shorter than the client's replies).
    const size_t piece = 1 + data[0] % 64;
    sp::FrameBuffer frames(data[0] & 0x80 ? sp::kHeaderBytes + 16 + sp::kMaxReportBytes : sp::kMaxFrameBytes);
    for (size_t at = 1; at < size; at += piece) {
        frames.Append(data + at, std::min(piece, size - at));
        sp::Frame f;
        sp::FrameBuffer::Status s;
        while ((s = frames.Next(f)) == sp::FrameBuffer::Status::Frame) {
            (void)sp::IsRequest(f.type);
            (void)sp::IsFromServer(f.type);
            sp::Reader r(f.body);
            uint8_t u8;
            uint16_t u16;
            uint32_t u32;
            int32_t i32;
            std::string text;
            std::vector<uint8_t> bytes;
            plat::hid::InterfaceInfo info;
            // Every field kind in turn, as the message layouts mix them.
            for (int k = 0; k < 64; ++k) {
                bool ok = false;
                switch ((f.type + k) % 7) {
                case 0: ok = r.U8(u8); break;
                case 1: ok = r.U16(u16); break;
                case 2: ok = r.U32(u32); break;
                case 3: ok = r.I32(i32); break;
                case 4: ok = r.Text(text); break;
                case 5: ok = r.Bytes(bytes); break;
                case 6: ok = r.Info(info); break;
                }
                if (!ok) break;
            }
            (void)r.Done();
        }
        if (s == sp::FrameBuffer::Status::Malformed) break;
    }
    return 0;
}
