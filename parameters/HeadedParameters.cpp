/*
 * Keeps a set of parameters keyed by uid and translates between their value texts and the
 * controller's binary records. A record is the byte 0x02, a type byte, a big-endian uid and
 * length, then the value. ParseBuffer walks through consecutive records and stores each value as
 * text; PacketizeOne builds one record from the stored text. Both depend on AsHexa, which
 * set_Value derives from the text and which decides whether a number is read and written as
 * hexadecimal or decimal. UpToDate is cleared by a changed text and set again when a value arrives
 * from the controller.
 */
#include "parameters/HeadedParameters.h"

#include <algorithm>
#include <optional>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"
#include "protocol/Bytes.h"

// AsHexa follows the new text even when the value is unchanged. The comparison is between texts,
// not numbers: going from "0x0A" to "10" clears UpToDate although both mean ten. An upper-case
// "0X" does not count as hexadecimal.
void HeadedParameter::set_Value(const std::string& text) {
    AsHexa = text.size() >= 2 && text[0] == '0' && text[1] == 'x';
    if (text != m_Value) {
        m_Value = text;
        UpToDate = false;
    }
}

// The pointer refers to the object held by m_Parameters, so changes made through it alter the
// stored parameter; null means the uid is not known.
HeadedParameter* HeadedParameters::Find(uint16_t uid) const {
    auto it = m_Parameters.find(uid);
    return it == m_Parameters.end() ? nullptr : it->second.get();
}

// An existing entry wins: p is then ignored and the stored parameter is returned unchanged.
// Otherwise a copy of p is stored, so later changes must go through the returned reference.
HeadedParameter& HeadedParameters::Add(uint16_t uid, const HeadedParameter& p) {
    auto it = m_Parameters.find(uid);
    if (it == m_Parameters.end()) it = m_Parameters.emplace(uid, std::make_shared<HeadedParameter>(p)).first;
    return *it->second;
}

// Searches the entries one by one for an exact match, case included; 0 stands for no match.
uint16_t HeadedParameters::FindUID(const std::string& name) const {
    for (const auto& [uid, p] : m_Parameters)
        if (p->Name == name) return uid;
    return 0;
}

