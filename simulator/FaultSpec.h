#pragma once
// Faults of a served controller written as text, as kvx-sim takes them
// (`--fault SPEC`, `fault = SPEC` in a profile file): an action, the kind of
// transfer and key=value words, separated by blanks or commas.
//
//   fail    KIND [report=HEX] [port=PORT] [start=N] [count=N|all]
//   delay   KIND ms=N [...]            the reply comes N ms late
//   drop    KIND [...]                 handled, but the reply is lost
//   corrupt KIND offset=N [mask=HEX] [...]
//                                      byte N of the report XOR mask (ff)
//   leave   [after=MS] [return=MS]     the controller is unplugged MS after
//                                      the start and plugged in again
//                                      `return` ms later (never without it)
//
// KIND: output, set-feature, get-feature or input; PORT: touch, mouse,
// keyboard or vendor; start: the first struck transfer of those that match
// (1: the next one); count: how many in a row are struck (default 1).
#include <cstdint>
#include <optional>
#include <string>

#include "simulator/Faults.h"

namespace sim {

// The controller leaves afterMs from the start and comes back returnMs
// after that (nullopt: never).
struct LeaveFault {
    int64_t afterMs = 0;
    std::optional<int64_t> returnMs;
};

struct FaultSpec {
    std::optional<Fault> transfer;    // a fault of the transfers, or
    std::optional<LeaveFault> leave;  // a removal
};

// Throws std::invalid_argument naming the word that is wrong.
FaultSpec ParseFaultSpec(const std::string& text);

}  // namespace sim
