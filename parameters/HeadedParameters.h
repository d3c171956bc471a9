#pragma once
// Parameters of protocol-2 controllers: typed records identified by a
// 16-bit UID. Each parameter holds its value as text; HeadedParameters
// converts between that text and the binary record the controller speaks.
//
// Record (numbers big-endian):
//   0  1  0x02 marker
//   1  1  type code (HeadedType)
//   2  2  UID
//   4  2  value length n
//   6  n  value
//
// No lock: filled by the document loader and read by the device object and
// the test items on one thread at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Record type codes.
namespace HeadedType {
inline constexpr uint8_t Unknown = 0;
inline constexpr uint8_t UInt8 = 1;    // "0x" + 2 hex digits / decimal
inline constexpr uint8_t Int8 = 2;     // "0x" + 2 hex digits of the byte / signed decimal
inline constexpr uint8_t UInt16 = 3;   // "0x" + 4 / decimal
inline constexpr uint8_t Int16 = 4;    // "0x" + 4 / signed decimal
inline constexpr uint8_t UInt32 = 5;   // "0x" + 8 / decimal
inline constexpr uint8_t Int32 = 6;    // "0x" + 8 / signed decimal
inline constexpr uint8_t Opaque7 = 7;  // no text: skipped when read, never sent
inline constexpr uint8_t Opaque8 = 8;
inline constexpr uint8_t Bool = 9;      // 16-bit, non-zero true: "0x01"/"0x00" / "True"/"False"
inline constexpr uint8_t Bytes = 10;    // "0x" + 2 hex digits per byte
inline constexpr uint8_t String = 26;   // text; value = [2 + 2 * units, 3, UTF-16LE]
inline constexpr uint8_t Bytes42 = 42;  // as Bytes; sent as type 10
}  // namespace HeadedType

// An error while encoding a value (a decimal text that is no number of the
// type, a value that does not fit the record). The message never holds the
// value itself.
class HeadedParameterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HeadedParameter {
public:
    const std::string& get_Value() const { return m_Value; }
    // AsHexa becomes true exactly when text starts with "0x" (lower-case x);
    // a text different from the current one is stored and clears UpToDate.
    void set_Value(const std::string& text);

    std::string Name;
    uint8_t ParamType = HeadedType::Unknown;
    uint16_t Length = 0;  // value size in bytes
    std::string Description;
    std::string Protection = "Internal";
    bool Available = false;  // reported by the controller or declared offline
    bool UpToDate = false;   // the text equals what the controller holds
    bool AsHexa = false;     // the value text is hexadecimal

private:
    std::string m_Value;
};

class HeadedParameters {
public:
    using Map = std::map<uint16_t, std::shared_ptr<HeadedParameter>>;

    HeadedParameters() = default;
    // A copy is a new list holding the same parameter objects.
    HeadedParameters(const HeadedParameters&) = default;
    HeadedParameters& operator=(const HeadedParameters&) = default;

    // ---- The list, keyed and ordered by UID ----
    bool Contains(uint16_t uid) const { return m_Parameters.count(uid) != 0; }
    // nullptr when the UID is not in the list.
    HeadedParameter* Find(uint16_t uid) const;
    // Adds a copy of p under uid unless the UID is present; returns the
    // parameter held under uid either way.
    HeadedParameter& Add(uint16_t uid, const HeadedParameter& p);
    void Remove(uint16_t uid) { m_Parameters.erase(uid); }
    void Clear() { m_Parameters.clear(); }
    size_t Count() const { return m_Parameters.size(); }
    bool Empty() const { return m_Parameters.empty(); }
    Map::const_iterator begin() const { return m_Parameters.begin(); }
    Map::const_iterator end() const { return m_Parameters.end(); }

    // ---- Records ----
    // Decode the records of buffer into the list; returns how many records
    // were decoded. Decoding stops at a byte that is no record marker, at a
    // type 0 or unknown type, and at a record that does not fit in the
    // buffer. A known UID keeps its text form (AsHexa) and its type; an
    // unknown UID is read in hexadecimal form.
    uint16_t ParseBuffer(const std::vector<uint8_t>& buffer);
    uint16_t ParseBuffer(const uint8_t* data, size_t size);
    // Encode the parameter with that UID as one record of 6 + Length bytes.
    // ok tells whether every value byte could be produced; an unknown UID
    // gives an empty buffer. Types 26 and 42 are written as type 10; for a
    // type this class does not know the header-only record is returned and ok
    // is left as the caller set it. Throws HeadedParameterError when a
    // decimal value text is no number of the type or does not fit Length.
    std::vector<uint8_t> PacketizeOne(uint16_t UID, bool& ok) const;
    // UID of the first parameter (in UID order) whose Name equals name
    // exactly; 0 when there is none.
    uint16_t FindUID(const std::string& name) const;

private:
    Map m_Parameters;
};
