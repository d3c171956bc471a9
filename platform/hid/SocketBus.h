#pragma once
// The HID bus of kvx-sim: every interface, transfer, device event and touch
// report of the simulated controllers that a kvx-sim process serves on its
// Unix socket (frames of SimProtocol.h). Chosen with
// KVX431X_HID=sim:<socket path>, so that every program of the system runs
// unchanged against the simulator.
//
// One connection carries the bus, the notifier and the touch source. It is
// made on first use and made again after the server went away; handles
// opened on a lost connection fail from then on. Device events and touch
// reports are delivered on the UI thread through plat::dispatcher(). As the
// device manager does for a real controller, a lost server's interfaces are
// removed (remove-complete events), and while somebody subscribes to device
// events the server is looked for twice a second; once it serves again
// its interfaces arrive (arrival events).
//
// A transfer reads its own reply from the socket (two thread wake-ups per
// round trip); a thread of the client keeps reading events, touch reports
// and input reports while no transfer does.
//
// The transport is real time: a read's time-out is waited out by the
// server, and the client waits for each reply on the machine's clock. A
// reply that does not come within replyMs beyond the transfer's own time
// fails that transfer, is reported once on standard error and drops the
// connection: a server that stopped answering costs one wait, not one per
// transfer.
#include "platform/hid/HidBus.h"

#include <cstdint>
#include <string>

namespace plat::hid {

inline constexpr int64_t kSocketReplyMs = 5000;

// The bus, notifier and touch source over the kvx-sim socket at socketPath.
Services MakeSocketServices(const std::string& socketPath, int64_t replyMs = kSocketReplyMs);

}  // namespace plat::hid
