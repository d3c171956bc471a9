#pragma once
// What the device object's random-access parameters and status waits need
// of a simulated controller:
//   - the identification block of the test template: "Hardware ID",
//     "Serial Number", "VendorID" and "ProductID" at the template's
//     addresses, holding the profile's identity in the family's byte order
//     (T and R most significant byte first, S least significant first), read
//     through report 0xF3 or, outside the "Identification" group on family
//     S, through the framed memory modes 0x62 and 0x82 (addresses and sizes
//     multiples of 4);
//   - a calibration that runs for a while: status word B bit 0x0001 until
//     the time is up.
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/SimController.h"

namespace sim {

// One random-access value as the test template lists it.
struct MemoryField {
    std::string name;
    std::string group;
    uint32_t address = 0;
    uint16_t kind = 0;  // 1 hexadecimal, 2 decimal (the value kinds of the parameter document)
    uint16_t size = 0;
};

// The random-access parameters of the test template, all in group
// "Identification": "Hardware ID" (hexadecimal, 4 bytes), "Serial Number"
// (decimal, 4), "VendorID" and "ProductID" (hexadecimal, 2 each). The
// addresses are multiples of 4, so family S reaches them by either path.
const std::vector<MemoryField>& TestTemplateFields();

// Writes the profile's hardware id, serial number, vendor id and product id
// into the controller's memory at the fields' addresses (fields with other
// names are left alone).
void InstallIdentityMemory(SimController& c, const std::vector<MemoryField>& fields = TestTemplateFields());

// The number stored at a field, read in the family's byte order (tests).
uint32_t ReadField(SimController& c, const MemoryField& field);

// Starts a calibration: the status report shows it running for durationMs
// of the controller's scheduler time (a negative duration: until
// state().calibrating is cleared).
void StartCalibration(SimController& c, int64_t durationMs);

}  // namespace sim
