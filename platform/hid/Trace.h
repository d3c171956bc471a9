#pragma once
// A diagnostic trace of the HID traffic, for controllers that do not answer
// as expected: with KVX431X_HID_TRACE=<file> the process bus, whatever
// backend $KVX431X_HID chose, is wrapped, and every enumeration, open and
// transfer of every handle is appended to the file (made with mode 0600)
// as it happens, one line each in the layout of the simulator's transcript:
//
//     <ms> <interface> <transfer> <result> <bytes>  <note>
//
// ms: milliseconds since the trace began (process clock); interface: the
// "mi_NN&colNN" part of the device path ("-" for the bus itself);
// transfer: output, set-feature, get-feature, input, open or enumerate;
// result: "ok  " or "FAIL"; bytes: the report in hexadecimal, its first
// byte the report id, trailing zero bytes cut (for a failed read only the
// id asked for); note: what else is known (a time-out, the device path of
// an open, the interfaces found).
//
// Reports that carry a secret (a guard value, a lock code) are sent inside
// a SecretTransfer scope; the trace then writes their report id and length
// only.
#include "platform/hid/HidBus.h"

#include <memory>
#include <string>

namespace plat::hid {

// Marks the HID transfers of the current thread, while it lives, as
// carrying a secret: traces withhold their bytes. Scopes nest.
class SecretTransfer {
public:
    SecretTransfer();
    ~SecretTransfer();
    SecretTransfer(const SecretTransfer&) = delete;
    SecretTransfer& operator=(const SecretTransfer&) = delete;
    // True inside a scope on this thread.
    static bool Active();
};

// The bus inner, with every call written to the trace file at path. When
// the file cannot be opened, a message goes to standard error and inner is
// returned as it is.
std::shared_ptr<Bus> TraceBus(std::shared_ptr<Bus> inner, const std::string& path);

// The environment variable that names the trace file.
inline constexpr const char* kTraceVariable = "KVX431X_HID_TRACE";

}  // namespace plat::hid
