#pragma once
// The firmware engine: one firmware image in memory (FlashImage) and the
// flash protocol of the connected controller's family, chosen from the
// family strategy the device names. The engine is given the device's two
// channels and its strategy once, when the device makes it; every
// operation runs the protocol the strategy names at that moment.
//
// The device object owns one engine (BrisvaneDevice::get_Flash()).
//
// Threads: the operations run synchronously on the calling thread (the test
// program's worker, or the window thread for the parameter editor) and take
// no lock; only one flash operation may run on a device at a time. The
// packet variant flags are atomic because the main window sets them at
// connection.
#include <cstdint>
#include <functional>
#include <string>

#include "controller/flash/FlashFrames.h"
#include "controller/flash/FlashImage.h"
#include "controller/flash/FlashPackets.h"
#include "controller/flash/FlashProtocol.h"
#include "controller/flash/FlashS.h"

namespace family {
class FamilyStrategy;
}

namespace flash {

class Flash : public FlashImage {
public:
    using StrategySource = std::function<const family::FamilyStrategy&()>;
    // debug: the debug channel (vendor interface); touch: the touch channel.
    Flash(usbHidCommunication& debug, usbHidCommunication& touch, StrategySource strategy);
    ~Flash();
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    bool get_isLegacy() const { return m_packets.get_isLegacy(); }
    void set_isLegacy(bool v) { m_packets.set_isLegacy(v); }
    bool get_is16not32() const { return m_packets.get_is16not32(); }
    void set_is16not32(bool v) { m_packets.set_is16not32(v); }

    // ---- The operations of the family's protocol ----
    int32_t EraseFlash();
    int32_t WriteFlash(bool p_Slow = false);
    // firmwareLength and currentImgSrc serve the legacy packets.
    int32_t ChecksumFlashRequest(uint32_t firmwareLength, uint32_t& pChecksum, uint16_t currentImgSrc = 0);
    int32_t ReadFlash(uint32_t address, uint32_t length, uint8_t* p_BytesRead);
    int32_t PFlashOperation(SetupConfigOpCode p_Operation);
    // The family's P-Flash command for an operation code (T and R packet
    // commands 9, 8, 7; S vendor commands 0x88, 0x89, 0x85; U frame
    // operations 2, 3, 1; an unknown code reads); -1 for other families.
    int32_t PFlashCommandCode(SetupConfigOpCode p_Operation);

    // ---- The firmware job's steps ----
    // The image file checked before anything is asked of the controller:
    // a regular file, not empty, no larger than the family takes (see
    // CheckImageFile and FileProblem).
    int32_t CheckFileForUpdate(const std::string& path);
    // The file checked, then read as the family's job reads it.
    int32_t OpenForUpdate(const std::string& path);
    StoreErase StoreEraseForUpdate();
    int32_t EraseForUpdate(bool thorough);
    int32_t ProgramForUpdate();
    int32_t VerifyForUpdate();

    // ---- Flash access of family S ----
    // 0 or 6.
    int32_t UnlockFlash(usbHidCommunication& channel) { return m_bridge.UnlockFlash(channel); }
    int32_t LockFlash(usbHidCommunication& channel) { return m_bridge.LockFlash(channel); }

    // The protocols themselves, for their own operations and their tests.
    PacketProtocol& Packets() { return m_packets; }
    FrameProtocol& Frames() { return m_frames; }
    BridgeProtocol& Bridge() { return m_bridge; }

private:
    // The protocol the family strategy names now.
    Protocol& Active();

    StrategySource m_strategy;
    PacketProtocol m_packets;
    FrameProtocol m_frames;
    BridgeProtocol m_bridge;
    NoProtocol m_none;
};

}  // namespace flash
