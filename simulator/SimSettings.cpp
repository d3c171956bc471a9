#include "simulator/SimSettings.h"

#include <string>

#include <stdexcept>

#include "platform/Settings.h"
#include "platform/hid/HidNames.h"

namespace sim::setting {

namespace {

// Hexadecimal text of exactly `bytes` bytes, big-endian; nullopt otherwise.
std::optional<uint32_t> HexValue(const std::optional<std::string>& text, size_t bytes) {
    if (!text) return std::nullopt;
    std::string t = *text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 2 * bytes) return std::nullopt;
    uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

}  // namespace

std::optional<uint16_t> SoftResetGuard() {
    auto v = HexValue(plat::settings().Get(kSoftResetGuard), 2);
    if (!v) return std::nullopt;
    return static_cast<uint16_t>(*v);
}

std::optional<std::array<uint8_t, 3>> FlashCode(const char* key) {
    auto text = plat::settings().Get(key);
    auto v = HexValue(text, 3);
    if (!v) return std::nullopt;
    return std::array<uint8_t, 3>{static_cast<uint8_t>(*v >> 16), static_cast<uint8_t>(*v >> 8), static_cast<uint8_t>(*v)};
}

uint16_t ControllerVid(int which) {
    if (which < 1 || which > 3) throw std::out_of_range("vendor id setting 1 to 3");
    const std::string key = plat::hid::kVendorIdSettings[which - 1];
    auto v = HexValue(plat::settings().Get(key), 2);
    if (!v) throw plat::SettingsError("setting " + key + " is missing or not a 16-bit hexadecimal vendor id");
    return static_cast<uint16_t>(*v);
}

}  // namespace sim::setting
