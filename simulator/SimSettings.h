#pragma once
// The installation settings the simulated controllers read: the same names
// the host side reads, so that a test's settings make both sides agree.
// Values are hexadecimal texts (an optional "0x" is allowed).
//
//   SoftResetGuard     16-bit guard number of the soft-reset command (4 digits)
//   FlashLockCode      3-byte lock code of family S (6 digits)
//   FlashUnlockCode    3-byte unlock code of family S (6 digits)
//   DeviceAuthScheme   name of the authenticity scheme ("hmac-sha1" when unset)
//   DeviceAuthSecret   secret of the authenticity scheme
//   Controllers.VendorId1..3   the controllers' vendor ids (plat::hid::kVendorIdSettings)
#include <array>
#include <cstdint>
#include <optional>

namespace sim::setting {

inline constexpr const char* kSoftResetGuard = "SoftResetGuard";
inline constexpr const char* kFlashLockCode = "FlashLockCode";
inline constexpr const char* kFlashUnlockCode = "FlashUnlockCode";
inline constexpr const char* kAuthScheme = "DeviceAuthScheme";
inline constexpr const char* kAuthSecret = "DeviceAuthSecret";

// The guard number; nullopt when unset or not 16-bit hexadecimal (then no
// soft-reset command is accepted).
std::optional<uint16_t> SoftResetGuard();
// A 3-byte code; nullopt when unset or malformed (then it never matches).
std::optional<std::array<uint8_t, 3>> FlashCode(const char* key);
// Vendor id 1, 2 or 3; throws plat::SettingsError naming the key when unset
// or malformed.
uint16_t ControllerVid(int which = 1);

}  // namespace sim::setting
