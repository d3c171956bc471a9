// Makes the hidraw backend known as "linux", the selection of $KVX431X_HID
// when it is unset. Runs before main in every program that links
// kvx_platform_linux_backend.
#include "platform/hid/HidBus.h"
#include "platform/linux/LinuxHid.h"

namespace {

[[maybe_unused]] const bool g_registered = [] {
    plat::hid::RegisterBackend("linux", [](const std::string&) { return plat::linuxhid::MakeLinuxServices(); });
    return true;
}();

}  // namespace
