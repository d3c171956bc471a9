#pragma once
// Reports on the device side are byte vectors. Their fields are read and
// written with the protocol's bounded reader and writer (protocol/Bytes.h):
// reads beyond the end of a report give 0 and writes beyond it are dropped,
// so a handler never depends on the length the host chose for a report.
#include <cstdint>
#include <vector>

#include "protocol/Bytes.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

}  // namespace sim
