/*
 * Simulates the serial flash side of a controller: memory-mapped registers, a chip behind an SPI
 * master, direct page reads and writes, and vendor erase, checksum and P-Flash commands. These
 * paths share one FlashS, held in the device state. For an SPI instruction the host turns flash
 * access on, fills the transmit FIFO, sets the transfer bit and reads the answer from the receive
 * FIFO. At a restart the volatile parts are cleared and the array is searched for an identity,
 * which the profile then takes over.
 */
#include "simulator/flash/FlashS.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "protocol/FlashS.h"
#include "protocol/Reports.h"
#include "simulator/SimController.h"

namespace sim {

namespace fs = proto::flashs;
namespace mode = proto::ep0::mode;

namespace {

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Compares address - base, because base + bytes could wrap near the top of the 32-bit range; the
// first test keeps the subtraction from going below zero.
bool Within(uint32_t address, uint32_t base, uint32_t bytes) { return address >= base && address - base < bytes; }

// Erase [address, address + n) of the array (clamped).
void Erase(FlashS& f, uint32_t address, uint32_t n) {
    if (address >= FlashS::kNorBytes) return;
    const uint32_t end = std::min<uint32_t>(FlashS::kNorBytes, address + n);
    std::fill(f.nor.begin() + address, f.nor.begin() + end, 0xFF);
}

class FlashDevice {
public:
    explicit FlashDevice(SimController& c) : m_c(c) {}

    // The flash side acts while the device state holds it; a state replaced
    // as a whole (a test's fresh DeviceState) hands every transfer back to
    // the plain memory and flash handlers.
    FlashS* Flash() { return m_c.state().flashS.get(); }

    // Serves the flash registers and hands other addresses to next. The three control registers
    // answer at each of their 4 byte addresses; status, receive and transmit match at their exact
    // address alone.
    std::optional<Bytes> ReadRegister(uint32_t address, uint32_t n, const SimController::ReadFn& next) {
        if (!Flash()) return next ? next(address, n) : std::nullopt;
        FlashS& f = *Flash();
        if (Within(address, fs::kRegSpiControl, 4)) return Slice(f.spiControl, address - fs::kRegSpiControl, n);
        if (Within(address, fs::kRegFlashAccess, 4)) return Slice(f.flashAccess, address - fs::kRegFlashAccess, n);
        if (Within(address, fs::kRegResetControl, 4)) return Slice(f.resetControl, address - fs::kRegResetControl, n);
        if (address == fs::kRegStatus) {
            // Computed from the FIFOs at each read: with both empty it shows transmit possible and
            // neither receive bit.
            uint8_t s = 0;
            if (f.rx.size() >= FlashS::kFifoBytes) s |= fs::kStatusRxFull;
            if (!f.rx.empty()) s |= fs::kStatusRxPresent;
            if (f.tx.size() < FlashS::kFifoBytes) s |= fs::kStatusTxPossible;
            Bytes out(n, 0);
            proto::PutU8(out, 0, s);
            return out;
        }
        if (address == fs::kRegReceive) {
            Bytes out(n, 0);
            // Reading consumes the FIFO, and a read longer than its content is padded with zeros.
            // The receive-present status bit lets a host tell padding from data.
            for (uint32_t i = 0; i < n && !f.rx.empty(); ++i) {
                out[i] = f.rx.front();
                f.rx.pop_front();
            }
            return out;
        }
        if (address == fs::kRegTransmit) return Bytes(n, 0);
        return next ? next(address, n) : std::nullopt;
    }

