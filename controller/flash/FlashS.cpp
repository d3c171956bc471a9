// Family S flash programming over the touch channel: the vendor flash
// commands (report 8 mode 0x84), page frames, and the register bridge that
// drives the controller's serial-flash master with JEDEC instructions one
// byte at a time. Also the family S branches of erase, write, checksum and
// the P-Flash operation, and the lock and unlock of flash access.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "controller/HidReports.h"
#include "controller/flash/FlashS.h"
#include "controller/family/FamilyStrategy.h"
#include "controller/usbHidCommunication.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Settings.h"
#include "platform/hid/Trace.h"
#include "protocol/Bytes.h"
#include "protocol/FlashS.h"

namespace flash {

namespace fs = proto::flashs;

namespace {

constexpr uint32_t kStatusPollCount = 2;     // status polls of the instruction sequences
constexpr int64_t kInstructionPauseMs = 10;  // before every opcode
constexpr int64_t kBusyPauseMs = 100;        // between busy readings of erase, program, checksum
constexpr uint32_t kBusyReadingsMax = 100;   // over one whole region operation
constexpr int64_t kProtectPauseMs = 10;      // between busy readings of a protection change
constexpr uint32_t kProtectBusyMax = 100;    // the 101st busy reading gives up
constexpr uint32_t kStepsPerPause = 50;
constexpr int64_t kStepPauseMs = 10;
constexpr int64_t kLockPauseMs = 100;
constexpr uint32_t kRxReadMax = 512;
constexpr int64_t kFastEraseWaitMs = 20;
constexpr int64_t kChecksumPerKiBMs = 137;
constexpr int64_t kChecksumSettleMs = 500;
constexpr int64_t kPFlashWaitMs = 500;
// The firmware job: the region it works on, and the pause after erasing
// the stored parameters.
constexpr int32_t kApplicationMode = 2;
constexpr int64_t kUpdateStoreErasePauseMs = 100;

void Sleep(int64_t ms) { plat::processClock().SleepMs(ms); }

// Let the UI thread handle its queued work (when this is the UI thread).
void Pump() {
    plat::Dispatcher& d = plat::dispatcher();
    if (d.IsUiThread()) d.Pump();
}

// These commands are followed by a fixed wait because the vendor path reads no busy status back.
// EraseFlash_S sleeps this long before it sends the next command, and a command not listed gets no
// wait.
int64_t VendorWaitMs(uint8_t command) {
    switch (command) {
    case fs::kEraseAll: return 500;
    case fs::kEraseSector: return 20;
    case fs::kEraseBlock: return 150;
    case fs::kPFlashErase:
    case fs::kPFlashRead:
    case fs::kPFlashWrite: return kPFlashWaitMs;
    default: return 0;
    }
}

// The 3-byte lock or unlock code of the installation; nullopt when the
// setting is missing or malformed (nothing is sent then).
std::optional<std::array<uint8_t, 3>> FlashCode(const char* key) {
    try {
        const auto bytes = plat::settings().RequireHex(key);
        if (bytes.size() != 3) return std::nullopt;
        return std::array<uint8_t, 3>{bytes[0], bytes[1], bytes[2]};
    } catch (const plat::SettingsError&) {
        return std::nullopt;
    }
}

}  // namespace

family::FlashProtocol BridgeProtocol::Kind() const { return family::FlashProtocol::VendorFeature; }

// ---------------------------------------------------------------------------
// Register bridge.

bool BridgeProtocol::EP0_Set_Reg(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr,
                                 const uint8_t* value) {
    if (pEndAddr < pStartAddr || pEndAddr - pStartAddr >= fs::kFrameDataBytes || !value) return false;
    const uint32_t n = pEndAddr - pStartAddr + 1;
    std::array<uint8_t, fs::kFrameAddressBytes + fs::kFrameDataBytes> frame{};
    proto::ByteWriter(frame).Le32(pStartAddr).Bytes(proto::ByteSpan(value, n));
    return channel.send_feature_KV(hidrep::mode::kWriteMemory, frame.data(), static_cast<uint16_t>(n));
}

bool BridgeProtocol::EP0_Get_Reg(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr, uint8_t* value) {
    if (pEndAddr < pStartAddr || pEndAddr - pStartAddr >= fs::kFrameDataBytes || !value) return false;
    const uint32_t n = pEndAddr - pStartAddr + 1;
    // The read overwrites the address with the register bytes.
    std::array<uint8_t, fs::kFrameAddressBytes + fs::kFrameDataBytes> frame{};
    proto::PutLe32(frame, 0, pStartAddr);
    if (!channel.receive_feature_KV(hidrep::mode::kReadMemory, frame.data(), static_cast<uint16_t>(n))) return false;
    std::copy_n(frame.begin(), n, value);
    return true;
}

bool BridgeProtocol::ModifyRegister(usbHidCommunication& channel, uint32_t address, int byteIndex, uint8_t set,
                                    uint8_t clear) {
    std::array<uint8_t, 4> reg{};
    if (!EP0_Get_Reg(channel, address, address + 3, reg.data())) return false;
    reg[static_cast<size_t>(byteIndex)] = static_cast<uint8_t>((reg[static_cast<size_t>(byteIndex)] | set) & ~clear);
    return EP0_Set_Reg(channel, address, address + 3, reg.data());
}

bool BridgeProtocol::EP0_Enable_SPI(usbHidCommunication& channel) {
    return ModifyRegister(channel, fs::kRegSpiControl, 3, fs::kSpiTransferBit, 0);
}

bool BridgeProtocol::EP0_Disable_SPI(usbHidCommunication& channel) {
    return ModifyRegister(channel, fs::kRegSpiControl, 3, 0, fs::kSpiTransferBit);
}

bool BridgeProtocol::EP0_Enable_Flash(usbHidCommunication& channel) {
    std::array<uint8_t, 4> reg{};
    if (!EP0_Get_Reg(channel, fs::kRegFlashAccess, fs::kRegFlashAccess + 3, reg.data())) return false;
    reg[0] |= fs::kAccessByte0Bits;
    reg[1] |= fs::kAccessByte1Bit;
    return EP0_Set_Reg(channel, fs::kRegFlashAccess, fs::kRegFlashAccess + 3, reg.data());
}

bool BridgeProtocol::EP0_Disable_Flash(usbHidCommunication& channel) {
    std::array<uint8_t, 4> reg{};
    if (!EP0_Get_Reg(channel, fs::kRegFlashAccess, fs::kRegFlashAccess + 3, reg.data())) return false;
    reg[0] = static_cast<uint8_t>(reg[0] & ~fs::kAccessByte0Bits);
    reg[1] = static_cast<uint8_t>(reg[1] & ~fs::kAccessByte1Bit);
    return EP0_Set_Reg(channel, fs::kRegFlashAccess, fs::kRegFlashAccess + 3, reg.data());
}

bool BridgeProtocol::EP0_HW_Reset(usbHidCommunication& channel) {
    ModifyRegister(channel, fs::kRegFlashAccess, 1, fs::kResetRequestBit, 0);
    return ModifyRegister(channel, fs::kRegResetControl, 0, 0, fs::kResetClearBit);
}

bool BridgeProtocol::PollStatus(usbHidCommunication& channel, uint8_t mask, bool setMeansWanted, bool wanted,
                                uint32_t count) {
    for (uint64_t i = 0; i <= count; ++i) {
        std::array<uint8_t, 4> status{};
        if (!EP0_Get_Reg(channel, fs::kRegStatus, fs::kRegStatus + 3, status.data())) continue;
        const bool bitSet = (status[0] & mask) != 0;
        if ((bitSet == setMeansWanted) == wanted) return true;
    }
    return false;
}

bool BridgeProtocol::EP0_Is_SPI_Busy(usbHidCommunication& channel, bool wanted, uint32_t timeout_ms) {
    return PollStatus(channel, fs::kStatusSpiBusy, true, wanted, timeout_ms);
}

bool BridgeProtocol::EP0_Is_RX_Full(usbHidCommunication& channel, bool wanted, uint32_t timeout_ms) {
    return PollStatus(channel, fs::kStatusRxFull, true, wanted, timeout_ms);
}

bool BridgeProtocol::EP0_Is_RX_Empty(usbHidCommunication& channel, bool wanted, uint32_t timeout_ms) {
    return PollStatus(channel, fs::kStatusRxPresent, false, wanted, timeout_ms);
}

bool BridgeProtocol::EP0_Is_TX_Full(usbHidCommunication& channel, bool wanted, uint32_t timeout_ms) {
    return PollStatus(channel, fs::kStatusTxPossible, false, wanted, timeout_ms);
}

bool BridgeProtocol::EP0_Empty_RX(usbHidCommunication& channel) {
    // Bounded like a receive read: a receive register that never empties
    // ends the drain with failure instead of hanging it.
    for (uint32_t taken = 0; taken < kRxReadMax; taken += 4) {
        if (EP0_Is_RX_Empty(channel, true, 0)) return true;
        std::array<uint8_t, 4> junk{};
        if (!EP0_Get_Reg(channel, fs::kRegReceive, fs::kRegReceive + 3, junk.data())) return false;
    }
    return false;
}

bool BridgeProtocol::EP0_TX_Write(usbHidCommunication& channel, const uint8_t* data, uint32_t length) {
    if (length == 0 || !data) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (!EP0_Set_Reg(channel, fs::kRegTransmit, fs::kRegTransmit, data + i)) return false;
    return true;
}

bool BridgeProtocol::EP0_RX_Read(usbHidCommunication& channel, uint8_t* data, uint32_t length, uint32_t timeout_ms) {
    return RxRead(channel, data, length, timeout_ms, nullptr);
}

bool BridgeProtocol::RxRead(usbHidCommunication& channel, uint8_t* data, uint32_t length, uint32_t timeout_ms,
                            uint32_t* received) {
    std::vector<uint8_t> got;
    while (got.size() < length && got.size() < kRxReadMax) {
        if (EP0_Is_RX_Empty(channel, true, timeout_ms)) break;
        uint8_t b = 0;
        if (!EP0_Get_Reg(channel, fs::kRegReceive, fs::kRegReceive, &b)) return false;
        got.push_back(b);
    }
    if (!got.empty() && data) std::copy(got.begin(), got.end(), data);
    if (received) *received = static_cast<uint32_t>(got.size());
    return true;
}

// ---------------------------------------------------------------------------
// Serial-flash instructions.

bool BridgeProtocol::SF_Instruction(usbHidCommunication& channel, uint8_t opcode, const uint8_t* after,
                                    uint32_t afterLength, uint32_t busyTimeout, uint8_t* status) {
    if (!EP0_Is_TX_Full(channel, false, kStatusPollCount)) return false;
    Sleep(kInstructionPauseMs);
    if (!EP0_TX_Write(channel, &opcode, 1)) return false;
    if (status) {
        const uint8_t dummy = 0xFF;
        if (!EP0_Empty_RX(channel) || !EP0_TX_Write(channel, &dummy, 1)) return false;
    } else if (afterLength > 0 && !EP0_TX_Write(channel, after, afterLength)) {
        return false;
    }
    if (!EP0_Enable_SPI(channel)) return false;
    if (!EP0_Is_SPI_Busy(channel, false, busyTimeout)) return false;
    if (status) {
        // The status is the second byte received; a reply without it is a
        // failed read, not a status of 0.
        std::array<uint8_t, 2> rx{};
        uint32_t received = 0;
        if (!RxRead(channel, rx.data(), 2, 0, &received) || received < 2) return false;
        *status = rx[1];
    }
    return EP0_Disable_SPI(channel);
}

bool BridgeProtocol::SF_Inst_Write_Enable(usbHidCommunication& channel) {
    return SF_Instruction(channel, fs::kOpWriteEnable, nullptr, 0, kStatusPollCount, nullptr);
}

bool BridgeProtocol::SF_Inst_Write_Disable(usbHidCommunication& channel) {
    return SF_Instruction(channel, fs::kOpWriteDisable, nullptr, 0, kStatusPollCount, nullptr);
}

bool BridgeProtocol::SF_Inst_Read_Status_Reg(usbHidCommunication& channel, uint8_t& data) {
    return SF_Instruction(channel, fs::kOpReadStatus, nullptr, 0, kStatusPollCount, &data);
}

bool BridgeProtocol::SF_Inst_Write_Status_Reg(usbHidCommunication& channel, uint8_t data) {
    return SF_Instruction(channel, fs::kOpWriteStatus, &data, 1, kStatusPollCount, nullptr);
}

bool BridgeProtocol::SF_Inst_Erase_All(usbHidCommunication& channel, uint32_t timeout_ms) {
    return SF_Instruction(channel, fs::kOpChipErase, nullptr, 0, timeout_ms, nullptr);
}

bool BridgeProtocol::SF_Inst_Erase_Page(usbHidCommunication& channel, uint32_t addrStart, uint32_t timeout_ms) {
    std::array<uint8_t, 3> address{};
    // Bits 19-16 (the top four bits of the first byte are 0), 15-8, 7-0.
    proto::PutBe(address, 0, addrStart & 0x0FFFFF, 3);
    return SF_Instruction(channel, fs::kOpSectorErase, address.data(), 3, timeout_ms, nullptr);
}

bool BridgeProtocol::ReadBusy(usbHidCommunication& channel, bool& busy) {
    uint8_t status = 0;
    if (!SF_Inst_Read_Status_Reg(channel, status)) return false;
    busy = (status & fs::kSrBusy) != 0;
    return true;
}

bool BridgeProtocol::SF_Inst_Is_Busy(usbHidCommunication& channel) {
    bool busy = false;
    return ReadBusy(channel, busy) && busy;
}

bool BridgeProtocol::SF_Inst_Is_WEL(usbHidCommunication& channel) {
    uint8_t status = 0;
    return SF_Inst_Read_Status_Reg(channel, status) && (status & fs::kSrWel) != 0;
}

bool BridgeProtocol::ChangeProtection(usbHidCommunication& channel, bool protect) {
    uint8_t status = 0;
    if (!SF_Inst_Write_Enable(channel) || !SF_Inst_Read_Status_Reg(channel, status)) return false;
    status =
        protect ? static_cast<uint8_t>(status | fs::kSrProtected) : static_cast<uint8_t>(status & ~fs::kSrBlockProtect);
    if (!SF_Inst_Write_Status_Reg(channel, status)) return false;
    // A status reading that fails ends the wait as a failure, not as "clear".
    for (uint32_t busyReadings = 0;;) {
        bool busy = false;
        if (!ReadBusy(channel, busy)) return false;
        if (!busy) return true;
        if (++busyReadings > kProtectBusyMax) return false;
        Sleep(kProtectPauseMs);
    }
}

bool BridgeProtocol::SF_Inst_WrProtect_Enable(usbHidCommunication& channel) { return ChangeProtection(channel, true); }

bool BridgeProtocol::SF_Inst_WrProtect_Disable(usbHidCommunication& channel) {
    return ChangeProtection(channel, false);
}

bool BridgeProtocol::SF_Inst_Flash_Enable(usbHidCommunication& channel) { return EP0_Enable_Flash(channel); }

bool BridgeProtocol::SF_Inst_Flash_Disable(usbHidCommunication& channel) { return EP0_Disable_Flash(channel); }

// ---------------------------------------------------------------------------
// Page transfers.

bool BridgeProtocol::HexCStringToDecArray(const std::string& text, uint8_t* bytes, size_t capacity) {
    if (text.empty() || !bytes) return false;
    std::string digits = text;
    for (char ch : digits)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    if (digits.size() % 2 != 0) digits.push_back('0');
    const size_t n = digits.size() / 2;
    if (capacity < n + 1) return false;
    for (size_t i = 0; i < n; ++i)
        bytes[1 + i] = static_cast<uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    return true;
}

bool BridgeProtocol::PauseDue(uint32_t* steps) { return steps && ++*steps % kStepsPerPause == 0; }

bool BridgeProtocol::PageTransfer(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr,
                                  const uint8_t* out, uint8_t* in, uint32_t* steps) {
    if (pEndAddr < pStartAddr) return false;
    const uint64_t total = static_cast<uint64_t>(pEndAddr) - pStartAddr + 1;
    std::vector<uint8_t> got;
    if (in) got.reserve(static_cast<size_t>(total));
    // Frames go out in lists of up to one pause's worth, run before each
    // pause and before anything ends the transfer, so the controller sees
    // the frames and the pauses in the order it always did; a read list
    // stops at the first reply that fails, as one read after another does.
    using Frame = std::array<uint8_t, fs::kFrameAddressBytes + fs::kFrameDataBytes>;
    std::vector<Frame> frames;
    std::vector<usbHidCommunication::KVBuffer> writes;
    std::vector<usbHidCommunication::KVReadBuffer> reads;
    // Reserved once: the pending buffers point into it.
    frames.reserve(kStepsPerPause);
    auto flush = [&] {
        bool ok = writes.empty() || channel.send_feature_KV_list(hidrep::mode::kWriteFlash, writes);
        if (ok && !reads.empty()) {
            ok = channel.receive_feature_KV_list(hidrep::mode::kReadFlash, reads);
            for (const auto& r : reads) got.insert(got.end(), r.data, r.data + r.size);
        }
        writes.clear();
        reads.clear();
        frames.clear();
        return ok;
    };
    uint64_t done = 0;
    while (done < total) {
        const uint64_t page = std::min<uint64_t>(fs::kPageBytes, total - done);
        for (uint64_t inPage = 0; inPage < page;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(fs::kFrameDataBytes, page - inPage));
            const uint64_t address = pStartAddr + done + inPage;
            // The address travels as six hexadecimal digits turned back into
            // three bytes, so frames reach 24-bit addresses only.
            char hex[16];
            std::snprintf(hex, sizeof hex, "%06llx", static_cast<unsigned long long>(address));
            std::array<uint8_t, 4> digits{};
            if (!HexCStringToDecArray(hex, digits.data(), digits.size())) {
                flush();
                return false;
            }
            Frame& frame = frames.emplace_back();
            frame.fill(0);
            proto::PutLe32(frame, 0, proto::GetBe(digits, 1, 3));
            if (out) {
                proto::PutBytes(frame, fs::kFrameAddressBytes, proto::ByteSpan(out + done + inPage, n));
                writes.push_back({frame.data(), static_cast<uint16_t>(n)});
            } else {
                // The read overwrites the address with the data.
                reads.push_back({frame.data(), static_cast<uint16_t>(n)});
            }
            inPage += n;
            const bool pause = PauseDue(steps);
            if ((pause || frames.size() == kStepsPerPause) && !flush()) return false;
            if (pause) Sleep(kStepPauseMs);
        }
        done += page;
    }
    if (!flush()) return false;
    if (in) std::copy(got.begin(), got.end(), in);
    return true;
}

