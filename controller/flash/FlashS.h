#pragma once
// The family S flash protocol over the touch channel: the vendor flash
// commands (report 8 mode 0x84), page frames, and the register bridge that
// drives the controller's serial-flash master with JEDEC instructions one
// byte at a time; the lock and unlock of flash access.
//
// The bridge and serial-flash operations take the channel they run on; the
// protocol operations run on the touch channel the engine was given.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "controller/flash/FlashProtocol.h"

namespace flash {

// The vendor erase commands (command, address) of the selected sections.
std::vector<std::pair<uint8_t, uint32_t>> VendorEraseCommands(const std::vector<FwSection>& sections);

class BridgeProtocol final : public Protocol {
public:
    BridgeProtocol(FlashImage& image, Channels channels) : Protocol(image, channels) {}

    family::FlashProtocol Kind() const override;
    // Vendor erase commands of the selected sections, page frames, vendor
    // checksum commands.
    Result Erase() override;
    Result Write(bool slow) override;
    Result Checksum(uint32_t firmwareLength, uint32_t& checksum, uint16_t currentImgSrc) override;
    Result PFlash(SetupConfigOpCode operation) override;
    // The firmware job reads the raw application file, erases every time,
    // and works on the application region.
    Result OpenForUpdate(const std::string& path) override;
    // The raw application file the conversion takes.
    uint32_t ImageFileMaxBytes() const override { return kRawApplicationMaxBytes; }
    StoreErase StoreEraseForUpdate() const override;
    Result EraseForUpdate(bool thorough) override;
    Result ProgramForUpdate() override;
    Result VerifyForUpdate() override;

    // 0 or 6.
    int32_t UnlockFlash(usbHidCommunication& channel);
    int32_t LockFlash(usbHidCommunication& channel);

    // Register bridge (at most 56 bytes from pStartAddr to pEndAddr inclusive).
    bool EP0_Set_Reg(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr, const uint8_t* value);
    bool EP0_Get_Reg(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr, uint8_t* value);
    bool EP0_Enable_SPI(usbHidCommunication& channel);
    bool EP0_Disable_SPI(usbHidCommunication& channel);
    bool EP0_Enable_Flash(usbHidCommunication& channel);
    bool EP0_Disable_Flash(usbHidCommunication& channel);
    bool EP0_HW_Reset(usbHidCommunication& channel);
    bool EP0_Is_SPI_Busy(usbHidCommunication& channel, bool wanted, uint32_t timeout_ms);
    bool EP0_Is_RX_Full(usbHidCommunication& channel, bool wanted, uint32_t timeout_ms);
    bool EP0_Is_RX_Empty(usbHidCommunication& channel, bool wanted, uint32_t timeout_ms);
    bool EP0_Is_TX_Full(usbHidCommunication& channel, bool wanted, uint32_t timeout_ms);
    bool EP0_Empty_RX(usbHidCommunication& channel);
    bool EP0_TX_Write(usbHidCommunication& channel, const uint8_t* data, uint32_t length);
    bool EP0_RX_Read(usbHidCommunication& channel, uint8_t* data, uint32_t length, uint32_t timeout_ms);

    // Serial-flash instructions.
    bool SF_Inst_Write_Enable(usbHidCommunication& channel);
    bool SF_Inst_Write_Disable(usbHidCommunication& channel);
    bool SF_Inst_Read_Status_Reg(usbHidCommunication& channel, uint8_t& data);
    bool SF_Inst_Write_Status_Reg(usbHidCommunication& channel, uint8_t data);
    bool SF_Inst_Erase_All(usbHidCommunication& channel, uint32_t timeout_ms);
    bool SF_Inst_Erase_Page(usbHidCommunication& channel, uint32_t addrStart, uint32_t timeout_ms);
    bool SF_Inst_WrProtect_Enable(usbHidCommunication& channel);
    bool SF_Inst_WrProtect_Disable(usbHidCommunication& channel);
    bool SF_Inst_Is_Busy(usbHidCommunication& channel);
    bool SF_Inst_Is_WEL(usbHidCommunication& channel);
    bool SF_Inst_Flash_Enable(usbHidCommunication& channel);
    bool SF_Inst_Flash_Disable(usbHidCommunication& channel);

    // Flash pages from pStartAddr to pEndAddr inclusive.
    bool EP0_SF_PageWrite(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr, const uint8_t* value);
    bool EP0_SF_PageRead(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr, uint8_t* value);

    // Region operations (Mode 0 whole flash, 1 0x3A000, 2 0x1000, 3 0x3E000;
    // program and checksum take every mode above 2 as 3, and fail for a
    // negative one).
    bool SF_Erase_Chip(usbHidCommunication& channel, int32_t Mode, bool ProtectEnable);
    bool SF_Erase_Chip_Fast(usbHidCommunication& channel, int32_t Mode, bool ProtectEnable);
    bool SF_Program_Chip(usbHidCommunication& channel, int32_t Mode, bool ProtectEnable);
    bool SF_Checksum_Chip(usbHidCommunication& channel, int32_t Mode, uint32_t& Checksum);

    bool SF_Lock_Chip(usbHidCommunication& channel);
    bool SF_Unlock_Chip(usbHidCommunication& channel);
    bool EP0_SF_Lock(usbHidCommunication& channel);
    bool EP0_SF_Unlock(usbHidCommunication& channel);

    // Hexadecimal text to bytes stored from bytes[1] on (bytes[0] is left
    // as it is); an odd digit count gets a '0' appended. bytes holds
    // capacity bytes; false when the text is empty, not hexadecimal, or its
    // bytes do not fit.
    static bool HexCStringToDecArray(const std::string& text, uint8_t* bytes, size_t capacity);

private:
    PFlashCommands PFlashCommandSet() const override;
    // One vendor command frame (report 8, mode 0x84).
    bool SendVendorCommand(usbHidCommunication& touch, uint8_t command, uint32_t argument);
    // The busy wait of the region operations: busy readings 100 ms apart,
    // false after more than 100 of them in the whole operation (counted in
    // *busyReadings).
    bool WaitNotBusy(usbHidCommunication& channel, uint32_t* busyReadings);
    // One serial-flash instruction: opcode, then the bytes after it.
    bool SF_Instruction(usbHidCommunication& channel, uint8_t opcode, const uint8_t* after, uint32_t afterLength,
                        uint32_t busyTimeout, uint8_t* status);
    bool ChangeProtection(usbHidCommunication& channel, bool protect);
    // The flash status register's busy bit; false when it could not be read.
    bool ReadBusy(usbHidCommunication& channel, bool& busy);
    // EP0_RX_Read that also tells how many bytes arrived.
    bool RxRead(usbHidCommunication& channel, uint8_t* data, uint32_t length, uint32_t timeout_ms, uint32_t* received);
    // Page frames from pStartAddr to pEndAddr inclusive: written from out,
    // or read into in; steps (when given) counts frames for the step pause.
    bool PageTransfer(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr, const uint8_t* out,
                      uint8_t* in, uint32_t* steps);
    bool ModifyRegister(usbHidCommunication& channel, uint32_t address, int byteIndex, uint8_t set, uint8_t clear);
    bool PollStatus(usbHidCommunication& channel, uint8_t mask, bool setMeansWanted, bool wanted, uint32_t count);
    // The step pause of the region operations: 10 ms every 50 steps. Counts
    // one step (none without a counter); true when the pause is due.
    static bool PauseDue(uint32_t* steps);
};

}  // namespace flash
