// The library's entries: each one a small operation of the session's device
// object, parameter table, document loader, item gate or panel-shift fit,
// with every exception caught at the boundary.
#include "device_api/Entries.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "controller/flash/Flash.h"
#include "device_api/Session.h"
#include "platform/text/NumberText.h"
#include "test_program/TestItem.h"

namespace {

using devapi::Session;

// Carries out C calls on one shared session and turns the outcome into plain numbers or text. Most
// entries hand a small lambda to Run, directly or through RunText, RunFlag or RunDone, which
// supplies the session and falls back to a failure value. Init must come first, and findDevice
// normally precedes entries that talk to a device. State stays in the session between calls:
// ControllerGetTouches fills the touch list that the get_Touch entries read, and the panel-shift
// entries build up one sequence. Init, ReleaseDevice, GetCpuSpeed2, ListVersion and
// GetLastErrorText bypass Run because they must answer without a session.
constexpr const char* kVersionText = "KVX431X_S V1.0.2.2";
// PFlashOperation: the failure of an engine that has no flash protocol for
// the family, or of a call without a session.
constexpr int32_t kNoFlashProtocol = 100;

// f on the session; fail without one or when f throws (its text kept).
template <class R, class F>
R Run(R fail, F&& f) {
    // The lookup of the session lies inside the try as well as the operation, so an exception from
    // either ends in the same failure value.
    try {
        Session* s = devapi::CurrentSession();
        // A missing session is not recorded as an error: GetLastErrorText then still gives
        // whatever text was kept before. A successful call does not clear that text here either,
        // so read it only after a failure value.
        if (!s) return fail;
        return f(*s);
    } catch (const std::exception& e) {
        devapi::SetLastError(e.what());
    } catch (...) {
        devapi::SetLastError("unknown failure");
    }
    // Reached only after a caught exception. The caller picks fail so that it fits the entry: 0
    // for counts and flags, but -1 or 1 where 0 already means success.
    return fail;
}

// A text entry: "" on failure.
template <class F>
const char* RunText(F&& f) {
    // The string f returns is a temporary that ends with the lambda, so the pointer handed out
    // must be the one s.Text gives, never the c_str of f's result. The "" used on failure is a
    // literal and stays valid.
    return Run<const char*>("", [&](Session& s) { return s.Text(f(s)); });
}

// A yes/no operation as 1 or 0.
template <class F>
int32_t RunFlag(F&& f) {
    // A 0 can mean that f said no, that it threw or that there is no session; the caller cannot
    // tell these apart from the number.
    return Run<int32_t>(0, [&](Session& s) { return f(s) ? 1 : 0; });
}

// An operation without a result: 1 once it ran.
template <class F>
int32_t RunDone(F&& f) {
    // Whatever f returns is dropped, so 1 says only that a session existed and nothing threw. It
    // does not say that a device accepted the operation.
    return Run<int32_t>(0, [&](Session& s) {
        f(s);
        return 1;
    });
}

// Constructing a std::string from a null pointer is not allowed, so a null argument from a C
// caller becomes an empty string and continues as such.
std::string Str(const char* p) { return p ? std::string(p) : std::string(); }

// Gives a pointer into the session's own list rather than to a copy, so reads and writes act on
// the stored element. Use it within the one entry and do not keep it: a change in the list's size
// can leave it dangling. Null for an index outside 0 to size - 1.
RandomAccessParameter* RandomAccessAt(Session& s, int32_t index) {
    std::vector<RandomAccessParameter>& list = s.device().get_RandomAccessParameters();
    if (index < 0 || size_t(index) >= list.size()) return nullptr;
    return &list[size_t(index)];
}

// Both limits matter: the total says how many touches the last decode gave, the vector how many
// elements can be addressed. With 10 elements and a total of 3, index 3 gives null although the
// element exists, so a leftover entry is not shown as a touch.
const OneTouch* TouchAt(Session& s, int32_t i) {
    const std::vector<OneTouch>& t = s.touches.get_touches();
    if (i < 0 || i >= s.touches.get_nTotal() || size_t(i) >= t.size()) return nullptr;
    return &t[size_t(i)];
}

}  // namespace

