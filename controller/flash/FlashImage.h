#pragma once
// One firmware image held in memory: read from an image file with its
// optional section trailer, its checksums and its ".sig" sidecar, or
// converted from a raw family S application file. The flash protocols
// program, verify and read back the sections of this image.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/Family.h"

class usbHidCommunication;

namespace flash {

// One section of the image.
struct FwSection {
    uint8_t Type = 0;
    uint32_t Address = 0;  // first byte in the image
    bool Checked = false;  // selected for programming (the firmware job sets it)
    uint32_t SizeInBytes = 0;
    uint16_t ChecksumFromFile = 0;
    uint16_t ChecksumFromDevice = 0;
    // False until a verify operation has filled ChecksumFromDevice, so that
    // a section that was never read back cannot compare equal by accident.
    bool DeviceChecksumRead = false;

    // The device's checksum was read and equals the file's.
    bool DeviceMatchesFile() const { return DeviceChecksumRead && ChecksumFromDevice == ChecksumFromFile; }
};

// Section types.
inline constexpr uint8_t kSectionBootLoader = 1;
inline constexpr uint8_t kSectionRecoveryFw = 2;
inline constexpr uint8_t kSectionMainFw = 3;
inline constexpr uint8_t kSectionAutoCalibration = 4;
inline constexpr uint8_t kSectionInternalParameters = 5;
inline constexpr uint8_t kSectionUserParameters = 6;
inline constexpr uint8_t kSectionFree = 7;
inline constexpr uint8_t kSectionTest = 8;
inline constexpr uint8_t kSectionCompleteFw = 255;
// The name the firmware job prints for a section type ("" for others).
std::string SectionTypeName(uint8_t type);

// The outcome of every file and flash operation. The public entries give
// its number (Code).
enum class Result : int32_t {
    Ok = 0,
    FileError = 1,  // open, read or write failed
    FileTooLarge = 2,
    FileEmpty = 3,
    ChecksumError = 4,
    SidecarError = 5,
    SendFailed = 6,  // also: trailer family mismatch
    NoValidReply = 7,
    DeviceStatus = 8,  // non-zero status, or a deadline passed
    NoSuchOperation = -1,
};

constexpr int32_t Code(Result r) { return static_cast<int32_t>(r); }

// The numbers of the results, as the public entries give them.
inline constexpr int32_t kOk = Code(Result::Ok);
inline constexpr int32_t kFileError = Code(Result::FileError);
inline constexpr int32_t kFileTooLarge = Code(Result::FileTooLarge);
inline constexpr int32_t kFileEmpty = Code(Result::FileEmpty);
inline constexpr int32_t kChecksumError = Code(Result::ChecksumError);
inline constexpr int32_t kSidecarError = Code(Result::SidecarError);
inline constexpr int32_t kSendFailed = Code(Result::SendFailed);
inline constexpr int32_t kNoValidReply = Code(Result::NoValidReply);
inline constexpr int32_t kDeviceStatus = Code(Result::DeviceStatus);
inline constexpr int32_t kNoSuchOperation = Code(Result::NoSuchOperation);

// Image limits.
inline constexpr uint32_t kMaxImageBytes = 262144;
inline constexpr uint32_t kFlashBufferBytes = kMaxImageBytes + 1;
// What the family S conversion of a raw application file takes.
inline constexpr uint32_t kRawApplicationMaxBytes = 131328;

// 16-bit MISR step: ((c << 1) XOR n) AND 0xFFFF, then XOR 1 when the parity
// of bits 0, 1, 2, 4, 5, 7, 11 and 15 of the old state c is odd.
uint32_t MISR(uint32_t current, uint32_t value);
// MISR sum of a byte sequence, from 0.
uint32_t MisrSum(const uint8_t* data, size_t length);
// 32-bit LFSR sum over the length / 4 little-endian words, from 0xFFFFFFFF.
uint32_t CalChecksum(const uint8_t* data, size_t length);

class FlashImage {
public:
    // The family of the controller the image is meant for, asked when a
    // section trailer names the families it fits.
    using FamilySource = std::function<proto::Family()>;
    explicit FlashImage(FamilySource controllerFamily);
    // An image checked against one fixed family.
    explicit FlashImage(proto::Family controllerFamily);
    FlashImage(const FlashImage&) = delete;
    FlashImage& operator=(const FlashImage&) = delete;

