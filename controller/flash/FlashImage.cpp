// The firmware image in memory: reading an image file with its optional
// section trailer, the file and section checksums, the ".sig" sidecar, and
// the two converters that turn a raw image into a headered ".tmp" image.
//
// Trailer arithmetic is done in 64 bits and clamped, so a hostile count or
// section record gives empty sections, never a read outside the buffer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "controller/HidReports.h"
#include "controller/family/FamilyStrategy.h"
#include "controller/flash/FlashImage.h"
#include "controller/flash/LoaderImages.h"
#include "controller/usbHidCommunication.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "protocol/Bytes.h"

#include <sys/stat.h>

namespace flash {

namespace {

constexpr uint8_t kTrailerMagic[4] = {0x10, 0x56, 0x19, 0x26};
constexpr uint8_t kAppMagic[4] = {0xF5, 0x68, 0xE3, 0xA9};
constexpr uint8_t kBootMagic[4] = {0x5D, 0x1C, 0x9B, 0x7A};
constexpr size_t kTrailerFixed = 6;   // count, family code, magic
constexpr size_t kTrailerRecord = 9;  // last (u32), first (u32), type (u8)
constexpr size_t kRecordBytes = 28;   // the converters pad to whole records
constexpr size_t kAppHeaderBytes = 32;
constexpr uint32_t kRawAppMaxBytes = kRawApplicationMaxBytes;
constexpr uint32_t kRawBootAppMaxBytes = 131329;  // what the boot image conversion reads
constexpr size_t kBootLoaderOffset = 1024;
constexpr size_t kBootAppHeaderOffset = 4096;
constexpr int64_t kConversionWaitMs = 200;

// Up to max bytes of a file; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadAtMost(const std::string& path, size_t max) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> data(max);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(max));
    if (in.bad()) return std::nullopt;
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

void PadToRecords(std::vector<uint8_t>& data) {
    data.resize((data.size() + kRecordBytes - 1) / kRecordBytes * kRecordBytes, 0);
}

// Magic, record count and LFSR sum of the padded data; the rest 0xFF.
void PutAppHeader(proto::MutableByteSpan out, const std::vector<uint8_t>& data) {
    proto::ByteWriter w(out);
    w.Bytes(kAppMagic)
        .Le32(static_cast<uint32_t>(data.size() / kRecordBytes))
        .Le32(CalChecksum(data.data(), data.size()))
        .Fill(0xFF, kAppHeaderBytes - 12);
}

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The leading hexadecimal number of up to four digits after optional
// blanks; nullopt when there is none.
std::optional<uint32_t> ReadSidecarNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    uint32_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && digits < 4; ++i, ++digits) {
        const char ch = text[i];
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            break;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    if (digits == 0) return std::nullopt;
    return v;
}

}  // namespace

uint32_t MISR(uint32_t current, uint32_t value) {
    // Bits 0, 1, 2, 4, 5, 7, 11 and 15 of the old state feed the new bit 0.
    constexpr uint32_t kTaps = 0x88B7;
    const uint32_t c = current & 0xFFFF;
    uint32_t next = ((c << 1) ^ (value & 0xFFFF)) & 0xFFFF;
    if (__builtin_parity(c & kTaps)) next ^= 1;
    return next;
}

uint32_t MisrSum(const uint8_t* data, size_t length) {
    uint32_t s = 0;
    for (size_t i = 0; i < length; ++i) s = MISR(s, data[i]);
    return s;
}

uint32_t CalChecksum(const uint8_t* data, size_t length) {
    const proto::ByteSpan bytes(data, length);
    uint32_t s = 0xFFFFFFFF;
    for (size_t at = 0; at + 4 <= length; at += 4) {
        const uint32_t feedback = ((s >> 31) ^ (s >> 21) ^ (s >> 1)) & 1;
        s = ((s << 1) | feedback) ^ proto::GetLe32(bytes, at);
    }
    return s;
}

