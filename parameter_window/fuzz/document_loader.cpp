// The parameter window's loader: any document text against an empty
// device, answering each question it raises in turn (OK, then Cancel).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parameter_window/DocumentLoad.h"
#include "platform/Settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::SetSettings(plat::Settings::FromText(""));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    loader::LoadInput in;
    in.device.touchAttached = data[0] & 1;
    in.device.protocol = data[0] & 2 ? 2 : 1;
    in.bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<bool> answers;
    for (int round = 0; round < 8; ++round) {
        const loader::LoadResult r = loader::ParseDocument(in, answers);
        if (!r.question) break;
        answers.push_back(((data[0] >> 2) >> round) & 1);
    }
    return 0;
}
