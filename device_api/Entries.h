#pragma once
// The entries of the device-access library (libKVX431X_S_2010.so and
// libKVX431X_S_2008.so), plain C functions over the library's one device
// session. Init creates the session and ReleaseDevice disposes of it; every
// other entry works on the session and gives its failure value without
// one. No exception leaves an entry: each is caught at the boundary, its
// text kept for GetLastErrorText, and the failure value returned.
//
// Channels: 0 the touch interface, 1 the debug interface, 2 the
// random-access channel. Texts are single-byte and stay valid until the next
// entry that returns a text. Failure values: 0 for results that count or
// tell yes/no, "" for texts, and those named below.
#include <stdint.h>

#if defined(__GNUC__)
#define KVX_API_ENTRY __attribute__((visibility("default")))
#else
#define KVX_API_ENTRY
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- The library ----
// "KVX431X_S V" and the version of the tools.
KVX_API_ENTRY const char* ListVersion(void);
// A new session (any earlier one is disposed of); options: none defined,
// pass 0. 0 on success, -1 on failure.
KVX_API_ENTRY int32_t Init(int32_t options);
// Dispose of the session (its channels closed). 1, or 0 without one.
KVX_API_ENTRY int32_t ReleaseDevice(void);
// The processor clock in MHz as the system reports it, 0 when unknown.
KVX_API_ENTRY int32_t GetCpuSpeed2(void);
KVX_API_ENTRY const char* GetLastErrorText(void);

// ---- Connection ----
KVX_API_ENTRY int32_t setMyUniqueId(const char* uniqueId);
KVX_API_ENTRY int32_t setMyUsbVid(int32_t vid);
KVX_API_ENTRY int32_t setMyUsbPid(int32_t pid);
KVX_API_ENTRY int32_t setMyUsbPid_DBG(int32_t pid);
KVX_API_ENTRY const char* getMyUniqueId(void);
KVX_API_ENTRY int32_t getMyUsbVid(void);
KVX_API_ENTRY int32_t getMyUsbPid(void);
KVX_API_ENTRY int32_t getMyUsbPid_DBG(void);
// Open the channel's interface of the controller of the set ids (the debug
// channel with the debug product id) whose path carries the unique id; a
// product id 0 takes any of the vendor and is then set from the device.
KVX_API_ENTRY int32_t findDevice(int32_t channel);
KVX_API_ENTRY int32_t isDeviceAttached(int32_t channel);
KVX_API_ENTRY int32_t detachUsbDevice(int32_t channel);
KVX_API_ENTRY int32_t closeDevice(void);
KVX_API_ENTRY int32_t IsDeviceStable(void);
KVX_API_ENTRY const char* get_Real_PID(void);
KVX_API_ENTRY int32_t getFeatureByteLength(void);
KVX_API_ENTRY int32_t WakeUp_Device(int32_t channel);
// 1 genuine controller, 0 not, 2 marked firmware.
KVX_API_ENTRY int32_t Vnd_Check_HashCode(void);

// ---- Identity ----
// Identification: firmware id, family, version texts, protocol version.
KVX_API_ENTRY int32_t readFeatureReport(void);
// The same; the firmware id found.
KVX_API_ENTRY uint32_t readDeviceID(void);
KVX_API_ENTRY uint32_t get_firmwareId(void);
KVX_API_ENTRY int32_t set_firmwareId(uint32_t v);
KVX_API_ENTRY uint32_t get_hardwareId(void);
KVX_API_ENTRY int32_t set_hardwareId(uint32_t v);
KVX_API_ENTRY uint32_t get_serialNo(void);
KVX_API_ENTRY int32_t set_serialNo(uint32_t v);
KVX_API_ENTRY const char* get_ControllerType(void);
KVX_API_ENTRY int32_t set_ControllerType(const char* letter);
KVX_API_ENTRY int32_t get_ProtocolVersion(void);
KVX_API_ENTRY const char* get_FWVersion(void);
KVX_API_ENTRY const char* get_fwIdString(void);
KVX_API_ENTRY int32_t get_SVNRevision(void);
KVX_API_ENTRY int32_t get_AlgoVersion(void);
// 1 or 2 a known board, 0 unknown, -1 the read failed (also the failure value).
KVX_API_ENTRY int32_t GetBoardType(void);

