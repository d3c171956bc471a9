#include "test_program/items/UsbIds.h"

#include "platform/text/NumberText.h"
#include "test_program/TestItem.h"

namespace tp {

uint16_t LimitId16(double limit) {
    // Within the range of int64_t the cast is defined; outside it (and for
    // NaN) there is no id.
    if (!(limit > -9.0e18 && limit < 9.0e18)) return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(limit) & 0xFFFF);
}

std::string IdCompareText(uint16_t pid, uint16_t expectedPid, uint16_t vid, uint16_t expectedVid) {
    return "PID(H)=" + HexUpper(pid, 4) + " (" + HexUpper(expectedPid, 4) + ")" + kLineEnd +
           "VID(H)=" + HexUpper(vid, 4) + " (" + HexUpper(expectedVid, 4) + ")";
}

}  // namespace tp
