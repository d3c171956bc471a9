// The touch utility's settings file, read the way the utility starts. The
// first byte chooses the system class, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Settings.h"
#include "platform/fuzz/ScratchFile.h"
#include "touch_utility/Settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::SetSettings(plat::Settings::FromText(""));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzing::ScratchFile file("fennick.ini");
    if (size < 1) return 0;
    const std::string path = file.Write(data + 1, size - 1);
    if (path.empty()) return 0;
    static const fennick::OsClass kClasses[] = {fennick::OsClass::XP, fennick::OsClass::Win7, fennick::OsClass::Win8};
    fennick::OptionData opt{};
    (void)fennick::LoadIniFile(path, &opt, kClasses[data[0] % 3]);
    (void)fennick::CIni(path).GetString("def", "Glidra", "Device_Vid");
    return 0;
}
