/*
 * Takes the place of the device library behind the LibraryLoader interface, so that a test can
 * script its answers and read back what was called. Code under test asks the loader for a symbol,
 * gets the address of a captureless function and calls it; that function reads and writes the one
 * FakeDevice held by Fake(). This object lives as long as the process, so its fields and call log
 * carry over from test to test until something resets them. The fields have to be set before the
 * code runs; the log, the parameters and the recorded points are read afterwards.
 */
#pragma once
// A device-access library for the calibration tests: every entry of the
// binding table resolves; the entries the calibration calls log their call
// ("findDevice(0)", "set_Params_Value(CALIBRATION_A00,16384)") and answer
// from the fake's fields, the others are never called.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "touch_utility/DeviceApi.h"

namespace fennick::testing {

struct FakeDevice {
    std::vector<std::string> calls;
    // These are the return values the entries hand out, so one changed field steers the caller:
    // attached = 0 makes both findDevice and isDeviceAttached answer 0.
    int32_t attached = 1, hash = 1, checkModel = 0, protocol = 1, rx = 1, tx = 1, debugOpen = 0;
    uint32_t firmware = 0x13302025;
    // Keyed by the exact string the caller passes, unit suffix included. In tenths of a
    // millimetre, 2210 is 221.0 mm.
    std::map<std::string, int32_t> params{{"Phy_W_mm(x10)", 2210}, {"Phy_H_mm(x10)", 1250}};
    int32_t fit = 1;
    int16_t result[6] = {0x4100, 0, 0, 0x3F00, -12, 34};
    float angle = 0.5f;
    int32_t erase = 0, write = 0;
    // Rows of {index, x, y} in call order. The index is stored as data, not used as a position, so
    // a repeated index adds a second row.
    std::vector<std::vector<int32_t>> targeted, received;