    bool WriteRegister(const FramedWrite& w, const SimController::WriteFn& next) {
        if (!Flash()) return next ? next(w) : false;
        FlashS& f = *Flash();
        const uint32_t address = w.address + w.offset;
        const proto::ByteSpan data(w.data, w.n);
        if (address == fs::kRegTransmit) {
            // The bytes queue up in the FIFO instead of going to rising addresses. Those beyond
            // kFifoBytes are dropped, yet the write still reports success.
            for (uint8_t b : data) {
                if (f.tx.size() >= FlashS::kFifoBytes) {
                    m_c.Note("transmit FIFO full: byte dropped");
                    continue;
                }
                f.tx.push_back(b);
            }
            return true;
        }
        if (Within(address, fs::kRegSpiControl, 4)) {
            proto::PutBytes(f.spiControl, address - fs::kRegSpiControl, data);
            // The bit is tested after the new bytes are merged in, so a write to another byte of
            // the register also starts a burst while the bit is still set.
            if ((f.spiControl[3] & fs::kSpiTransferBit) && !f.tx.empty()) RunSpi();
            return true;
        }
        if (Within(address, fs::kRegFlashAccess, 4)) {
            proto::PutBytes(f.flashAccess, address - fs::kRegFlashAccess, data);
            // The request bit clears itself, so a later read shows it as 0; the rest of the
            // register stays as written.
            if (f.flashAccess[1] & fs::kResetRequestBit) {
                m_c.Note("flash reset requested");
                f.flashAccess[1] = static_cast<uint8_t>(f.flashAccess[1] & ~fs::kResetRequestBit);
            }
            m_c.Note(f.accessOn() ? "flash access on" : "flash access off");
            return true;
        }
        if (Within(address, fs::kRegResetControl, 4)) {
            proto::PutBytes(f.resetControl, address - fs::kRegResetControl, data);
            return true;
        }
        return next ? next(w) : false;
    }

    // One chip-select burst of the SPI master: the transmit FIFO goes to the
    // chip, one received byte per byte sent comes back.
    void RunSpi() {
        FlashS& f = *Flash();
        Bytes burst(f.tx.begin(), f.tx.end());
        // Emptied before the access check, so an ignored burst does not end up in front of the
        // next one.
        f.tx.clear();
        if (!f.accessOn()) {
            m_c.Note("SPI transfer ignored: flash access off");
            return;
        }
        // Counted and recorded before the chip decides, so instructions it ignores or refuses show
        // up here too.
        ++f.counters.instructions;
        f.bursts.push_back(burst);
        for (uint8_t b : Chip(burst)) {
            // On overflow the rest of the answer is lost; bytes already waiting are kept.
            if (f.rx.size() >= FlashS::kFifoBytes) {
                m_c.Note("receive FIFO full: byte lost");
                break;
            }
            f.rx.push_back(b);
        }
    }

