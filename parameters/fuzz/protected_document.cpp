// Protected documents and templates: any stored bytes, decrypted with the
// keys of a fixed set of settings, then parsed as a plain document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/Settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::SetSettings(
        plat::Settings::FromText("DocumentKey = 0123456789abcdeffedcba9876543210\n"
                                 "TemplateKey = 00112233445566778899aabbccddeeff\n"
                                 "DocumentIV = 1020304050607080\n"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const cfgdoc::KeyRole role = data[0] & 1 ? cfgdoc::KeyRole::Template : cfgdoc::KeyRole::Document;
    const std::string stored(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        const std::string plain = cfgdoc::DecryptDocument(stored, role);
        (void)cfgdoc::ReadRecord(cfgdoc::ConfigDocument::Parse(plain));
    } catch (const cfgdoc::DocumentError&) {}
    return 0;
}
