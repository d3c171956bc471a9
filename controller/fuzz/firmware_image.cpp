// Firmware image files with their section trailer, as the firmware engine
// opens them (read, parse, checksum; the ".sig" sidecar is absent). The
// first byte chooses the controller family, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/flash/FlashImage.h"
#include "platform/fuzz/ScratchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzing::ScratchFile file("image.bin");
    if (size < 1 || size > flash::kMaxImageBytes + 4096) return 0;
    const std::string path = file.Write(data + 1, size - 1);
    if (path.empty()) return 0;
    static const proto::Family kFamilies[] = {proto::Family::T, proto::Family::R, proto::Family::S, proto::Family::U,
                                              proto::Family::X};
    flash::FlashImage engine(kFamilies[data[0] % 5]);
    (void)engine.OpenFlashFile(path);
    (void)engine.GetFirmwareSize();
    return 0;
}
