#pragma once
// Touch input reports of the simulated controllers, played from scripts.
// A script is a list of frames (the contacts on the panel at a moment of
// virtual time); while touch reporting is on (commands 0 and 1) each frame
// that falls due becomes the input reports of the touch collection, in the
// layout its input report length selects:
//
//   62 bytes   [1, 10 x (status, id, x, y), count]
//   82 bytes   [1, 10 x (status, id, x, y, time), count]   (not family S)
//   other      the standard digitizer report: [1, N records of 5 bytes
//              (status: tip in bit 0, in range in bit 1, id in bits 3-7;
//              x, y in 15 bits),
//              scan time at N x B + 1, count at N x 5 + 3], N and B the
//              identity's contacts per report and bytes per contact; more
//              contacts than N continue in further reports with count 0
//
// Frames due while touch reporting is off are dropped. The reports reach
// the host as raw input (FixtureTouchSource::DeliverPending).
#include <cstdint>
#include <deque>
#include <vector>

#include "simulator/SimController.h"

namespace sim {

// A contact in the standard report: a finger on the panel is reported, as
// a digitizer does, with tip and in range together; a finger held above the
// panel (hover) with in range alone; a lifted one with neither.
struct TouchContact {
    uint8_t id = 1;
    uint16_t x = 0, y = 0;  // 0..32767
    bool tip = true;
    uint16_t time = 0;   // 82-byte layout only
    bool hover = false;  // without tip: in range (standard layout only)
};

// Status bits of a standard report's contact record.
inline constexpr uint8_t kStatusTip = 0x01;
inline constexpr uint8_t kStatusInRange = 0x02;

struct TouchFrame {
    int64_t atMs = 0;  // from the moment the script is played
    std::vector<TouchContact> contacts;
    uint16_t scanTime = 0;  // standard layout
};

struct TouchScriptSim {
    std::deque<TouchFrame> script;  // absolute due times
    std::deque<Bytes> pending;
    uint64_t reportsSent = 0;
    uint64_t framesDropped = 0;
};

TouchScriptSim& TouchScriptOf(SimController& c);

// The input reports of one frame in the layout of the profile's touch
// collection.
std::vector<Bytes> EncodeTouchFrame(const Profile& p, const TouchFrame& f);

// Queue the frames, their times counted from now.
void PlayTouches(SimController& c, const std::vector<TouchFrame>& frames);

void InstallTouchReports(SimController& c);

}  // namespace sim
