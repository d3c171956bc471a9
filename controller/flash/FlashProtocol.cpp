// What the protocols share: the operations a protocol lacks, and the
// firmware job's steps as most protocols run them (the image file as it
// is, the stored parameters erased when the image brings internal
// parameters, then the generic erase, a paced write and the checksum).
#include "controller/flash/FlashProtocol.h"

#include "controller/family/FamilyStrategy.h"

namespace flash {

namespace {

constexpr int64_t kStoreErasePauseMs = 400;

}  // namespace

int32_t Protocol::PFlashCommand(SetupConfigOpCode operation) const {
    const PFlashCommands commands = PFlashCommandSet();
    switch (operation) {
    case PFlashWrite: return commands.write;
    case PFlashErase: return commands.erase;
    default: return commands.read;
    }
}

Result Protocol::Read(uint32_t, uint32_t, uint8_t*) { return Result::NoSuchOperation; }

Result Protocol::OpenForUpdate(const std::string& path) { return static_cast<Result>(m_image.OpenFlashFile(path)); }

StoreErase Protocol::StoreEraseForUpdate() const {
    for (const FwSection& s : m_image.m_Sections)
        if (s.Checked && s.Type == kSectionInternalParameters) return {true, kStoreErasePauseMs};
    return {};
}

Result Protocol::EraseForUpdate(bool) { return Erase(); }

Result Protocol::ProgramForUpdate() { return Write(true); }

Result Protocol::VerifyForUpdate() {
    uint32_t checksum = 0;
    return Checksum(m_image.GetFirmwareSize(), checksum, 0);
}

family::FlashProtocol NoProtocol::Kind() const { return family::FlashProtocol::None; }

}  // namespace flash
