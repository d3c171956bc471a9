#pragma once
// The binding of the device-access library (libKVX431X_S_2010.so or
// libKVX431X_S_2008.so) that the calibration loads for each of its steps:
// the library is loaded by absolute path from the utility's own folder, its
// 119 entries are resolved in the order of their numbers, and it is
// unloaded again, every entry forgotten, when the step is done or a bind
// fails. Only the entries the calibration calls are declared here, as plain
// C function types.
#include <array>
#include <cstdint>
#include <string>

#include "touch_utility/Settings.h"

namespace fennick {

inline constexpr int kOptionLibraryNever = 0x400;
inline constexpr const char* kApiNotNullText = "ERROR: API is not null !!";
inline constexpr const char* kOpenLibraryFailText = "ERROR: Open DLL %s fail !!";
inline constexpr const char* kLoadEntryFailText = "ERROR: Load DLL(%d) is fail !!";
inline constexpr const char* kLibraryName2008 = "libKVX431X_S_2008.so";
inline constexpr const char* kLibraryName2010 = "libKVX431X_S_2010.so";

// One entry of the binding table: its number, the label messages and
// tables know it by (the name with its argument bytes) and the exported
// symbol.
struct DeviceApiEntry {
    int number;
    const char* label;
    const char* symbol;
};
inline constexpr size_t kDeviceApiEntryCount = 119;
extern const std::array<DeviceApiEntry, kDeviceApiEntryCount> kDeviceApiTable;

// The entries the calibration calls.
extern "C" {
using DevApiText = const char* (*)(void);
using DevApiInt = int32_t (*)(void);
using DevApiIntArg = int32_t (*)(int32_t);
using DevApiUInt = uint32_t (*)(void);
using DevApiSetUInt = int32_t (*)(uint32_t);
using DevApiTextArg = int32_t (*)(const char*);
using DevApiLoad = int32_t (*)(const char*, int32_t);
using DevApiSetParam = int32_t (*)(const char*, int32_t);
using DevApiPoint = int32_t (*)(int32_t, int32_t, int32_t);
using DevApiCalResult = int32_t (*)(int16_t*, int16_t*, int16_t*, int16_t*, int16_t*, int16_t*, float*);
}

struct DeviceApiCalls {
    DevApiText ListVersion = nullptr;
    DevApiIntArg Init = nullptr;
    DevApiInt ReleaseDevice = nullptr;
    DevApiInt GetCpuSpeed2 = nullptr;
    DevApiSetUInt set_firmwareId = nullptr;
    DevApiSetUInt set_hardwareId = nullptr;
    DevApiSetUInt set_serialNo = nullptr;
    DevApiTextArg setMyUniqueId = nullptr;
    DevApiIntArg setMyUsbVid = nullptr;
    DevApiIntArg setMyUsbPid = nullptr;
    DevApiIntArg setMyUsbPid_DBG = nullptr;
    DevApiIntArg findDevice = nullptr;
    DevApiIntArg isDeviceAttached = nullptr;
    DevApiIntArg WakeUp_Device = nullptr;
    DevApiInt readFeatureReport = nullptr;
    DevApiText get_ControllerType = nullptr;
    DevApiInt Vnd_Check_HashCode = nullptr;
    DevApiInt closeDevice = nullptr;
    DevApiUInt get_firmwareId = nullptr;
    DevApiLoad LoadXMLS_Conf = nullptr;
    DevApiInt CheckModel = nullptr;
    DevApiInt get_ProtocolVersion = nullptr;
    DevApiIntArg set_DebugInterfaceOpen = nullptr;
    DevApiInt get_DebugInterfaceOpen = nullptr;
    DevApiInt ControllerStartDebugInterface = nullptr;
    DevApiInt ControllerStopDebugInterface = nullptr;
    DevApiInt rx_usb = nullptr;
    DevApiInt tx_usb = nullptr;
    DevApiInt ResizeArrays = nullptr;
    DevApiInt MOD_EnableTouch = nullptr;
    DevApiTextArg get_Params_Value = nullptr;
    DevApiSetParam set_Params_Value = nullptr;
    DevApiIntArg InitSequence = nullptr;
    DevApiIntArg ComputeSequence = nullptr;
    DevApiPoint set_TargetedXY = nullptr;
    DevApiPoint set_ReceivedXY = nullptr;
    DevApiPoint PanelShift_Cal = nullptr;
    DevApiCalResult PanelShift_CalResult = nullptr;
    DevApiInt UpdateConfiguration = nullptr;
    DevApiInt MOD_EnableFlash = nullptr;
    DevApiInt MOD_DisableFlash = nullptr;
    DevApiIntArg PFlashOperation = nullptr;
};

// Loading shared libraries: dlopen for the program, a table of functions
// in tests.
class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // nullptr when the library cannot be loaded.
    virtual void* Open(const std::string& path) = 0;
    virtual void* Symbol(void* library, const char* name) = 0;
    virtual void Close(void* library) = 0;
};

class DlLibraryLoader : public LibraryLoader {
public:
    void* Open(const std::string& path) override;
    void* Symbol(void* library, const char* name) override;
    void Close(void* library) override;
};

class DeviceApi {
public:
    // programDir: the folder the library is loaded from.
    DeviceApi(LibraryLoader& loader, std::string programDir);
    ~DeviceApi();
    DeviceApi(const DeviceApi&) = delete;
    DeviceApi& operator=(const DeviceApi&) = delete;

    // 1 bound (the library's session made and its identity cleared), 0 not;
    // the refusals show their messages, except option 0x400.
    int BindDeviceApi(const OptionData& opt, OsClass os);
    // Dispose of the library's session, unload it and forget every entry.
    void ReleaseDeviceApi();

    bool bound() const { return m_library != nullptr; }
    // The entries; only while bound.
    const DeviceApiCalls& calls() const { return m_calls; }
    // The template path the last device opening chose ("" after a bind).
    std::string templatePath;

private:
    void* Resolved(const char* symbol) const;

    LibraryLoader& m_loader;
    std::string m_programDir;
    void* m_library = nullptr;
    std::array<void*, kDeviceApiEntryCount> m_entries{};
    DeviceApiCalls m_calls;
};

}  // namespace fennick
