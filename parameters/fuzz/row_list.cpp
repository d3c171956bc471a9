// Row lists, the plain text templates and demo documents are built from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentRows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)cfgdoc::SplitRowListLine(text);
    try {
        (void)cfgdoc::ParseRowList(text);
    } catch (const cfgdoc::DocumentError&) {}
    try {
        (void)cfgdoc::ParseRowList(cfgdoc::Windows1252ToUtf8(text));
    } catch (const cfgdoc::DocumentError&) {}
    return 0;
}
