// Random-access report 0xF3 over the sparse memory: a read request sets the
// address pointer and prepares the reply (an echo of the address and 56
// bytes from there), which every read returns until the next request;
// single writes carry their address, continuation writes go on at the
// pointer. Addresses are big-endian on families T and R, little-endian on S.
#include <memory>

#include "protocol/Reports.h"
#include "simulator/SimController.h"

namespace sim {

namespace {

struct RaState {
    uint32_t pointer = 0;
    Bytes reply;
};

using namespace proto::ra;
constexpr size_t kAddressBytes = 4;
constexpr size_t kDataAt = kAddressAt + kAddressBytes;

}  // namespace

void InstallRandomAccess(SimController& c) {
    auto st = std::make_shared<RaState>();
    c.OnReset([st] { *st = RaState{}; });

    auto address = [&c](const Bytes& r) {
        return proto::Get(r, kAddressAt, kAddressBytes, c.profile().bigEndianAddresses());
    };
    auto prepare = [&c, st](const Bytes& r, uint32_t at) {
        st->reply.assign(kDataAt + kReadShare, 0);
        st->reply[0] = kReport;
        st->reply[kKindAt] = kAddressOnly + kReadShare;
        for (size_t i = 0; i < kAddressBytes; ++i) st->reply[kAddressAt + i] = proto::GetU8(r, kAddressAt + i);
        const Bytes data = c.state().memory.Read(at, kReadShare);
        proto::PutBytes(st->reply, kDataAt, data);
    };

    c.HandleSetFeature(kReport, [&c, st, address, prepare](Port, const Bytes& r) {
        const uint8_t k = proto::GetU8(r, kKindAt);
        if (k & kContinuation) {
            const size_t n = k & kLengthMask;
            for (size_t i = 0; i < n; ++i)
                c.state().memory.Set(st->pointer + static_cast<uint32_t>(i), proto::GetU8(r, kAddressAt + i));
            st->pointer += static_cast<uint32_t>(n);
            return true;
        }
        const uint32_t at = address(r);
        if (k == kAddressOnly) {
            st->pointer = at;
            prepare(r, at);
            return true;
        }
        if (k > 0 && k < kAddressOnly) {
            c.Note("bad length byte");
            return false;
        }
        const size_t n = k == 0 ? kWriteChunk : k - size_t{kAddressOnly};
        for (size_t i = 0; i < n; ++i)
            c.state().memory.Set(at + static_cast<uint32_t>(i), proto::GetU8(r, kDataAt + i));
        st->pointer = at + static_cast<uint32_t>(n);
        return true;
    });

    c.HandleGetFeature(kReport, [st, prepare](Port, Bytes& r) {
        if (st->reply.empty()) prepare(Bytes(kDataAt, 0), 0);
        proto::PutBytes(r, 0, st->reply);
        return true;
    });
}

}  // namespace sim