// ---- Commands and status ----
KVX_API_ENTRY int32_t ControllerSendCommand(int32_t command, int32_t value);
KVX_API_ENTRY int32_t ControllerUpdateStatus(void);
// 1 yes, 0 no, -1 undetermined (also the failure value).
KVX_API_ENTRY int32_t IsInFlashMode(void);
KVX_API_ENTRY int32_t CalibrationOnGoing(void);
KVX_API_ENTRY int32_t get_DeviceBootReady(void);
KVX_API_ENTRY int32_t set_DeviceBootReady(int32_t v);
KVX_API_ENTRY int32_t get_RebootDevice(void);
KVX_API_ENTRY int32_t set_RebootDevice(int32_t v);

// ---- The test items' gate and mode commands ----
KVX_API_ENTRY int32_t CheckDevice(void);
// 0 usable (family S or the recovery device), 1 no usable device (also the
// failure value), 3, 4, 5 families U, T, R.
KVX_API_ENTRY int32_t CheckModel(void);
// The mode commands' results: 0 done, other values their failures (-1
// without a session).
KVX_API_ENTRY int32_t MOD_EnableFlash(void);
KVX_API_ENTRY int32_t MOD_DisableFlash(void);
KVX_API_ENTRY int32_t MOD_EnableTouch(void);
KVX_API_ENTRY int32_t MOD_DisableTouch(void);
KVX_API_ENTRY int32_t MOD_EnableReport(void);
KVX_API_ENTRY int32_t MOD_RestartDevice(void);
KVX_API_ENTRY int32_t MOD_SoftReset(void);
KVX_API_ENTRY int32_t MOD_SetImageSrc(int32_t index, int32_t updated);
// Headed parameter records by their ids.
KVX_API_ENTRY uint32_t MOD_GetUInt32(int32_t uid);
KVX_API_ENTRY int32_t MOD_SetUInt32(int32_t uid, uint32_t v);
KVX_API_ENTRY int32_t MOD_SetUInt16(int32_t uid, uint32_t v);
KVX_API_ENTRY int32_t MOD_SetInt16(int32_t uid, int32_t v);

// ---- Parameters and the configuration image ----
// Load a protected template (templateKey non-zero: the template key) or
// document (by its extension) into the device model as the connection does,
// then read the configuration image; 1 when both worked (the device is then
// boot-ready), 0 otherwise.
KVX_API_ENTRY int32_t LoadXMLS_Conf(const char* path, int32_t templateKey);
KVX_API_ENTRY int32_t destroyConfig(void);
KVX_API_ENTRY int32_t clearParameters(void);
KVX_API_ENTRY int32_t get_Params_Count(void);
KVX_API_ENTRY const char* get_Params_Name(int32_t index);
// By name (on firmware with headed records also the calibration and panel
// size); 0 for an unknown name.
KVX_API_ENTRY int32_t get_Params_Value(const char* name);
KVX_API_ENTRY int32_t set_Params_Value(const char* name, int32_t value);
KVX_API_ENTRY int32_t get_Params_Min(const char* name);
KVX_API_ENTRY int32_t get_Params_Max(const char* name);
KVX_API_ENTRY int32_t rx_usb(void);
KVX_API_ENTRY int32_t tx_usb(void);
KVX_API_ENTRY int32_t ControllerGetParams(void);
KVX_API_ENTRY int32_t ControllerSendParams(void);
// The changed headed records sent where the firmware keeps them (the table
// itself goes with tx_usb); 1 when nothing failed.
KVX_API_ENTRY int32_t UpdateConfiguration(void);
// 0 read, 1 write, 2 erase the parameter store: 0 done, above 0 the error
// (an engine without a flash protocol for the family gives 100, as does a
// failure without a session).
KVX_API_ENTRY int32_t PFlashOperation(int32_t operation);
KVX_API_ENTRY int32_t ResizeArrays(void);