    Bytes Chip(const Bytes& burst) {
        FlashS& f = *Flash();
        // SPI returns one byte for each byte sent, and 0xFF fills the places where the chip has no
        // answer. Reading burst[0] needs a non-empty burst, which WriteRegister ensures before it
        // calls RunSpi.
        Bytes out(burst.size(), 0xFF);
        const uint8_t op = burst[0];
        const bool busy = m_c.NowMs() < f.busyUntilMs;
        // Handled before the busy check, since a host polls the status to see an erase finish;
        // other opcodes are ignored while the chip is busy.
        if (op == fs::kOpReadStatus) {
            uint8_t sr = static_cast<uint8_t>(f.statusRegister | (busy ? fs::kSrBusy : 0));
            // A positive count forces busy for that many status reads, a negative one without end.
            // It alters the reading alone: instructions are accepted again once busyUntilMs has
            // passed.
            if (f.faults.busyStatusReads != 0) {
                sr |= fs::kSrBusy;
                if (f.faults.busyStatusReads > 0) --f.faults.busyStatusReads;
            }
            if (sr & fs::kSrBusy) ++f.counters.busyReadings;
            // Byte 0 went out while the opcode came in, so it stays 0xFF: a 2-byte burst with sr =
            // 0x02 returns FF 02.
            for (size_t i = 1; i < out.size(); ++i) out[i] = sr;
            return out;
        }
        m_c.Note("serial flash opcode " + Hex(op));
        if (busy) {
            m_c.Note("serial flash busy: instruction ignored");
            return out;
        }
        const bool wel = (f.statusRegister & fs::kSrWel) != 0;
        const bool protectedArray = (f.statusRegister & fs::kSrBlockProtect) != 0;
        // Ends a successful write or erase. Write enable drops, so the next one needs its own
        // enable instruction. The content has already changed by now; busyMs only delays further
        // instructions and shows in the status.
        auto done = [&f, this](int64_t busyMs) {
            f.statusRegister = static_cast<uint8_t>(f.statusRegister & ~fs::kSrWel);
            f.busyUntilMs = m_c.NowMs() + busyMs;
        };
        switch (op) {
        case fs::kOpWriteEnable: f.statusRegister |= fs::kSrWel; break;
        case fs::kOpWriteDisable: f.statusRegister = static_cast<uint8_t>(f.statusRegister & ~fs::kSrWel); break;
        case fs::kOpWriteStatus:
            if (!wel || burst.size() < 2) {
                m_c.Note("status write refused");
                break;
            }
            // Write enable is kept here and cleared by done. The kSrProtected bits are replaced,
            // not merged, so a 0 bit in the data clears one.
            f.statusRegister = static_cast<uint8_t>((f.statusRegister & fs::kSrWel) | (burst[1] & fs::kSrProtected));
            done(f.timing.statusWriteMs);
            break;
        case fs::kOpChipErase:
            if (!wel || protectedArray) {
                m_c.Note("chip erase refused");
                break;
            }
            Erase(f, 0, FlashS::kNorBytes);
            done(f.timing.chipEraseMs);
            break;
        case fs::kOpSectorErase: {
            // The opcode and three address bytes make four; a shorter burst has no complete
            // address.
            if (!wel || protectedArray || burst.size() < 4) {
                m_c.Note("sector erase refused");
                break;
            }
            // The mask rounds down to the start of the sector, which needs kSectorBytes to be a
            // power of two.
            const uint32_t address = proto::GetBe(burst, 1, 3) & ~(fs::kSectorBytes - 1);
            Erase(f, address, fs::kSectorBytes);
            m_c.Note("sector erase " + Hex(address));
            done(f.timing.sectorEraseMs);
            break;
        }
        default: m_c.Note("unknown serial flash opcode"); break;
        }
        return out;
    }

    // Programs the array directly, past the SPI chip: no write enable is needed and no busy time
    // follows.
    bool PageWrite(const FramedWrite& w, const SimController::WriteFn& next) {
        const uint32_t address = w.address + w.offset;
        if (!Flash() || address >= FlashS::kNorBytes) return next ? next(w) : false;
        FlashS& f = *Flash();
        // Counts down to the failing write: with 3, two page writes pass and the third makes the
        // device leave before anything is programmed. At 0 the fault is off.
        if (f.faults.vanishAtPageWrite > 0 && --f.faults.vanishAtPageWrite == 0) {
            m_c.Note("device gone");
            m_c.Leave();
            return false;
        }
        // Refused programming leaves the array as it was; the frame itself
        // travelled.
        if (!f.accessOn())
            m_c.Note("page write ignored: flash access off");
        else if (m_c.state().flashLocked)
            m_c.Note("page write ignored: flash locked");
        else if (f.statusRegister & fs::kSrBlockProtect)
            m_c.Note("page write ignored: block protected");
        else if (w.n > FlashS::kNorBytes - address)
            m_c.Note("page write past the end of the flash");
        else {
            // Programming can clear bits but not set them, hence the AND: 0xF0 written over 0x3C
            // leaves 0x30. Getting ones back takes an erase.
            for (size_t i = 0; i < w.n; ++i) f.nor[address + i] &= w.data[i];
            // Bit 0 of the faulty byte returns to 1 when a write covers it, so 0x00 reads back as
            // 0x01 and a comparison can find it.
            if (f.faults.stuckBitAt && Within(*f.faults.stuckBitAt, address, static_cast<uint32_t>(w.n)))
                f.nor[*f.faults.stuckBitAt] |= 0x01;
            ++f.counters.pageWrites;
        }
        return true;
    }