bool BridgeProtocol::EP0_SF_PageWrite(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr,
                                      const uint8_t* value) {
    return value && PageTransfer(channel, pStartAddr, pEndAddr, value, nullptr, nullptr);
}

bool BridgeProtocol::EP0_SF_PageRead(usbHidCommunication& channel, uint32_t pStartAddr, uint32_t pEndAddr,
                                     uint8_t* value) {
    return value && PageTransfer(channel, pStartAddr, pEndAddr, nullptr, value, nullptr);
}

// ---------------------------------------------------------------------------
// Region operations.

bool BridgeProtocol::WaitNotBusy(usbHidCommunication& channel, uint32_t* busyReadings) {
    for (;;) {
        bool busy = false;
        if (!ReadBusy(channel, busy)) return false;
        if (!busy) return true;
        if (++*busyReadings > kBusyReadingsMax) return false;
        Sleep(kBusyPauseMs);
    }
}

bool BridgeProtocol::SF_Erase_Chip(usbHidCommunication& channel, int32_t Mode, bool ProtectEnable) {
    const auto region = fs::RegionOfMode(Mode);
    if (!region) return false;
    if (!SF_Inst_WrProtect_Disable(channel)) return false;
    uint32_t busyReadings = 0;
    if (Mode == 0) {
        if (!SF_Inst_Write_Enable(channel) || !SF_Inst_Erase_All(channel, kStatusPollCount) ||
            !WaitNotBusy(channel, &busyReadings))
            return false;
    } else {
        for (uint32_t offset = 0; offset < region->length; offset += fs::kSectorBytes) {
            if (!SF_Inst_Write_Enable(channel) ||
                !SF_Inst_Erase_Page(channel, region->start + offset, kStatusPollCount) ||
                !WaitNotBusy(channel, &busyReadings))
                return false;
        }
    }
    if (!SF_Inst_Write_Disable(channel)) return false;
    return !ProtectEnable || SF_Inst_WrProtect_Enable(channel);
}

