// The installation settings file: any text, then the lookups the programs
// make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Settings.h"
#include "platform/hid/HidNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const plat::Settings s = plat::Settings::FromText(text);
    for (const char* key : {"TempDir", "Controllers.VendorId1", "DocumentKey", "Fennick.DeviceVid", "a.b", ""})
        (void)s.Get(key);
    plat::SetSettings(s);
    (void)plat::hid::ConfiguredVendorIds();
    return 0;
}
