#pragma once
// What the uinput devices of the input layer share: one event written to
// the device, and the device set up and created under a name.
#include <cstdint>

namespace plat::input {

// One input event; false when the device refused it.
bool UinputEmit(int fd, uint16_t type, uint16_t code, int32_t value);
// Names the device (virtual bus) and creates it; false on failure.
bool UinputCreate(int fd, const char* name);

}  // namespace plat::input
