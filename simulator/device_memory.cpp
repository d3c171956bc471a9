/*
 * Places a profile's identity in the simulated memory, reads fields back as numbers and runs a
 * timed calibration; writing and reading take the byte order from the same profile, so a value
 * survives the round trip.
 */
#include "simulator/device_memory.h"

namespace sim {

namespace {

// The value 0x1234 in 2 bytes becomes 12 34 with bigEndian and 34 12 without.
Bytes Encode(uint32_t v, size_t n, bool bigEndian) {
    Bytes b(n, 0);
    if (bigEndian)
        proto::PutBe(b, 0, v, static_cast<int>(n));
    else
        proto::PutLe(b, 0, v, static_cast<int>(n));
    return b;
}

}  // namespace

const std::vector<MemoryField>& TestTemplateFields() {
    static const std::vector<MemoryField> fields = {
        {"Hardware ID", "Identification", 0x00012000, 1, 4},
        {"Serial Number", "Identification", 0x00012004, 2, 4},
        {"VendorID", "Identification", 0x00012008, 1, 2},
        {"ProductID", "Identification", 0x0001200C, 1, 2},
    };
    return fields;
}

void InstallIdentityMemory(SimController& c, const std::vector<MemoryField>& fields) {
    auto lock = c.Lock();
    const Profile& p = c.profile();
    for (const auto& f : fields) {
        uint32_t v = 0;
        if (f.name == "Hardware ID")
            v = p.id.hardwareId;
        else if (f.name == "Serial Number")
            v = p.id.serialNo;
        else if (f.name == "VendorID")
            v = p.vendorId;
        else if (f.name == "ProductID")
            v = p.productId;
        else
            continue;
        c.state().memory.Write(f.address, Encode(v, f.size, p.bigEndianAddresses()));
    }
}

uint32_t ReadField(SimController& c, const MemoryField& field) {
    auto lock = c.Lock();
    const Bytes b = c.state().memory.Read(field.address, field.size);
    return c.profile().bigEndianAddresses() ? proto::GetBe(b, 0, field.size) : proto::GetLe(b, 0, field.size);
}

void StartCalibration(SimController& c, int64_t durationMs) {
    auto lock = c.Lock();
    c.state().calibrating = true;
    // The controller's scheduler clears the flag, so it stays set until the time has run there. A
    // duration of 0 is still scheduled.
    if (durationMs >= 0) c.Schedule(durationMs, [](SimController& d) { d.state().calibrating = false; });
}

}  // namespace sim
