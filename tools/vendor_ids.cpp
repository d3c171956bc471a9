// kvx-vendor-ids: prints the controller vendor ids of the installation
// settings (VendorId1 .. VendorId3, either way the settings file writes
// them), one per line as four lower-case hexadecimal digits, read by the
// same reader the programs use. tools/udev/make-rules.sh makes its access
// rules from this list.
//
//   kvx-vendor-ids [--settings FILE]
//
// Status 1 with a message when the settings cannot be read or hold no
// vendor id.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/Settings.h"
#include "platform/hid/HidNames.h"

int main(int argc, char** argv) {
    std::string settingsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--settings" && i + 1 < argc) {
            settingsFile = argv[++i];
        } else {
            std::fputs("usage: kvx-vendor-ids [--settings FILE]\n", stderr);
            return 2;
        }
    }
    try {
        if (!settingsFile.empty()) plat::SetSettings(plat::Settings::LoadFile(settingsFile));
        const std::vector<uint16_t> ids = plat::hid::ConfiguredVendorIds();
        if (ids.empty()) {
            std::fputs(
                "kvx-vendor-ids: the settings hold no controller vendor id (Controllers.VendorId1 .. VendorId3)\n",
                stderr);
            return 1;
        }
        for (uint16_t id : ids) std::printf("%04x\n", static_cast<unsigned>(id));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvx-vendor-ids: %s\n", e.what());
        return 1;
    }
    return 0;
}
