/*
 * Computes a keyed SHA-1 digest in Nettle's order of set key, update and digest, then clears the
 * key-dependent context.
 */
#include "platform/Crypto.h"

#include <nettle/hmac.h>

#include <string.h>

namespace plat {

Bytes HmacSha1(const Bytes& key, const Bytes& data) {
    hmac_sha1_ctx ctx;
    hmac_sha1_set_key(&ctx, key.size(), key.data());
    hmac_sha1_update(&ctx, data.size(), data.data());
    Bytes out(SHA1_DIGEST_SIZE);
    hmac_sha1_digest(&ctx, out.size(), out.data());
    ::explicit_bzero(&ctx, sizeof ctx);
    return out;
}

}  // namespace plat
