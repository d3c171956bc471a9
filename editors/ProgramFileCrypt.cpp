/*
 * Converts a program file between its plain, encrypted and password-carrying forms. Going out,
 * Encrypt_file writes the .enc and Encrypt_PswFile turns that into the .encp; coming back,
 * Decrypt_PswFile restores the .enc and Decrypt_file the plain file, so each step reads from disk
 * what the step before it wrote. The DES key and IV come from the settings, while the password
 * travels only in the masked trailer and is handed back to the caller. The settings are read
 * afresh on each call, and an exception from reading them ends as a false result.
 */
#include "editors/ProgramFileCrypt.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <random>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "protocol/Bytes.h"

namespace progfile {
namespace {

// The pause each password operation ends with.
constexpr int64_t kPasswordPauseMs = 1000;

struct CipherSettings {
    plat::Bytes key;
    plat::Bytes iv;
};

CipherSettings ReadCipherSettings() {
    const plat::Settings& s = plat::settings();
    return {s.RequireHex(kProgramFileKeySetting), s.RequireHex(kProgramFileIvSetting)};
}

// Joins the four bytes with the first one most significant, so 01 02 03 04 gives 0x01020304. A
// setting of another length throws, which both callers turn into false.
uint32_t ReadTrailerMask() {
    const std::vector<unsigned char> m = plat::settings().RequireHex(kTrailerMaskSetting);
    if (m.size() != 4) throw plat::SettingsError(std::string(kTrailerMaskSetting) + ": 4 bytes expected");
    return proto::GetBe32(m, 0);
}

void PrintLine(const std::string& text) { plat::console().Write(text + plat::ConsoleLineEnd()); }

plat::Bytes ToBytes(const std::string& s) { return plat::Bytes(s.begin(), s.end()); }
std::string ToText(const plat::Bytes& b) { return std::string(b.begin(), b.end()); }

// Position of the first / last occurrence of marker, -1 when absent.
long FirstOf(const std::string& name, const char* marker) {
    const size_t p = name.find(marker);
    return p == std::string::npos ? -1 : static_cast<long>(p);
}
long LastOf(const std::string& name, const char* marker) {
    const size_t p = name.rfind(marker);
    return p == std::string::npos ? -1 : static_cast<long>(p);
}

// Draws 128 random words to fill the 512 bytes. Byte 456 is random too, and this is what makes the
// password offset differ from file to file.
Trailer RandomFiller() {
    std::random_device source;  // the system's random source
    Trailer t{};
    for (size_t i = 0; i < t.size(); i += 4) {
        const uint32_t r = source();
        proto::PutBe32(t, i, r);
    }
    return t;
}

}  // namespace

void MaskTrailer(Trailer& trailer, uint32_t mask) {
    for (size_t at = 0; at < trailer.size(); at += 4) proto::PutBe32(trailer, at, proto::GetBe32(trailer, at) ^ mask);
}

// The offset is read from the filler before masking, because ReadTrailer looks at it only after it
// has removed the mask.
Trailer MakeTrailer(const Password& password, uint32_t mask, const Trailer& random) {
    Trailer t = random;
    const size_t o = t[kTrailerOffsetAt];
    // The password takes every second byte from o on. With the largest offset, 255, the bytes land
    // at 255, 257 and so on up to 269, so they stay below 456 and cannot overwrite the offset
    // itself.
    for (size_t i = 0; i < kPasswordSize; ++i) t[o + 2 * i] = password[i];
    MaskTrailer(t, mask);
    return t;
}

// The trailer is taken by value, so unmasking it here leaves the caller's array masked.
Password ReadTrailer(Trailer trailer, uint32_t mask) {
    MaskTrailer(trailer, mask);
    const size_t o = trailer[kTrailerOffsetAt];
    Password p{};
    for (size_t i = 0; i < kPasswordSize; ++i) p[i] = trailer[o + 2 * i];
    return p;
}

bool Encrypt_file(const std::string& name) {
    if (!plat::FileExists(name)) return false;
    const std::optional<std::string> plain = plat::ReadFile(name);
    if (!plain) {
        PrintLine(std::string("Write failed with error: ") + std::strerror(errno));
        return false;
    }
    plat::Bytes cipher;
    // Reading the settings and encrypting share one try block, so a bad key setting and a cipher
    // error are reported by the same console line.
    try {
        const CipherSettings c = ReadCipherSettings();
        cipher = plat::DesCbcEncrypt(c.key, c.iv, ToBytes(*plain));
    } catch (const std::exception& e) {
        PrintLine(std::string("Failed to create DES Symmetric CryptoStream with error: ") + e.what());
        return false;
    }
    if (!plat::WriteFileAtomic(name + ".enc", ToText(cipher))) {
        PrintLine(std::string("Failed to create/open filestream with error: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool Decrypt_file(const std::string& name) {
    if (!plat::FileExists(name)) return false;
    const std::string out = Dec_fileName(name);
    if (out.empty()) return false;
    const std::optional<std::string> cipher = plat::ReadFile(name);
    if (!cipher) return false;
    // Decrypted in memory: a wrong key shows as bad padding at the end, and
    // then no plain file is written at all.
    plat::Bytes plain;
    try {
        const CipherSettings c = ReadCipherSettings();
        plain = plat::DesCbcDecrypt(c.key, c.iv, ToBytes(*cipher));
    } catch (const std::exception&) {
        return false;
    }
    return plat::WriteFileAtomic(out, ToText(plain));
}

bool Encrypt_PswFile(const std::string& name, const Password& password) {
    // A name that already holds .encp is refused, since .enc is also found inside .encp and the
    // test for .enc alone would let it through.
    if (!plat::FileExists(name) || FirstOf(name, ".encp") > 0 || FirstOf(name, ".enc") < 0) return false;
    // Cuts after the last .enc and adds the letter: for "a.bvtp.enc" the marker is at 6, the first
    // 10 characters are kept and the result is "a.bvtp.encp".
    const std::string out = name.substr(0, static_cast<size_t>(LastOf(name, ".enc")) + 4) + "p";
    uint32_t mask = 0;
    // The mask is read before anything is written, so a bad setting leaves no output file.
    try {
        mask = ReadTrailerMask();
    } catch (const std::exception&) {
        return false;
    }
    std::optional<std::string> data = plat::ReadFile(name);
    if (!data) return false;
    const Trailer t = MakeTrailer(password, mask, RandomFiller());
    data->append(t.begin(), t.end());
    if (!plat::WriteFileAtomic(out, *data)) return false;
    // Only a successful run gets here; the failing returns above come back without the pause.
    plat::processClock().SleepMs(kPasswordPauseMs);
    return true;
}

bool Decrypt_PswFile(const std::string& name, Password& password) {
    if (!plat::FileExists(name) || FirstOf(name, ".encp") <= 0) return false;
    const std::optional<std::string> data = plat::ReadFile(name);
    // A file of exactly 512 bytes passes and yields an empty .enc; a shorter one cannot hold a
    // trailer.
    if (!data || data->size() < kTrailerSize) return false;
    uint32_t mask = 0;
    try {
        mask = ReadTrailerMask();
    } catch (const std::exception&) {
        return false;
    }
    const std::string out = name.substr(0, static_cast<size_t>(LastOf(name, ".enc")) + 4);
    const size_t body = data->size() - kTrailerSize;
    if (!plat::WriteFileAtomic(out, data->substr(0, body))) return false;
    Trailer t{};
    std::memcpy(t.data(), data->data() + body, kTrailerSize);
    // The caller's password is set only once the .enc has been written, so it keeps its old value
    // whenever the result is false.
    password = ReadTrailer(t, mask);
    plat::processClock().SleepMs(kPasswordPauseMs);
    return true;
}

// Works on the last position of each marker, and one at position 0 does not count because a name
// must stand before it. Since .enc is the start of .encp, a name ending in .encp sets both e and p
// to the same position.
std::string Dec_fileName(const std::string& name) {
    const long t = LastOf(name, ".bvtp");
    const long c = LastOf(name, ".bvs");
    const long e = LastOf(name, ".enc");
    const long p = LastOf(name, ".encp");
    const auto head = [&](long n) { return name.substr(0, static_cast<size_t>(n)); };
    // A .bvtp wins if another marker follows it or if there is neither .enc nor .bvs.
    // "a.bvtp.encp" has t = 1 and p = 6, so the first 6 characters, "a.bvtp", are returned.
    if (t > 0 && ((p > 0 && t < p) || (e > 0 && t < e) || (c > 0 && t < c) || (e < 0 && c < 0))) return head(t + 5);
    // A .bvs counts only when it stands before the encryption markers that are present:
    // "a.bvs.enc" has c = 1 and e = 5 and gives "a.bvs".
    if (c > 0 && (e < 0 || (e > 0 && c < e)) && (p < 0 || (p > 0 && c < p))) return head(c + 4);
    // Without a plain extension in front, .bvtp is supplied, so "a.encp" becomes "a.bvtp".
    if (p > 0) return head(p) + ".bvtp";
    if (e > 0) return head(e) + ".bvtp";
    return "";
}

}  // namespace progfile