extern "C" {

// ---- The library ----

const char* ListVersion(void) { return kVersionText; }

// Cannot go through Run, which would fail for want of the session that is being made here. Success
// is 0, unlike the entries that answer 1 once done, and the argument is ignored.
int32_t Init(int32_t /*options*/) {
    try {
        devapi::OpenSession();
        return 0;
    } catch (const std::exception& e) {
        devapi::SetLastError(e.what());
    } catch (...) {
        devapi::SetLastError("unknown failure");
    }
    return -1;
}

// Asks for the session first so that a second call in a row returns 0 without closing anything. A
// 0 can also mean that closing threw, in which case the error text is set.
int32_t ReleaseDevice(void) {
    try {
        if (!devapi::CurrentSession()) return 0;
        devapi::CloseSession();
        return 1;
    } catch (const std::exception& e) {
        devapi::SetLastError(e.what());
    } catch (...) {
        devapi::SetLastError("unknown failure");
    }
    return 0;
}

// Needs no session and keeps no error text. Without a readable /proc/cpuinfo the first getline
// fails and the result is 0.
int32_t GetCpuSpeed2(void) {
    try {
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        while (std::getline(in, line)) {
            // A match at position 0 only, so the key must start the line; other lines are skipped.
            // The first line that matches decides the result, even when its value turns out to be
            // unusable.
            if (line.rfind("cpu MHz", 0) != 0) continue;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) break;
            double mhz = 0;
            // The bounds reject zero, negative and absurd values and keep the cast within int32_t.
            // The fraction is cut off, not rounded: "cpu MHz : 2893.902" gives 2893.
            if (std::sscanf(line.c_str() + colon + 1, "%lf", &mhz) == 1 && mhz > 0 && mhz < 1e6)
                return static_cast<int32_t>(mhz);
            break;
        }
    } catch (...) {}
    return 0;
}

// Works without a session, so the reason for a failed Init can be fetched. The pointer leads to
// the kept text itself, so copy it before another call can replace that text.
const char* GetLastErrorText(void) { return devapi::LastError().c_str(); }

// ---- Connection ----

int32_t setMyUniqueId(const char* uniqueId) {
    // The id is only stored here; findDevice passes it on at its next call. A null pointer sets it
    // to empty.
    return RunDone([&](Session& s) { s.uniqueId = Str(uniqueId); });
}
int32_t setMyUsbVid(int32_t vid) {
    // The table takes 32 bits, but findDevice passes on only the low 16, so 0x11234 would search
    // for 0x1234. The same holds for both product ids.
    return RunDone([&](Session& s) { s.device().m_Parameters.setMyUsbVid(static_cast<uint32_t>(vid)); });
}
int32_t setMyUsbPid(int32_t pid) {
    return RunDone([&](Session& s) { s.device().m_Parameters.setMyUsbPid(static_cast<uint32_t>(pid)); });
}
int32_t setMyUsbPid_DBG(int32_t pid) {
    return RunDone([&](Session& s) { s.device().m_Parameters.setMyUsbPid_DBG(static_cast<uint32_t>(pid)); });
}
const char* getMyUniqueId(void) {
    return RunText([](Session& s) { return s.uniqueId; });
}
int32_t getMyUsbVid(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().m_Parameters.getMyUsbVid()); });
}
int32_t getMyUsbPid(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().m_Parameters.getMyUsbPid()); });
}
int32_t getMyUsbPid_DBG(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().m_Parameters.getMyUsbPid_DBG()); });
}

