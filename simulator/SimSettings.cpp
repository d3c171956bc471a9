/*
 * Turns hexadecimal setting texts into fixed-width numbers, asking the settings again at each
 * call. One shared parser rejects absent, malformed or too wide text; two getters pass that on as
 * nullopt, while the vendor id getter throws.
 */
#include "simulator/SimSettings.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text/NumberText.h"
#include "protocol/Bytes.h"
#include "platform/Settings.h"
#include "platform/hid/HidNames.h"

namespace sim::setting {

namespace {

// Hexadecimal text of at most `bytes` bytes ("0x" allowed); nullopt otherwise.
std::optional<uint32_t> HexValue(const std::optional<std::string>& text, size_t bytes) {
    if (!text) return std::nullopt;
    std::string_view t = *text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    // Two digits make a byte, so with bytes = 2 "0x1A2B" passes and "12345" is refused; the
    // callers' narrowing casts rely on this. A bare "0x" keeps its x and fails the digit check.
    if (t.empty() || t.size() > 2 * bytes || t.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return std::nullopt;
    return ParseHex<uint32_t>(t);
}

}  // namespace

std::optional<uint16_t> SoftResetGuard() {
    auto v = HexValue(plat::settings().Get(kSoftResetGuard), 2);
    if (!v) return std::nullopt;
    return static_cast<uint16_t>(*v);
}

std::optional<std::array<uint8_t, 3>> FlashCode(const char* key) {
    auto v = HexValue(plat::settings().Get(key), 3);
    if (!v) return std::nullopt;
    std::array<uint8_t, 3> code{};
    // Most significant byte first: "A1B2C3" gives A1, B2, C3.
    proto::PutBe(code, 0, *v, code.size());
    return code;
}

uint16_t ControllerVid(int which) {
    if (which < 1 || which > 3) throw std::out_of_range("vendor id setting 1 to 3");
    const std::string key = plat::hid::kVendorIdSettings[which - 1];
    auto v = HexValue(plat::settings().Get(key), 2);
    if (!v) throw plat::SettingsError("setting " + key + " is missing or not a 16-bit hexadecimal vendor id");
    return static_cast<uint16_t>(*v);
}

}  // namespace sim::setting
