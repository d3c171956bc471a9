// The firmware engine: its protocols made once over the image and the
// channels, and each operation handed to the protocol the family strategy
// names, its result given as the number of the public entries.
#include "controller/flash/Flash.h"

#include "controller/family/FamilyStrategy.h"

namespace flash {

Flash::Flash(usbHidCommunication& debug, usbHidCommunication& touch, StrategySource strategy)
    : FlashImage([this] { return m_strategy().family(); }),
      m_strategy(std::move(strategy)),
      m_packets(*this, {debug, touch}),
      m_frames(*this, {debug, touch}, m_packets),
      m_bridge(*this, {debug, touch}),
      m_none(*this, {debug, touch}) {}

Flash::~Flash() = default;

Protocol& Flash::Active() {
    const family::FlashProtocol kind = m_strategy().flash();
    for (Protocol* p :
         {static_cast<Protocol*>(&m_packets), static_cast<Protocol*>(&m_frames), static_cast<Protocol*>(&m_bridge)})
        if (p->Kind() == kind) return *p;
    return m_none;
}

int32_t Flash::EraseFlash() { return Code(Active().Erase()); }

int32_t Flash::WriteFlash(bool p_Slow) { return Code(Active().Write(p_Slow)); }

int32_t Flash::ChecksumFlashRequest(uint32_t firmwareLength, uint32_t& pChecksum, uint16_t currentImgSrc) {
    pChecksum = 0;
    return Code(Active().Checksum(firmwareLength, pChecksum, currentImgSrc));
}

int32_t Flash::ReadFlash(uint32_t address, uint32_t length, uint8_t* p_BytesRead) {
    return Code(Active().Read(address, length, p_BytesRead));
}

int32_t Flash::PFlashOperation(SetupConfigOpCode p_Operation) { return Code(Active().PFlash(p_Operation)); }

int32_t Flash::PFlashCommandCode(SetupConfigOpCode p_Operation) { return Active().PFlashCommand(p_Operation); }

int32_t Flash::CheckFileForUpdate(const std::string& path) {
    return CheckImageFile(path, Active().ImageFileMaxBytes());
}

int32_t Flash::OpenForUpdate(const std::string& path) {
    const int32_t checked = CheckFileForUpdate(path);
    if (checked != kOk) return checked;
    return Code(Active().OpenForUpdate(path));
}

StoreErase Flash::StoreEraseForUpdate() { return Active().StoreEraseForUpdate(); }

int32_t Flash::EraseForUpdate(bool thorough) { return Code(Active().EraseForUpdate(thorough)); }

int32_t Flash::ProgramForUpdate() { return Code(Active().ProgramForUpdate()); }

int32_t Flash::VerifyForUpdate() { return Code(Active().VerifyForUpdate()); }

}  // namespace flash