namespace {

// Value size of the fixed-size types; 0 for the others.
size_t FixedSize(uint8_t type) {
    switch (type) {
    case HeadedType::UInt8:
    case HeadedType::Int8: return 1;
    case HeadedType::UInt16:
    case HeadedType::Int16:
    // A Bool takes two bytes in a record, with the truth value in the second when PacketizeOne
    // writes it.
    case HeadedType::Bool: return 2;
    case HeadedType::UInt32:
    case HeadedType::Int32: return 4;
    default: return 0;
    }
}

std::string FixedText(uint8_t type, const uint8_t* p, bool asHexa) {
    const size_t size = FixedSize(type);
    // Reads FixedSize(type) bytes from p, so the caller must have checked that they are there. The
    // number arrives without a sign, and the casts below restore it: an Int8 byte of 0x80 gives
    // "-128" in decimal, but "0x80" in hexadecimal.
    const uint32_t v = proto::GetBe({p, size}, 0, size);
    switch (type) {
    case HeadedType::UInt8: return asHexa ? Hex0x(v, 2) : std::to_string(v);
    case HeadedType::Int8: return asHexa ? Hex0x(v, 2) : std::to_string(static_cast<int8_t>(v));
    case HeadedType::UInt16: return asHexa ? Hex0x(v, 4) : std::to_string(v);
    case HeadedType::Int16: return asHexa ? Hex0x(v, 4) : std::to_string(static_cast<int16_t>(v));
    case HeadedType::UInt32: return asHexa ? Hex0x(v, 8) : std::to_string(v);
    case HeadedType::Int32: return asHexa ? Hex0x(v, 8) : std::to_string(static_cast<int32_t>(v));
    default:  // Bool
        if (asHexa) return v != 0 ? "0x01" : "0x00";
        return v != 0 ? "True" : "False";
    }
}

std::string BytesText(const uint8_t* p, size_t n) {
    // Zero bytes give just "0x". The prefix makes set_Value turn AsHexa on, which PacketizeOne
    // requires of byte values.
    std::string out = "0x";
    for (size_t i = 0; i < n; ++i) out += HexUpper(p[i], 2);
    return out;
}

// The text of a string-descriptor form held in n value bytes: byte 0 its
// own length including the two header bytes, byte 1 = 3, then UTF-16LE.
// The length byte is trusted only as far as the value bytes reach.
std::string DescriptorText(const uint8_t* p, size_t n) {
    if (n < 2) return {};
    // With n = 6 and a length byte of 8, len becomes 6 and the four bytes after the two header
    // bytes are decoded, which is two UTF-16 units. A length byte below 2 gives an empty text.
    size_t len = std::min<size_t>(p[0], n);
    if (len < 2) return {};
    return Utf16ToUtf8(proto::GetUnits16({p + 2, len - 2}, false));
}

// Fills count value bytes from the digit pairs after the first two
// characters ("0x") of text; false when a pair is missing or not hexadecimal
// (that byte stays zero).
bool PutHexPairs(const std::string& text, uint8_t* out, size_t count) {
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        // Pair i begins after the prefix: "0x1A2B" with count 2 gives the bytes 1A and 2B. With
        // count 3 the third pair is missing, so its byte is left alone and the result is false.
        // The loop goes on after a bad pair, so later good ones are still stored.
        const size_t at = 2 + 2 * i;
        if (at + 2 > text.size()) {
            ok = false;
            continue;
        }
        const uint32_t hi = Hex2Int(text[at]);
        const uint32_t lo = Hex2Int(text[at + 1]);
        if (hi > 15 || lo > 15) {
            ok = false;
            continue;
        }
        out[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
    return ok;
}

const char* TypeName(uint8_t type) {
    switch (type) {
    case HeadedType::UInt8: return "unsigned 8-bit";
    case HeadedType::Int8: return "signed 8-bit";
    case HeadedType::UInt16: return "unsigned 16-bit";
    case HeadedType::Int16: return "signed 16-bit";
    case HeadedType::UInt32: return "unsigned 32-bit";
    default: return "signed 32-bit";
    }
}

// The decimal value text of a fixed-size integer type as its bytes.
uint32_t DecimalBits(uint8_t type, const std::string& text) {
    // 64 bits hold the full range of both the signed and the unsigned 32-bit types, so one
    // variable serves all cases.
    std::optional<int64_t> v;
    switch (type) {
    case HeadedType::UInt8: v = ParseDecimal<uint8_t>(text); break;
    case HeadedType::Int8: v = ParseDecimal<int8_t>(text); break;
    case HeadedType::UInt16: v = ParseDecimal<uint16_t>(text); break;
    case HeadedType::Int16: v = ParseDecimal<int16_t>(text); break;
    case HeadedType::UInt32: v = ParseDecimal<uint32_t>(text); break;
    default: v = ParseDecimal<int32_t>(text); break;
    }
    if (!v) throw HeadedParameterError(std::string("value is not a ") + TypeName(type) + " decimal number");
    // The cast keeps the two's complement: -2 becomes 0xFFFFFFFE, of which an Int16 needs the low
    // two bytes, FF FE.
    return static_cast<uint32_t>(*v);
}

}  // namespace

uint16_t HeadedParameters::ParseBuffer(const std::vector<uint8_t>& buffer) {
    return ParseBuffer(buffer.data(), buffer.size());
}

// Returns the number of records accepted, including opaque ones that are passed over without being
// stored. Parsing ends at the first byte that is not 0x02, at a truncated record or at a type it
// cannot handle; what was stored before that point stays. A UInt16 record with value bytes 01 2C
// is stored as "300" if the parameter is shown in decimal, and pos moves on by 6 + 2 = 8.
uint16_t HeadedParameters::ParseBuffer(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 6;
    if (!data || size < kHeader) return 0;
    uint16_t count = 0;
    size_t pos = 0;
    while (pos < size) {
        if (data[pos] != 0x02) break;
        if (size - pos < kHeader) break;  // truncated header
        uint8_t type = data[pos + 1];
        const proto::ByteSpan record(data + pos, size - pos);
        const uint16_t uid = proto::GetBe16(record, 2);
        const size_t n = proto::GetBe16(record, 4);
        const uint8_t* value = data + pos + kHeader;
        // Cannot wrap, because a whole header was checked for above. Each branch compares n with
        // room before it touches the value.
        const size_t room = size - pos - kHeader;

        HeadedParameter* known = Find(uid);
        // A known parameter keeps its notation when refreshed, while the numbers of a new one are
        // stored in hexadecimal.
        const bool asHexa = known ? known->AsHexa : true;
        // A known parameter's own type decides how the value is read; a
        // parameter whose type is still unknown takes the controller's.
        if (known && known->ParamType != HeadedType::Unknown) type = known->ParamType;

        std::string text;
        switch (type) {
        case HeadedType::Unknown: return count;
        case HeadedType::UInt8:
        case HeadedType::Int8:
        case HeadedType::UInt16:
        case HeadedType::Int16:
        case HeadedType::UInt32:
        case HeadedType::Int32:
        case HeadedType::Bool:
            if (n != FixedSize(type)) {
                // Wrong size: not stored, not counted; go on at the value.
                pos += kHeader;
                continue;
            }
            if (n > room) return count;
            text = FixedText(type, value, asHexa);
            break;
        // Opaque values are stepped over and counted, but no parameter is created or changed.
        case HeadedType::Opaque7:
        case HeadedType::Opaque8:
            if (n > room) return count;
            pos += kHeader + n;
            ++count;
            continue;
        case HeadedType::Bytes:
        case HeadedType::Bytes42:
            if (n > room) return count;
            text = BytesText(value, n);
            break;
        case HeadedType::String:
            if (n > room) return count;
            text = DescriptorText(value, n);
            break;
        default: return count;
        }

        if (!known) {
            HeadedParameter p;
            p.Length = static_cast<uint16_t>(n);
            p.ParamType = type;
            p.set_Value(text);
            // Add stores a copy, so known must point to that copy for the flags below to reach the
            // set.
            known = &Add(uid, p);
        } else {
            if (known->ParamType == HeadedType::Unknown) known->ParamType = type;
            known->set_Value(text);
        }
        known->Available = true;
        // Must come after set_Value, which clears the flag whenever the text differs from the old
        // one.
        known->UpToDate = true;
        pos += kHeader + n;
        ++count;
    }
    return count;
}

// For an unknown uid, ok is false and the buffer is empty. A text that cannot be encoded may also
// give ok = false with a partly filled buffer, so callers must test ok and not the size. A bad
// decimal text or a length too short for a number or Bool throws HeadedParameterError instead.
std::vector<uint8_t> HeadedParameters::PacketizeOne(uint16_t UID, bool& ok) const {
    const HeadedParameter* p = Find(UID);
    if (!p) {
        ok = false;
        return {};
    }
    const uint8_t type = p->ParamType;
    const size_t length = p->Length;
    // Zero-filled, so value bytes that no branch below writes go out as 0.
    std::vector<uint8_t> buf(6 + length, 0);
    buf[0] = 0x02;
    // Strings and Bytes42 values travel under the type Bytes, so the type byte can differ from
    // ParamType.
    buf[1] = (type == HeadedType::String || type == HeadedType::Bytes42) ? HeadedType::Bytes : type;
    proto::PutBe16(buf, 2, UID);
    proto::PutBe16(buf, 4, static_cast<uint16_t>(length));
    uint8_t* value = buf.data() + 6;
    const std::string& text = p->get_Value();

    switch (type) {
    case HeadedType::Unknown:
    case HeadedType::Opaque7:
    case HeadedType::Opaque8: ok = false; return buf;
    case HeadedType::UInt8:
    case HeadedType::Int8:
    case HeadedType::UInt16:
    case HeadedType::Int16:
    case HeadedType::UInt32:
    case HeadedType::Int32: {
        if (p->AsHexa) {
            // The digits go out in written order, which already is big-endian, and must cover the
            // whole length: "0x012C" fills a length of 2 with 01 2C, but fails for a length of 4.
            ok = PutHexPairs(text, value, length);
            return buf;
        }
        const size_t size = FixedSize(type);
        const uint32_t bits = DecimalBits(type, text);
        // Without this check PutBe would write past the end of the buffer. A longer length is
        // accepted: the number fills the first bytes and the rest stay 0.
        if (length < size) throw HeadedParameterError("value does not fit the record length");
        proto::PutBe({value, size}, 0, bits, size);
        ok = true;
        return buf;
    }
    // Does not go through PutHexPairs, since the text "0x01" has one digit pair while the value
    // has two bytes. In the other notation, only "true", in whatever case, switches it on.
    case HeadedType::Bool: {
        if (length < 2) throw HeadedParameterError("value does not fit the record length");
        // The hexadecimal form is false when every digit after "0x" is 0, so
        // the "0x00" this class reads back from a controller stays false.
        const bool on = p->AsHexa ? text.size() > 2 && text.find_first_not_of('0', 2) != std::string::npos
                                  : EqualsNoCase(text, "true");
        value[0] = 0x00;
        value[1] = on ? 0x01 : 0x00;
        ok = true;
        return buf;
    }
    case HeadedType::Bytes:
    case HeadedType::Bytes42: ok = p->AsHexa && PutHexPairs(text, value, length); return buf;
    case HeadedType::String: {
        // A text beginning with "0x" is refused here, because set_Value has marked it as
        // hexadecimal; a length below 2 has no room for the two header bytes.
        if (p->AsHexa || length < 2) {
            ok = false;
            return buf;
        }
        const std::u16string units = Utf8ToUtf16(text);
        // Two bytes go to the header and two to each unit. A length of 10 holds 4 units: "ABC" is
        // sent with a length byte of 8 and two zero bytes at the end, while "ABCDE" is cut to
        // "ABCD" and ok becomes false.
        const size_t room = (length - 2) / 2;
        const size_t fit = std::min(units.size(), room);
        const std::vector<uint8_t> bytes = Utf16LeBytes(std::u16string_view(units).substr(0, fit));
        std::copy(bytes.begin(), bytes.end(), value + 2);
        // The length byte counts itself and the type byte; a text of more
        // than 126 units has no such length and cannot be sent.
        const size_t formLength = 2 + 2 * fit;
        value[0] = static_cast<uint8_t>(std::min<size_t>(formLength, 0xFF));
        value[1] = 0x03;
        ok = fit == units.size() && 2 + 2 * units.size() <= 0xFF;
        return buf;
    }
    default: return buf;
    }
}
