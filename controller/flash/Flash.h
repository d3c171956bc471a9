#pragma once
// The firmware engine: one firmware image held in memory (read from an image
// file with its optional section trailer, its checksums and its ".sig"
// sidecar, or converted from a raw family S application file), and the
// operations that erase, program, verify and read a controller's flash and
// act on its P-Flash parameter store. Every flash operation takes the
// controller's family letter and dispatches on it.
//
// The device object owns one engine (BrisvaneDevice::get_Flash()).
//
// Threads: the operations run synchronously on the calling thread (the test
// program's worker, or the window thread for the parameter editor) and take
// no lock; only one flash operation may run on a device at a time. The
// family letter is guarded because the device object sets it on the GUI
// thread when it identifies a controller again.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// Result codes of the file and flash operations.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFileError = 1;  // open, read or write failed
inline constexpr int32_t kFileTooLarge = 2;
inline constexpr int32_t kFileEmpty = 3;
inline constexpr int32_t kChecksumError = 4;
inline constexpr int32_t kSidecarError = 5;
inline constexpr int32_t kSendFailed = 6;  // also: trailer family mismatch
inline constexpr int32_t kNoValidReply = 7;
inline constexpr int32_t kDeviceStatus = 8;  // non-zero status, or a deadline passed
inline constexpr int32_t kNoSuchOperation = -1;

// Image limits.
inline constexpr uint32_t kMaxImageBytes = 262144;
inline constexpr uint32_t kFlashBufferBytes = kMaxImageBytes + 1;

// 16-bit MISR step: ((c << 1) XOR n) AND 0xFFFF, then XOR 1 when the parity
// of bits 0, 1, 2, 4, 5, 7, 11 and 15 of the old state c is odd.
uint32_t MISR(uint32_t current, uint32_t value);
// MISR sum of a byte sequence, from 0.
uint32_t MisrSum(const uint8_t* data, size_t length);
// 32-bit LFSR sum over the length / 4 little-endian words, from 0xFFFFFFFF.
uint32_t CalChecksum(const uint8_t* data, size_t length);

class Flash {
public:
    Flash();
    ~Flash();
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    // ---- Image files (FlashImage.cpp) ----
    // Read, parse, checksum and pair with the ".sig" sidecar.
    int32_t OpenFlashFile(const std::string& path);
    int32_t ParseFlashBuffer();
    void CalcChecksumFw();
    // Raw family S application file -> path + ".tmp" with the application
    // header, then OpenFlashFile of it.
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
    std::string get_ControllerType() const;
    void set_ControllerType(const std::string& v);
    bool get_isLegacy() const { return m_isLegacy; }
    void set_isLegacy(bool v) { m_isLegacy = v; }
    bool get_is16not32() const { return m_16not32; }
    void set_is16not32(bool v) { m_16not32 = v; }
    // The image bytes (kFlashBufferBytes).
    const uint8_t* get_flashBuffer() const { return flashBuffer.data(); }

    // The sections of the image.
    std::vector<FwSection> m_Sections;

    // ---- Dispatched operations (Flash.cpp) ----
    // hHidComm1 is the debug channel, hHidComm2 the touch channel.
    int32_t EraseFlash(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2,
                       const std::string& p_ControllerType);
    int32_t EraseFlash(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2);
    int32_t WriteFlash(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2,
                       const std::string& p_ControllerType, bool p_Slow);
    int32_t WriteFlash(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2,
                       const std::string& p_ControllerType);
    // Family S on the one channel.
    int32_t WriteFlash(usbHidCommunication& hHidComm1);
    int32_t ChecksumFlashRequest(uint32_t firmwareLength, uint32_t& pChecksum, usbHidCommunication& hHidComm1,
                                 usbHidCommunication& hHidComm2, uint16_t currentImgSrc,
                                 const std::string& p_ControllerType);
    int32_t ChecksumFlashRequest(uint32_t firmwareLength, uint32_t& pChecksum, usbHidCommunication& hHidComm1,
                                 usbHidCommunication& hHidComm2, uint16_t currentImgSrc);
    int32_t ChecksumFlashRequest(uint32_t firmwareLength, uint32_t& pChecksum, usbHidCommunication& hHidComm1,
                                 usbHidCommunication& hHidComm2);
    int32_t ReadFlash(uint32_t address, uint32_t length, usbHidCommunication& hHidComm, uint8_t* p_BytesRead,
                      const std::string& p_ControllerType);
    int32_t ReadFlash(uint32_t address, uint32_t length, usbHidCommunication& hHidComm, uint8_t* p_BytesRead);
    int32_t PFlashOperation(SetupConfigOpCode p_Operation, usbHidCommunication& hHidComm1,
                            usbHidCommunication& hHidComm2, const std::string& p_ControllerType);
    int32_t PFlashOperation(SetupConfigOpCode p_Operation, usbHidCommunication& hHidComm1,
                            usbHidCommunication& hHidComm2);
    // The family's P-Flash command for an operation code (T and R packet
    // commands 9, 8, 7; S vendor commands 0x88, 0x89, 0x85; U frame
    // operations 2, 3, 1; an unknown code reads); -1 for other families.
    static int32_t PFlashCommandCode(SetupConfigOpCode p_Operation, const std::string& p_ControllerType);