FlashImage::FlashImage(FamilySource controllerFamily)
    : m_controllerFamily(std::move(controllerFamily)), flashBuffer(kFlashBufferBytes, 0) {}

FlashImage::FlashImage(proto::Family controllerFamily) : FlashImage([controllerFamily] { return controllerFamily; }) {}

uint32_t FlashImage::SectionLength(const FwSection& s) const {
    if (s.Address >= firmwareSize) return 0;
    const uint32_t available = firmwareSize - s.Address;
    return s.Type == kSectionCompleteFw ? available : std::min(s.SizeInBytes, available);
}

std::string SectionTypeName(uint8_t type) {
    switch (type) {
    case kSectionBootLoader: return "Boot Loader";
    case kSectionRecoveryFw: return "Recovery FW";
    case kSectionMainFw: return "Main FW";
    case kSectionAutoCalibration: return "Auto Calibration";
    case kSectionInternalParameters: return "Internal Parameters";
    case kSectionUserParameters: return "User Parameters";
    case kSectionFree: return "Free";
    case kSectionTest: return "Test";
    case kSectionCompleteFw: return "Complete FW";
    default: return "";
    }
}

int32_t FlashImage::FillFlashBuffer(uint32_t address, uint8_t value) {
    if (address >= kFlashBufferBytes) return kFileError;
    flashBuffer[address] = value;
    ++m_FileSize;
    return kOk;
}

int32_t FlashImage::CheckImageFile(const std::string& path, uint32_t maxBytes) {
    m_fileProblem.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        m_fileProblem = "Warning: " + path + " cannot be read: " + std::strerror(errno) + ".";
        return kFileError;
    }
    if (!S_ISREG(st.st_mode)) {
        m_fileProblem = "Warning: " + path + " is not a regular file.";
        return kFileError;
    }
    if (st.st_size == 0) {
        m_fileProblem = "Warning: " + path + " is empty.";
        return kFileEmpty;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        m_fileProblem = "Warning: " + path + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
                        std::to_string(maxBytes) + " this controller family takes.";
        return kFileTooLarge;
    }
    return kOk;
}

int32_t FlashImage::OpenFlashFile(const std::string& path) {
    m_fileProblem.clear();
    // The sidecar pairs by replacing the last three characters; a shorter
    // path has no such name.
    if (path.size() < 3) return kFileError;
    auto data = ReadAtMost(path, kFlashBufferBytes);
    if (!data) return kFileError;
    std::fill(flashBuffer.begin(), flashBuffer.end(), 0);
    std::copy(data->begin(), data->end(), flashBuffer.begin());
    m_FileSize = static_cast<uint32_t>(data->size());

    const int32_t parsed = ParseFlashBuffer();
    if (parsed != kOk) return parsed;

    const std::string sidecar = path.substr(0, path.size() - 3) + "sig";
    int32_t result = kOk;
    if (auto text = plat::ReadFile(sidecar)) {
        const auto expected = ReadSidecarNumber(*text);
        // A sidecar without a number never matches.
        m_ExpectedFileChecksum = expected.value_or(~m_ComputedFileChecksum);
        if (!expected || *expected != m_ComputedFileChecksum) {
            result = kChecksumError;
            // The sidecar holds the checksum of the image first opened under
            // this name: say so, and how to accept a rebuilt image.
            const auto hex = [](uint32_t v) {
                char text[8];
                std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
                return std::string(text);
            };
            const std::string held = expected ? "the checksum " + hex(*expected) : std::string("no checksum");
            m_fileProblem = "Warning: the checksum sidecar " + sidecar + " holds " + held + ", but " + path +
                            " has the checksum " + hex(m_ComputedFileChecksum) + "; remove " + sidecar +
                            " to accept the new file.";
        }
    } else {
        char field[8];
        std::snprintf(field, sizeof field, "%4X", m_ComputedFileChecksum & 0xFFFF);
        if (!plat::WriteFileAtomic(sidecar, field)) return kSidecarError;
        m_ExpectedFileChecksum = m_ComputedFileChecksum;
    }
    if (!m_Sections.empty() && m_Sections.front().Type == kSectionCompleteFw)
        m_Sections.front().ChecksumFromFile = static_cast<uint16_t>(m_ExpectedFileChecksum & 0xFFFF);
    return result;
}

