#pragma once
// The six calibration values of the controller (coefficients A00, A01, A10,
// A11 in fixed point with 0x4000 = 1.0, offsets B0 and B1 in logical
// units), read from where the firmware keeps them: the named table rows
// below firmware id 0x25000000, the headed parameters 78 to 83 from there on.
#include <array>
#include <cstdint>

class TestItem;

namespace calib {

inline constexpr std::array<const char*, 6> kNames{"CALIBRATION_A00", "CALIBRATION_A01", "CALIBRATION_A10",
                                                   "CALIBRATION_A11", "CALIBRATION_B0",  "CALIBRATION_B1"};
// The UID of A00; the others follow in the order of kNames.
inline constexpr int32_t kFirstUid = 78;

using Values = std::array<int16_t, 6>;

// The values as 16-bit signed numbers, in the order of kNames. A row the
// table does not hold, or an unknown UID, reads 0.
Values Read(TestItem& item);

}  // namespace calib