    // ---- Family S: flash access, serial flash and vendor commands (FlashS.cpp) ----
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

    // Region operations (Mode 0 whole flash, 1 0x3A000, 2 0x1000, 3 0x3E000).
    bool SF_Erase_Chip(usbHidCommunication& channel, int32_t Mode, bool ProtectEnable);
    bool SF_Erase_Chip_Fast(usbHidCommunication& channel, int32_t Mode, bool ProtectEnable);
    bool SF_Program_Chip(usbHidCommunication& channel, int32_t Mode, bool ProtectEnable);
    bool SF_Checksum_Chip(usbHidCommunication& channel, int32_t Mode, uint32_t& Checksum);

    bool SF_Lock_Chip(usbHidCommunication& channel);
    bool SF_Unlock_Chip(usbHidCommunication& channel);
    bool EP0_SF_Lock(usbHidCommunication& channel);
    bool EP0_SF_Unlock(usbHidCommunication& channel);

    // ---- Families T and R: debug packets (FlashPackets.cpp) ----
    // The request of the variant in force to its default (legacy: zeros,
    // bytes 11 on 0xFF, marker FE FF; otherwise all zero).
    void SetDefaultTxPacket();
    // Clears the reply record of the variant in force.
    void SetDefaultRxPacket();
    // Sends the request of the variant in force (16- and 32-bit with their
    // packet checksum) as one output report: 0, or 6 when not sent.
    int32_t TxPacket(usbHidCommunication& hHidComm);
    // Fetches the reply to the previous command: 0 (the reply record holds
    // it), or 7. The legacy variant reads the stream of source 0xFE through
    // channel 2 and restores currentImgSrc there.
    int32_t RxPacket(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2, uint16_t expectedCmdId,
                     uint16_t currentImgSrc);
    int32_t RxPacket(usbHidCommunication& hHidComm1, usbHidCommunication& hHidComm2, uint16_t expectedCmdId);
    int32_t RxPacket(usbHidCommunication& hHidComm, uint16_t expectedCmdId);
    // Packet checksums: of the 32-bit or the 16-bit request, and of a reply
    // (the bytes of a whole input report).
    uint16_t CalcChecksumPkt32() const;
    uint16_t CalcChecksumPkt16() const;
    static uint16_t CalcChecksumPkt(const uint8_t* reply, size_t length);
    // The legacy init command, four times, on the first call of this engine
    // only (later calls give 0 without sending).
    int32_t FlashInit(usbHidCommunication& hHidComm);
    // The engine's command report: 04 00, command, value, FF FF, as an
    // output report; the outcome is not checked.
    static void ControllerSendCommand(usbHidCommunication& hUsb, uint16_t cmd, uint16_t val);
    // The erase entries (kind << 24 | address) of the selected sections.
    std::vector<uint32_t> EraseEntries() const;
    // The request and reply buffers (for tests).
    const std::array<uint8_t, 269>& get_sHost2Dev() const { return sHost2Dev; }
    const std::array<uint8_t, 1035>& get_sHost2Dev16() const { return sHost2Dev16; }
    const std::array<uint8_t, 1035>& get_sHost2DevLegacy() const { return sHost2DevLegacy; }
    const std::array<uint8_t, 25>& get_sDev2Host() const { return sDev2Host; }
    const std::array<uint8_t, 41>& get_sDev2HostLegacy() const { return sDev2HostLegacy; }

