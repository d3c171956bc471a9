#pragma once
// One opened HID interface of a touch controller: found by vendor id,
// product id, interface index and an optional device-path filter; a write
// handle and a read handle; report buffers sized from the interface's HID
// capabilities; output-report writes, feature-report reads and writes, the
// framed transfers over feature reports 6 to 9, an optional reader thread
// for input reports, the raw-input hook for touch reports and the
// device-change registration. Everything goes through the plat::hid bus
// services, so the same code runs on hidraw, on the fixture bus and on the
// simulator.
//
// Threads: the GUI thread, the test program's worker and the reader thread
// share a channel. The last input report and its bytes-read counter are
// copied under a lock; handles are reference counted so that a detach on
// one thread never frees a handle another thread is reading on.
#include "platform/SenderEvent.h"
#include "platform/hid/HidBus.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The HID capabilities record (the fields the channel uses).
struct HIDP_CAPS {
    uint16_t Usage = 0;
    uint16_t UsagePage = 0;
    uint16_t InputReportByteLength = 0;
    uint16_t OutputReportByteLength = 0;
    uint16_t FeatureReportByteLength = 0;
};

// Window messages as the window procedure sees them.
inline constexpr uint32_t WM_INPUT = 0x00FF;
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint32_t DBT_DEVICEREMOVEPENDING = 0x8003;
inline constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr uint32_t DBT_CONFIGCHANGED = 0x0018;
inline constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

// The broadcast header of a device-change message.
struct DeviceBroadcast {
    uint32_t deviceType = DBT_DEVTYP_DEVICEINTERFACE;
    std::string name;  // the device interface name (device-path form)
};

struct Message {
    uint32_t Msg = 0;
    uint32_t WParam = 0;                                     // device-change event type
    std::optional<DeviceBroadcast> Header;                   // device change: the broadcast header, if any
    std::shared_ptr<const plat::hid::TouchReport> RawInput;  // WM_INPUT: the raw-input block
};

// A window as the channel registers it: its window procedure.
using WindowProc = std::function<void(const Message&)>;

// The device-change message of a notifier event (a configuration change
// carries no header).
Message DeviceChangeMessage(const plat::hid::DeviceEvent& e);

class usbHidCommunication {
public:
    // States of a worker that writes for the caller. No such worker exists
    // (reads run on the reader thread, writes on the caller's thread), so
    // the channel is always idle.
    enum eWorkerThreadState { idle = 0, write = 1, writeRead = 2 };
    // Event handler: sender = the channel, empty arguments.
    using EventHandler = std::function<void(usbHidCommunication* sender)>;

    usbHidCommunication();
    usbHidCommunication(int32_t iIf, int32_t nIf, int32_t outLen, int32_t inLen);
    usbHidCommunication(int32_t iIf, int32_t nIf, int32_t outLen, int32_t inLen, uint32_t pause);
    virtual ~usbHidCommunication();
    usbHidCommunication(const usbHidCommunication&) = delete;
    usbHidCommunication& operator=(const usbHidCommunication&) = delete;

    // Stop the reader thread, then detach the interface.
    virtual void Dispose(bool disposing);
    virtual void Dispose();

    // Discovery and opening.
    void findDevice(uint16_t usbVid, uint16_t usbPid, const std::string& uniqueId);
    bool isDeviceAttached() const { return deviceAttached.load(); }
    bool isDeviceBroken() const { return deviceAttachedButBroken.load(); }
    void clrDeviceAttached() { deviceAttached = false; }
    std::string get_Real_PID() const;
    int16_t get_MI() const { return m_MI.load(); }
    void detachUsbDevice();
    bool IsDeviceStable();
    std::vector<std::string> listInstalledHidDevices();
    std::string GetSelectiveSuspendEnabledKeyPath();
    void CtrlDeviceStatus(bool status, int32_t mode, uint32_t pDefVid, uint32_t pDefPid);

    // Buffers and capabilities.
    HIDP_CAPS* hid_get_caps(HIDP_CAPS* caps);
    void adjustBuffers();
    void setInBufLen(int32_t len);
    void setOutBufLen(int32_t len);
    int32_t getInBufLen() const { return inBufLen.load(); }
    int32_t getOutBufLen(int32_t ignored = 0) const;
    uint16_t getFeatureByteLength();
    void resetOutBuffer();

    // Reports.
    bool send_bytes(const uint8_t* buf, uint16_t nBuf);
    bool send_bytes_synchronous(const uint8_t* buf, uint16_t nBuf);
    bool read_bytes(uint8_t* buf, uint16_t nBuf);
    // read_bytes that also gives the byte count of the report it took, as
    // it arrived (0 when that report was taken before): a report shorter
    // than the input length leaves zeros, not data, after its end.
    bool read_report(uint8_t* buf, uint16_t nBuf, size_t* reportLength);
    // Throws std::out_of_range when the feature report length is 0 (unknown
    // and unreadable): the report id cannot be placed.
    std::vector<uint8_t> hid_get_feature(uint8_t p_ReportID, bool* p_Success);
    std::vector<uint8_t> hid_get_feature(uint8_t p_ReportID);
    bool hid_set_feature(const std::vector<uint8_t>& p_DataIn);
    // Framed transfers over feature reports 6 to 9 (defined with the report
    // framing, controller/usbHidFraming.cpp).
    bool send_feature_report(int32_t xMode, uint8_t* buf, uint16_t bufsize);
    bool receive_feature_report(int32_t xMode, uint8_t* buf, uint16_t bufsize);
    bool send_feature_KV(int32_t xMode, uint8_t* buf, uint16_t bufsize);
    bool receive_feature_KV(int32_t xMode, uint8_t* buf, uint16_t bufsize);
    // The same KV transfers carried as one list of feature transfers
    // (plat::hid::Handle::RunFeatureTransfers), one exchange where the bus
    // allows: the controller sees the same reports in the same order, and
    // the first that fails ends the list, a reply whose sum does not match
    // its data included. Each buffer is sent, or read (its first bytes the
    // address on entry, as receive_feature_KV takes it), in turn; true when
    // every buffer was.
    struct KVBuffer {
        const uint8_t* data = nullptr;
        uint16_t size = 0;
    };
    struct KVReadBuffer {
        uint8_t* data = nullptr;
        uint16_t size = 0;
    };
    bool send_feature_KV_list(int32_t xMode, const std::vector<KVBuffer>& bufs);
    bool receive_feature_KV_list(int32_t xMode, const std::vector<KVReadBuffer>& bufs);
    std::string GetManufacturerString();
    bool WakeUp_Device();