    // Arguments arrive as text already joined by commas without spaces; a call without any still
    // gets its brackets, as in "rx_usb()".
    void Log(const std::string& name, const std::string& args = "") { calls.push_back(name + "(" + args + ")"); }
    // The calls that start with prefix, in order.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the start of the string. A prefix
        // without its bracket may catch several entries: "setMyUsbPid" also returns the
        // "setMyUsbPid_DBG(...)" calls, "setMyUsbPid(" does not.
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};

inline FakeDevice& Fake() {
    static FakeDevice d;
    return d;
}

// The unary plus turns each lambda into a plain function pointer, which can then be cast to void*;
// a lambda with a capture would not convert. The cast drops the signature, so each lambda must
// match the type the caller casts back to.
inline void* FakeEntry(const std::string& name) {
    using S = std::string;
    static const std::map<S, void*> entries = {
        {"ListVersion", reinterpret_cast<void*>(+[]() -> const char* { return "fake"; })},
        {"Init", reinterpret_cast<void*>(+[](int32_t o) -> int32_t {
             Fake().Log("Init", std::to_string(o));
             return 0;
         })},
        {"ReleaseDevice", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("ReleaseDevice");
             return 1;
         })},
        {"GetCpuSpeed2", reinterpret_cast<void*>(+[]() -> int32_t { return 2000; })},
        {"set_firmwareId", reinterpret_cast<void*>(+[](uint32_t v) -> int32_t {
             Fake().Log("set_firmwareId", std::to_string(v));
             return 1;
         })},
        {"set_hardwareId", reinterpret_cast<void*>(+[](uint32_t v) -> int32_t {
             Fake().Log("set_hardwareId", std::to_string(v));
             return 1;
         })},
        {"set_serialNo", reinterpret_cast<void*>(+[](uint32_t v) -> int32_t {
             Fake().Log("set_serialNo", std::to_string(v));
             return 1;
         })},
        {"setMyUniqueId", reinterpret_cast<void*>(+[](const char* v) -> int32_t {
             Fake().Log("setMyUniqueId", v);
             return 1;
         })},
        {"setMyUsbVid", reinterpret_cast<void*>(+[](int32_t v) -> int32_t {
             Fake().Log("setMyUsbVid", std::to_string(v));
             return 1;
         })},
        {"setMyUsbPid", reinterpret_cast<void*>(+[](int32_t v) -> int32_t {
             Fake().Log("setMyUsbPid", std::to_string(v));
             return 1;
         })},
        {"setMyUsbPid_DBG", reinterpret_cast<void*>(+[](int32_t v) -> int32_t {
             Fake().Log("setMyUsbPid_DBG", std::to_string(v));
             return 1;
         })},
        {"findDevice", reinterpret_cast<void*>(+[](int32_t c) -> int32_t {
             // isDeviceAttached answers from the same field but logs nothing, so polling it does
             // not fill the log.
             Fake().Log("findDevice", std::to_string(c));
             return Fake().attached;
         })},
        {"isDeviceAttached", reinterpret_cast<void*>(+[](int32_t) -> int32_t { return Fake().attached; })},
        {"WakeUp_Device", reinterpret_cast<void*>(+[](int32_t c) -> int32_t {
             Fake().Log("WakeUp_Device", std::to_string(c));
             return 1;
         })},
        {"readFeatureReport", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("readFeatureReport");
             return 1;
         })},
        {"get_ControllerType", reinterpret_cast<void*>(+[]() -> const char* { return "S"; })},
        {"Vnd_Check_HashCode", reinterpret_cast<void*>(+[]() -> int32_t { return Fake().hash; })},
        {"closeDevice", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("closeDevice");
             return 1;
         })},
        {"get_firmwareId", reinterpret_cast<void*>(+[]() -> uint32_t { return Fake().firmware; })},
        {"LoadXMLS_Conf", reinterpret_cast<void*>(+[](const char* p, int32_t k) -> int32_t {
             Fake().Log("LoadXMLS_Conf", S(p) + "," + std::to_string(k));
             return 1;
         })},
        {"CheckModel", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("CheckModel");
             return Fake().checkModel;
         })},
        {"get_ProtocolVersion", reinterpret_cast<void*>(+[]() -> int32_t { return Fake().protocol; })},
        {"set_DebugInterfaceOpen", reinterpret_cast<void*>(+[](int32_t v) -> int32_t {
             // Changes the flag without a log line. The start and stop entries below write the
             // same flag, so the getter shows whichever ran last.
             Fake().debugOpen = v;
             return 1;
         })},
        {"get_DebugInterfaceOpen", reinterpret_cast<void*>(+[]() -> int32_t { return Fake().debugOpen; })},
        {"ControllerStartDebugInterface", reinterpret_cast<void*>(+[]() -> int32_t {
             // Logged under a shorter name than the entry's own: Calls("StartDebug") finds it,
             // Calls("ControllerStart") does not.
             Fake().Log("StartDebug");
             Fake().debugOpen = 1;
             return 1;
         })},
        {"ControllerStopDebugInterface", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("StopDebug");
             Fake().debugOpen = 0;
             return 1;
         })},
        {"rx_usb", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("rx_usb");
             return Fake().rx;
         })},
        {"tx_usb", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("tx_usb");
             return Fake().tx;
         })},
        {"ResizeArrays", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("ResizeArrays");
             return 1;
         })},
        {"MOD_EnableTouch", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("MOD_EnableTouch");
             return 0;
         })},
        {"get_Params_Value", reinterpret_cast<void*>(+[](const char* n) -> int32_t { return Fake().params[n]; })},
        {"set_Params_Value", reinterpret_cast<void*>(+[](const char* n, int32_t v) -> int32_t {
             Fake().Log("set_Params_Value", S(n) + "," + std::to_string(v));
             // A later get_Params_Value reads this value back. Reading a name that was never set
             // returns 0 and adds it to the map, because the getter uses operator[] too.
             Fake().params[n] = v;
             return 1;
         })},
        {"InitSequence", reinterpret_cast<void*>(+[](int32_t n) -> int32_t {
             Fake().Log("InitSequence", std::to_string(n));
             // Points belong to one sequence, so a new one drops those of the last. The call log
             // is kept.
             Fake().targeted.clear();
             Fake().received.clear();
             return 1;
         })},
        {"ComputeSequence", reinterpret_cast<void*>(+[](int32_t) -> int32_t { return 1; })},
        {"set_TargetedXY", reinterpret_cast<void*>(+[](int32_t i, int32_t x, int32_t y) -> int32_t {
             Fake().targeted.push_back({i, x, y});
             return 1;
         })},
        {"set_ReceivedXY", reinterpret_cast<void*>(+[](int32_t i, int32_t x, int32_t y) -> int32_t {
             Fake().received.push_back({i, x, y});
             return 1;
         })},
        {"PanelShift_Cal", reinterpret_cast<void*>(+[](int32_t n, int32_t w, int32_t h) -> int32_t {
             Fake().Log("PanelShift_Cal", std::to_string(n) + "," + std::to_string(w) + "," + std::to_string(h));
             return Fake().fit;
         })},
        {"PanelShift_CalResult", reinterpret_cast<void*>(+[](int16_t* a, int16_t* b, int16_t* c, int16_t* d, int16_t* e,
                                                             int16_t* f, float* g) -> int32_t {
             // Gathering the pointers lets one loop fill them in order: result[4], which is -12,
             // lands in *e. None is tested for null, so the caller must pass all seven.
             int16_t* out[6] = {a, b, c, d, e, f};
             for (int i = 0; i < 6; ++i) *out[i] = Fake().result[i];
             *g = Fake().angle;
             return 1;
         })},
        {"UpdateConfiguration", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("UpdateConfiguration");
             return 1;
         })},
        {"MOD_EnableFlash", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("MOD_EnableFlash");
             return 0;
         })},
        {"MOD_DisableFlash", reinterpret_cast<void*>(+[]() -> int32_t {
             Fake().Log("MOD_DisableFlash");
             return 0;
         })},
        {"PFlashOperation", reinterpret_cast<void*>(+[](int32_t op) -> int32_t {
             Fake().Log("PFlashOperation", std::to_string(op));
             // Operation 2 answers from erase and every other operation from write, so the two
             // steps can be given different outcomes.
             return op == 2 ? Fake().erase : Fake().write;
         })},
    };
    // Gives names outside the table a non-null address, so looking them up succeeds. It takes no
    // parameters and exists to be found, not called.
    static int32_t (*const unused)() = [] { return int32_t{0}; };
    auto it = entries.find(name);
    return it != entries.end() ? it->second : reinterpret_cast<void*>(unused);
}

// Loads the fake for any path (unless unavailable); symbols in missing are
// not there.
class FakeLibraryLoader : public LibraryLoader {
public:
    void* Open(const std::string& path) override {
        // Recorded before the availability check, so refused attempts show in paths too, while
        // opens counts only the successful ones.
        paths.push_back(path);
        if (!available) return nullptr;
        ++opens;
        // The handle only has to be non-null, since Symbol and Close ignore it.
        return this;
    }
    // The missing set is consulted first and wins over the table. It is the only source of a null
    // symbol, as FakeEntry returns an address for any name.
    void* Symbol(void*, const char* name) override { return missing.count(name) ? nullptr : FakeEntry(name); }
    void Close(void*) override { ++closes; }

    bool available = true;
    std::set<std::string> missing;
    std::vector<std::string> paths;
    int opens = 0, closes = 0;
};

}  // namespace fennick::testing
