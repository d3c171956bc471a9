#pragma once
// The USB ids of a simulated family S controller kept in its P-Flash store:
// a P-Flash write stores the "VendorID" and "ProductID" values of the
// controller's memory beside the parameters, a P-Flash read loads them back
// into memory, an erase forgets them, and at every restart the controller
// loads them and enumerates under them, as a controller whose ids were
// changed and stored comes back under its new ids.
//
// Installed by a test after InstallIdentityMemory (the fields name the
// memory addresses); needs the family S flash side (InstallFlashS).
#include <vector>

#include "simulator/SimController.h"
#include "simulator/device_memory.h"

namespace sim {

void InstallStoredUsbIds(SimController& c, const std::vector<MemoryField>& fields = TestTemplateFields());

}  // namespace sim
