#pragma once
// The family U flash protocol: one size-class feature report per request
// on the touch channel, the answer polled in feature report 0xC2. With the
// legacy variant set, the legacy debug packets erase, write and verify.
#include <cstdint>

#include "controller/flash/FlashProtocol.h"

namespace flash {

class PacketProtocol;

class FrameProtocol final : public Protocol {
public:
    FrameProtocol(FlashImage& image, Channels channels, PacketProtocol& legacy)
        : Protocol(image, channels), m_legacy(legacy) {}

    family::FlashProtocol Kind() const override;
    Result Erase() override;
    Result Write(bool slow) override;
    Result Checksum(uint32_t firmwareLength, uint32_t& checksum, uint16_t currentImgSrc) override;
    Result PFlash(SetupConfigOpCode operation) override;

private:
    PFlashCommands PFlashCommandSet() const override;
    struct FrameReply;
    // Polls report 0xC2 until the reply shows done or failed, or the
    // deadline passes.
    Result WaitFrameReply(const FrameReply& expect, int64_t deadlineMs, uint16_t* checksum);

    PacketProtocol& m_legacy;
};

}  // namespace flash