bool BridgeProtocol::SF_Erase_Chip_Fast(usbHidCommunication& channel, int32_t Mode, bool) {
    const auto region = fs::RegionOfMode(Mode);
    if (!region) return false;
    if (Mode == 0) return true;
    int64_t remainingKiB = region->length / 1024;
    uint32_t address = region->start;
    while (remainingKiB > 0) {
        const bool block = remainingKiB >= 64 && address % fs::kBlockBytes == 0;
        if (!SendVendorCommand(channel, block ? fs::kEraseBlock : fs::kEraseSector, address)) return false;
        Sleep(kFastEraseWaitMs);
        address += block ? fs::kBlockBytes : fs::kSectorBytes;
        remainingKiB -= block ? 64 : 4;
    }
    return true;
}

bool BridgeProtocol::SF_Program_Chip(usbHidCommunication& channel, int32_t Mode, bool ProtectEnable) {
    const auto region = fs::RegionOfMode(Mode <= 2 ? Mode : 3);
    const uint32_t firmwareSize = m_image.GetFirmwareSize();
    if (!region || firmwareSize == 0) return false;
    const uint32_t start = region->start;
    uint32_t steps = 0;
    uint32_t busyReadings = 0;
    if (!SF_Inst_WrProtect_Disable(channel) || !SF_Inst_Write_Enable(channel)) return false;
    if (!PageTransfer(channel, start, start + firmwareSize - 1, m_image.get_flashBuffer(), nullptr, &steps))
        return false;
    if (!WaitNotBusy(channel, &busyReadings) || !SF_Inst_Write_Disable(channel)) return false;
    return !ProtectEnable || SF_Inst_WrProtect_Enable(channel);
}