    std::optional<Bytes> PageRead(uint32_t address, uint32_t n, const SimController::ReadFn& next) {
        if (!Flash() || address >= FlashS::kNorBytes) return next ? next(address, n) : std::nullopt;
        FlashS& f = *Flash();
        // A refused page write still returns true, but a refused read has no data to give and
        // returns nullopt.
        if (!f.accessOn()) {
            m_c.Note("page read refused: flash access off");
            return std::nullopt;
        }
        ++f.counters.pageReads;
        return f.Read(address, n);
    }

    // Acts at once, without the SPI chip's busy time. Erases here obey flashLocked, while the
    // chip's own erases obey its write enable and block protect bits.
    void Vendor(uint8_t command, uint32_t argument) {
        if (!Flash()) {
            m_c.Note("no flash");
            return;
        }
        FlashS& f = *Flash();
        DeviceState& s = m_c.state();
        const bool erase = command == fs::kEraseAll || command == fs::kEraseSector || command == fs::kEraseBlock;
        if (erase && s.flashLocked) {
            m_c.Note("erase refused: flash locked");
            return;
        }
        switch (command) {
        case fs::kEraseAll: Erase(f, 0, FlashS::kNorBytes); break;
        case fs::kEraseSector: Erase(f, argument & ~(fs::kSectorBytes - 1), fs::kSectorBytes); break;
        case fs::kEraseBlock: Erase(f, argument & ~(fs::kBlockBytes - 1), fs::kBlockBytes); break;
        // The length only waits here; kChecksumStart does the work with it, so the length has to
        // be sent first.
        case fs::kChecksumLength: f.checksumLength = argument; break;
        case fs::kChecksumStart: {
            // The cap bounds the buffer that Read allocates. Bytes past the end of the array enter
            // the sum as 0xFF. The result is a snapshot: later writes do not refresh it.
            const Bytes area = f.Read(argument, std::min<uint32_t>(f.checksumLength, FlashS::kNorBytes));
            f.checksum = DeviceMisr16(area.data(), area.size());
            break;
        }
        case fs::kPFlashErase:
            f.pflashStored.clear();
            f.pflashValid = false;
            break;
        case fs::kPFlashRead:
            if (f.pflashValid)
                s.configImage = f.pflashStored;
            else
                m_c.Note("P-Flash store empty");
            break;
        case fs::kPFlashWrite:
            f.pflashStored = s.configImage;
            // A flag rather than a non-empty store marks the image as present, so even an empty
            // configuration image counts as stored.
            f.pflashValid = true;
            break;
        default: break;
        }
        if (erase) {
            ++f.counters.vendorErases;
            m_c.Note("vendor erase " + Hex(command) + " at " + Hex(argument));
        }
    }

    // A restart loses the FIFOs, the SPI and access registers, a running busy time and write
    // enable, so the host must turn access on again. The array, the P-Flash store and the other
    // status register bits survive.
    void Reset() {
        if (!Flash()) return;
        FlashS& f = *Flash();
        f.tx.clear();
        f.rx.clear();
        f.spiControl.fill(0);
        f.flashAccess.fill(0);
        f.busyUntilMs = 0;
        f.statusRegister = static_cast<uint8_t>(f.statusRegister & ~fs::kSrWel);
    }

private:
    template <size_t N>
    static Bytes Slice(const std::array<uint8_t, N>& reg, uint32_t from, uint32_t n) {
        // Bytes past the register read as 0: 4 bytes from offset 2 of a 4-byte register give two
        // register bytes and two zeros.
        Bytes out(n, 0);
        for (uint32_t i = 0; i < n && from + i < N; ++i) out[i] = reg[from + i];
        return out;
    }

