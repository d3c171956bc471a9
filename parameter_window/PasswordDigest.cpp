#include "parameter_window/PasswordDigest.h"

#include "parameter_window/DeviceParameters.h"

#include "platform/Crypto.h"
#include "platform/Settings.h"

namespace pwd {

namespace {

// Length of the UTF-8 sequence a lead byte starts; 1 for a byte that starts
// none (it then stands for one character by itself).
size_t SequenceLength(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    if ((b & 0xE0) == 0xC0)
        n = 2;
    else if ((b & 0xF0) == 0xE0)
        n = 3;
    else if ((b & 0xF8) == 0xF0)
        n = 4;
    if (i + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// The byte with 'A'..'Z' folded to lower case, without a branch on it.
unsigned FoldCase(unsigned char c) {
    const unsigned upper = static_cast<unsigned>(static_cast<unsigned char>(c - 'A') < 26u);
    return c | (upper << 5);
}

}  // namespace

std::string AsciiBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        out.push_back(b < 0x80 ? static_cast<char>(b) : '?');
        i += SequenceLength(text, i);
    }
    return out;
}

std::string PasswordDigest(std::string_view password, std::string_view salt) {
    const std::string first = plat::ToHex(plat::Sha1(AsciiBytes(password)));
    return plat::ToHex(plat::Sha1(AsciiBytes(first + std::string(salt))));
}

std::string PasswordDigest(std::string_view password) {
    return PasswordDigest(password, plat::settings().Require(kPasswordSaltSetting));
}

bool DigestEquals(std::string_view a, std::string_view b) {
    if (a.empty() || a.size() != b.size()) return false;
    unsigned diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= FoldCase(static_cast<unsigned char>(a[i])) ^ FoldCase(static_cast<unsigned char>(b[i]));
    return diff == 0;
}

bool IsRootDigest(std::string_view digest) {
    const auto root = plat::settings().Get(::kRootPasswordDigestSetting);
    return root && DigestEquals(digest, *root);
}

}  // namespace pwd