bool BridgeProtocol::SF_Checksum_Chip(usbHidCommunication& channel, int32_t Mode, uint32_t& Checksum) {
    const auto region = fs::RegionOfMode(Mode <= 2 ? Mode : 3);
    std::vector<FwSection>& sections = m_image.m_Sections;
    if (!sections.empty()) sections.front().DeviceChecksumRead = false;
    const uint32_t firmwareSize = m_image.GetFirmwareSize();
    if (!region || firmwareSize == 0) return false;
    const uint32_t start = region->start;
    std::vector<uint8_t> readBack(firmwareSize, 0);
    uint32_t steps = 0;
    uint32_t busyReadings = 0;
    if (!PageTransfer(channel, start, start + firmwareSize - 1, nullptr, readBack.data(), &steps)) return false;
    if (!WaitNotBusy(channel, &busyReadings)) return false;
    Checksum = MisrSum(readBack.data(), firmwareSize);
    if (!sections.empty()) {
        sections.front().ChecksumFromDevice = static_cast<uint16_t>(Checksum);
        sections.front().DeviceChecksumRead = true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Lock and unlock.

bool BridgeProtocol::EP0_SF_Lock(usbHidCommunication& channel) {
    plat::hid::SecretTransfer secret;  // a HID trace shows the report id only
    auto code = FlashCode(hidrep::setting::kFlashLockCode);
    return code && channel.send_feature_KV(hidrep::mode::kCommand, code->data(), static_cast<uint16_t>(code->size()));
}

bool BridgeProtocol::EP0_SF_Unlock(usbHidCommunication& channel) {
    plat::hid::SecretTransfer secret;  // a HID trace shows the report id only
    auto code = FlashCode(hidrep::setting::kFlashUnlockCode);
    return code && channel.send_feature_KV(hidrep::mode::kCommand, code->data(), static_cast<uint16_t>(code->size()));
}

bool BridgeProtocol::SF_Lock_Chip(usbHidCommunication& channel) {
    if (!SF_Inst_Write_Enable(channel) || !EP0_SF_Lock(channel)) return false;
    Sleep(kLockPauseMs);
    return SF_Inst_Write_Disable(channel);
}

bool BridgeProtocol::SF_Unlock_Chip(usbHidCommunication& channel) { return EP0_SF_Unlock(channel); }

int32_t BridgeProtocol::LockFlash(usbHidCommunication& channel) {
    // Flash access stays on when the lock failed.
    if (!SF_Lock_Chip(channel)) return kSendFailed;
    return SF_Inst_Flash_Disable(channel) ? kOk : kSendFailed;
}

int32_t BridgeProtocol::UnlockFlash(usbHidCommunication& channel) {
    if (!SF_Inst_Flash_Enable(channel)) return kSendFailed;
    return SF_Unlock_Chip(channel) ? kOk : kSendFailed;
}

// ---------------------------------------------------------------------------
// Vendor commands: the family S branches of the generic operations.

bool BridgeProtocol::SendVendorCommand(usbHidCommunication& touch, uint8_t command, uint32_t argument) {
    std::array<uint8_t, fs::kCommandFrameBytes> frame{};
    proto::ByteWriter(frame).U8(command).Le32(argument);
    return touch.send_feature_report(hidrep::mode::kCommand, frame.data(), static_cast<uint16_t>(frame.size()));
}

std::vector<std::pair<uint8_t, uint32_t>> VendorEraseCommands(const std::vector<FwSection>& sections) {
    std::vector<std::pair<uint8_t, uint32_t>> commands;
    for (const FwSection& s : sections) {
        if (!s.Checked) continue;
        if (s.Type == kSectionCompleteFw) return {{fs::kEraseAll, 0}};
        // The walk stays inside the 24-bit address space whatever size a
        // trailer announces; a tail shorter than a sector gets a sector
        // erase of its own, so that nothing is programmed over old data.
        const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(s.Address) + s.SizeInBytes, fs::kAddressSpace);
        uint64_t a = s.Address;
        while (a < end) {
            const uint64_t remaining = end - a;
            if (a % fs::kBlockBytes == 0 && remaining >= fs::kBlockBytes) {
                commands.emplace_back(fs::kEraseBlock, static_cast<uint32_t>(a));
                a += fs::kBlockBytes;
            } else {
                commands.emplace_back(fs::kEraseSector, static_cast<uint32_t>(a));
                a += fs::kSectorBytes;
            }
        }
    }
    return commands;
}

Result BridgeProtocol::Erase() {
    usbHidCommunication& touch = m_channels.touch;
    for (const auto& [command, address] : VendorEraseCommands(m_image.m_Sections)) {
        if (!SendVendorCommand(touch, command, address)) return Result::SendFailed;
        Sleep(VendorWaitMs(command));
    }
    return Result::Ok;
}

Result BridgeProtocol::Write(bool) {
    usbHidCommunication& touch = m_channels.touch;
    Result result = Result::Ok;
    for (const FwSection& s : m_image.m_Sections) {
        if (!s.Checked) continue;
        const uint32_t n = m_image.SectionLength(s);
        for (uint32_t at = 0; at < n; at += fs::kFrameDataBytes) {
            const uint32_t len = std::min<uint32_t>(fs::kFrameDataBytes, n - at);
            std::array<uint8_t, fs::kFrameAddressBytes + fs::kFrameDataBytes> frame{};
            proto::ByteWriter(frame)
                .Le32(s.Address + at)
                .Bytes(proto::ByteSpan(m_image.get_flashBuffer() + s.Address + at, len));
            // A failed frame ends its section; the write as a whole has
            // then failed, whatever later sections give.
            if (!touch.send_feature_report(hidrep::mode::kWriteFlash, frame.data(),
                                           static_cast<uint16_t>(len + fs::kFrameAddressBytes))) {
                result = Result::SendFailed;
                break;
            }
        }
    }
    return result;
}

Result BridgeProtocol::Checksum(uint32_t, uint32_t& pChecksum, uint16_t) {
    usbHidCommunication& touch = m_channels.touch;
    Result result = Result::Ok;
    for (FwSection& s : m_image.m_Sections) {
        if (!s.Checked) continue;
        s.DeviceChecksumRead = false;
        const uint32_t n = m_image.SectionLength(s);
        // The outcome of the two command frames is not checked: the reply
        // read below tells.
        SendVendorCommand(touch, fs::kChecksumLength, n);
        SendVendorCommand(touch, fs::kChecksumStart, s.Address);
        for (uint32_t k = 0; k < n / 1024; ++k) {
            Sleep(kChecksumPerKiBMs);
            Pump();
        }
        Sleep(kChecksumSettleMs);
        std::array<uint8_t, fs::kChecksumReplyBytes> reply{};
        if (!touch.receive_feature_report(hidrep::mode::kReadChecksum, reply.data(),
                                          static_cast<uint16_t>(reply.size()))) {
            result = Result::SendFailed;
            continue;
        }
        pChecksum = proto::GetLe16(reply, 0);
        s.ChecksumFromDevice = static_cast<uint16_t>(pChecksum);
        s.DeviceChecksumRead = true;
        result = Result::Ok;
    }
    return result;
}

PFlashCommands BridgeProtocol::PFlashCommandSet() const {
    return {fs::kPFlashRead, fs::kPFlashWrite, fs::kPFlashErase};
}

Result BridgeProtocol::PFlash(SetupConfigOpCode operation) {
    if (!SendVendorCommand(m_channels.touch, static_cast<uint8_t>(PFlashCommand(operation)), 0))
        return Result::SendFailed;
    Sleep(kPFlashWaitMs);
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// The firmware job.

Result BridgeProtocol::OpenForUpdate(const std::string& path) {
    return static_cast<Result>(m_image.OpenFlashFile_TV5210(path));
}

StoreErase BridgeProtocol::StoreEraseForUpdate() const { return {true, kUpdateStoreErasePauseMs}; }

Result BridgeProtocol::EraseForUpdate(bool thorough) {
    usbHidCommunication& touch = m_channels.touch;
    const bool ok =
        thorough ? SF_Erase_Chip(touch, kApplicationMode, true) : SF_Erase_Chip_Fast(touch, kApplicationMode, true);
    return ok ? Result::Ok : Result::SendFailed;
}

Result BridgeProtocol::ProgramForUpdate() {
    return SF_Program_Chip(m_channels.touch, kApplicationMode, true) ? Result::Ok : Result::SendFailed;
}

Result BridgeProtocol::VerifyForUpdate() {
    uint32_t checksum = 0;
    return SF_Checksum_Chip(m_channels.touch, kApplicationMode, checksum) ? Result::Ok : Result::SendFailed;
}

}  // namespace flash
