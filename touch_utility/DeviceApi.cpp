/*
 * Loads the device library at run time and turns its exported names into callable function
 * pointers. BindDeviceApi picks a library by system class, looks up every row of the table and,
 * only if all are found, fills the typed calls and runs the library's start-up calls.
 * ReleaseDeviceApi undoes this and the destructor calls it. The table and the array of resolved
 * addresses run in parallel by index, and a set library handle means that the whole table was
 * resolved. Failures are shown to the user here, so a caller gets only 1 or 0.
 */
#include "touch_utility/DeviceApi.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Prompts.h"
#include "touch_utility/Lifecycle.h"

namespace fennick {

// Numbers 1 to 181 with gaps between the groups: library, connection,
// identity, commands and status, the items' gate and mode commands,
// parameters, debug interface and image, touches, random-access
// parameters, panel-shift fit.
const std::array<DeviceApiEntry, kDeviceApiEntryCount> kDeviceApiTable = {{
    {1, "_ListVersion@0", "ListVersion"},
    {2, "_Init@4", "Init"},
    {3, "_ReleaseDevice@0", "ReleaseDevice"},
    {4, "_GetCpuSpeed2@0", "GetCpuSpeed2"},
    {5, "_GetLastErrorText@0", "GetLastErrorText"},
    {11, "_setMyUniqueId@4", "setMyUniqueId"},
    {12, "_setMyUsbVid@4", "setMyUsbVid"},
    {13, "_setMyUsbPid@4", "setMyUsbPid"},
    {14, "_setMyUsbPid_DBG@4", "setMyUsbPid_DBG"},
    {15, "_getMyUniqueId@0", "getMyUniqueId"},
    {16, "_getMyUsbVid@0", "getMyUsbVid"},
    {17, "_getMyUsbPid@0", "getMyUsbPid"},
    {18, "_getMyUsbPid_DBG@0", "getMyUsbPid_DBG"},
    {19, "_findDevice@4", "findDevice"},
    {20, "_isDeviceAttached@4", "isDeviceAttached"},
    {21, "_detachUsbDevice@4", "detachUsbDevice"},
    {22, "_closeDevice@0", "closeDevice"},
    {23, "_IsDeviceStable@0", "IsDeviceStable"},
    {24, "_get_Real_PID@0", "get_Real_PID"},
    {25, "_getFeatureByteLength@0", "getFeatureByteLength"},
    {26, "_WakeUp_Device@4", "WakeUp_Device"},
    {27, "_Vnd_Check_HashCode@0", "Vnd_Check_HashCode"},
    {31, "_readFeatureReport@0", "readFeatureReport"},
    {32, "_readDeviceID@0", "readDeviceID"},
    {33, "_get_firmwareId@0", "get_firmwareId"},
    {34, "_set_firmwareId@4", "set_firmwareId"},
    {35, "_get_hardwareId@0", "get_hardwareId"},
    {36, "_set_hardwareId@4", "set_hardwareId"},
    {37, "_get_serialNo@0", "get_serialNo"},
    {38, "_set_serialNo@4", "set_serialNo"},
    {39, "_get_ControllerType@0", "get_ControllerType"},
    {40, "_set_ControllerType@4", "set_ControllerType"},
    {41, "_get_ProtocolVersion@0", "get_ProtocolVersion"},
    {42, "_get_FWVersion@0", "get_FWVersion"},
    {43, "_get_fwIdString@0", "get_fwIdString"},
    {44, "_get_SVNRevision@0", "get_SVNRevision"},
    {45, "_get_AlgoVersion@0", "get_AlgoVersion"},
    {46, "_GetBoardType@0", "GetBoardType"},
    {51, "_ControllerSendCommand@8", "ControllerSendCommand"},
    {52, "_ControllerUpdateStatus@0", "ControllerUpdateStatus"},
    {53, "_IsInFlashMode@0", "IsInFlashMode"},
    {54, "_CalibrationOnGoing@0", "CalibrationOnGoing"},
    {55, "_get_DeviceBootReady@0", "get_DeviceBootReady"},
    {56, "_set_DeviceBootReady@4", "set_DeviceBootReady"},
    {57, "_get_RebootDevice@0", "get_RebootDevice"},
    {58, "_set_RebootDevice@4", "set_RebootDevice"},
    {61, "_CheckDevice@0", "CheckDevice"},
    {62, "_CheckModel@0", "CheckModel"},
    {63, "_MOD_EnableFlash@0", "MOD_EnableFlash"},
    {64, "_MOD_DisableFlash@0", "MOD_DisableFlash"},
    {65, "_MOD_EnableTouch@0", "MOD_EnableTouch"},
    {66, "_MOD_DisableTouch@0", "MOD_DisableTouch"},
    {67, "_MOD_EnableReport@0", "MOD_EnableReport"},
    {68, "_MOD_RestartDevice@0", "MOD_RestartDevice"},
    {69, "_MOD_SoftReset@0", "MOD_SoftReset"},
    {70, "_MOD_SetImageSrc@8", "MOD_SetImageSrc"},
    {71, "_MOD_GetUInt32@4", "MOD_GetUInt32"},
    {72, "_MOD_SetUInt32@8", "MOD_SetUInt32"},
    {73, "_MOD_SetUInt16@8", "MOD_SetUInt16"},
    {74, "_MOD_SetInt16@8", "MOD_SetInt16"},
    {81, "_LoadXMLS_Conf@8", "LoadXMLS_Conf"},
    {82, "_destroyConfig@0", "destroyConfig"},
    {83, "_clearParameters@0", "clearParameters"},
    {84, "_get_Params_Count@0", "get_Params_Count"},
    {85, "_get_Params_Name@4", "get_Params_Name"},
    {86, "_get_Params_Value@4", "get_Params_Value"},
    {87, "_set_Params_Value@8", "set_Params_Value"},
    {88, "_get_Params_Min@4", "get_Params_Min"},
    {89, "_get_Params_Max@4", "get_Params_Max"},
    {90, "_rx_usb@0", "rx_usb"},
    {91, "_tx_usb@0", "tx_usb"},
    {92, "_ControllerGetParams@0", "ControllerGetParams"},
    {93, "_ControllerSendParams@0", "ControllerSendParams"},
    {94, "_UpdateConfiguration@0", "UpdateConfiguration"},
    {95, "_PFlashOperation@4", "PFlashOperation"},
    {96, "_ResizeArrays@0", "ResizeArrays"},
    {101, "_get_DebugInterfaceOpen@0", "get_DebugInterfaceOpen"},
    {102, "_set_DebugInterfaceOpen@4", "set_DebugInterfaceOpen"},
    {103, "_ControllerStartDebugInterface@0", "ControllerStartDebugInterface"},
    {104, "_ControllerStopDebugInterface@0", "ControllerStopDebugInterface"},
    {105, "_ControllerStartDebugInterface_KV@0", "ControllerStartDebugInterface_KV"},
    {106, "_ControllerStopDebugInterface_KV@0", "ControllerStopDebugInterface_KV"},
    {107, "_updateImageData@0", "updateImageData"},
    {108, "_ControllerGetImg@8", "ControllerGetImg"},
    {109, "_ControllerGetZ@12", "ControllerGetZ"},
    {110, "_get_FrameWidth@0", "get_FrameWidth"},
    {111, "_get_FrameHeight@0", "get_FrameHeight"},
    {112, "_get_FirstCS@0", "get_FirstCS"},
    {113, "_get_LastCS@0", "get_LastCS"},
    {114, "_get_FirstCD@0", "get_FirstCD"},
    {115, "_get_LastCD@0", "get_LastCD"},
    {116, "_get_ImagePolling@0", "get_ImagePolling"},
    {117, "_set_ImagePolling@4", "set_ImagePolling"},
    {121, "_ControllerGetTouches@0", "ControllerGetTouches"},
    {122, "_get_TouchCount@0", "get_TouchCount"},
    {123, "_get_TouchX@4", "get_TouchX"},
    {124, "_get_TouchY@4", "get_TouchY"},
    {125, "_get_TouchId@4", "get_TouchId"},
    {126, "_get_TouchTip@4", "get_TouchTip"},
    {127, "_get_nTouchesMax@0", "get_nTouchesMax"},
    {128, "_set_nTouchesMax@4", "set_nTouchesMax"},
    {129, "_ControllerGetClusters@0", "ControllerGetClusters"},
    {130, "_ControllerGetRegions@0", "ControllerGetRegions"},
    {131, "_ControllerGetWaters@0", "ControllerGetWaters"},
    {141, "_openRandomAccessParameters@0", "openRandomAccessParameters"},
    {142, "_closeRandomAccessParameters@0", "closeRandomAccessParameters"},
    {143, "_get_RandomAccessCount@0", "get_RandomAccessCount"},
    {144, "_get_RandomAccessName@4", "get_RandomAccessName"},
    {145, "_get_RandomAccessValue@4", "get_RandomAccessValue"},
    {146, "_readRandomAccessParameter@4", "readRandomAccessParameter"},
    {147, "_writeRandomAccessParameter@8", "writeRandomAccessParameter"},
    {174, "_InitSequence@4", "InitSequence"},
    {175, "_set_TargetedXY@12", "set_TargetedXY"},
    {176, "_set_ReceivedXY@12", "set_ReceivedXY"},
    {177, "_ComputeSequence@4", "ComputeSequence"},
    {178, "_get_AveragedX@4", "get_AveragedX"},
    {179, "_get_AveragedY@4", "get_AveragedY"},
    {180, "_PanelShift_Cal@12", "PanelShift_Cal"},
    {181, "_PanelShift_CalResult@28", "PanelShift_CalResult"},
}};

// RTLD_NOW resolves the library's undefined functions at once, so a missing dependency fails here
// and not in the middle of a later call. RTLD_LOCAL keeps its symbols from being used to resolve
// those of libraries loaded afterwards.
void* DlLibraryLoader::Open(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
// Null for a name the library does not export, which BindDeviceApi treats as a failed load.
void* DlLibraryLoader::Symbol(void* library, const char* name) { return dlsym(library, name); }
void DlLibraryLoader::Close(void* library) { dlclose(library); }

namespace {

void Message(const std::string& text) { plat::prompts().Show(text, kMessageCaption); }

// F is deduced from the field, so the address takes on whatever type the field declares. Nothing
// checks that type against the library: a field with the wrong signature compiles and goes wrong
// only when it is called.
template <class F>
void Take(F& to, void* p) {
    to = reinterpret_cast<F>(p);
}

}  // namespace

// Opens nothing; the library is loaded only by BindDeviceApi. The folder is kept because the path
// of the library is built from it at that time.
DeviceApi::DeviceApi(LibraryLoader& loader, std::string programDir)
    : m_loader(loader), m_programDir(std::move(programDir)) {}

// Does nothing when no library is bound, so an earlier release by hand does no harm.
DeviceApi::~DeviceApi() { ReleaseDeviceApi(); }

// Finds the plain name in the table and returns the address at the same index. The index is not
// the entry's number: setMyUniqueId has number 11 but index 5, because the numbers have gaps. A
// decorated name such as _Init@4 does not match. Null means that the name is not in the table or
// that nothing is bound.
void* DeviceApi::Resolved(const char* symbol) const {
    for (size_t i = 0; i < kDeviceApiTable.size(); ++i)
        if (std::strcmp(kDeviceApiTable[i].symbol, symbol) == 0) return m_entries[i];
    return nullptr;
}

// Returns 1 only when every entry was found and the start-up calls were made. Each way out with 0
// leaves the object as it was before the call, so a failed bind can simply be tried again.
int DeviceApi::BindDeviceApi(const OptionData& opt, OsClass os) {
    // Tested first, so with this option set there is no message and the system class does not
    // matter.
    if (opt.Option & kOptionLibraryNever) return 0;
    // A second bind is refused, as it would overwrite the handle and leave the first library
    // loaded with nobody to close it. Call ReleaseDeviceApi first to bind again.
    if (m_library) {
        Message(kApiNotNullText);
        return 0;
    }
    const char* name = nullptr;
    // XP and Win7 share one library and Win8 has another. Any other class leaves the name null,
    // and the bind then ends before a file is opened.
    if (os == OsClass::XP || os == OsClass::Win7)
        name = kLibraryName2008;
    else if (os == OsClass::Win8)
        name = kLibraryName2010;
    if (!name) {
        Message("");
        return 0;
    }
    // By absolute path from the program's own folder: never searched for.
    void* library = m_loader.Open(m_programDir + "/" + name);
    // Nothing needs undoing here, because neither the handle nor any entry has been stored yet.
    if (!library) {
        char text[256];
        std::snprintf(text, sizeof text, kOpenLibraryFailText, name);
        Message(text);
        return 0;
    }
    // All or nothing: one missing entry fails the whole bind, even one that has no field in the
    // typed calls. A new row in the table therefore needs a library that exports it.
    for (size_t i = 0; i < kDeviceApiTable.size(); ++i) {
        m_entries[i] = m_loader.Symbol(library, kDeviceApiTable[i].symbol);
        if (m_entries[i]) continue;
        // A library that lacks an entry is not kept loaded.
        char text[64];
        // The message gives the number from the table, not the index: a failure at index 5 is
        // reported as 11. When looking up a report from a user, search the first column.
        std::snprintf(text, sizeof text, kLoadEntryFailText, kDeviceApiTable[i].number);
        // The entries found so far point into the library that is about to be closed, so they are
        // cleared first and Resolved cannot hand out a stale address.
        m_entries.fill(nullptr);
        m_loader.Close(library);
        Message(text);
        return 0;
    }
    // Stored only now that the table is complete. Everything below relies on it: the calls are
    // made without a null test, and ReleaseDeviceApi takes a set handle as its sign that there is
    // something to undo.
    m_library = library;

    // Holds only part of the table. Entries without a field here, such as GetLastErrorText, can be
    // reached only through Resolved and need a cast by the caller.
    DeviceApiCalls& c = m_calls;
    // The string has to equal the table's plain name exactly, including case. A misspelt one gives
    // no error here, just a null pointer that fails at the first call. To add a function, add the
    // field, the table row and a line like these.
    Take(c.ListVersion, Resolved("ListVersion"));
    Take(c.Init, Resolved("Init"));
    Take(c.ReleaseDevice, Resolved("ReleaseDevice"));
    Take(c.GetCpuSpeed2, Resolved("GetCpuSpeed2"));
    Take(c.set_firmwareId, Resolved("set_firmwareId"));
    Take(c.set_hardwareId, Resolved("set_hardwareId"));
    Take(c.set_serialNo, Resolved("set_serialNo"));
    Take(c.setMyUniqueId, Resolved("setMyUniqueId"));
    Take(c.setMyUsbVid, Resolved("setMyUsbVid"));
    Take(c.setMyUsbPid, Resolved("setMyUsbPid"));
    Take(c.setMyUsbPid_DBG, Resolved("setMyUsbPid_DBG"));
    Take(c.findDevice, Resolved("findDevice"));
    Take(c.isDeviceAttached, Resolved("isDeviceAttached"));
    Take(c.WakeUp_Device, Resolved("WakeUp_Device"));
    Take(c.readFeatureReport, Resolved("readFeatureReport"));
    Take(c.get_ControllerType, Resolved("get_ControllerType"));
    Take(c.Vnd_Check_HashCode, Resolved("Vnd_Check_HashCode"));
    Take(c.closeDevice, Resolved("closeDevice"));
    Take(c.get_firmwareId, Resolved("get_firmwareId"));
    Take(c.LoadXMLS_Conf, Resolved("LoadXMLS_Conf"));
    Take(c.CheckModel, Resolved("CheckModel"));
    Take(c.get_ProtocolVersion, Resolved("get_ProtocolVersion"));
    Take(c.set_DebugInterfaceOpen, Resolved("set_DebugInterfaceOpen"));
    Take(c.get_DebugInterfaceOpen, Resolved("get_DebugInterfaceOpen"));
    Take(c.ControllerStartDebugInterface, Resolved("ControllerStartDebugInterface"));
    Take(c.ControllerStopDebugInterface, Resolved("ControllerStopDebugInterface"));
    Take(c.rx_usb, Resolved("rx_usb"));
    Take(c.tx_usb, Resolved("tx_usb"));
    Take(c.ResizeArrays, Resolved("ResizeArrays"));
    Take(c.MOD_EnableTouch, Resolved("MOD_EnableTouch"));
    Take(c.get_Params_Value, Resolved("get_Params_Value"));
    Take(c.set_Params_Value, Resolved("set_Params_Value"));
    Take(c.InitSequence, Resolved("InitSequence"));
    Take(c.ComputeSequence, Resolved("ComputeSequence"));
    Take(c.set_TargetedXY, Resolved("set_TargetedXY"));
    Take(c.set_ReceivedXY, Resolved("set_ReceivedXY"));
    Take(c.PanelShift_Cal, Resolved("PanelShift_Cal"));
    Take(c.PanelShift_CalResult, Resolved("PanelShift_CalResult"));
    Take(c.UpdateConfiguration, Resolved("UpdateConfiguration"));
    Take(c.MOD_EnableFlash, Resolved("MOD_EnableFlash"));
    Take(c.MOD_DisableFlash, Resolved("MOD_DisableFlash"));
    Take(c.PFlashOperation, Resolved("PFlashOperation"));

    // These run inside the library as part of each bind, and no result of theirs is looked at, so
    // they cannot make the bind fail.
    c.ListVersion();
    c.Init(0);
    c.GetCpuSpeed2();
    // Clears what an earlier bind may have left: the template path on this side and the firmware,
    // hardware and serial numbers in the library. A new bind thus starts without the identity of a
    // previous device.
    templatePath.clear();
    c.set_firmwareId(0);
    c.set_hardwareId(0);
    c.set_serialNo(0);
    return 1;
}

// May be called at any time and more than once; without a library it returns at once. Afterwards
// BindDeviceApi can be used again.
void DeviceApi::ReleaseDeviceApi() {
    if (!m_library) return;
    // Has to come before the close, since the function's code is in the library that the close may
    // unload.
    if (m_calls.ReleaseDevice) m_calls.ReleaseDevice();
    m_loader.Close(m_library);
    m_library = nullptr;
    // Both sets of pointers lead into the closed library. Clearing them makes Resolved return null
    // and lets a caller test a field before using it. Copies of a pointer taken elsewhere are not
    // reached by this and must not be used any more.
    m_entries.fill(nullptr);
    m_calls = DeviceApiCalls{};
}

}  // namespace fennick