// Set the vendor, product and unique ids before this call, as they are read from the session at
// this moment. Opening channel 0 before channel 2 matters when the product id is 0, because only
// channel 0 fills it in for later searches.
int32_t findDevice(int32_t channel) {
    return RunFlag([&](Session& s) {
        // The random-access channel is made on demand. This has to happen before the Channel
        // lookup below, which would otherwise be asked for a channel that has not been opened yet.
        if (channel == 2 && !s.device().m_HidParams) s.device().openRandomAccessParameters();
        usbHidCommunication* c = s.Channel(channel);
        if (!c) return false;
        Parameters& table = s.device().m_Parameters;
        // Only channel 1 uses the debug product id; channels 0 and 2 share the ordinary one.
        const uint32_t pid = channel == 1 ? table.getMyUsbPid_DBG() : table.getMyUsbPid();
        c->findDevice(static_cast<uint16_t>(table.getMyUsbVid()), static_cast<uint16_t>(pid), s.uniqueId);
        // The outcome is taken from the channel's state after the search, not from the search call
        // itself.
        if (!c->isDeviceAttached()) return false;
        // Here pid still holds the value searched for, so an id set by the caller is never
        // overwritten. With 0 and a device reporting "1B2C", the table gets 0x1B2C and later
        // searches are limited to that product. Text that does not parse leaves 0, which keeps the
        // search open to any product.
        if (channel == 0 && pid == 0) table.setMyUsbPid(ParseHex<uint16_t>(c->get_Real_PID()).value_or(0));
        return true;
    });
}
int32_t isDeviceAttached(int32_t channel) {
    return RunFlag([&](Session& s) {
        usbHidCommunication* c = s.Channel(channel);
        return c && c->isDeviceAttached();
    });
}
// Returns 1 whenever the channel exists, whether or not a device was attached to it.
int32_t detachUsbDevice(int32_t channel) {
    return RunFlag([&](Session& s) {
        usbHidCommunication* c = s.Channel(channel);
        if (!c) return false;
        // Keep this ahead of the detach, so that the channel's thread is told to end before its
        // device is taken away.
        c->AbordThread();
        c->detachUsbDevice();
        return true;
    });
}
int32_t closeDevice(void) {
    return RunDone([](Session& s) { s.device().closeDevice(); });
}
int32_t IsDeviceStable(void) {
    return RunFlag([](Session& s) { return s.device().m_HidTouch.IsDeviceStable(); });
}
const char* get_Real_PID(void) {
    return RunText([](Session& s) { return s.device().m_HidTouch.get_Real_PID(); });
}
int32_t getFeatureByteLength(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().m_HidTouch.getFeatureByteLength()); });
}
int32_t WakeUp_Device(int32_t channel) {
    return RunFlag([&](Session& s) {
        usbHidCommunication* c = s.Channel(channel);
        return c && c->WakeUp_Device();
    });
}
int32_t Vnd_Check_HashCode(void) {
    // The failure value is also 0, so a missing session or an exception looks the same as a
    // controller that is not genuine. The error text helps to tell only the exception apart.
    return Run<int32_t>(0, [](Session& s) { return s.device().Vnd_Check_HashCode(); });
}

// ---- Identity ----

