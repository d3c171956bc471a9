/*
 * Encrypts and decrypts byte vectors with DES variants, hashes them and converts them to and from
 * text. Each cipher call expands the key into a Nettle context, checks the vector length and
 * passes both to a shared CBC template, which does the padding and wipes its context. Bad input
 * ends in a CryptoError, never in a partial result. Calls share no mutable state.
 */
#include "platform/Crypto.h"
#include "platform/text/Helpers.h"

#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/sha1.h>

#include <cstring>
#include <strings.h>

namespace plat {

namespace {

void Wipe(void* p, size_t n) { ::explicit_bzero(p, n); }

// Nettle's CBC routines call the cipher through a pointer taking an untyped context. These
// adapters have exactly that signature, so no function pointer has to be cast.
void Des3Encrypt(const void* ctx, size_t n, uint8_t* dst, const uint8_t* src) {
    des3_encrypt(static_cast<const des3_ctx*>(ctx), n, dst, src);
}
void Des3Decrypt(const void* ctx, size_t n, uint8_t* dst, const uint8_t* src) {
    des3_decrypt(static_cast<const des3_ctx*>(ctx), n, dst, src);
}
void DesEncrypt(const void* ctx, size_t n, uint8_t* dst, const uint8_t* src) {
    des_encrypt(static_cast<const des_ctx*>(ctx), n, dst, src);
}
void DesDecrypt(const void* ctx, size_t n, uint8_t* dst, const uint8_t* src) {
    des_decrypt(static_cast<const des_ctx*>(ctx), n, dst, src);
}

constexpr size_t kBlock = 8;

// Returns its argument so that the check fits inside the call expressions below. The CBC templates
// copy 8 bytes from the vector without looking at its size.
const Bytes& CheckIv(const Bytes& iv) {
    if (iv.size() != kBlock) throw CryptoError("the initialisation vector must be 8 bytes");
    return iv;
}

// PKCS#7: 1 to 8 bytes, each holding the count.
Bytes Pad(const Bytes& plain) {
    Bytes out = plain;
    // There is always padding: 5 bytes get three bytes of value 3, while 8 bytes or none get a
    // full block of eight 8s. Unpad relies on this to tell padding from data.
    size_t n = kBlock - plain.size() % kBlock;
    out.insert(out.end(), n, static_cast<unsigned char>(n));
    return out;
}

// Checks the padding strictly: every pad byte must hold the count.
void Unpad(Bytes& data) {
    bool ok = !data.empty();
    size_t n = ok ? data.back() : 0;
    ok = ok && n >= 1 && n <= kBlock && n <= data.size();
    unsigned char diff = 0;
    // Differences are gathered over the whole pad instead of stopping at the first mismatch. With
    // a last byte of 3, the last three bytes must all be 3 for diff to stay 0.
    for (size_t i = 0; ok && i < n; ++i) diff |= static_cast<unsigned char>(data[data.size() - 1 - i] ^ n);
    if (!ok || diff != 0) {
        // A failed check still leaves decrypted bytes in the buffer, so they are cleared before
        // the exception releases it.
        Wipe(data.data(), data.size());
        throw CryptoError("the data is not validly padded (wrong key or damaged data)");
    }
    data.resize(data.size() - n);
}

template <class Ctx>
Bytes CbcEncrypt(Ctx ctx, nettle_cipher_func* f, const Bytes& iv, const Bytes& plain) {
    Bytes in = Pad(plain);
    Bytes out(in.size());
    uint8_t chain[kBlock];
    // The CBC routine overwrites its vector with the last cipher block, so it works on a copy and
    // the caller's iv stays unchanged.
    std::memcpy(chain, iv.data(), kBlock);
    cbc_encrypt(&ctx, f, kBlock, chain, in.size(), out.data(), in.data());
    // This padded copy holds the plain text, and ctx, taken by value, holds the expanded key; both
    // are cleared before their memory is given up.
    Wipe(in.data(), in.size());
    Wipe(&ctx, sizeof ctx);
    return out;
}

template <class Ctx>
Bytes CbcDecrypt(Ctx ctx, nettle_cipher_func* f, const Bytes& iv, const Bytes& cipher) {
    // Padding makes every encrypted result at least one block long, so empty input is refused
    // along with broken blocks. The context is wiped on this path too.
    if (cipher.empty() || cipher.size() % kBlock != 0) {
        Wipe(&ctx, sizeof ctx);
        throw CryptoError("the encrypted data is not a whole number of 8-byte blocks");
    }
    Bytes out(cipher.size());
    uint8_t chain[kBlock];
    std::memcpy(chain, iv.data(), kBlock);
    cbc_decrypt(&ctx, f, kBlock, chain, cipher.size(), out.data(), cipher.data());
    Wipe(&ctx, sizeof ctx);
    Unpad(out);
    return out;
}

// A 16-byte key is K1 K2 and runs as K1 K2 K1; a 24-byte key is used as given.
des3_ctx Des3Key(const Bytes& key) {
    // The length must be settled first, because the copies below read 16 or 24 bytes without a
    // further check.
    if (key.size() != 16 && key.size() != 24) throw CryptoError("the Triple DES key must be 16 or 24 bytes");
    uint8_t k[DES3_KEY_SIZE];
    std::memcpy(k, key.data(), key.size() == 24 ? 24 : 16);
    if (key.size() == 16) std::memcpy(k + 16, key.data(), 8);
    des3_ctx ctx;
    // Weak-key results are not refused: installations bring their keys.
    des3_set_key(&ctx, k);
    Wipe(k, sizeof k);
    return ctx;
}

des_ctx DesKey(const Bytes& key) {
    if (key.size() != DES_KEY_SIZE) throw CryptoError("the DES key must be 8 bytes");
    des_ctx ctx;
    des_set_key(&ctx, key.data());
    return ctx;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of the kB64 table: the result is the character's index there, or -1 for anything else,
// including "=".
int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Bytes TripleDesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
    return CbcEncrypt(Des3Key(key), &Des3Encrypt, CheckIv(iv), plain);
}

Bytes TripleDesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
    return CbcDecrypt(Des3Key(key), &Des3Decrypt, CheckIv(iv), cipher);
}

Bytes DesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
    return CbcEncrypt(DesKey(key), &DesEncrypt, CheckIv(iv), plain);
}

