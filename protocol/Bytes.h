#pragma once
// The one byte reader and writer of the project: little- and big-endian
// 8-, 16- and 32-bit fields (and widths of 1 to 4 bytes) over spans.
//
// Bounded everywhere: a field that reaches past the end of the span reads
// its missing bytes as 0, and a write past the end drops those bytes. So a
// handler never depends on the length the other side chose for a report,
// and a short buffer is never read or written out of bounds. The cursor
// classes also remember that a field did not fit (ok() false), for callers
// that must refuse a short message.
//
// Header-only and built on the standard library alone, so every layer may
// use it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace proto {

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

// ---------------------------------------------------------------------------
// Free helpers at an offset.

inline uint8_t GetU8(ByteSpan b, size_t at) { return at < b.size() ? b[at] : 0; }

// The unsigned number of `width` (1 to 4) bytes at `at`.
inline uint32_t GetLe(ByteSpan b, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = width; i-- > 0;) v = (v << 8) | GetU8(b, at + i);
    return v;
}
inline uint32_t GetBe(ByteSpan b, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | GetU8(b, at + i);
    return v;
}
inline uint32_t Get(ByteSpan b, size_t at, size_t width, bool bigEndian) {
    return bigEndian ? GetBe(b, at, width) : GetLe(b, at, width);
}

inline uint16_t GetLe16(ByteSpan b, size_t at) { return static_cast<uint16_t>(GetLe(b, at, 2)); }
inline uint16_t GetBe16(ByteSpan b, size_t at) { return static_cast<uint16_t>(GetBe(b, at, 2)); }
inline uint32_t GetLe32(ByteSpan b, size_t at) { return GetLe(b, at, 4); }
inline uint32_t GetBe32(ByteSpan b, size_t at) { return GetBe(b, at, 4); }

inline void PutU8(MutableByteSpan b, size_t at, uint8_t v) {
    if (at < b.size()) b[at] = v;
}

// The low `width` (1 to 4) bytes of v at `at`.
inline void PutLe(MutableByteSpan b, size_t at, uint32_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) PutU8(b, at + i, static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBe(MutableByteSpan b, size_t at, uint32_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) PutU8(b, at + i, static_cast<uint8_t>(v >> (8 * (width - 1 - i))));
}
inline void Put(MutableByteSpan b, size_t at, uint32_t v, size_t width, bool bigEndian) {
    if (bigEndian)
        PutBe(b, at, v, width);
    else
        PutLe(b, at, v, width);
}

inline void PutLe16(MutableByteSpan b, size_t at, uint16_t v) { PutLe(b, at, v, 2); }
inline void PutBe16(MutableByteSpan b, size_t at, uint16_t v) { PutBe(b, at, v, 2); }
inline void PutLe32(MutableByteSpan b, size_t at, uint32_t v) { PutLe(b, at, v, 4); }
inline void PutBe32(MutableByteSpan b, size_t at, uint32_t v) { PutBe(b, at, v, 4); }

// Copies as much of src as fits at `at`.
inline void PutBytes(MutableByteSpan b, size_t at, ByteSpan src) {
    for (size_t i = 0; i < src.size() && at + i < b.size(); ++i) b[at + i] = src[i];
}

// The 16-bit code units of a UTF-16 byte string in the given byte order (an
// odd last byte is left out), and back.
inline std::u16string GetUnits16(ByteSpan b, bool bigEndian) {
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        s.push_back(static_cast<char16_t>(bigEndian ? GetBe16(b, i) : GetLe16(b, i)));
    return s;
}
inline std::vector<uint8_t> PutUnits16(const std::u16string& s, bool bigEndian) {
    std::vector<uint8_t> b(2 * s.size());
    for (size_t i = 0; i < s.size(); ++i) Put(b, 2 * i, s[i], 2, bigEndian);
    return b;
}

// ---------------------------------------------------------------------------
// Cursors.

// Reads fields one after the other from a span.
class ByteReader {
public:
    explicit ByteReader(ByteSpan b, size_t at = 0) : m_b(b), m_at(at) {}

