// INI files as the profile functions read and write them: any bytes (UTF-16
// with its mark, a lone CR, no line end at all), then reads, an update and
// the text it saves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    plat::IniFile ini = plat::IniFile::Parse(text);
    for (const char* section : {"Option", "Monitor0", ""}) {
        (void)ini.Get(section, "MultiTouch");
        (void)ini.GetWhole(section, "Vid");
        (void)ini.GetString(section, "Mode", "def  ");
        (void)ini.GetInt(section, "Speed", -1);
    }
    ini.Set("Option", "MultiTouch", "1");
    ini.Set("New", "Key", "a\r\nb");
    (void)ini.Text();
    return 0;
}