Bytes DesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
    return CbcDecrypt(DesKey(key), &DesDecrypt, CheckIv(iv), cipher);
}

Bytes Sha1(const Bytes& data) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, data.size(), data.data());
    Bytes out(SHA1_DIGEST_SIZE);
    sha1_digest(&ctx, out.size(), out.data());
    return out;
}

Bytes Sha1(const std::string& data) { return Sha1(Bytes(data.begin(), data.end())); }

std::string Base64Encode(const Bytes& data) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        // Three bytes form 24 bits that are read as four 6-bit indexes; missing bytes count as
        // zero and their characters become "=". The single byte 0x4D gives indexes 19 and 16, so
        // "TQ==".
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < data.size() ? kB64[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kB64[v & 63] : '=';
    }
    return out;
}

Bytes Base64Decode(const std::string& text) {
    // Blanks and line breaks between groups are allowed; "=" only at the end.
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s += c;
    if (s.size() % 4 != 0) throw CryptoError("Base64 text of invalid length");
    Bytes out;
    out.reserve(s.size() / 4 * 3);
    for (size_t i = 0; i < s.size(); i += 4) {
        bool last = i + 4 == s.size();
        int pad = 0;
        // Only the last group can set pad. An "=" elsewhere reaches B64Value, gets -1 and is
        // refused.
        if (last && s[i + 3] == '=') pad = s[i + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (int j = 0; j < 4; ++j) {
            int d = j >= 4 - pad ? 0 : B64Value(s[i + static_cast<size_t>(j)]);
            if (d < 0) throw CryptoError("Base64 text holds an invalid character");
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        out.push_back(static_cast<unsigned char>(v >> 16));
        // Each "=" stands for one byte that was never there, so "TQ==" yields one byte and a group
        // with a single "=" yields two.
        if (pad < 2) out.push_back(static_cast<unsigned char>(v >> 8));
        if (pad < 1) out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

std::string ToHex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(b.size() * 2);
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Bytes FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw CryptoError("hexadecimal text of odd length");
    Bytes out;
    // With the final size reserved, push_back never reallocates, so no earlier buffer with key
    // bytes escapes the wipe below.
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const uint32_t hi = Hex2Int(hex[i]), lo = Hex2Int(hex[i + 1]);
        // Any value above 15 from Hex2Int counts as an invalid digit. For "2F" the halves are 2
        // and 15, which join to 47.
        if (hi > 15 || lo > 15) {
            // The text may be a key: leave no part of it behind.
            Wipe(out.data(), out.size());
            throw CryptoError("invalid hexadecimal digit");
        }
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return out;
}

}  // namespace plat
