#pragma once
// The flash side of simulated controllers of families T, R and U: one
// 256 KiB NOR array (erased bytes read 0xFF and programming ANDs, so a
// byte written twice without an erase keeps the bits of both) and the
// P-Flash parameter store (a stored copy of the configuration image: read
// copies it back, write stores it, erase invalidates it).
//
//   packets (T, R)  requests in output reports of the vendor interface
//                   while flash mode is on (command 6; status 0xF0 shows
//                   it), in the variant of the firmware id: 0 legacy, 2
//                   16-bit, any other 32-bit. A packet whose checksum (or
//                   legacy marker) is wrong is dropped and counted. The
//                   fetch (command 4) queues the reply to the last other
//                   command as an input report, after a configurable number
//                   of busy replies. Legacy replies come in the debug
//                   stream of source 0xFE, one report about every 10 ms.
//   frames (U)      requests in the size-class feature reports 0xC2 to
//                   0xC8 whose byte 1 is 0x03; the report id must be the
//                   one the payload size calls for. Report 0xC2 then shows
//                   the reply: from the first read after each request it
//                   echoes that request, with the configured working
//                   statuses (0x55, 0xAA) before the outcome 0xCC or 0x33.
//
// Every checksum is computed with the device's own MISR-16.
#include <cstdint>
#include <vector>

#include "simulator/Bytes.h"

namespace sim {

class SimController;

struct FlashTRU {
    static constexpr uint32_t kNorBytes = 262144;

    std::vector<uint8_t> nor = std::vector<uint8_t>(kNorBytes, 0xFF);
    Bytes pflashStored;
    bool pflashValid = false;

    // ---- Packets (T, R) ----
    // The next n fetches get a busy reply (status busyStatus); -1: all.
    int busyFetches = 0;
    uint16_t busyStatus = 0x0001;
    // The next n fetches are not answered at all; -1: none is.
    int silentFetches = 0;
    // The next n fetch replies (after the busy ones) echo another command.
    int wrongEchoFetches = 0;
    // One accepted request (fetches and legacy init are counted apart).
    struct Packet {
        int64_t atMs = 0;
        uint16_t command = 0;
        uint16_t length = 0;
        uint32_t address = 0;
        uint8_t tag = 0;  // 32-bit: byte 12
        Bytes data;       // the bytes written (legacy: without the zero bytes)
    };
    std::vector<Packet> packets;
    uint32_t droppedPackets = 0;
    uint32_t fetches = 0;
    uint32_t inits = 0;
    Bytes lastReply;  // the reply a fetch repeats
    // Legacy: what the stream of source 0xFE carries.
    uint16_t legacyEcho = 0;
    uint16_t legacyResult = 0;
    int64_t legacyNextDueMs = -1;

    // ---- Frames (U) ----
    // The statuses the reads after each request show before its outcome.
    Bytes workingStatuses;
    // Every read shows 0x55 (a controller that never finishes).
    bool busyForever = false;
    // Every read shows status 0 (no answer yet).
    bool neverAnswers = false;
    struct Frame {
        int64_t atMs = 0;
        uint8_t reportId = 0;
        uint8_t operation = 0;
        uint8_t kind = 0;      // erase kind, P-Flash operation
        uint32_t address = 0;  // erase, write, checksum start
        uint32_t length = 0;   // write data bytes, checksum area length
    };
    std::vector<Frame> frames;
    uint32_t refusedFrames = 0;  // report id that does not fit the payload
    uint32_t replyReads = 0;     // reads of report 0xC2 that showed a flash reply
    Bytes reply;                 // the reply of the last request (report 0xC2)
    size_t replyStatusAt = 0;
    uint8_t outcome = 0;
    size_t workingShown = 0;
    bool replyActive = false;  // report 0xC2 shows the flash reply

    // Bytes of the NOR array (clamped to the array).
    Bytes Read(uint32_t address, size_t n) const;
    // Program (AND) and erase (0xFF) ranges, clamped to the array.
    void Program(uint32_t address, proto::ByteSpan data);
    void Erase(uint32_t address, uint32_t n);
    // The device's MISR-16 over [address, address + n) of the array.
    uint16_t Checksum(uint32_t address, uint32_t n) const;
};

// The flash side of the controller (created on first use).
FlashTRU& FlashTRUOf(SimController& c);

void InstallFlashPackets(SimController& c);  // T, R
void InstallFlashFrames(SimController& c);   // U

}  // namespace sim
