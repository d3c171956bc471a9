/*
 * Fetches the values by one of two routes, chosen once per call from the firmware id; an item
 * without a device gets six zeros.
 */
#include "test_program/items/CalibrationValues.h"

#include "controller/BrisvaneDevice.h"
#include "protocol/Family.h"
#include "test_program/TestItem.h"

namespace calib {

Values Read(TestItem& item) {
    Values v{};
    BrisvaneDevice* dev = item.get_Device();
    if (!dev) return v;
    const bool headed = proto::gate::HeadedCalibration(dev->get_firmwareId());
    for (size_t i = 0; i < v.size(); ++i) {
        if (headed) {
            v[i] = static_cast<int16_t>(item.MOD_GetUInt16(kFirstUid + static_cast<int32_t>(i)));
            continue;
        }
        try {
            // Each row has its own guard, so one missing name leaves the other values intact.
            v[i] = static_cast<int16_t>(dev->m_Parameters.get(kNames[i]));
        } catch (const ParametersError&) {
            v[i] = 0;
        }
    }
    return v;
}

}  // namespace calib
