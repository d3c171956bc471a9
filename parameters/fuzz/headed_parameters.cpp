// Headed-parameter buffers as a controller returns them.
#include <cstddef>
#include <cstdint>

#include "parameters/HeadedParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HeadedParameters list;
    (void)list.ParseBuffer(data, size);
    // Parsed again over what the first pass left.
    (void)list.ParseBuffer(data, size);
    for (const auto& [uid, p] : list) (void)p->get_Value();
    return 0;
}
