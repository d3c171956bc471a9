#pragma once
// The flash side of a simulated family S controller (and of the recovery
// device):
//
//   - a 256 KiB NOR array: erased bytes read 0xFF and programming ANDs, so
//     a page written twice without an erase keeps the bits of both;
//   - the P-Flash parameter store: a stored copy of the working parameters
//     (the configuration image) and its valid flag; read copies the store
//     to the working parameters, write copies them into the store, erase
//     invalidates it;
//   - the register bridge (modes 0x62 / 0x82 at the bridge registers) with
//     its SPI master, transmit and receive FIFOs and status bits;
//   - a JEDEC serial-flash chip behind the SPI master: write-in-progress,
//     write-enable latch, block-protect bits and SRP; opcodes 06, 04, 05,
//     01, C7 and 20; erases keep the chip busy for a configurable time;
//   - page frames (modes 0x63 / 0x83), which need flash access on and, for
//     writes, the flash unlocked and not block-protected;
//   - the vendor flash commands of report 8 mode 0x84 (0x11, 0x1A, 0x1B and
//     0x85 to 0x89), whose erases work whenever the flash is unlocked;
//   - the checksum reply of mode 0x66, the trim report of mode 0x6C and the
//     board id block at 0x9F000000.
//
// Every checksum is computed here with the device's own MISR-16.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "simulator/Bytes.h"

namespace sim {

class SimController;

// Flash faults (besides the transfer faults of Faults.h).
struct FlashFaults {
    // The next n status-register reads of the serial flash report busy
    // whatever the chip does; -1: busy forever.
    int busyStatusReads = 0;
    // XORed into the checksum of the 0x66 reply.
    uint16_t checksumXor = 0;
    // The device leaves the bus on the nth page write frame from now (that
    // frame is lost); 0: never.
    int vanishAtPageWrite = 0;
    // A cell that does not take its programming: bit 0 of the byte at this
    // address stays set.
    std::optional<uint32_t> stuckBitAt;
};

struct FlashTiming {
    int64_t sectorEraseMs = 45;  // JEDEC 0x20
    int64_t chipEraseMs = 300;   // JEDEC 0xC7
    int64_t statusWriteMs = 5;   // JEDEC 0x01
};

struct FlashS {
    static constexpr uint32_t kNorBytes = 262144;
    static constexpr size_t kFifoBytes = 16;

    std::vector<uint8_t> nor = std::vector<uint8_t>(kNorBytes, 0xFF);

    // P-Flash store.
    Bytes pflashStored;
    bool pflashValid = false;

    // Bridge.
    std::array<uint8_t, 4> spiControl{};
    std::array<uint8_t, 4> flashAccess{};
    std::array<uint8_t, 4> resetControl{0x08, 0, 0, 0};
    std::deque<uint8_t> tx;
    std::deque<uint8_t> rx;

    // Serial-flash chip.
    uint8_t statusRegister = 0x80;  // SRP set, unprotected, idle
    int64_t busyUntilMs = 0;
    FlashTiming timing;

    // Vendor checksum: the area length (0x87) and the last result (0x86).
    uint32_t checksumLength = 0;
    uint16_t checksum = 0;

    std::array<uint8_t, 8> trim = {0x76, 0x5D, 0xEA, 0x45, 0x05, 0x00, 0x00, 0x00};
    // Written into the device memory at the board id address when the flash
    // side is installed.
    std::array<uint8_t, 8> boardId = {0x00, 0x80, 0x98, 0x84, 0x00, 0x84, 0x80, 0x98};

    FlashFaults faults;

    // What the host did, for tests and benchmarks.
    struct Counters {
        uint32_t instructions = 0;  // SPI transfers started
        uint32_t busyReadings = 0;  // status reads that reported busy
        uint32_t pageWrites = 0;    // 0x83 frames accepted
        uint32_t pageReads = 0;     // 0x63 frames answered
        uint32_t vendorErases = 0;
    } counters;
    // Every SPI burst (opcode and the bytes after it), in order.
    std::vector<Bytes> bursts;

    bool accessOn() const { return (flashAccess[0] & 0x60) == 0x60 && (flashAccess[1] & 0x01) != 0; }
    // Bytes of the NOR array (clamped to the array).
    Bytes Read(uint32_t address, size_t n) const;
};

// The device's MISR-16 sum of a byte range.
uint16_t DeviceMisr16(const uint8_t* data, size_t n);

// Installs the flash side on the controller (state().flashS). At every
// return from a restart the controller takes its identity from the
// application image programmed into its flash (ProgrammedIdentity), so an
// update changes the firmware id it reports; a recovery device with an
// image that names its ids comes back as that controller.
void InstallFlashS(SimController& c);

// The identity a programmed application image carries, by this simulator's
// own convention: the application data (after the 32-byte application
// header at the start of region 2, kApplicationStart) begins with the
// marker "FWID", the firmware id (32-bit little-endian) and, for a recovery
// device to become, vendor and product id (16-bit little-endian each; 0
// keeps the device's own).
struct ImageIdentity {
    uint32_t firmwareId = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};
inline constexpr uint32_t kApplicationStart = 0x1000;
inline constexpr uint32_t kApplicationHeaderBytes = 32;
inline constexpr size_t kImageIdentityBytes = 12;
// nullopt when the region holds no application header or no marker.
std::optional<ImageIdentity> ProgrammedIdentity(const FlashS& f);
// Raw application data of length bytes (at least kImageIdentityBytes) that
// carries the identity, the rest filled from seed.
Bytes ApplicationImage(const ImageIdentity& id, size_t length, uint32_t seed = 1);

}  // namespace sim
