#pragma once
// The waits of the flash protocols: plain sleeps on the process clock, and
// the pass over the calling thread's pending window messages that the
// protocols make between packets.
#include <cstdint>

#include "platform/Clock.h"
#include "platform/Dispatcher.h"

namespace flash::waits {

inline void Sleep(int64_t ms) { plat::processClock().SleepMs(ms); }

// Let the UI thread handle its queued work (when this is the UI thread).
inline void Pump() {
    plat::Dispatcher& d = plat::dispatcher();
    if (d.IsUiThread()) d.Pump();
}

}  // namespace flash::waits
