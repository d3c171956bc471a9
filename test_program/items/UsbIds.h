#pragma once
// The USB id settings and lines the connection and PID/VID items share.
#include <cstdint>
#include <string>

namespace tp {

// The low 16 bits of an id limit (a limit out of range or not a number: 0).
uint16_t LimitId16(double limit);

// "PID(H)=" + pid + " (" + expectedPid + ")" + line end + "VID(H)=" + vid +
// " (" + expectedVid + ")", each id as four upper-case hexadecimal digits.
std::string IdCompareText(uint16_t pid, uint16_t expectedPid, uint16_t vid, uint16_t expectedVid);

}  // namespace tp