    SimController& m_c;
};

}  // namespace

// A 16-bit shift register: the parity of the tapped bits, taken before the shift, feeds bit 0, and
// each data byte is XORed into the low half. For 01 02 the state first becomes 0x0001; then the
// tapped bit 0 makes the parity odd, the shift gives 0x0002, the XOR with 02 gives 0 and the
// feedback gives 0x0001. No data gives 0. The flash packets and frames use the same sum.
uint16_t DeviceMisr16(const uint8_t* data, size_t n) {
    static constexpr int kTaps[] = {0, 1, 2, 4, 5, 7, 11, 15};
    uint16_t state = 0;
    for (size_t i = 0; i < n; ++i) {
        int ones = 0;
        for (int t : kTaps) ones += (state >> t) & 1;
        state = static_cast<uint16_t>((state << 1) ^ data[i]);
        if (ones % 2 == 1) state ^= 1;
    }
    return state;
}

namespace {

constexpr std::array<uint8_t, 4> kApplicationMagic = {0xF5, 0x68, 0xE3, 0xA9};
constexpr std::array<uint8_t, 4> kIdentityMarker = {'F', 'W', 'I', 'D'};

// The controller becomes what its new image says it is.
void TakeIdentity(SimController& c, const ImageIdentity& id) {
    Profile& p = c.profile();
    // An image naming what the controller already is changes nothing, so repeated restarts do not
    // repeat the note below.
    if (id.firmwareId == p.id.firmwareId && (id.vendorId == 0 || id.vendorId == p.vendorId)) return;
    if (p.vendorId == kRecoveryVid && p.productId == kRecoveryPid) {
        if (id.vendorId == 0) return;  // a recovery device needs ids to become a controller
        p.id.authFirmwareId = 0;
        p.product = u"Simulated Touch Controller";
    }
    // An id of 0 means that the image does not name one, and the present id stays.
    if (id.vendorId != 0) p.vendorId = id.vendorId;
    if (id.productId != 0) p.productId = id.productId;
    p.id.firmwareId = id.firmwareId;
    c.Note("identity taken from the programmed image");
}

}  // namespace

std::optional<ImageIdentity> ProgrammedIdentity(const FlashS& f) {
    // Read returns the full length whatever the array holds, so the comparisons and fixed offsets
    // below stay inside head. An erased array gives 0xFF bytes and fails at the magic.
    const Bytes head = f.Read(kApplicationStart, kApplicationHeaderBytes + kImageIdentityBytes);
    if (!std::equal(kApplicationMagic.begin(), kApplicationMagic.end(), head.begin())) return std::nullopt;
    const auto data = std::span<const uint8_t>(head).subspan(kApplicationHeaderBytes);
    if (!std::equal(kIdentityMarker.begin(), kIdentityMarker.end(), data.begin())) return std::nullopt;
    ImageIdentity id;
    // The numbers are stored least significant byte first: firmware id 0x12345678 lies at offset 4
    // as 78 56 34 12.
    id.firmwareId = proto::GetLe32(data, 4);
    id.vendorId = proto::GetLe16(data, 8);
    id.productId = proto::GetLe16(data, 10);
    if (id.firmwareId == 0) return std::nullopt;
    return id;
}

// The result carries no application header; ProgrammedIdentity finds it only behind a header that
// starts with kApplicationMagic. A length too short for the identity is raised to fit it.
Bytes ApplicationImage(const ImageIdentity& id, size_t length, uint32_t seed) {
    Bytes out(std::max(length, kImageIdentityBytes));
    // A xorshift state of 0 would stay 0 and fill the image with zeros, so seed 0 becomes 1. The
    // same seed repeats the same filler.
    uint32_t x = seed ? seed : 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    // Written after the filler, which covers these first bytes too.
    std::copy(kIdentityMarker.begin(), kIdentityMarker.end(), out.begin());
    proto::PutLe32(out, 4, id.firmwareId);
    proto::PutLe16(out, 8, id.vendorId);
    proto::PutLe16(out, 10, id.productId);
    return out;
}

Bytes FlashS::Read(uint32_t address, size_t n) const {
    // Bytes past the array look erased, and the result has n bytes whatever the address;
    // ProgrammedIdentity relies on that.
    Bytes out(n, 0xFF);
    for (size_t i = 0; i < n && address + i < kNorBytes; ++i) out[i] = nor[address + i];
    return out;
}

void InstallFlashS(SimController& c) {
    // Comes first, because the board id below is taken from it.
    c.state().flashS = std::make_shared<FlashS>();
    // Board 1 unless a test writes another id.
    c.state().memory.Write(fs::kBoardIdAddress, c.state().flashS->boardId.data(), c.state().flashS->boardId.size());
    // The handlers share this one device, which keeps a reference to c, so c must outlive them.
    auto dev = std::make_shared<FlashDevice>(c);
    c.OnReset([dev, &c] {
        // The identity is looked for at a restart alone, so a new image takes effect then and not
        // while it is being written.
        dev->Reset();
        if (const FlashS* f = c.state().flashS.get()) {
            if (const std::optional<ImageIdentity> id = ProgrammedIdentity(*f)) TakeIdentity(c, *id);
        }
    });

    // Each handler takes the addresses of the flash side and passes the
    // others on to the handler it replaces.
    const SimController::ReadFn readMemory = c.HandleFramedRead(mode::kReadMemory, nullptr);
    c.HandleFramedRead(mode::kReadMemory,
                       [dev, readMemory](uint32_t a, uint32_t n) { return dev->ReadRegister(a, n, readMemory); });
    const SimController::WriteFn writeMemory = c.HandleFramedWrite(mode::kWriteMemory, nullptr);
    c.HandleFramedWrite(mode::kWriteMemory,
                        [dev, writeMemory](const FramedWrite& w) { return dev->WriteRegister(w, writeMemory); });
    const SimController::ReadFn readFlash = c.HandleFramedRead(mode::kReadFlash, nullptr);
    c.HandleFramedRead(mode::kReadFlash,
                       [dev, readFlash](uint32_t a, uint32_t n) { return dev->PageRead(a, n, readFlash); });
    const SimController::WriteFn writeFlash = c.HandleFramedWrite(mode::kWriteFlash, nullptr);
    c.HandleFramedWrite(mode::kWriteFlash,
                        [dev, writeFlash](const FramedWrite& w) { return dev->PageWrite(w, writeFlash); });

    // This mode and the trim mode below have no fallback handler: without a flash side they answer
    // zeros. The reply keeps its minimum size even when fewer bytes are asked for.
    c.HandleFramedRead(mode::kReadChecksum, [&c](uint32_t, uint32_t n) {
        Bytes out(std::max<uint32_t>(n, fs::kChecksumReplyBytes), 0);
        // A non-zero checksumXor falsifies the reported value and leaves the stored checksum
        // alone.
        if (const FlashS* f = c.state().flashS.get())
            proto::PutLe16(out, 0, static_cast<uint16_t>(f->checksum ^ f->faults.checksumXor));
        return std::optional<Bytes>(out);
    });
    c.HandleFramedRead(mode::kReadTrim, [&c](uint32_t, uint32_t n) {
        Bytes out(std::max<uint32_t>(n, fs::kTrimReportBytes), 0);
        if (const FlashS* f = c.state().flashS.get()) proto::PutBytes(out, 0, f->trim);
        return std::optional<Bytes>(out);
    });

    // A handler receives just the argument, so each command gets its own lambda with the command
    // byte captured.
    for (uint8_t command : {fs::kEraseAll, fs::kEraseSector, fs::kEraseBlock, fs::kPFlashErase, fs::kChecksumStart,
                            fs::kChecksumLength, fs::kPFlashRead, fs::kPFlashWrite})
        c.HandleCommand(command, CommandLayout::Byte, [dev, command](uint32_t v) { dev->Vendor(command, v); });
}

}  // namespace sim