// ---- Debug interface and image ----
KVX_API_ENTRY int32_t get_DebugInterfaceOpen(void);
KVX_API_ENTRY int32_t set_DebugInterfaceOpen(int32_t open);
KVX_API_ENTRY int32_t ControllerStartDebugInterface(void);
KVX_API_ENTRY int32_t ControllerStopDebugInterface(void);
KVX_API_ENTRY int32_t ControllerStartDebugInterface_KV(void);
KVX_API_ENTRY int32_t ControllerStopDebugInterface_KV(void);
KVX_API_ENTRY int32_t updateImageData(void);
// Refresh the image and copy at most count cells; the number copied.
KVX_API_ENTRY int32_t ControllerGetImg(uint16_t* cells, int32_t count);
KVX_API_ENTRY int32_t ControllerGetZ(int32_t x, int32_t y, uint16_t* z);
KVX_API_ENTRY int32_t get_FrameWidth(void);
KVX_API_ENTRY int32_t get_FrameHeight(void);
KVX_API_ENTRY int32_t get_FirstCS(void);
KVX_API_ENTRY int32_t get_LastCS(void);
KVX_API_ENTRY int32_t get_FirstCD(void);
KVX_API_ENTRY int32_t get_LastCD(void);
KVX_API_ENTRY int32_t get_ImagePolling(void);
KVX_API_ENTRY int32_t set_ImagePolling(int32_t on);

// ---- Touches and palm data ----
// Decode the last touch report; the number of touches.
KVX_API_ENTRY int32_t ControllerGetTouches(void);
KVX_API_ENTRY int32_t get_TouchCount(void);
// Touch i of the last decode: raw X and Y, contact id, tip switch.
KVX_API_ENTRY int32_t get_TouchX(int32_t i);
KVX_API_ENTRY int32_t get_TouchY(int32_t i);
KVX_API_ENTRY int32_t get_TouchId(int32_t i);
KVX_API_ENTRY int32_t get_TouchTip(int32_t i);
KVX_API_ENTRY int32_t get_nTouchesMax(void);
KVX_API_ENTRY int32_t set_nTouchesMax(int32_t n);
KVX_API_ENTRY int32_t ControllerGetClusters(void);
KVX_API_ENTRY int32_t ControllerGetRegions(void);
KVX_API_ENTRY int32_t ControllerGetWaters(void);

// ---- Random-access parameters (index into the template's list) ----
KVX_API_ENTRY int32_t openRandomAccessParameters(void);
KVX_API_ENTRY int32_t closeRandomAccessParameters(void);
KVX_API_ENTRY int32_t get_RandomAccessCount(void);
KVX_API_ENTRY const char* get_RandomAccessName(int32_t index);
KVX_API_ENTRY const char* get_RandomAccessValue(int32_t index);
KVX_API_ENTRY int32_t readRandomAccessParameter(int32_t index);
KVX_API_ENTRY int32_t writeRandomAccessParameter(int32_t index, const char* value);

// ---- Panel-shift fit (points in logical units 0..32767) ----
// A new sequence of n targets (1 to 16).
KVX_API_ENTRY int32_t InitSequence(int32_t n);
KVX_API_ENTRY int32_t set_TargetedXY(int32_t index, int32_t x, int32_t y);
// Sample index of the current target's ring (0 to 149).
KVX_API_ENTRY int32_t set_ReceivedXY(int32_t index, int32_t x, int32_t y);
// The samples so far averaged into target index's measured point.
KVX_API_ENTRY int32_t ComputeSequence(int32_t index);
KVX_API_ENTRY int32_t get_AveragedX(int32_t index);
KVX_API_ENTRY int32_t get_AveragedY(int32_t index);
// The least-squares fit of n points on a panel of width x height mm: 0 no
// fit, 1 a fit the controller's fixed point holds, 2 a fit with a
// coefficient beyond it (limited).
KVX_API_ENTRY int32_t PanelShift_Cal(int32_t n, int32_t width, int32_t height);
// The last fit: coefficients in fixed point (0x4000 = 1.0), offsets in
// logical units, rotation in degrees; null locations are skipped. 1, or 0
// without a fit.
KVX_API_ENTRY int32_t PanelShift_CalResult(int16_t* a00, int16_t* a01, int16_t* a10, int16_t* a11, int16_t* b0,
                                           int16_t* b1, float* angle);

#ifdef __cplusplus
}
#endif
