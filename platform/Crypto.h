#pragma once
// Ciphers and digests on Nettle: two-key Triple DES (K1 K2 K1) and single DES
// in CBC mode with PKCS#7 padding (checked strictly when decrypting), SHA-1,
// Base64.
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

using Bytes = std::vector<unsigned char>;

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// key: 16 bytes (or 24, used as given); iv: 8 bytes. Throws CryptoError on a
// bad key or IV length, and on decryption of bad length or bad padding.
Bytes TripleDesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
Bytes TripleDesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);
Bytes DesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
Bytes DesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);
Bytes Sha1(const Bytes& data);
Bytes Sha1(const std::string& data);
// HMAC-SHA1 (RFC 2104) of data under key.
Bytes HmacSha1(const Bytes& key, const Bytes& data);
std::string Base64Encode(const Bytes& data);
// Throws CryptoError on bad input.
Bytes Base64Decode(const std::string& text);
std::string ToHex(const Bytes& b);      // lower case
Bytes FromHex(const std::string& hex);  // throws CryptoError

}  // namespace plat
