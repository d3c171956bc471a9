#pragma once
// A named value at a fixed address of the controller's memory (hardware id,
// serial number, vendor and product id, product strings, configuration
// fingerprints ...). The parameter document lists them; the device object
// keeps the list and moves values between the controller and the value
// texts (BrisvaneDevice::readRandomAccessParameter and
// writeRandomAccessParameter).
//
// The value kinds and their text forms are the codec below; the byte order
// of numbers and texts follows the controller family (T and R most
// significant byte first, S least significant first).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RandomAccessParameter {
public:
    // Empty texts, address 0, kind 1 (hex), 2 bytes, empty value, not up to date.
    RandomAccessParameter();
    RandomAccessParameter(std::string p_Name, std::string p_Description, std::string p_Group, std::string SubGroup,
                          uint32_t p_Address, uint16_t p_UIType, uint16_t p_NbBytes, std::string p_Value);
    virtual ~RandomAccessParameter() = default;
    RandomAccessParameter(const RandomAccessParameter&) = default;
    RandomAccessParameter& operator=(const RandomAccessParameter&) = default;

    virtual void Dispose(bool disposing);
    virtual void Dispose();

    const std::string& get_Name() const { return m_Name; }
    void set_Name(const std::string& v) { m_Name = v; }
    const std::string& get_Description() const { return m_Description; }
    void set_Description(const std::string& v) { m_Description = v; }
    const std::string& get_Group() const { return m_Group; }
    void set_Group(const std::string& v) { m_Group = v; }
    const std::string& get_SubGroup() const { return m_SubGroup; }
    void set_SubGroup(const std::string& v) { m_SubGroup = v; }
    uint32_t get_Address() const { return m_Address; }
    void set_Address(uint32_t v) { m_Address = v; }
    uint16_t get_UIType() const { return m_UIType; }
    void set_UIType(uint16_t v) { m_UIType = v; }
    uint16_t get_NbBytes() const { return m_NbBytes; }
    void set_NbBytes(uint16_t v) { m_NbBytes = v; }
    const std::string& get_Value() const { return m_Value; }
    // Changes the text only when it differs, and then clears the up-to-date flag.
    void set_Value(const std::string& v);
    bool get_UpToDate() const { return m_UpToDate; }
    void set_UpToDate(bool v) { m_UpToDate = v; }

private:
    std::string m_Name;
    std::string m_Description;
    std::string m_Group;
    std::string m_SubGroup;
    uint32_t m_Address = 0;
    uint16_t m_UIType = 1;
    uint16_t m_NbBytes = 2;
    std::string m_Value;
    bool m_UpToDate = false;
};

// Value kinds of m_UIType.
namespace ra {

inline constexpr uint16_t kRaw = 0;
inline constexpr uint16_t kHex = 1;
inline constexpr uint16_t kDecimal = 2;
inline constexpr uint16_t kBoolean = 3;
inline constexpr uint16_t kUtf16 = 4;
inline constexpr uint16_t kBase64 = 6;
inline constexpr uint16_t kAscii = 7;

// The group whose members family S reads and writes through report 0xF3.
inline constexpr const char* kIdentificationGroup = "Identification";
// The value text of a Base64 parameter whose bytes cannot be arranged.
inline constexpr const char* kBase64ReadError = "Error/in/reading/the/parameter";

using Bytes = std::vector<uint8_t>;

// Byte order of the family: families T and R most significant byte first
// (bigEndian true), family S least significant first.

// The value text of n = bytes.size() bytes of the kind; current is the
// parameter's present text (kept by the raw kind). nullopt: a kind this
// codec does not know (the read fails).
std::optional<std::string> BytesToText(uint16_t kind, bool bigEndian, const Bytes& bytes, const std::string& current);

// The n bytes the text of the kind is written as. A UTF-16 text longer than
// the parameter holds is cut, and *storedText (when given) receives the text
// as it was cut; otherwise *storedText receives the text unchanged. nullopt:
// the write fails (an unknown kind, a Base64 text that does not decode, a
// hexadecimal number that does not parse or fit).
std::optional<Bytes> TextToBytes(uint16_t kind, bool bigEndian, const std::string& text, size_t n,
                                 std::string* storedText = nullptr);

}  // namespace ra
