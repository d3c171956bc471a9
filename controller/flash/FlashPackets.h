#pragma once
// The debug-packet flash protocol of families T and R: request packets as
// output reports of the debug channel, replies fetched from its latest
// input report, in the 32-bit, 16-bit and legacy variants. The legacy
// variant also stands in for the erase, write and checksum of family U.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "controller/flash/FlashProtocol.h"

namespace flash {

// The erase entries (kind << 24 | address) of the selected sections, for
// the packets and the family U frames.
std::vector<uint32_t> EraseEntries(const std::vector<FwSection>& sections);

class PacketProtocol final : public Protocol {
public:
    PacketProtocol(FlashImage& image, Channels channels) : Protocol(image, channels) {}

    family::FlashProtocol Kind() const override;
    Result Erase() override;
    Result Write(bool slow) override;
    Result Checksum(uint32_t firmwareLength, uint32_t& checksum, uint16_t currentImgSrc) override;
    // The 32-bit variant only.
    Result Read(uint32_t address, uint32_t length, uint8_t* bytes) override;
    Result PFlash(SetupConfigOpCode operation) override;

    // The variant: set by the main window at connection, read by the job's
    // worker.
    bool get_isLegacy() const { return m_isLegacy; }
    void set_isLegacy(bool v) { m_isLegacy = v; }
    bool get_is16not32() const { return m_16not32; }
    void set_is16not32(bool v) { m_16not32 = v; }

    // The request of the variant in force to its default (legacy: zeros,
    // bytes 11 on 0xFF, marker FE FF; otherwise all zero).
    void SetDefaultTxPacket();
    // Clears the reply record of the variant in force.
    void SetDefaultRxPacket();
    // Sends the request of the variant in force (16- and 32-bit with their
    // packet checksum) as one output report on the debug channel.
    Result TxPacket();
    // Fetches the reply to the previous command into the reply record. The
    // legacy variant reads the stream of source 0xFE through the touch
    // channel and restores currentImgSrc there.
    Result RxPacket(uint16_t expectedCmdId, uint16_t currentImgSrc = 0);
    // Packet checksums: of the 32-bit or the 16-bit request, and of a reply
    // (the bytes of a whole input report).
    uint16_t CalcChecksumPkt32() const;
    uint16_t CalcChecksumPkt16() const;
    static uint16_t CalcChecksumPkt(const uint8_t* reply, size_t length);
    // The legacy init command, four times, on the first call only (later
    // calls give Ok without sending).
    Result FlashInit();
    // The engine's command report: 04 00, command, value, FF FF, as an
    // output report; the outcome is not checked.
    static void ControllerSendCommand(usbHidCommunication& hUsb, uint16_t cmd, uint16_t val);
    // The request and reply buffers (for tests).
    const std::array<uint8_t, 269>& get_sHost2Dev() const { return sHost2Dev; }
    const std::array<uint8_t, 1035>& get_sHost2Dev16() const { return sHost2Dev16; }
    const std::array<uint8_t, 1035>& get_sHost2DevLegacy() const { return sHost2DevLegacy; }
    const std::array<uint8_t, 25>& get_sDev2Host() const { return sDev2Host; }
    const std::array<uint8_t, 41>& get_sDev2HostLegacy() const { return sDev2HostLegacy; }

private:
    PFlashCommands PFlashCommandSet() const override;
    enum class PacketVariant { Bit32, Bit16, Legacy };
    PacketVariant Variant() const;
    Result EraseLegacy();
    Result WriteLegacy();
    Result ChecksumLegacy(uint32_t firmwareLength, uint32_t& checksum, uint16_t currentImgSrc);
    // The status word of the reply record.
    uint16_t ReplyStatus() const;
    // Stores a 16-bit field of the request of the variant in force.
    void PutRequest16(size_t at, uint16_t v);

    std::atomic<bool> m_isLegacy{false};
    std::atomic<bool> m_16not32{false};
    std::array<uint8_t, 269> sHost2Dev{};
    std::array<uint8_t, 1035> sHost2Dev16{};
    std::array<uint8_t, 1035> sHost2DevLegacy{};
    std::array<uint8_t, 25> sDev2Host{};
    std::array<uint8_t, 41> sDev2HostLegacy{};
    bool flashInit = false;
};

}  // namespace flash