int32_t FlashImage::ParseFlashBuffer() {
    m_Sections.clear();
    firmwareSize = 0;
    const uint64_t n = m_FileSize;
    if (n > kMaxImageBytes) return kFileTooLarge;
    if (n == 0) return kFileEmpty;
    const proto::ByteSpan file(flashBuffer.data(), static_cast<size_t>(n));

    // A trailer needs its six fixed bytes; a shorter file is all image.
    const bool trailer = !m_noTrailer && n >= kTrailerFixed &&
                         std::equal(std::begin(kTrailerMagic), std::end(kTrailerMagic),
                                    flashBuffer.begin() + static_cast<ptrdiff_t>(n - 4));
    if (trailer) {
        const uint8_t count = proto::GetU8(file, static_cast<size_t>(n - 6));
        const uint8_t family = proto::GetU8(file, static_cast<size_t>(n - 5));
        if (!family::ImageFits(family, family::StrategyFor(m_controllerFamily()))) return kSendFailed;
        const uint64_t trailerBytes = kTrailerRecord * count + kTrailerFixed;
        const uint64_t imageLength = n > trailerBytes ? n - trailerBytes : 0;
        firmwareSize = static_cast<uint32_t>(imageLength);
        m_Sections.assign(count, FwSection{});
        for (uint64_t i = 0; i < count; ++i) {
            // Record i starts at N - 15 - 9i; records before the file's
            // first byte stay empty.
            const uint64_t back = 15 + kTrailerRecord * i;
            if (back > n) break;
            const size_t at = static_cast<size_t>(n - back);
            proto::ByteReader r(file, at);
            const uint64_t last = r.Le32();
            const uint64_t first = r.Le32();
            FwSection& s = m_Sections[static_cast<size_t>(i)];
            s.Type = r.U8();
            s.Address = static_cast<uint32_t>(first);
            const bool sane = last >= first && last - first + 1 <= 0xFFFFFFFFu && first < imageLength;
            s.SizeInBytes = sane ? static_cast<uint32_t>(last - first + 1) : 0;
        }
    } else {
        firmwareSize = static_cast<uint32_t>(n);
        FwSection s;
        s.Type = kSectionCompleteFw;
        s.Address = 0;
        s.SizeInBytes = static_cast<uint32_t>(n);
        s.Checked = true;
        m_Sections.push_back(s);
    }
    CalcChecksumFw();
    return m_ComputedFileChecksum == 0 ? kChecksumError : kOk;
}

void FlashImage::CalcChecksumFw() {
    m_ComputedFileChecksum = MisrSum(flashBuffer.data(), std::min<uint32_t>(m_FileSize, kFlashBufferBytes));
    for (FwSection& s : m_Sections) {
        const uint64_t from = s.Address;
        const uint64_t to = std::min<uint64_t>(from + s.SizeInBytes, firmwareSize);
        s.ChecksumFromFile =
            to > from ? static_cast<uint16_t>(MisrSum(flashBuffer.data() + from, static_cast<size_t>(to - from))) : 0;
    }
}

