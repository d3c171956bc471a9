/*
 * Picks a file and an expected size by loader kind, reads the file whole, and hands its bytes back
 * only when the size matches exactly.
 */
#include "controller/flash/LoaderImages.h"

#include "platform/Files.h"
#include "platform/Paths.h"

namespace flash {

std::optional<std::vector<uint8_t>> LoadLoaderImage(int32_t loaderKind) {
    const bool kind1 = loaderKind == 1;
    const auto text = plat::ReadFile(plat::ResolveAgainstExe(kind1 ? kLoaderFileKind1 : kLoaderFileOther));
    if (!text || text->size() != (kind1 ? kLoaderBytesKind1 : kLoaderBytesOther)) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

}  // namespace flash