    // Hexadecimal text to bytes stored from bytes[1] on (bytes[0] is left
    // as it is); an odd digit count gets a '0' appended. bytes holds
    // capacity bytes; false when the text is empty, not hexadecimal, or its
    // bytes do not fit.
    static bool HexCStringToDecArray(const std::string& text, uint8_t* bytes, size_t capacity);

private:
public:
    // The vendor erase commands (command, address) of the selected sections.
    std::vector<std::pair<uint8_t, uint32_t>> EraseCommands_S() const;

private:
    // The legacy packets stand in for this protocol's erase, write and
    // checksum.
    bool LegacyPackets(family::FlashProtocol protocol) const;

    // Families T and R branches (FlashPackets.cpp).
    enum class PacketVariant { Bit32, Bit16, Legacy };
    PacketVariant Variant() const;
    int32_t EraseFlash_TR(usbHidCommunication& debug, usbHidCommunication& touch);
    int32_t WriteFlash_TR(usbHidCommunication& debug, bool slow);
    int32_t ChecksumFlashRequest_TR(uint32_t& pChecksum, usbHidCommunication& debug, usbHidCommunication& touch);
    int32_t ReadFlash_TR(uint32_t address, uint32_t length, usbHidCommunication& debug, uint8_t* p_BytesRead);
    int32_t PFlashOperation_TR(uint16_t command, usbHidCommunication& debug, usbHidCommunication& touch);
    int32_t EraseFlash_Legacy(usbHidCommunication& debug);
    int32_t WriteFlash_Legacy(usbHidCommunication& debug);
    int32_t ChecksumFlashRequest_Legacy(uint32_t firmwareLength, uint32_t& pChecksum, usbHidCommunication& debug,
                                        usbHidCommunication& touch, uint16_t currentImgSrc);
    // The status word of the reply record.
    uint16_t ReplyStatus() const;
    // Stores a 16-bit field of the request of the variant in force.
    void PutRequest16(size_t at, uint16_t v);

    // Family U branches (FlashFrames.cpp).
    struct FrameReply;
    int32_t EraseFlash_U(usbHidCommunication& touch);
    int32_t WriteFlash_U(usbHidCommunication& touch);
    int32_t ChecksumFlashRequest_U(uint32_t& pChecksum, usbHidCommunication& touch);
    int32_t PFlashOperation_U(uint8_t operation, usbHidCommunication& touch);
    // Polls report 0xC2 until the reply shows done or failed, or the
    // deadline passes: 0, 7 or 8.
    int32_t WaitFrameReply(usbHidCommunication& touch, const FrameReply& expect, int64_t deadlineMs,
                           uint16_t* checksum);

    // Family S branches of the generic operations (FlashS.cpp).
    int32_t EraseFlash_S(usbHidCommunication& touch);
    int32_t WriteFlash_S(usbHidCommunication& touch);
    int32_t ChecksumFlashRequest_S(uint32_t& pChecksum, usbHidCommunication& touch);
    int32_t PFlashOperation_S(uint8_t command, usbHidCommunication& touch);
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
    // The first image byte length a section covers (bounded by the image).
    uint32_t SectionLength(const FwSection& s) const;
    // The step pause of the region operations: 10 ms every 50 steps.
    void StepPause(uint32_t* steps);

    std::vector<uint8_t> flashBuffer;
    uint32_t m_FileSize = 0;
    uint32_t firmwareSize = 0;
    uint32_t m_ComputedFileChecksum = 0;
    uint32_t m_ExpectedFileChecksum = 0;
    mutable std::mutex m_typeMutex;
    std::string m_ControllerType;
    // Set by the main window at connection, read by the job's worker.
    std::atomic<bool> m_isLegacy{false};
    std::atomic<bool> m_16not32{false};

    // Packet state of families T and R.
    std::array<uint8_t, 269> sHost2Dev{};
    std::array<uint8_t, 1035> sHost2Dev16{};
    std::array<uint8_t, 1035> sHost2DevLegacy{};
    std::array<uint8_t, 25> sDev2Host{};
    std::array<uint8_t, 41> sDev2HostLegacy{};
    bool flashInit = false;
};

}  // namespace flash
