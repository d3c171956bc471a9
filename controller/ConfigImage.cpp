/*
 * Converts parameter rows to and from a packed image of 16-bit words, and guards that image with
 * an XOR check word. Encode clears the buffer first and leaves the check word alone, so
 * StoreCheckWord must run after it and after later edits. IsValid is the matching test for an
 * image read back.
 */
#include "controller/ConfigImage.h"

#include <cstring>

#include "controller/HidReports.h"

namespace cfgimg {

namespace {

uint16_t Low16(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF); }

// Dividing n instead of multiplying rows cannot overflow: 1530 bytes hold 255 rows, 1529 only 254.
bool Fits(size_t rows, size_t n) { return rows <= n / kRowBytes; }

}  // namespace

bool Encode(const std::vector<ConfigEntry>& rows, uint8_t* buf, size_t n) {
    if (n) std::memset(buf, 0, n);
    if (!Fits(rows.size(), n)) return false;
    proto::ByteWriter w(proto::MutableByteSpan(buf, n));
    for (const ConfigEntry& e : rows)
        for (int32_t v : {e.chip, e.adr, e.data}) w.Le16(Low16(v));
    return true;
}

bool Encode(const std::vector<ConfigEntry>& rows, uint16_t* buf, size_t n) {
    // An odd n rounds down to whole words, so its last byte is neither cleared nor used.
    const size_t words = n / 2;
    for (size_t i = 0; i < words; ++i) buf[i] = 0;
    if (!Fits(rows.size(), words * 2)) return false;
    uint16_t* p = buf;
    for (const ConfigEntry& e : rows) {
        *p++ = Low16(e.chip);
        *p++ = Low16(e.adr);
        *p++ = Low16(e.data);
    }
    return true;
}

bool Decode(std::vector<ConfigEntry>& rows, const uint8_t* buf, size_t n) {
    if (!Fits(rows.size(), n)) return false;
    for (size_t k = 0; k < rows.size(); ++k) {
        rows[k].chip = Word(buf, 3 * k);
        rows[k].adr = Word(buf, 3 * k + 1);
        rows[k].data = Word(buf, 3 * k + 2);
    }
    return true;
}

bool Decode(std::vector<ConfigEntry>& rows, const uint16_t* buf, size_t n) {
    if (!Fits(rows.size(), n)) return false;
    for (size_t k = 0; k < rows.size(); ++k) {
        rows[k].chip = buf[3 * k];
        rows[k].adr = buf[3 * k + 1];
        rows[k].data = buf[3 * k + 2];
    }
    return true;
}

uint16_t Word(const uint8_t* image, size_t i) { return proto::GetLe16(proto::ByteSpan(image + 2 * i, 2), 0); }

uint16_t CheckWord(const uint8_t* image) {
    uint16_t x = 0;
    for (size_t i = 0; i < kCheckedWords; ++i) x ^= Word(image, i);
    return x;
}

void StoreCheckWord(uint8_t* image) {
    proto::PutLe16(proto::MutableByteSpan(image + 2 * kCheckWord, 2), 0, CheckWord(image));
}

bool IsValid(const uint8_t* image) {
    uint16_t x = 0, sum = 0;
    // Unlike CheckWord, this also covers words 762 and 763, so they must cancel out, as two zeros
    // do.
    for (size_t i = 0; i < kImageWords; ++i) {
        const uint16_t w = Word(image, i);
        x ^= w;
        sum = static_cast<uint16_t>(sum + w);
    }
    // An all-zero image also has XOR 0; the sum test rejects it.
    return x == 0 && sum != 0;
}

}  // namespace cfgimg