    // Reader thread and activity.
    void enableStreaming();
    void startRxThread();
    void AbordThread();
    bool get_threadRunning() const { return m_threadRunning.load(); }
    uint32_t get_ThreadPeriod() const { return threadPeriod.load(); }
    void set_ThreadPeriod(uint32_t ms) { threadPeriod = ms; }
    bool isActive(bool p_Reset);
    bool isActive() { return isActive(false); }
    // True at once: nothing works on the channel for the caller (see
    // eWorkerThreadState), so there is nothing to wait for and nothing that
    // could stay busy.
    bool waitForTheWorkerThreadToBeIdle();

    // Raw input and notifications.
    bool RegisterIF0(WindowProc handleOfWindow);
    bool UnregisterIF0();
    bool isRegistered(const WindowProc& handleOfWindow = {}) const;
    void GetIF0Data(const plat::hid::TouchReport* hRawInput);
    void requestDeviceNotificationsToForm(WindowProc handleOfWindow);
    bool handleDeviceChangeMessages(const Message& m, uint16_t vid, uint16_t pid);

    // Events (add_ returns a token for remove_).
    int add_EventNewData(EventHandler h) { return m_newData.Add(std::move(h)); }
    void remove_EventNewData(int token) { m_newData.Remove(token); }
    int add_EventStartWakingUp(EventHandler h) { return m_startWaking.Add(std::move(h)); }
    void remove_EventStartWakingUp(int token) { m_startWaking.Remove(token); }
    int add_EventStopWakingUp(EventHandler h) { return m_stopWaking.Add(std::move(h)); }
    void remove_EventStopWakingUp(int token) { m_stopWaking.Remove(token); }

    // The handles (null when closed), for the framed transfers.
    std::shared_ptr<plat::hid::Handle> WriteHandle() const;
    std::shared_ptr<plat::hid::Handle> ReadHandle() const;
    uint16_t get_VID() const { return m_VID.load(); }
    uint16_t get_PID() const { return m_PID.load(); }
    // The device path of the opened interface ("" when closed).
    std::string DevicePath() const;

private:
    void Init(int32_t iIf, int32_t nIf, int32_t outLen, int32_t inLen, uint32_t pause);
    void CloseHandles();
    void usbWorkerThread(const std::atomic<bool>& stop);
    // Sleep on the process clock, then let the UI thread handle its queue.
    static void SleepAndPump(int64_t ms);
    // Fill the output buffer for nBuf bytes of buf (0xFF after them) and
    // give a copy of the whole report; false when nBuf does not fit.
    bool PrepareOutput(const uint8_t* buf, uint16_t nBuf, std::vector<uint8_t>* report);

    int32_t iInterface = 0;
    int32_t nInterface = 1;
    std::atomic<bool> deviceAttached{false};
    std::atomic<bool> deviceAttachedButBroken{false};
    std::atomic<int32_t> outBufLen{0};
    std::atomic<int32_t> inBufLen{0};
    std::atomic<uint32_t> threadPeriod{0};
    std::atomic<bool> RidRunning{false};
    std::atomic<uint16_t> m_VID{0};
    std::atomic<uint16_t> m_PID{0};
    std::atomic<int16_t> m_MI{-1};
    std::atomic<uint16_t> m_FeatureByteLength{0};

    mutable std::mutex m_stateMutex;  // handles, device path, m_Real_PID
    std::shared_ptr<plat::hid::Handle> m_WriteHandle;
    std::shared_ptr<plat::hid::Handle> m_ReadHandle;
    std::string m_devicePath;
    std::string m_Real_PID;

    std::mutex m_outMutex;  // outputBuffer
    std::vector<uint8_t> outputBuffer;
    mutable std::mutex m_inMutex;  // inputBuffer, m_bytesRead
    std::vector<uint8_t> inputBuffer;
    uint32_t m_bytesRead = 0;
    size_t m_lastReportLength = 0;  // of the report in inputBuffer; 0 once taken

    std::mutex m_threadMutex;  // the_usbWorkerThread
    std::thread the_usbWorkerThread;
    std::atomic<bool> m_threadRunning{false};
    std::atomic<bool> m_threadCreated{false};
    std::shared_ptr<std::atomic<bool>> m_readerStop;  // the running reader's stop flag

    std::mutex m_subsMutex;
    int m_rawInputSub = -1;
    int m_deviceSub = -1;

    SenderEvent<usbHidCommunication> m_newData, m_startWaking, m_stopWaking;
};