int32_t FlashImage::OpenFlashFile_TV5210(const std::string& path) {
    m_fileProblem.clear();
    // One byte more than the conversion takes, to tell a longer file.
    auto data = ReadAtMost(path, kRawAppMaxBytes + 1);
    if (!data) return kFileError;
    // A longer file would be cut silently and then verify as a pass.
    if (data->size() > kRawAppMaxBytes) return kFileTooLarge;
    // A raw file with a section trailer says which families it is for.
    const size_t n = data->size();
    if (n >= kTrailerFixed &&
        std::equal(std::begin(kTrailerMagic), std::end(kTrailerMagic), data->begin() + static_cast<ptrdiff_t>(n - 4))) {
        const uint8_t family = (*data)[n - 5];
        if (!family::ImageFits(family, family::StrategyFor(m_controllerFamily()))) {
            m_fileProblem = "Warning: the section trailer of " + path + " names the controller family code " +
                            std::to_string(family) + ", which does not fit this controller.";
            return kSendFailed;
        }
    }
    PadToRecords(*data);
    std::vector<uint8_t> out(kAppHeaderBytes + data->size());
    PutAppHeader(out, *data);
    std::copy(data->begin(), data->end(), out.begin() + kAppHeaderBytes);
    const std::string tmp = path + ".tmp";
    if (!plat::WriteFileAtomic(tmp, AsText(out))) return kFileError;
    plat::processClock().SleepMs(kConversionWaitMs);
    // The converted image is programmed and verified whole: a trailer the
    // raw file carried, now at its end, is data of the application.
    m_noTrailer = true;
    const int32_t opened = OpenFlashFile(tmp);
    m_noTrailer = false;
    return opened;
}

int32_t FlashImage::OpenFlashFile_128KB(usbHidCommunication& hHidTouch, const std::string& path, int32_t loaderKind,
                                        uint32_t firmwareId) {
    auto raw = ReadAtMost(path, kFlashBufferBytes);
    if (!raw) return kFileError;
    plat::processClock().SleepMs(kConversionWaitMs);
    if (raw->size() >= kMaxImageBytes) return OpenFlashFile(path);
    // The conversion takes at most kRawBootAppMaxBytes: refuse what it
    // would cut.
    if (raw->size() > kRawBootAppMaxBytes) return kFileTooLarge;

    std::array<uint8_t, 4> reference = {0x76, 0x5D, 0xEA, 0x45};
    std::array<uint8_t, 4> oscillator = {0x05, 0x00, 0x00, 0x00};
    if (firmwareId != 0) {
        std::array<uint8_t, 64> trim{};
        if (!hHidTouch.receive_feature_KV(hidrep::mode::kReadTrim, trim.data(), static_cast<uint16_t>(trim.size())))
            return kFileError;
        std::copy_n(trim.begin(), 4, reference.begin());
        std::copy_n(trim.begin() + 4, 4, oscillator.begin());
    }
    if (!MakeBinFile(path, loaderKind, reference, oscillator)) return kFileError;
    return OpenFlashFile(path + ".tmp");
}

bool FlashImage::MakeBinFile(const std::string& path, int32_t loaderKind, const std::array<uint8_t, 4>& referenceTrim,
                             const std::array<uint8_t, 4>& oscillatorTrim) {
    auto data = ReadAtMost(path, kRawBootAppMaxBytes);
    if (!data) return false;
    const auto loader = LoadLoaderImage(loaderKind);
    if (!loader) return false;
    PadToRecords(*data);
    std::vector<uint8_t> image(kMaxImageBytes, 0xFF);
    proto::ByteWriter(image)
        .Bytes(kBootMagic)
        .Le32(static_cast<uint32_t>(loader->size() / kRecordBytes))
        .Le32(CalChecksum(loader->data(), loader->size()))
        .Bytes(referenceTrim)
        .Bytes(oscillatorTrim);
    proto::PutBytes(image, kBootLoaderOffset, *loader);
    PutAppHeader(proto::MutableByteSpan(image).subspan(kBootAppHeaderOffset, kAppHeaderBytes), *data);
    proto::PutBytes(image, kBootAppHeaderOffset + kAppHeaderBytes, *data);
    return plat::WriteFileAtomic(path + ".tmp", AsText(image));
}

}  // namespace flash
