// Random-access report 0xF3 over the sparse memory: a read request sets the
// address pointer and prepares the reply (an echo of the address and 56
// bytes from there), which every read returns until the next request;
// single writes carry their address, continuation writes go on at the
// pointer. Addresses are big-endian on families T and R, little-endian on S.
#include <memory>

#include "simulator/SimController.h"

namespace sim {

namespace {

struct RaState {
    uint32_t pointer = 0;
    Bytes reply;
};

constexpr size_t kShare = 56;

}  // namespace

void InstallRandomAccess(SimController& c) {
    auto st = std::make_shared<RaState>();
    c.OnReset([st] { *st = RaState{}; });

    auto address = [&c](const Bytes& r) {
        return c.profile().bigEndianAddresses() ? proto::GetBe(r, 2, 4) : proto::GetLe(r, 2, 4);
    };
    auto prepare = [&c, st](const Bytes& r, uint32_t at) {
        st->reply.assign(2 + 4 + kShare, 0);
        st->reply[0] = 0xF3;
        st->reply[1] = 4 + kShare;
        for (size_t i = 0; i < 4; ++i) st->reply[2 + i] = proto::GetU8(r, 2 + i);
        const Bytes data = c.state().memory.Read(at, kShare);
        proto::PutBytes(st->reply, 6, data);
    };

    c.HandleSetFeature(0xF3, [&c, st, address, prepare](Port, const Bytes& r) {
        const uint8_t k = proto::GetU8(r, 1);
        if (k & 0x40) {
            const size_t n = k & 0x3F;
            for (size_t i = 0; i < n; ++i) c.state().memory.Set(st->pointer + static_cast<uint32_t>(i), proto::GetU8(r, 2 + i));
            st->pointer += static_cast<uint32_t>(n);
            return true;
        }
        const uint32_t at = address(r);
        if (k == 0x04) {
            st->pointer = at;
            prepare(r, at);
            return true;
        }
        if (k > 0 && k < 4) {
            c.Note("bad length byte");
            return false;
        }
        const size_t n = k == 0 ? 60 : k - 4u;
        for (size_t i = 0; i < n; ++i) c.state().memory.Set(at + static_cast<uint32_t>(i), proto::GetU8(r, 6 + i));
        st->pointer = at + static_cast<uint32_t>(n);
        return true;
    });

    c.HandleGetFeature(0xF3, [st, prepare](Port, Bytes& r) {
        if (st->reply.empty()) prepare(Bytes(6, 0), 0);
        proto::PutBytes(r, 0, st->reply);
        return true;
    });
}

}  // namespace sim