int32_t readFeatureReport(void) {
    return RunDone([](Session& s) { s.device().readDeviceID(); });
}
uint32_t readDeviceID(void) {
    return Run<uint32_t>(0, [](Session& s) {
        s.device().readDeviceID();
        // The id comes from the device object after the read, and the read's own outcome is not
        // examined here. An exception in the read skips this line and gives 0.
        return s.device().get_firmwareId();
    });
}
uint32_t get_firmwareId(void) {
    return Run<uint32_t>(0, [](Session& s) { return s.device().get_firmwareId(); });
}
int32_t set_firmwareId(uint32_t v) {
    return RunDone([&](Session& s) { s.device().set_firmwareId(v); });
}
uint32_t get_hardwareId(void) {
    return Run<uint32_t>(0, [](Session& s) { return s.device().get_hardwareId(); });
}
int32_t set_hardwareId(uint32_t v) {
    return RunDone([&](Session& s) { s.device().set_hardwareId(v); });
}
uint32_t get_serialNo(void) {
    return Run<uint32_t>(0, [](Session& s) { return s.device().get_serialNo(); });
}
int32_t set_serialNo(uint32_t v) {
    return RunDone([&](Session& s) { s.device().set_serialNo(v); });
}
const char* get_ControllerType(void) {
    return RunText([](Session& s) { return s.device().get_ControllerType(); });
}
int32_t set_ControllerType(const char* letter) {
    return RunDone([&](Session& s) { s.device().set_ControllerType(Str(letter)); });
}
int32_t get_ProtocolVersion(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_ProtocolVersion()); });
}
const char* get_FWVersion(void) {
    return RunText([](Session& s) { return s.device().get_FWVersion(); });
}
const char* get_fwIdString(void) {
    return RunText([](Session& s) { return s.device().get_fwIdString(); });
}
int32_t get_SVNRevision(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_SVNRevision()); });
}
int32_t get_AlgoVersion(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_AlgoVersion()); });
}
int32_t GetBoardType(void) {
    return Run<int32_t>(-1, [](Session& s) { return s.device().GetBoardType(); });
}

// ---- Commands and status ----

int32_t ControllerSendCommand(int32_t command, int32_t value) {
    return RunDone([&](Session& s) {
        // Both numbers are cut to the width of the command: 0x101 is sent as command 0x01, and a
        // value of -1 as 0xFFFF. Out-of-range arguments are not refused.
        s.device().ControllerSendCommand(static_cast<uint8_t>(command), static_cast<uint16_t>(value));
    });
}
int32_t ControllerUpdateStatus(void) {
    return RunFlag([](Session& s) { return s.device().ControllerUpdateStatus(); });
}
int32_t IsInFlashMode(void) {
    // Uses -1 on failure because 0 is a real answer here, namely that the device is not in flash
    // mode.
    return Run<int32_t>(-1, [](Session& s) { return int32_t(s.device().IsInFlashMode()); });
}
int32_t CalibrationOnGoing(void) {
    return Run<int32_t>(-1, [](Session& s) { return int32_t(s.device().CalibrationOnGoing()); });
}
int32_t get_DeviceBootReady(void) {
    return RunFlag([](Session& s) { return s.device().get_DeviceBootReady(); });
}
int32_t set_DeviceBootReady(int32_t v) {
    return RunDone([&](Session& s) { s.device().set_DeviceBootReady(v != 0); });
}
int32_t get_RebootDevice(void) {
    return Run<int32_t>(0, [](Session& s) { return s.device().get_RebootDevice(); });
}
int32_t set_RebootDevice(int32_t v) {
    return RunDone([&](Session& s) { s.device().set_RebootDevice(v); });
}

// ---- The test items' gate and mode commands ----

