#pragma once
// The system calls on one hidraw node, behind an interface so that the
// backend can be tested without a kernel device.
#include "platform/hid/HidBus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat::linuxhid {

// One open hidraw node. Reports are as hidraw passes them: numbered reports
// start with their id, unnumbered ones have no id byte.
class NodeIo {
public:
    virtual ~NodeIo() = default;
    // Read one report; a negative time-out waits without limit. Cancel ends
    // a pending read with Error.
    virtual hid::IoResult Read(uint8_t* buf, size_t len, size_t* got, int timeoutMs) = 0;
    virtual bool Write(const uint8_t* data, size_t len) = 0;
    // buf[0] holds the report id; the bytes received, -1 on failure.
    virtual int GetFeature(uint8_t* buf, size_t len) = 0;
    virtual bool SetFeature(const uint8_t* data, size_t len) = 0;
    virtual void Cancel() = 0;
};

class NodeOpener {
public:
    virtual ~NodeOpener() = default;
    // Open devNode for access (None opens it for whatever the caller's
    // rights allow). On failure *result tells not found, access denied or
    // another error.
    virtual std::unique_ptr<NodeIo> Open(const std::string& devNode, hid::Access access, hid::OpenResult* result) = 0;
};

// The real system calls.
std::shared_ptr<NodeOpener> SystemNodeOpener();

}  // namespace plat::linuxhid
