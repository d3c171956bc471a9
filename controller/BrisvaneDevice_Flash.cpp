// The device object's side of its firmware engine slot. The engine itself
// is the firmware component's; while no engine is installed in the slot the
// P-Flash operation answers as for a family without such an operation, and
// there is no engine to hand the family letter to.
#include "controller/BrisvaneDevice.h"

void BrisvaneDevice::HandFlashControllerType() {}

int32_t BrisvaneDevice::PFlashOperation(flash::SetupConfigOpCode) { return -1; }