int32_t CheckDevice(void) {
    return RunFlag([](Session& s) { return s.item().CheckDevice(); });
}
int32_t CheckModel(void) {
    // Falls back to 1, since 0 would tell the caller that the device is usable.
    return Run<int32_t>(1, [](Session& s) { return s.item().CheckModel(); });
}
int32_t MOD_EnableFlash(void) {
    // Like the other mode commands, this falls back to -1, because 0 means done. Testing the
    // result as a yes/no flag would therefore read it the wrong way round.
    return Run<int32_t>(-1, [](Session& s) { return s.item().MOD_EnableFlash(); });
}
int32_t MOD_DisableFlash(void) {
    return Run<int32_t>(-1, [](Session& s) { return s.item().MOD_DisableFlash(); });
}
int32_t MOD_EnableTouch(void) {
    return Run<int32_t>(-1, [](Session& s) { return s.item().MOD_EnableTouch(); });
}
int32_t MOD_DisableTouch(void) {
    return Run<int32_t>(-1, [](Session& s) { return s.item().MOD_DisableTouch(); });
}
int32_t MOD_EnableReport(void) {
    return Run<int32_t>(-1, [](Session& s) { return s.item().MOD_EnableReport(); });
}
int32_t MOD_RestartDevice(void) {
    return Run<int32_t>(-1, [](Session& s) { return s.item().MOD_RestartDevice(); });
}
int32_t MOD_SoftReset(void) {
    return Run<int32_t>(-1, [](Session& s) { return s.item().MOD_SoftReset(); });
}
int32_t MOD_SetImageSrc(int32_t index, int32_t updated) {
    return Run<int32_t>(-1, [&](Session& s) { return s.item().MOD_SetImageSrc(index, updated != 0); });
}
uint32_t MOD_GetUInt32(int32_t uid) {
    // A record that holds 0 and a failed call give the same result.
    return Run<uint32_t>(0, [&](Session& s) { return s.item().MOD_GetUInt32(uid); });
}
int32_t MOD_SetUInt32(int32_t uid, uint32_t v) {
    // The 1 returned by the three setters reports that the call ran, not what the item made of the
    // id or value.
    return RunDone([&](Session& s) { s.item().MOD_SetUInt32(uid, v); });
}
int32_t MOD_SetUInt16(int32_t uid, uint32_t v) {
    return RunDone([&](Session& s) { s.item().MOD_SetUInt16(uid, v); });
}
int32_t MOD_SetInt16(int32_t uid, int32_t v) {
    return RunDone([&](Session& s) { s.item().MOD_SetInt16(uid, v); });
}

// ---- Parameters and the configuration image ----

int32_t LoadXMLS_Conf(const char* path, int32_t templateKey) {
    // A null path is passed on as an empty one, and any non-zero templateKey counts as true.
    return RunFlag([&](Session& s) { return s.LoadConfiguration(Str(path), templateKey != 0); });
}
int32_t destroyConfig(void) {
    return RunDone([](Session& s) { s.DestroyConfiguration(); });
}
int32_t clearParameters(void) {
    return RunDone([](Session& s) { s.device().clearParameters(); });
}
int32_t get_Params_Count(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().m_Parameters.get_Size()); });
}
const char* get_Params_Name(int32_t index) {
    return RunText([&](Session& s) {
        // The rows are fetched anew for each call and the index is checked against them, so an
        // index is good only while the table keeps its content. After loading or clearing a
        // configuration, start again from get_Params_Count.
        const std::vector<ConfigEntry> rows = s.device().m_Parameters.getConfiguration();
        return index >= 0 && size_t(index) < rows.size() ? rows[size_t(index)].name : std::string();
    });
}
int32_t get_Params_Value(const char* name) {
    // Goes through the session, which gives no value for a name it does not know; that becomes 0,
    // the same as a parameter whose value is 0.
    return Run<int32_t>(0, [&](Session& s) { return s.GetParameter(Str(name)).value_or(0); });
}
int32_t set_Params_Value(const char* name, int32_t value) {
    return RunFlag([&](Session& s) { return s.SetParameter(Str(name), value); });
}
int32_t get_Params_Min(const char* name) {
    // The limits are asked of the parameter table directly, while get_Params_Value and
    // set_Params_Value go through the session and so can know names beyond the table.
    return Run<int32_t>(0, [&](Session& s) { return s.device().m_Parameters.getMin(Str(name)); });
}
int32_t get_Params_Max(const char* name) {
    return Run<int32_t>(0, [&](Session& s) { return s.device().m_Parameters.getMax(Str(name)); });
}
int32_t rx_usb(void) {
    return RunFlag([](Session& s) { return s.device().rx_usb(); });
}
int32_t tx_usb(void) {
    return RunFlag([](Session& s) { return s.device().tx_usb(); });
}
int32_t ControllerGetParams(void) {
    return RunFlag([](Session& s) { return s.device().ControllerGetParams(); });
}
int32_t ControllerSendParams(void) {
    return RunFlag([](Session& s) { return s.device().ControllerSendParams(); });
}
int32_t UpdateConfiguration(void) {
    return RunFlag([](Session& s) {
        // With no headed records there is nothing to send, and that counts as success.
        // ControllerSendParams as an entry has no such shortcut and reports the device call's own
        // result.
        if (s.device().m_HeadedParameters.Count() == 0) return true;
        return s.device().ControllerSendParams();
    });
}
int32_t PFlashOperation(int32_t operation) {
    return Run<int32_t>(kNoFlashProtocol, [&](Session& s) {
        // The range is checked before the cast to the enumeration, so a number such as 3 or -1
        // gives 100 and never reaches the device object.
        if (operation < flash::PFlashRead || operation > flash::PFlashErase) return kNoFlashProtocol;
        const int32_t rc = s.device().PFlashOperation(static_cast<flash::SetupConfigOpCode>(operation));
        // Negative results are folded into 100, so callers see only 0 for done and positive
        // numbers for errors.
        return rc < 0 ? kNoFlashProtocol : rc;
    });
}
int32_t ResizeArrays(void) {
    return RunDone([](Session& s) { s.device().ResizeArrays(); });
}

