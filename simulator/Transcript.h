#pragma once
// The record of every report a simulated controller exchanged, in both
// directions, with the virtual time, the collection and the outcome.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "simulator/Bytes.h"
#include "simulator/Profile.h"

namespace sim {

enum class Transfer { Output, SetFeature, GetFeature, Input };

const char* ToString(Transfer t);
const char* ToString(Port p);

struct TranscriptEntry {
    int64_t atMs = 0;
    Port port = Port::Touch;
    Transfer kind = Transfer::Output;
    // Host to device (Output, SetFeature) or device to host (GetFeature,
    // Input): the report as it travelled (for a failed GetFeature the
    // request).
    Bytes data;
    bool ok = false;
    // A short note of what the device made of it ("unknown command 0x33",
    // "fault: dropped").
    std::string note;

    uint8_t reportId() const { return data.empty() ? 0 : data[0]; }
};

class Transcript {
public:
    // Keep only the last n entries (0: all, the default). A long-running
    // server keeps a bounded record; tests read the whole.
    void Keep(size_t n);
    void Add(TranscriptEntry e);
    std::vector<TranscriptEntry> Entries() const;
    // Entries of one kind, optionally of one report id (-1: any).
    std::vector<TranscriptEntry> Of(Transfer kind, int reportId = -1) const;
    size_t Count(Transfer kind, int reportId = -1) const { return Of(kind, reportId).size(); }
    void Clear();
    // One line per entry: time, port, kind, ok, hex bytes (trailing zero
    // bytes cut), note.
    std::string Dump() const;

private:
    mutable std::mutex m_mutex;
    std::deque<TranscriptEntry> m_entries;
    size_t m_keep = 0;
};

}  // namespace sim
