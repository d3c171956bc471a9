/*
 * Checks the DES and Triple DES CBC functions, SHA-1, Base64 and hex against fixed answers and
 * malformed input. Both ciphers run through one table, so each rule on padding, lengths and keys
 * is tested on both. Bad input has to end in a CryptoError, never in a shortened or garbled
 * result.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Seventeen bytes, so the text does not end on a block: seven padding bytes bring it to 24, the
// length of both expected ciphertexts.
const std::string kPlain = "hello world, test";
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct CipherCase {
    const char* name;
    Bytes (*encrypt)(const Bytes&, const Bytes&, const Bytes&);
    Bytes (*decrypt)(const Bytes&, const Bytes&, const Bytes&);
    const char* key;
    const char* cipher;
};

const CipherCase kCiphers[] = {
    {"3DES", TripleDesCbcEncrypt, TripleDesCbcDecrypt, "0123456789abcdeffedcba9876543210",
     "e006be7a65a3c30859bb00be4f2267a27ea484450bf14d8b"},
    {"DES", DesCbcEncrypt, DesCbcDecrypt, "0123456789abcdef", "e2d37e1d63c0af217d26e1688d8d6c166a6a152a2786288a"},
};

const Bytes kIv = FromHex("1122334455667788");

}  // namespace

TEST(Crypto, CbcKnownAnswersBothWays) {
    for (const CipherCase& c : kCiphers) {
        Bytes key = FromHex(c.key);
        EXPECT_EQ(ToHex(c.encrypt(key, kIv, B(kPlain))), c.cipher) << c.name;
        EXPECT_EQ(c.decrypt(key, kIv, FromHex(c.cipher)), B(kPlain)) << c.name;
        // A whole block of padding after block-aligned text; empty text.
        Bytes eight = B("12345678");
        // Eight bytes already fill a block, yet eight more of padding follow, giving 16. Without
        // them decryption could not tell text from padding.
        EXPECT_EQ(c.encrypt(key, kIv, eight).size(), 16u) << c.name;
        EXPECT_EQ(c.decrypt(key, kIv, c.encrypt(key, kIv, eight)), eight) << c.name;
        EXPECT_EQ(c.decrypt(key, kIv, c.encrypt(key, kIv, {})), Bytes()) << c.name;
    }
    // The 16-byte key runs as K1 K2 K1.
    Bytes k16 = FromHex(kCiphers[0].key);
    Bytes k24 = k16;
    // Appends the first eight bytes again as the third key, so the 24-byte form must encrypt
    // exactly like the 16-byte one.
    k24.insert(k24.end(), k16.begin(), k16.begin() + 8);
    EXPECT_EQ(TripleDesCbcEncrypt(k24, kIv, B(kPlain)), TripleDesCbcEncrypt(k16, kIv, B(kPlain)));
}

TEST(Crypto, DecryptionRefusesBadPaddingLengthsAndKeys) {
    for (const CipherCase& c : kCiphers) {
        Bytes key = FromHex(c.key);
        Bytes good = FromHex(c.cipher);
        // Forge last blocks whose padding is wrong: the byte before a pad
        // count of 2 differs, a count of 0, a count above 8.
        for (Bytes tail :
             {Bytes{1, 2, 3, 4, 5, 6, 9, 2}, Bytes{1, 2, 3, 4, 5, 6, 7, 0}, Bytes{9, 9, 9, 9, 9, 9, 9, 9}}) {
            // Encryption gives two blocks, tail and then its padding. In CBC the first block
            // depends only on key, IV and its own text, so cutting after eight bytes leaves a
            // valid ciphertext whose last plain block is exactly tail.
            Bytes forged = c.encrypt(key, kIv, tail);
            forged.resize(8);  // only the block holding tail, no padding block
            EXPECT_THROW(c.decrypt(key, kIv, forged), CryptoError) << c.name;
        }
        Bytes wrongKey = key;
        // DES ignores the lowest bit of each key byte as parity. Flipping 0x01 would leave the
        // same key in effect, while 0x40 really changes it.
        wrongKey[0] ^= 0x40;
        // CBC has no checksum, so the wrong key shows only through the padding of the garbled last
        // block; the outcome is tied to these fixed vectors.
        EXPECT_THROW(c.decrypt(wrongKey, kIv, good), CryptoError) << c.name;
        EXPECT_THROW(c.decrypt(key, kIv, Bytes(good.begin(), good.end() - 1)), CryptoError) << c.name;
        // Empty ciphertext is refused although empty text is allowed, since encrypting empty text
        // still yields one block of padding.
        EXPECT_THROW(c.decrypt(key, kIv, Bytes()), CryptoError) << c.name;
        EXPECT_THROW(c.encrypt(Bytes(5), kIv, good), CryptoError) << c.name;
        EXPECT_THROW(c.encrypt(key, Bytes(7), good), CryptoError) << c.name;
    }
}

TEST(Crypto, Sha1KnownAnswers) {
    EXPECT_EQ(ToHex(Sha1(kPlain)), "7c43307c091ff7d220587c17672ca1d1328df3ab");
    EXPECT_EQ(ToHex(Sha1(std::string())), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Crypto, Base64AndHex) {
    struct Case {
        const char* plain;
        const char* b64;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Encode(B(c.plain)), c.b64);
        EXPECT_EQ(Base64Decode(c.b64), B(c.plain));
    }
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), B("foobar"));
    // In order: a length that is no multiple of four, data after padding, a character outside the
    // alphabet, and padding at the start of a group. Line breaks, as above, are the exception and
    // are skipped.
    for (const char* bad : {"Zm9", "Zm=v", "Zm9v!A==", "=AAA"}) EXPECT_THROW(Base64Decode(bad), CryptoError) << bad;
    EXPECT_EQ(FromHex("00fFa0"), (Bytes{0x00, 0xff, 0xa0}));
    EXPECT_THROW(FromHex("abc"), CryptoError);
    EXPECT_THROW(FromHex("zz"), CryptoError);
}