// ---- Debug interface and image ----

int32_t get_DebugInterfaceOpen(void) {
    return RunFlag([](Session& s) { return s.device().get_DebugInterfaceOpen(); });
}
int32_t set_DebugInterfaceOpen(int32_t open) {
    return RunDone([&](Session& s) { s.device().set_DebugInterfaceOpen(open != 0); });
}
int32_t ControllerStartDebugInterface(void) {
    return RunFlag([](Session& s) {
        s.device().ControllerStartDebugInterface();
        // The start call's success is judged by the open state it leaves behind. The stop entries
        // test the opposite, so 1 from them means that the interface is now closed.
        return s.device().get_DebugInterfaceOpen();
    });
}
int32_t ControllerStopDebugInterface(void) {
    return RunFlag([](Session& s) {
        s.device().ControllerStopDebugInterface();
        return !s.device().get_DebugInterfaceOpen();
    });
}
int32_t ControllerStartDebugInterface_KV(void) {
    return RunFlag([](Session& s) {
        s.device().ControllerStartDebugInterface_KV();
        return s.device().get_DebugInterfaceOpen();
    });
}
int32_t ControllerStopDebugInterface_KV(void) {
    return RunFlag([](Session& s) {
        s.device().ControllerStopDebugInterface_KV();
        return !s.device().get_DebugInterfaceOpen();
    });
}
int32_t updateImageData(void) {
    return RunFlag([](Session& s) { return s.device().updateImageData(); });
}
int32_t ControllerGetImg(uint16_t* cells, int32_t count) {
    return Run<int32_t>(0, [&](Session& s) {
        // The arguments are tested first, so a null buffer or a count of 0 or less costs no image
        // refresh. A failed refresh also gives 0 and leaves the buffer untouched.
        if (!cells || count <= 0 || !s.device().updateImageData()) return 0;
        const std::vector<uint16_t>& image = s.device().get_Image();
        // Limits the copy to the smaller of image and buffer: 2800 cells with a count of 1000 give
        // 1000, while a count of 4000 gives 2800 and the remaining 1200 places keep their old
        // content. The result fits int32_t because it cannot exceed count.
        const size_t n = std::min(image.size(), size_t(count));
        std::copy_n(image.begin(), n, cells);
        return int32_t(n);
    });
}
int32_t ControllerGetZ(int32_t x, int32_t y, uint16_t* z) {
    return RunFlag([&](Session& s) {
        // Coordinates are tested before they are narrowed to 16 bits; without this, x = 65536
        // would wrap to 0 and ask for a different cell.
        if (!z || x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) return false;
        return s.device().ControllerGetZ(static_cast<uint16_t>(x), static_cast<uint16_t>(y), *z);
    });
}
int32_t get_FrameWidth(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_FrameWidth()); });
}
int32_t get_FrameHeight(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_FrameHeight()); });
}
int32_t get_FirstCS(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_FirstCS()); });
}
int32_t get_LastCS(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_LastCS()); });
}
int32_t get_FirstCD(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_FirstCD()); });
}
int32_t get_LastCD(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_LastCD()); });
}
int32_t get_ImagePolling(void) {
    return RunFlag([](Session& s) { return s.device().get_ImagePolling(); });
}
int32_t set_ImagePolling(int32_t on) {
    return RunDone([&](Session& s) { s.device().set_ImagePolling(on != 0); });
}

