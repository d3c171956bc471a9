#pragma once
// The device side of the authenticity exchange over feature report 0xF4.
// The exchange is the installation's own: the setting DeviceAuthScheme
// names the scheme on both sides (the host's strategies are in
// controller/Authenticity.h), "hmac-sha1" when unset. A simulated
// controller answers with the responder of the scheme the settings name at
// the time of the challenge; a device of the recovery profile answers for
// the recovery firmware id.
//
// Scheme "hmac-sha1" (secret: DeviceAuthSecret, hexadecimal):
//   host writes  [0xF4, 0x01, nonce (16 bytes)]
//   host reads   [0xF4, 0x02, flags, MAC (20 bytes)]; flags bit 0: the
//                firmware carries the recognised marker
//   MAC = HMAC-SHA1(secret, "KVX-AUTH1" || nonce || firmware id (u32 LE) || flags)
#include <functional>
#include <memory>
#include <string>

#include "simulator/Bytes.h"
#include "simulator/Profile.h"

namespace sim {

class AuthResponder {
public:
    virtual ~AuthResponder() = default;
    // The host's challenge (report 0xF4 as written); false: refused.
    virtual bool Challenge(const Identity& id, const Bytes& report) = 0;
    // Fill the reply (report 0xF4 as read); false: no answer ready.
    virtual bool Reply(Bytes& report) = 0;
};

using AuthResponderFactory = std::function<std::unique_ptr<AuthResponder>()>;
void RegisterAuthResponder(const std::string& scheme, AuthResponderFactory make);
// nullptr for an unknown scheme.
std::unique_ptr<AuthResponder> MakeAuthResponder(const std::string& scheme);

}  // namespace sim
