#pragma once
// A HID report descriptor cut into its top-level collections, with the
// report ids of each and their sizes: what the Windows HID class driver
// makes one device interface of, and what its capabilities record gives.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace plat::linuxhid {

struct ReportCollection {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    // Report id -> payload bits (id byte not included), at most 0xFFFF
    // bytes' worth. Id 0: unnumbered.
    std::map<uint8_t, uint32_t> inputBits, outputBits, featureBits;

    // Payload bytes of one report id, -1 when the collection has no such
    // report of that kind.
    static int Bytes(const std::map<uint8_t, uint32_t>& m, uint8_t id);
    // The capabilities' lengths: the largest report of the kind plus the id
    // byte; 0 when the collection has none.
    uint16_t InputLength() const;
    uint16_t OutputLength() const;
    uint16_t FeatureLength() const;
};

struct ReportDescriptor {
    std::vector<ReportCollection> collections;
    // The descriptor declares report ids (every report then starts with one).
    bool numbered = false;
};

// Parse a descriptor. Items outside any collection are ignored; a broken
// item at the end stops the parse with what was read so far.
ReportDescriptor ParseReportDescriptor(const uint8_t* data, size_t len);

}  // namespace plat::linuxhid
