#pragma once
// Fault injection of a simulated controller. A fault is armed on the
// transfers of one kind (and optionally one report id and one port) and
// strikes the nth matching transfer from the time it was armed, and the
// `count` - 1 matching transfers after it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "simulator/Transcript.h"

namespace sim {

struct Fault {
    enum class Action {
        Fail,     // the transfer fails; the device does not see it
        Delay,    // the device answers after delayMs (on the process clock)
        Drop,     // the device handles the transfer but the reply is lost (fails)
        Corrupt,  // the reply (or the report seen) has data[offset] XOR mask
    };
    Transfer kind = Transfer::GetFeature;
    int reportId = -1;         // -1: any report id
    std::optional<Port> port;  // nullopt: any collection
    int nth = 1;               // 1: the next matching transfer
    int count = 1;             // consecutive transfers struck
    Action action = Action::Fail;
    int64_t delayMs = 0;
    size_t offset = 0;
    uint8_t mask = 0xFF;

    static Fault FailNth(Transfer kind, int nth, int reportId = -1);
    static Fault DelayNth(Transfer kind, int nth, int64_t delayMs, int reportId = -1);
    static Fault DropReply(int reportId, int nth = 1);
    static Fault CorruptReply(int reportId, size_t offset, int nth = 1, uint8_t mask = 0xFF);
    // A 0xF3 reply whose address echo is wrong.
    static Fault WrongEcho(int nth = 1);
    // The next n feature reads of the report id fail (device busy).
    static Fault Busy(int reportId, int n);
};

// What the armed faults make of one transfer.
struct FaultEffect {
    bool fail = false;
    bool drop = false;
    int64_t delayMs = 0;
    std::vector<std::pair<size_t, uint8_t>> corrupt;  // offset, mask

    // XOR the corrupting masks into the report (offsets beyond it are skipped).
    void Corrupt(Bytes& report) const {
        for (auto [offset, mask] : corrupt)
            if (offset < report.size()) report[offset] ^= mask;
    }
};

// A transport that must not sleep on its thread (kvx-sim's server) holds
// the reply back itself: while a DeferredDelay lives on a thread, the delay
// faults of the transfers dispatched on that thread add up in it instead of
// being waited out on the process clock.
class DeferredDelay {
public:
    DeferredDelay();
    ~DeferredDelay();
    DeferredDelay(const DeferredDelay&) = delete;
    DeferredDelay& operator=(const DeferredDelay&) = delete;
    int64_t ms() const { return m_ms; }
    // Adds ms to the DeferredDelay of this thread; false when there is none.
    static bool Add(int64_t ms);

private:
    int64_t m_ms = 0;
    DeferredDelay* m_outer;
};

class Faults {
public:
    void Arm(const Fault& f);
    void Clear();
    // Count the transfer against every armed fault and return the effect.
    FaultEffect Strike(Transfer kind, uint8_t reportId, Port port);
    size_t Armed() const;

private:
    struct ArmedFault {
        Fault fault;
        int seen = 0;
        int struck = 0;
    };
    mutable std::mutex m_mutex;
    std::vector<ArmedFault> m_armed;
};

}  // namespace sim