    // The file must be a regular file of 1 to maxBytes bytes: FileError
    // (missing, or a folder, a FIFO or a device, which would never end or
    // not be an image), FileEmpty or FileTooLarge with FileProblem set, else
    // Ok. Nothing is read.
    int32_t CheckImageFile(const std::string& path, uint32_t maxBytes);
    // Why the last image file was refused, in words for the operator (the
    // file's kind or size, a trailer meant for another family, a sidecar
    // naming another checksum); empty when it gave no such reason.
    const std::string& FileProblem() const { return m_fileProblem; }

    // Read, parse, checksum and pair with the ".sig" sidecar.
    int32_t OpenFlashFile(const std::string& path);
    int32_t ParseFlashBuffer();
    void CalcChecksumFw();
    // Raw family S application file -> path + ".tmp" with the application
    // header, then OpenFlashFile of it. A raw file that ends in a section
    // trailer must name a family that fits; the trailer then travels as
    // application data (the converted image is one complete section).
    int32_t OpenFlashFile_TV5210(const std::string& path);
    // Raw file -> boot image path + ".tmp", then OpenFlashFile of it. Files
    // of 262144 bytes or more are opened unchanged.
    int32_t OpenFlashFile_128KB(usbHidCommunication& hHidTouch, const std::string& path, int32_t loaderKind,
                                uint32_t firmwareId);
    bool MakeBinFile(const std::string& path, int32_t loaderKind, const std::array<uint8_t, 4>& referenceTrim,
                     const std::array<uint8_t, 4>& oscillatorTrim);
    static uint32_t MISR(uint32_t current, uint32_t value) { return flash::MISR(current, value); }
    static uint32_t CalChecksum(const uint8_t* buffer, uint32_t length) { return flash::CalChecksum(buffer, length); }
    static uint32_t getChecksum(const uint8_t* buffer, uint32_t length) { return MisrSum(buffer, length); }
    // Store one byte and count it in the file size: 0, or 1 outside the buffer.
    int32_t FillFlashBuffer(uint32_t address, uint8_t value);
    uint32_t GetFirmwareSize() const { return firmwareSize; }
    uint32_t GetExpectedChecksum() const { return m_ExpectedFileChecksum; }

    uint32_t get_FlashSize() const { return m_FileSize; }
    void set_FlashSize(uint32_t v) { m_FileSize = v; }
    uint32_t get_ComputedFileChecksum() const { return m_ComputedFileChecksum; }
    uint32_t get_ExpectedFileChecksum() const { return m_ExpectedFileChecksum; }
    // The image bytes (kFlashBufferBytes).
    const uint8_t* get_flashBuffer() const { return flashBuffer.data(); }

    // The image bytes a section covers: the whole image for the complete
    // firmware, otherwise its size bounded by the image.
    uint32_t SectionLength(const FwSection& s) const;

    // The sections of the image.
    std::vector<FwSection> m_Sections;

private:
    FamilySource m_controllerFamily;
    std::vector<uint8_t> flashBuffer;
    uint32_t m_FileSize = 0;
    uint32_t firmwareSize = 0;
    uint32_t m_ComputedFileChecksum = 0;
    uint32_t m_ExpectedFileChecksum = 0;
    std::string m_fileProblem;
    // Set while a converted image is opened: whatever its last bytes, it
    // has no trailer of its own.
    bool m_noTrailer = false;
};

}  // namespace flash
