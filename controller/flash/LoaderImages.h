#pragma once
// The two loader programs a boot image carries. They are controller program
// data supplied with the installation, not part of the sources: the files
// below are read from the program's folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace flash {

inline constexpr const char* kLoaderFileKind1 = "kvx431x_loader_1.bin";  // loader kind 1
inline constexpr const char* kLoaderFileOther = "kvx431x_loader_2.bin";  // any other kind
inline constexpr size_t kLoaderBytesKind1 = 2352;
inline constexpr size_t kLoaderBytesOther = 868;

// The loader program of a kind; nullopt when its file is missing, cannot be
// read or does not have the loader's size.
std::optional<std::vector<uint8_t>> LoadLoaderImage(int32_t loaderKind);

}  // namespace flash