// ---- Touches and palm data ----

int32_t ControllerGetTouches(void) {
    return Run<int32_t>(0, [](Session& s) {
        // Decodes into the session's touch list, which get_TouchCount and the get_Touch entries
        // then read without decoding again. A result of 0 covers both a failed decode and a report
        // without touches.
        if (!s.device().ControllerGetTouches(s.touches)) return 0;
        return int32_t(s.touches.get_nTotal());
    });
}
int32_t get_TouchCount(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.touches.get_nTotal()); });
}
int32_t get_TouchX(int32_t i) {
    return Run<int32_t>(0, [&](Session& s) {
        const OneTouch* t = TouchAt(s, i);
        // An index outside the last decode gives 0, which may also be a real coordinate or id, so
        // loop up to get_TouchCount instead of looking for a 0.
        return t ? int32_t(t->get_xu()) : 0;
    });
}
int32_t get_TouchY(int32_t i) {
    return Run<int32_t>(0, [&](Session& s) {
        const OneTouch* t = TouchAt(s, i);
        return t ? int32_t(t->get_yu()) : 0;
    });
}
int32_t get_TouchId(int32_t i) {
    return Run<int32_t>(0, [&](Session& s) {
        const OneTouch* t = TouchAt(s, i);
        return t ? int32_t(t->get_ID()) : 0;
    });
}
int32_t get_TouchTip(int32_t i) {
    return RunFlag([&](Session& s) {
        const OneTouch* t = TouchAt(s, i);
        return t && t->get_tipsw();
    });
}
int32_t get_nTouchesMax(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_nTouchesMax()); });
}
int32_t set_nTouchesMax(int32_t n) {
    return RunFlag([&](Session& s) {
        // The count is kept in 8 bits, so values outside 1 to 255 are refused before the cast; 256
        // would otherwise become 0.
        if (n < 1 || n > 255) return false;
        s.device().set_nTouchesMax(static_cast<uint8_t>(n));
        // The session's list follows the device's maximum but never drops below 10 elements: n = 3
        // resizes it to 10, n = 20 to 20. Change both together, since ControllerGetTouches decodes
        // into this list.
        s.touches.Resize(static_cast<uint8_t>(std::max(n, 10)));
        return true;
    });
}
int32_t ControllerGetClusters(void) {
    return RunFlag([](Session& s) { return s.device().ControllerGetClusters(); });
}
int32_t ControllerGetRegions(void) {
    return RunFlag([](Session& s) { return s.device().ControllerGetRegions(); });
}
int32_t ControllerGetWaters(void) {
    return RunFlag([](Session& s) { return s.device().ControllerGetWaters(); });
}

// ---- Random-access parameters ----

