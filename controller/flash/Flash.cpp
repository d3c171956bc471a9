// The firmware engine's life and its family dispatch: erase, write,
// checksum, read and the P-Flash operation go to the flash protocol that
// the family's strategy names.
#include "controller/flash/Flash.h"

#include "controller/family/FamilyStrategy.h"
#include "controller/usbHidCommunication.h"

namespace flash {

namespace {

using family::FlashProtocol;

// A letter that no registered strategy reports takes FamilyX's protocol, so an unknown letter is
// not an error at this point.
FlashProtocol ProtocolOf(const std::string& letter) { return family::StrategyForLetter(letter).flash(); }

}  // namespace

// The buffer is zero-filled and one byte longer than the largest image, 262145 bytes against
// 262144.
Flash::Flash() : flashBuffer(kFlashBufferBytes, 0) {}

Flash::~Flash() = default;

std::string Flash::get_ControllerType() const {
    // The string is copied out while the lock is held; a returned reference would be read after
    // the lock is released.
    std::lock_guard<std::mutex> lock(m_typeMutex);
    return m_ControllerType;
}

void Flash::set_ControllerType(const std::string& v) {
    std::lock_guard<std::mutex> lock(m_typeMutex);
    m_ControllerType = v;
}

uint32_t Flash::SectionLength(const FwSection& s) const {
    // This test must come before the subtraction, which is unsigned and would wrap to a huge
    // length for a section starting past the image.
    if (s.Address >= firmwareSize) return 0;
    const uint32_t available = firmwareSize - s.Address;
    // A section is cut at the end of the image: with 1000 bytes loaded, one at 900 claiming 200
    // gives 100. A complete-firmware section ignores its own size and runs to the end.
    return s.Type == kSectionCompleteFw ? available : std::min(s.SizeInBytes, available);
}

// The legacy packets take precedence for erase, write and checksum of every
// family but S.
bool Flash::LegacyPackets(FlashProtocol protocol) const {
    return m_isLegacy && (protocol == FlashProtocol::DebugPackets || protocol == FlashProtocol::ReportC2Frames);
}

int32_t Flash::EraseFlash(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2,
                          const std::string& p_ControllerType) {
    const FlashProtocol protocol = ProtocolOf(p_ControllerType);
    // Tested before the switch because both protocols that legacy mode replaces also have a case
    // there.
    if (LegacyPackets(protocol)) return EraseFlash_Legacy(hHidComm1);
    switch (protocol) {
    case FlashProtocol::DebugPackets: return EraseFlash_TR(hHidComm1, hHidComm2);
    case FlashProtocol::ReportC2Frames: return EraseFlash_U(hHidComm2);
    case FlashProtocol::VendorFeature: return EraseFlash_S(hHidComm2);
    case FlashProtocol::None: break;
    }
    // Reached for a family without a flash protocol; no erase routine has been called.
    return kNoSuchOperation;
}

int32_t Flash::EraseFlash(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2) {
    // The letter is fixed to T and the stored controller type is not consulted, but legacy mode
    // still applies.
    return EraseFlash(hHidComm1, hHidComm2, "T");
}

// p_Slow reaches only the debug packet writer; the legacy, frame and vendor writers run the same
// with or without it.
int32_t Flash::WriteFlash(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2,
                          const std::string& p_ControllerType, bool p_Slow) {
    const FlashProtocol protocol = ProtocolOf(p_ControllerType);
    if (LegacyPackets(protocol)) return WriteFlash_Legacy(hHidComm1);
    switch (protocol) {
    case FlashProtocol::DebugPackets: return WriteFlash_TR(hHidComm1, p_Slow);
    case FlashProtocol::ReportC2Frames: return WriteFlash_U(hHidComm2);
    case FlashProtocol::VendorFeature: return WriteFlash_S(hHidComm2);
    case FlashProtocol::None: break;
    }
    return kNoSuchOperation;
}

int32_t Flash::WriteFlash(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2,
                          const std::string& p_ControllerType) {
    return WriteFlash(hHidComm1, hHidComm2, p_ControllerType, false);
}

// Goes straight to the vendor writer, so neither a family letter nor the legacy flag has an effect
// here.
int32_t Flash::WriteFlash(usbHidCommunication& hHidComm1) { return WriteFlash_S(hHidComm1); }

int32_t Flash::ChecksumFlashRequest(uint32_t firmwareLength, uint32_t& pChecksum, usbHidCommunication& hHidComm1,
                                    usbHidCommunication& hHidComm2, uint16_t currentImgSrc,
                                    const std::string& p_ControllerType) {
    // Cleared first so that an unsupported family, or a request that fails before storing a sum,
    // leaves 0 and not the caller's old value.
    pChecksum = 0;
    const FlashProtocol protocol = ProtocolOf(p_ControllerType);
    // Only the legacy request uses firmwareLength and currentImgSrc; the other protocols are not
    // given them.
    if (LegacyPackets(protocol))
        return ChecksumFlashRequest_Legacy(firmwareLength, pChecksum, hHidComm1, hHidComm2, currentImgSrc);
    switch (protocol) {
    case FlashProtocol::DebugPackets: return ChecksumFlashRequest_TR(pChecksum, hHidComm1, hHidComm2);
    case FlashProtocol::ReportC2Frames: return ChecksumFlashRequest_U(pChecksum, hHidComm2);
    case FlashProtocol::VendorFeature: return ChecksumFlashRequest_S(pChecksum, hHidComm2);
    case FlashProtocol::None: break;
    }
    return kNoSuchOperation;
}

int32_t Flash::ChecksumFlashRequest(uint32_t firmwareLength, uint32_t& pChecksum, usbHidCommunication& hHidComm1,
                                    usbHidCommunication& hHidComm2, uint16_t currentImgSrc) {
    return ChecksumFlashRequest(firmwareLength, pChecksum, hHidComm1, hHidComm2, currentImgSrc, "T");
}

int32_t Flash::ChecksumFlashRequest(uint32_t firmwareLength, uint32_t& pChecksum, usbHidCommunication& hHidComm1,
                                    usbHidCommunication& hHidComm2) {
    return ChecksumFlashRequest(firmwareLength, pChecksum, hHidComm1, hHidComm2, 0, "T");
}

// Only families T and R read flash back through the engine.
int32_t Flash::ReadFlash(uint32_t address, uint32_t length, usbHidCommunication& hHidComm, uint8_t* p_BytesRead,
                         const std::string& p_ControllerType) {
    // Legacy mode is not consulted for reads. A refused family returns before p_BytesRead is
    // touched.
    if (ProtocolOf(p_ControllerType) != FlashProtocol::DebugPackets) return kNoSuchOperation;
    return ReadFlash_TR(address, length, hHidComm, p_BytesRead);
}

int32_t Flash::ReadFlash(uint32_t address, uint32_t length, usbHidCommunication& hHidComm, uint8_t* p_BytesRead) {
    return ReadFlash(address, length, hHidComm, p_BytesRead, "T");
}

// The protocol picks a row and the operation picks its column: an erase under VendorFeature gives
// 0x85, under ReportC2Frames 1.
int32_t Flash::PFlashCommandCode(SetupConfigOpCode p_Operation, const std::string& p_ControllerType) {
    // Read, write, erase; any other code reads.
    struct Row {
        int32_t read, write, erase;
    };
    Row row{};
    switch (ProtocolOf(p_ControllerType)) {
    case FlashProtocol::DebugPackets: row = {9, 8, 7}; break;            // packet commands
    case FlashProtocol::VendorFeature: row = {0x88, 0x89, 0x85}; break;  // vendor commands
    case FlashProtocol::ReportC2Frames: row = {2, 3, 1}; break;          // frame operations
    case FlashProtocol::None: return kNoSuchOperation;
    }
    switch (p_Operation) {
    case PFlashWrite: return row.write;
    case PFlashErase: return row.erase;
    // An unknown operation code falls back to the read command, which does not write or erase the
    // store.
    default: return row.read;
    }
}

int32_t Flash::PFlashOperation(SetupConfigOpCode p_Operation, usbHidCommunication& hHidComm1,
                               usbHidCommunication& hHidComm2, const std::string& p_ControllerType) {
    // The code is -1 for a family without a protocol, but the switch then sends nothing. The byte
    // casts below lose nothing, as the largest code is 0x89.
    const int32_t code = PFlashCommandCode(p_Operation, p_ControllerType);
    switch (ProtocolOf(p_ControllerType)) {
    case FlashProtocol::DebugPackets: return PFlashOperation_TR(static_cast<uint16_t>(code), hHidComm1, hHidComm2);
    case FlashProtocol::ReportC2Frames: return PFlashOperation_U(static_cast<uint8_t>(code), hHidComm2);
    case FlashProtocol::VendorFeature: return PFlashOperation_S(static_cast<uint8_t>(code), hHidComm2);
    case FlashProtocol::None: break;
    }
    return kNoSuchOperation;
}

int32_t Flash::PFlashOperation(SetupConfigOpCode p_Operation, usbHidCommunication& hHidComm1,
                               usbHidCommunication& hHidComm2) {
    return PFlashOperation(p_Operation, hHidComm1, hHidComm2, "T");
}

}  // namespace flash