    uint8_t U8() { return static_cast<uint8_t>(Field(1, false)); }
    uint16_t Le16() { return static_cast<uint16_t>(Field(2, false)); }
    uint16_t Be16() { return static_cast<uint16_t>(Field(2, true)); }
    uint32_t Le32() { return Field(4, false); }
    uint32_t Be32() { return Field(4, true); }
    int32_t LeI32() { return static_cast<int32_t>(Le32()); }
    uint32_t Number(size_t width, bool bigEndian) { return Field(width, bigEndian); }
    // The next n bytes (as many as there are; ok() turns false when fewer).
    ByteSpan Take(size_t n) {
        const size_t from = std::min(m_at, m_b.size());
        const size_t got = std::min(n, m_b.size() - from);
        if (got < n) m_ok = false;
        m_at += n;
        return m_b.subspan(from, got);
    }
    void Skip(size_t n) { Take(n); }

    size_t pos() const { return m_at; }
    size_t remaining() const { return m_at < m_b.size() ? m_b.size() - m_at : 0; }
    // No field reached past the end.
    bool ok() const { return m_ok; }
    // Everything was read, and nothing reached past the end.
    bool done() const { return m_ok && m_at == m_b.size(); }

private:
    uint32_t Field(size_t width, bool bigEndian) {
        if (m_at + width > m_b.size()) m_ok = false;
        const uint32_t v = Get(m_b, m_at, width, bigEndian);
        m_at += width;
        return v;
    }
    ByteSpan m_b;
    size_t m_at;
    bool m_ok = true;
};

// Writes fields one after the other into a span of fixed size.
class ByteWriter {
public:
    explicit ByteWriter(MutableByteSpan b, size_t at = 0) : m_b(b), m_at(at) {}

    ByteWriter& U8(uint8_t v) { return Field(v, 1, false); }
    ByteWriter& Le16(uint16_t v) { return Field(v, 2, false); }
    ByteWriter& Be16(uint16_t v) { return Field(v, 2, true); }
    ByteWriter& Le32(uint32_t v) { return Field(v, 4, false); }
    ByteWriter& Be32(uint32_t v) { return Field(v, 4, true); }
    ByteWriter& Number(uint32_t v, size_t width, bool bigEndian) { return Field(v, width, bigEndian); }
    ByteWriter& Bytes(ByteSpan src) {
        if (m_at + src.size() > m_b.size()) m_ok = false;
        PutBytes(m_b, m_at, src);
        m_at += src.size();
        return *this;
    }
    ByteWriter& Fill(uint8_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) U8(v);
        return *this;
    }

    size_t pos() const { return m_at; }
    // No field reached past the end.
    bool ok() const { return m_ok; }

private:
    ByteWriter& Field(uint32_t v, size_t width, bool bigEndian) {
        if (m_at + width > m_b.size()) m_ok = false;
        Put(m_b, m_at, v, width, bigEndian);
        m_at += width;
        return *this;
    }
    MutableByteSpan m_b;
    size_t m_at;
    bool m_ok = true;
};

// Appends fields to a growing byte vector (messages whose length follows
// from their content).
class ByteAppender {
public:
    explicit ByteAppender(std::vector<uint8_t>& out) : m_out(out) {}
    ByteAppender& U8(uint8_t v) { return Field(v, 1, false); }
    ByteAppender& Le16(uint16_t v) { return Field(v, 2, false); }
    ByteAppender& Be16(uint16_t v) { return Field(v, 2, true); }
    ByteAppender& Le32(uint32_t v) { return Field(v, 4, false); }
    ByteAppender& Be32(uint32_t v) { return Field(v, 4, true); }
    ByteAppender& Number(uint32_t v, size_t width, bool bigEndian) { return Field(v, width, bigEndian); }
    ByteAppender& Bytes(ByteSpan src) {
        m_out.insert(m_out.end(), src.begin(), src.end());
        return *this;
    }

private:
    ByteAppender& Field(uint32_t v, size_t width, bool bigEndian) {
        const size_t at = m_out.size();
        m_out.resize(at + width);
        Put(m_out, at, v, width, bigEndian);
        return *this;
    }
    std::vector<uint8_t>& m_out;
};

}  // namespace proto