int32_t openRandomAccessParameters(void) {
    return RunDone([](Session& s) { s.device().openRandomAccessParameters(); });
}
int32_t closeRandomAccessParameters(void) {
    return RunDone([](Session& s) { s.device().closeRandomAccessParameters(); });
}
int32_t get_RandomAccessCount(void) {
    return Run<int32_t>(0, [](Session& s) { return int32_t(s.device().get_RandomAccessParameters().size()); });
}
const char* get_RandomAccessName(int32_t index) {
    return RunText([&](Session& s) {
        const RandomAccessParameter* p = RandomAccessAt(s, index);
        return p ? p->get_Name() : std::string();
    });
}
const char* get_RandomAccessValue(int32_t index) {
    return RunText([&](Session& s) {
        const RandomAccessParameter* p = RandomAccessAt(s, index);
        // Gives the value held in the list and asks nothing of the device here; call
        // readRandomAccessParameter first for a current one.
        return p ? p->get_Value() : std::string();
    });
}
int32_t readRandomAccessParameter(int32_t index) {
    return RunFlag([&](Session& s) {
        RandomAccessParameter* p = RandomAccessAt(s, index);
        return p && s.device().readRandomAccessParameter(*p);
    });
}
int32_t writeRandomAccessParameter(int32_t index, const char* value) {
    return RunFlag([&](Session& s) {
        RandomAccessParameter* p = RandomAccessAt(s, index);
        // A null value is refused here rather than turned into empty text, so it cannot overwrite
        // the stored value.
        if (!p || !value) return false;
        // The new text is stored before it is sent. If the write then fails, the list keeps the
        // new text although the entry returns 0, so read the parameter again to see what the
        // device holds.
        p->set_Value(value);
        return s.device().writeRandomAccessParameter(*p);
    });
}

// ---- Panel-shift fit ----

int32_t InitSequence(int32_t n) {
    // Starts the order the fit needs: set the targets, then for each target feed its samples and
    // call ComputeSequence, and finally PanelShift_Cal and PanelShift_CalResult.
    return RunFlag([&](Session& s) { return s.sequence.Init(n); });
}
int32_t set_TargetedXY(int32_t index, int32_t x, int32_t y) {
    return RunFlag([&](Session& s) { return s.sequence.SetTarget(index, x, y); });
}
int32_t set_ReceivedXY(int32_t index, int32_t x, int32_t y) {
    return RunFlag([&](Session& s) { return s.sequence.SetReceived(index, x, y); });
}
int32_t ComputeSequence(int32_t index) {
    return RunFlag([&](Session& s) { return s.sequence.Compute(index); });
}
int32_t get_AveragedX(int32_t index) {
    return Run<int32_t>(0, [&](Session& s) {
        const auto& a = s.sequence.averages;
        // Checked against the averages present at this moment. An index outside them gives 0,
        // which is also a possible coordinate.
        return index >= 0 && size_t(index) < a.size() ? int32_t(a[size_t(index)].x) : 0;
    });
}
int32_t get_AveragedY(int32_t index) {
    return Run<int32_t>(0, [&](Session& s) {
        const auto& a = s.sequence.averages;
        return index >= 0 && size_t(index) < a.size() ? int32_t(a[size_t(index)].y) : 0;
    });
}
int32_t PanelShift_Cal(int32_t n, int32_t width, int32_t height) {
    // The 0 for no fit is also what an exception or a missing session gives; both 1 and 2 mean
    // that a fit was found.
    return Run<int32_t>(0, [&](Session& s) { return s.sequence.Calibrate(n, width, height); });
}
int32_t PanelShift_CalResult(int16_t* a00, int16_t* a01, int16_t* a10, int16_t* a11, int16_t* b0, int16_t* b1,
                             float* angle) {
    return RunFlag([&](Session& s) {
        // Without a stored fit none of the locations is written, so the caller's variables keep
        // their old values. Reading the result does not use it up, and it can be fetched again.
        if (!s.sequence.result) return false;
        const devapi::PanelShiftSequence::Result& r = *s.sequence.result;
        // One generic lambda serves both the int16_t and the float locations. Its null test lets a
        // caller ask for the angle alone by passing null for the other six.
        auto put = [](auto* to, auto v) {
            if (to) *to = v;
        };
        put(a00, r.A00);
        put(a01, r.A01);
        put(a10, r.A10);
        put(a11, r.A11);
        put(b0, r.B0);
        put(b1, r.B1);
        put(angle, r.Angle);
        return true;
    });
}

}  // extern "C"
