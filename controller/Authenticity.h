#pragma once
// The host side of the device authenticity exchange (used by the device
// object's Vnd_Check_HashCode). The exchange is the installation's own: the
// setting DeviceAuthScheme names the scheme ("hmac-sha1" when unset), and
// the simulated controllers hold the matching device side
// (simulator/Authenticity.h). Results: 1 accepted, 0 not accepted, 2 the
// firmware carries the marker the check recognises.
//
// Scheme "hmac-sha1" (secret: DeviceAuthSecret, hexadecimal), over feature
// report 0xF4 on the touch channel:
//   write  [0xF4, 0x01, nonce (16 random bytes)]; pause 100 ms
//   read   [0xF4, 0x02, flags, MAC (20 bytes)]; flags bit 0: marked firmware
//   MAC = HMAC-SHA1(secret, "KVX-AUTH1" || nonce || firmware id (u32 LE) || flags)
// A reply that fails, is malformed or carries a wrong MAC is not accepted.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class Settings;
}

namespace auth {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kReportAuth = 0xF4;
inline constexpr const char* kSchemeSetting = "DeviceAuthScheme";
inline constexpr const char* kSecretSetting = "DeviceAuthSecret";

// The feature reports the check may exchange on the touch channel.
struct FeatureIo {
    std::function<bool(const Bytes& report)> set;              // write one feature report
    std::function<bool(uint8_t reportId, Bytes& report)> get;  // read one feature report
};

enum Result { NotAccepted = 0, Accepted = 1, Marked = 2 };

class AuthenticityStrategy {
public:
    virtual ~AuthenticityStrategy() = default;
    // firmwareId: the controller's firmware id (the recovery firmware id for
    // the recovery device).
    virtual int Check(const FeatureIo& io, uint32_t firmwareId) = 0;
};

using StrategyFactory = std::function<std::unique_ptr<AuthenticityStrategy>(const plat::Settings&)>;
void RegisterAuthenticityScheme(const std::string& scheme, StrategyFactory make);
// The strategy the settings name. Throws plat::SettingsError naming the key
// for an unknown scheme or a missing or malformed secret.
std::unique_ptr<AuthenticityStrategy> MakeAuthenticityStrategy(const plat::Settings& settings);

}  // namespace auth
