// Plain parameter documents: any bytes (marks, UTF-16, declared code pages),
// parsed and read into the record the programs work with.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "parameters/ConfigDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        (void)cfgdoc::DecodeDocumentBytes(bytes);
        const cfgdoc::ConfigDocument doc = cfgdoc::ConfigDocument::Parse(bytes);
        (void)cfgdoc::ReadDocument(doc).HasFirmwareName();
        (void)cfgdoc::ReadRecord(doc, true);
    } catch (const cfgdoc::DocumentError&) {
        // A refused document: the expected way out.
    }
    return 0;
}
