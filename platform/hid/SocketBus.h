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
// reports are delivered on the UI thread through plat::dispatcher().
//
// The transport is real time: a read's time-out is waited out by the
// server, and the client waits for each reply on the machine's clock (a
// reply that does not come within a few seconds counts as a failed
// transfer).
#include "platform/hid/HidBus.h"

#include <string>

namespace plat::hid {

// The bus, notifier and touch source over the kvx-sim socket at socketPath.
Services MakeSocketServices(const std::string& socketPath);

}  // namespace plat::hid
