#pragma once
// Passwords of the editor windows. Parameter documents and controllers
// never hold a password in the clear, only its digest: SHA-1 of the
// password (one 7-bit ASCII byte per character, "?" for any other
// character) as 40 lower-case hexadecimal digits, the installation's salt
// appended, and SHA-1 of those 51 characters again. Digests are compared
// without regard to case and in constant time. Neither a password nor a
// digest ever reaches a log, the console or a file in the clear.
#include <string>
#include <string_view>

namespace pwd {

// The setting holding the salt appended to the first hash (the root
// password's digest is the setting kRootPasswordDigestSetting).
inline constexpr const char* kPasswordSaltSetting = "PasswordSalt";

// One byte per character of a UTF-8 text: the character itself when it is
// 7-bit ASCII, else "?" (a malformed byte counts as one character).
std::string AsciiBytes(std::string_view text);

// The digest of a password with the given salt.
std::string PasswordDigest(std::string_view password, std::string_view salt);
// The same with the setting PasswordSalt; throws plat::SettingsError naming
// the key when it is missing.
std::string PasswordDigest(std::string_view password);

// True when both texts are equal without regard to ASCII case; the time
// taken depends only on the lengths. Empty texts never match.
bool DigestEquals(std::string_view a, std::string_view b);
// True when the digest is the setting RootPasswordDigest (false when the
// setting is missing).
bool IsRootDigest(std::string_view digest);

}  // namespace pwd
