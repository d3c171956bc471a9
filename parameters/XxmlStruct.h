#pragma once
// The in-memory image of one parameter configuration document: the header
// texts, the random-access Parameters outside the ignored groups and the
// Parameters of the "Parameters" section, each as the texts of its children
// in document order. A plain value record: copying copies everything.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct XXMLHEAD {
    std::string FirmwareName;
    std::string MoreInfo;
    std::string Hash;
    std::string AuthenticationHash;

    bool operator==(const XXMLHEAD&) const = default;
};

// One Parameter of the "RandomAccessParameters" section.
struct XXMLRANDOM {
    std::string Group;
    std::string SubGroup;
    std::string Name;
    std::string Description;
    std::string UIType;
    std::string Address;
    std::string Data;
    std::string NbBytes;
    std::string Protect;
    std::string DisplayName;

    bool operator==(const XXMLRANDOM&) const = default;
};

// One Parameter of the "Parameters" section.
struct XXMLPARAMS {
    std::string Group;
    std::string SubGroup;
    std::string Name;
    std::string Description;
    std::string UIType;
    std::string Chip;
    std::string Address;
    std::string Data;
    std::string NbBytes;
    std::string LowLimit;
    std::string HighLimit;
    std::string Protect;
    std::string DisplayName;
    std::string AsHexa;
    std::string UID;

    bool operator==(const XXMLPARAMS&) const = default;
};

struct XXMLSTRUCT {
    XXMLHEAD Head;
    int32_t RandomCount = 0;
    std::vector<XXMLRANDOM> Randoms;
    int32_t ParamCount = 0;
    std::vector<XXMLPARAMS> Params;
    // The first 20 bytes hold the SHA-1 of the file the record was read
    // from, the rest are zero.
    std::array<unsigned char, 64> FileDigest{};
    // Number of digest bytes a comparison looks at; the reader and the
    // writers leave it 0.
    int32_t FileDigestLen = 0;

    bool operator==(const XXMLSTRUCT&) const = default;
};
