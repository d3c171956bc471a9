#pragma once
// Shared set-up of the simulator tests: the installation settings both
// sides read, and device-side transfer helpers that talk to a controller's
// collections the way the bus does.
#include <string>

#include "platform/Settings.h"
#include "simulator/SimController.h"

namespace simtest {

using sim::Bytes;

inline constexpr uint16_t kVid = 0x1A2B;
inline constexpr uint16_t kGuard = 0x5A5A;

inline void UseSettings(const std::string& extra = "") {
    plat::SetSettings(
        plat::Settings::FromText("Controllers.VendorId1 = 1a2b\n"
                                 "SoftResetGuard = 5a5a\n"
                                 "FlashLockCode = c0ffee\n"
                                 "FlashUnlockCode = 0badc0\n"
                                 "DeviceAuthSecret = 00112233445566778899aabbccddeeff\n" +
                                 extra));
}

inline size_t Touch(sim::SimController& c) { return *c.PortIndex(sim::Port::Touch); }

// A feature read of the touch collection at its feature length.
inline bool Get(sim::SimController& c, uint8_t id, Bytes& out) {
    out.assign(c.profile().touch().featureLength, 0);
    out[0] = id;
    return c.GetFeature(Touch(c), out);
}

inline Bytes Get(sim::SimController& c, uint8_t id) {
    Bytes out;
    return Get(c, id, out) ? out : Bytes{};
}

// A feature write of the touch collection, padded to its feature length.
inline bool Set(sim::SimController& c, Bytes report) {
    report.resize(c.profile().touch().featureLength, 0);
    return c.SetFeature(Touch(c), report);
}

inline Bytes Ep0Write(uint8_t mode, uint16_t f16, uint32_t f32, const Bytes& data = {}) {
    Bytes r(64, 0);
    r[0] = 8;
    r[1] = mode;
    proto::PutLe(r, 2, f16, 2);
    proto::PutLe(r, 4, f32, 4);
    proto::PutBytes(r, 8, {data.data(), std::min<size_t>(data.size(), 56)});
    return r;
}

// Report 8 mode 0x84: [0x08, 0x84, command bytes].
inline Bytes Command8(const Bytes& command) {
    Bytes r(64, 0);
    r[0] = 8;
    r[1] = 0x84;
    proto::PutBytes(r, 2, {command.data(), std::min<size_t>(command.size(), 62)});
    return r;
}

}  // namespace simtest
