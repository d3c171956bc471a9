#pragma once
// The flash protocol of a controller family, as the firmware engine uses
// it: erase, write, verify and read the selected sections of the engine's
// image, act on the P-Flash parameter store, and the firmware job's own
// steps. One implementation per protocol (FlashPackets.h, FlashFrames.h,
// FlashS.h), each bound to the engine's image and channels when the engine
// is made and owning the buffers of its requests and replies.
#include <cstdint>
#include <string>

#include "controller/flash/FlashImage.h"

class usbHidCommunication;

namespace family {
enum class FlashProtocol;
}

namespace flash {

// P-Flash operation codes (the controller's own parameter store).
enum SetupConfigOpCode : int32_t {
    PFlashRead = 0,   // stored parameters into the working parameters
    PFlashWrite = 1,  // working parameters into the store
    PFlashErase = 2,  // erase the store
};

// The device's two channels: the debug channel (vendor interface) and the
// touch channel.
struct Channels {
    usbHidCommunication& debug;
    usbHidCommunication& touch;
};

// A protocol's P-Flash commands for the three operations.
struct PFlashCommands {
    int32_t read, write, erase;
};

// Whether the firmware job erases the stored parameters before the image,
// and the pause after that erase.
struct StoreErase {
    bool wanted = false;
    int64_t pauseMs = 0;
};

class Protocol {
public:
    virtual ~Protocol() = default;
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    // The strategy's answer this implementation serves.
    virtual family::FlashProtocol Kind() const = 0;

    // The selected sections of the image.
    virtual Result Erase() = 0;
    virtual Result Write(bool slow) = 0;
    // Fills each selected section's device checksum; checksum receives the
    // last one. firmwareLength and currentImgSrc serve the legacy packets.
    virtual Result Checksum(uint32_t firmwareLength, uint32_t& checksum, uint16_t currentImgSrc) = 0;
    virtual Result Read(uint32_t address, uint32_t length, uint8_t* bytes);

    // The protocol's P-Flash command for an operation code (an unknown code
    // reads), and the operation itself.
    int32_t PFlashCommand(SetupConfigOpCode operation) const;
    virtual Result PFlash(SetupConfigOpCode operation) = 0;

    // The firmware job's steps: the image read from its file, the stored
    // parameters' erase, the application erased (thorough: for a recovery
    // device), programmed and read back.
    virtual Result OpenForUpdate(const std::string& path);
    // The largest image file the job takes for this protocol.
    virtual uint32_t ImageFileMaxBytes() const { return kMaxImageBytes; }
    virtual StoreErase StoreEraseForUpdate() const;
    virtual Result EraseForUpdate(bool thorough);
    virtual Result ProgramForUpdate();
    virtual Result VerifyForUpdate();

protected:
    Protocol(FlashImage& image, Channels channels) : m_image(image), m_channels(channels) {}
    virtual PFlashCommands PFlashCommandSet() const = 0;

    FlashImage& m_image;
    Channels m_channels;
};

// The families without flash operations: every operation gives
// NoSuchOperation.
class NoProtocol final : public Protocol {
public:
    NoProtocol(FlashImage& image, Channels channels) : Protocol(image, channels) {}
    family::FlashProtocol Kind() const override;
    Result Erase() override { return Result::NoSuchOperation; }
    Result Write(bool) override { return Result::NoSuchOperation; }
    Result Checksum(uint32_t, uint32_t&, uint16_t) override { return Result::NoSuchOperation; }
    Result PFlash(SetupConfigOpCode) override { return Result::NoSuchOperation; }

private:
    PFlashCommands PFlashCommandSet() const override { return {kNoSuchOperation, kNoSuchOperation, kNoSuchOperation}; }
};

}  // namespace flash
