#pragma once
// Touch images and buffers of the simulated controllers.
//
//   debug stream (T, R)  while the stream is on (command 5), one input report
//                        of the vendor collection every 10 to 20 ms of
//                        virtual time: [0, image, scope block]. Source 0xFF
//                        (command 0x10) sends the configuration image
//                        instead (image_config.h). The image is the frame of
//                        the configuration rows "Phy_Frmbuf_W" x
//                        "Phy_Frmbuf_H": full (up to 3072 cells, 16-bit
//                        little-endian), window (bit 0x10 of "USB_DBG_CFG":
//                        the cells of the window "Phy_X1".."Phy_Xn" x
//                        "Phy_Y1".."Phy_Yn" in min(3072, W x H / 2) slots)
//                        or 8-bit (each cell shifted right by the low 4
//                        bits of "USB_DBG_CFG"); the scope block follows on
//                        firmware from 0x13220000 on.
//   image read (S)       mode 0x64: W x H big-endian cells, then the scope
//                        block (state().touchImage, when a test set it,
//                        instead).
//   polled (protocol 2)  buffer type 4: [4, bytes per cell, W, H (big-endian),
//                        cells]; types 7, 8, 9: [type, count, records] of
//                        the palm clusters, regions and water areas when
//                        their lists are set (state().buffers, when a test
//                        set them, instead).
//
// Scope block: flags (low 4 bits not 0: present), sample count, index of the
// first sample (u16), then channels A to D 128 bytes apart, u16 samples.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "simulator/SimController.h"
#include "simulator/stream_frames.h"

namespace sim {

struct PalmBoxSpec {
    uint8_t id = 0, state = 0;
    uint16_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    uint16_t area = 0;  // regions only
};

struct StreamSim {
    FrameSpec frame;
    int64_t minPeriodMs = 10, maxPeriodMs = 20;
    int64_t nextDueMs = -1;  // -1: set when the stream comes on
    uint64_t framesSent = 0;
    uint64_t configImagesSent = 0;
    // Scope block contents.
    uint8_t scopeFlags = 0x0F;
    uint8_t scopeCount = 64;
    uint16_t scopeFirstSample = 0;
    // Stream reports are cut to this many bytes (0: the whole report).
    size_t cutReportsTo = 0;
    // The polled image of protocol 2 (its own size: the host keeps its frame
    // for protocol 2).
    uint16_t polledWidth = 48, polledHeight = 32;
    uint8_t polledBytesPerCell = 2;
    // Frames of the image sources (command 0x10) that do not use frame.
    std::map<uint8_t, FrameSpec> sourceFrames;
    // The frames while the eleven short-check parameters hold their test
    // values (ShortCheckValuesHeld), so that a missing restore shows.
    std::optional<FrameSpec> shortCheckFrame;
    // Image reads of mode 0x64 so far, and the reads (1-based) refused.
    uint64_t imageReads = 0;
    std::vector<uint64_t> failImageReads;
    // The palm lists; a list not set is a buffer type the device does not
    // answer.
    std::optional<std::vector<PalmBoxSpec>> clusters, regions, waters;
};

StreamSim& StreamOf(SimController& c);

// The geometry the device's configuration rows give.
struct SimGeometry {
    uint16_t width = 0, height = 0;
    uint16_t firstCS = 0, lastCS = 0, firstCD = 0, lastCD = 0;
    uint16_t dbgCfg = 0;
};
SimGeometry GeometryOf(SimController& c);

// The configuration rows TEST0 8, DAQ_CONF10 0xDA, DAQ_CONF14 0x91,
// DAQ_CONF15 0x31, DAQ_CONF13 0xE4 and CD_CHNSEL0..5 0 are all set.
bool ShortCheckValuesHeld(SimController& c);

// The next frame of the generator at the device's geometry: the short-check
// frame while its values are held, else the frame of the current source.
std::vector<uint16_t> NextFrame(SimController& c, uint16_t width, uint16_t height);

// One debug stream report (vendor input length) as the stream would send it
// now: the configuration image for source 0xFF, else the next frame.
Bytes BuildStreamReport(SimController& c);
// The scope block of the current frame.
Bytes BuildScopeBlock(SimController& c);

void InstallDebugStream(SimController& c);    // T, R
void InstallImageRead(SimController& c);      // S, mode 0x64
void InstallPolledBuffers(SimController& c);  // protocol 2, buffer types 4, 7, 8, 9

}  // namespace sim
