#pragma once
// The configuration tool's one controller object. The main window creates
// it once and hands it by reference to the test program, every test item,
// the views and the editor windows. It owns the three HID channels, the
// firmware engine slot, the controller's parameter tables, the random-access
// parameter list and every piece of controller state the tool keeps:
// identity, protocol version, status flags, touches, the touch image and
// scope samples, and the palm data.
//
// Every operation that talks to the controller first checks that the
// channel it uses is attached and otherwise fails quietly.
//
// Threads: the object is used by the GUI thread and by the test program's
// worker (never both at once, except for the state below, which the reboot
// handshake and the windows share), and the channels' own threads update
// the channels' buffers underneath. Identity, image geometry, scope samples
// and status flags are values (controller/DeviceState.h) kept under one
// lock: each accessor reads or writes under it, and get_Identity(),
// get_Geometry(), get_Scope() and get_Status() hand out whole copies. The
// handshake cells are atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controller/DebugImage.h"
#include "controller/DeviceState.h"
#include "controller/Palm.h"
#include "controller/RandomAccessParameter.h"
#include "platform/SenderEvent.h"
#include "controller/Touches.h"
#include "controller/family/FamilyStrategy.h"
#include "controller/usbHidCommunication.h"
#include "parameters/HeadedParameters.h"
#include "parameters/Parameters.h"

struct DspCmdStruct;
// The full-screen target window of the measuring items (a window class of
// the test program's views).
class FullScreen;

namespace flash {
// The firmware engine and its P-Flash operation codes (0 read, 1 write,
// 2 erase) belong to the firmware component.
class Flash;
enum SetupConfigOpCode : int32_t;
}  // namespace flash

// Values of the reboot handshake cell (m_RebootDevice).
inline constexpr int32_t REBOOT_IDLE = 0;
inline constexpr int32_t REBOOT_WAIT_REMOVAL = 1;
inline constexpr int32_t REBOOT_WAIT_ARRIVAL = 2;
inline constexpr int32_t REBOOT_REMOVED = 12;
inline constexpr int32_t REBOOT_RECONNECTED = 22;
inline constexpr int32_t REBOOT_RECONNECT_FAILED = 23;
inline constexpr int32_t REBOOT_BUSY = 55;
inline constexpr int32_t REBOOT_NOT_OURS = 99;

// Controller commands (ControllerSendCommand).
namespace devcmd {
inline constexpr uint8_t kTouchOn = 0x00;        // value 0xFF
inline constexpr uint8_t kTouchOff = 0x01;       // value 0xFF
inline constexpr uint8_t kRestart = 0x02;        // value 0xFF
inline constexpr uint8_t kDebugStream = 0x05;    // 1 on, 0 off
inline constexpr uint8_t kFlashMode = 0x06;      // 1 on, 0 off (families T and R)
inline constexpr uint8_t kSoftReset = 0x09;      // value: the guard number (setting SoftResetGuard)
inline constexpr uint8_t kImageSource = 0x10;    // low byte: source; 0xFF the configuration image
inline constexpr uint8_t kParameterMode = 0xA6;  // 1 on, 0 off
}  // namespace devcmd

// Ids of the recovery device and the firmware id it stands for.
using proto::kRecoveryFirmwareId;
using proto::kRecoveryPid;
using proto::kRecoveryVid;

// Identity values of parameter texts: the hardware id is the text without
// its first two characters ("0x") read as hexadecimal, the serial number the
// text read as a decimal 32-bit number; 0 when the text is not one.
uint32_t HardwareIdOfText(const std::string& text);
uint32_t SerialNoOfText(const std::string& text);

class BrisvaneDevice {
public:
    using EventHandler = std::function<void(BrisvaneDevice* sender)>;

    BrisvaneDevice();
    virtual ~BrisvaneDevice();
    BrisvaneDevice(const BrisvaneDevice&) = delete;
    BrisvaneDevice& operator=(const BrisvaneDevice&) = delete;

    virtual void Dispose(bool disposing);
    virtual void Dispose();

    // ---- Connection ----
    // The recovery ids into the parameter table's holders, then all three
    // channels closed (errors ignored).
    void closeDevice();

    // ---- Identification ----
    // Reads the identification reports. A touch channel whose feature
    // report length is 0 makes the read throw std::out_of_range.
    void readFeatureReport();
    // readFeatureReport (twice, with the "sleeping" hint, when the first
    // gives no firmware id), then family letter, version texts, protocol
    // version and image polling from the firmware id.
    void readDeviceID();
    std::string get_fwIdString() const;
    // 1 or 2: a known board; 0: unknown board; -1: the read failed.
    int32_t GetBoardType();

    // ---- Commands and status ----
    // True when the command report was sent.
    bool ControllerSendCommand(uint8_t cmd, uint16_t val);
    bool ControllerSendCommand(usbHidCommunication& hUsb, uint8_t cmd, uint16_t val);
    void initCmdStruct(DspCmdStruct* cmd) const;
    // The guard number of the soft-reset command (setting SoftResetGuard,
    // four hexadecimal digits). Throws plat::SettingsError naming the key
    // when it is missing or malformed.
    static uint16_t SoftResetGuard();
    bool ControllerUpdateStatus();
    // 1 yes, 0 no, -1 undetermined.
    int16_t IsInFlashMode();
    int16_t CalibrationOnGoing();
    // Device authenticity check: 1 accepted, 0 not accepted, 2 marked
    // firmware. The exchange is the scheme the settings name
    // (controller/Authenticity.h); a missing secret throws
    // plat::SettingsError.
    int32_t Vnd_Check_HashCode();

    // ---- Debug channel reader ----
    void openThread();
    void closeThread();

    // ---- Parameter tables and buffers ----
    void clearParameters();
    // Image geometry from the parameter table and buffer sizing. A missing
    // geometry parameter throws ParametersError; an impossible size shows
    // its box and ends the process (status 1) through plat::exitService().
    void ResizeArrays();
    // The P-Flash operation of the firmware engine for the family.
    int32_t PFlashOperation(flash::SetupConfigOpCode op);
    // The firmware engine (created with the device, lives as long as it).
    flash::Flash& get_Flash();

    // ---- Random-access parameters ----
    void openRandomAccessParameters();
    void closeRandomAccessParameters();
    bool readRandomAccessParameter(RandomAccessParameter& p);
    bool writeRandomAccessParameter(RandomAccessParameter& p);
    // Reads the random-access parameters "Hardware ID" and "Serial Number"
    // of the loaded list and writes the identity from those found.
    void ReadIdentityParameters();

    // ---- Events (sender: the device) ----
    int add_EventProcessData(EventHandler h) { return m_EventProcessData.Add(std::move(h)); }
    void remove_EventProcessData(int token) { m_EventProcessData.Remove(token); }
    int add_EventNewImage(EventHandler h) { return m_EventNewImage.Add(std::move(h)); }
    void remove_EventNewImage(int token) { m_EventNewImage.Remove(token); }
    int add_EventNewTouch(EventHandler h) { return m_EventNewTouch.Add(std::move(h)); }
    void remove_EventNewTouch(int token) { m_EventNewTouch.Remove(token); }
    int add_EventStartWakingUp(EventHandler h) { return m_EventStartWakingUp.Add(std::move(h)); }
    void remove_EventStartWakingUp(int token) { m_EventStartWakingUp.Remove(token); }
    int add_EventStopWakingUp(EventHandler h) { return m_EventStopWakingUp.Add(std::move(h)); }
    void remove_EventStopWakingUp(int token) { m_EventStopWakingUp.Remove(token); }
    int add_EventDbgIFOpening(EventHandler h) { return m_EventDbgIFOpening.Add(std::move(h)); }
    void remove_EventDbgIFOpening(int token) { m_EventDbgIFOpening.Remove(token); }
    int add_EventDbgIFOpened(EventHandler h) { return m_EventDbgIFOpened.Add(std::move(h)); }
    void remove_EventDbgIFOpened(int token) { m_EventDbgIFOpened.Remove(token); }

    // ---- Accessors ----
    uint16_t get_currentImgSrc() const { return m_currentImgSrc; }
    void set_currentImgSrc(uint16_t v) { m_currentImgSrc = v; }
    uint8_t get_nTouchesMax() const { return m_nTouchesMax; }
    void set_nTouchesMax(uint8_t v) { m_nTouchesMax = v; }
    // ---- Identity (one value under the state lock) ----
    DeviceIdentity get_Identity() const { return Get(m_identity); }
    // Several identity fields written at once: edit(DeviceIdentity&) runs
    // under the state lock, so no reader sees some of its changes without
    // the others. The edit only assigns fields; it calls nothing of the
    // device.
    template <class Edit>
    void UpdateIdentity(Edit&& edit) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        edit(m_identity);
    }
    // The family strategy of the identity's family (X before
    // identification).
    const family::FamilyStrategy& get_Family() const {
        return family::StrategyFor(Field(m_identity, &DeviceIdentity::family).value_or(proto::Family::X));
    }
    uint32_t get_serialNo() const { return Field(m_identity, &DeviceIdentity::serialNo); }
    void set_serialNo(uint32_t v) { SetField(m_identity, &DeviceIdentity::serialNo, v); }
    uint32_t get_hardwareId() const { return Field(m_identity, &DeviceIdentity::hardwareId); }
    void set_hardwareId(uint32_t v) { SetField(m_identity, &DeviceIdentity::hardwareId, v); }
    uint32_t get_firmwareId() const { return Field(m_identity, &DeviceIdentity::firmwareId); }
    void set_firmwareId(uint32_t v) { SetField(m_identity, &DeviceIdentity::firmwareId, v); }
    // The family's letter ("" before identification).
    std::string get_ControllerType() const { return get_Identity().ControllerType(); }
    // Names the family by its letter: "" none, a letter of no family X.
    void set_ControllerType(const std::string& v);
    std::string get_FWVersion() const { return Field(m_identity, &DeviceIdentity::FWVersion); }
    void set_FWVersion(const std::string& v) { SetField(m_identity, &DeviceIdentity::FWVersion, v); }
    uint16_t get_SVNRevision() const { return Field(m_identity, &DeviceIdentity::SVNRevision); }
    void set_SVNRevision(uint16_t v) { SetField(m_identity, &DeviceIdentity::SVNRevision, v); }
    uint8_t get_SVNFwLocalModif() const { return Field(m_identity, &DeviceIdentity::SVNFwLocalModif); }
    void set_SVNFwLocalModif(uint8_t v) { SetField(m_identity, &DeviceIdentity::SVNFwLocalModif, v); }
    uint16_t get_SVNAlgoRevision() const { return Field(m_identity, &DeviceIdentity::SVNAlgoRevision); }
    void set_SVNAlgoRevision(uint16_t v) { SetField(m_identity, &DeviceIdentity::SVNAlgoRevision, v); }
    uint8_t get_SVNAlgoLocalModif() const { return Field(m_identity, &DeviceIdentity::SVNAlgoLocalModif); }
    void set_SVNAlgoLocalModif(uint8_t v) { SetField(m_identity, &DeviceIdentity::SVNAlgoLocalModif, v); }
    uint8_t get_AlgoVersion() const { return Field(m_identity, &DeviceIdentity::AlgoVersion); }
    void set_AlgoVersion(uint8_t v) { SetField(m_identity, &DeviceIdentity::AlgoVersion, v); }
    uint8_t get_ProtocolVersion() const { return Field(m_identity, &DeviceIdentity::ProtocolVersion); }
    void set_ProtocolVersion(uint8_t v) { SetField(m_identity, &DeviceIdentity::ProtocolVersion, v); }
    const std::vector<uint8_t>& get_hwSignature() const { return m_hwSignature; }
    void set_hwSignature(const std::vector<uint8_t>& v) { m_hwSignature = v; }
    std::string get_FW_MoreInfo() const { return Field(m_identity, &DeviceIdentity::FW_MoreInfo); }
    void set_FW_MoreInfo(const std::string& v) { SetField(m_identity, &DeviceIdentity::FW_MoreInfo, v); }
    uint8_t get_NTouchPerReport() const { return static_cast<uint8_t>(m_NTouchPerReport); }
    void set_NTouchPerReport(uint8_t v) { m_NTouchPerReport = v; }
    // ---- Image geometry (one value under the state lock) ----
    ImageGeometry get_Geometry() const { return Get(m_geometry); }
    uint16_t get_FrameWidth() const { return Field(m_geometry, &ImageGeometry::FrameWidth); }
    void set_FrameWidth(uint16_t v) { SetField(m_geometry, &ImageGeometry::FrameWidth, v); }
    uint16_t get_FrameHeight() const { return Field(m_geometry, &ImageGeometry::FrameHeight); }
    void set_FrameHeight(uint16_t v) { SetField(m_geometry, &ImageGeometry::FrameHeight, v); }
    uint16_t get_FirstCS() const { return Field(m_geometry, &ImageGeometry::FirstCS); }
    void set_FirstCS(uint16_t v) { SetField(m_geometry, &ImageGeometry::FirstCS, v); }
    uint16_t get_FirstCD() const { return Field(m_geometry, &ImageGeometry::FirstCD); }
    void set_FirstCD(uint16_t v) { SetField(m_geometry, &ImageGeometry::FirstCD, v); }
    uint16_t get_LastCS() const { return Field(m_geometry, &ImageGeometry::LastCS); }
    void set_LastCS(uint16_t v) { SetField(m_geometry, &ImageGeometry::LastCS, v); }
    uint16_t get_LastCD() const { return Field(m_geometry, &ImageGeometry::LastCD); }
    void set_LastCD(uint16_t v) { SetField(m_geometry, &ImageGeometry::LastCD, v); }
    uint16_t get_USB_DBG_CFG() const { return m_USB_DBG_CFG; }
    void set_USB_DBG_CFG(uint16_t v) { m_USB_DBG_CFG = v; }
    uint16_t get_chA_X() const { return m_chA_X; }
    void set_chA_X(uint16_t v) { m_chA_X = v; }
    uint16_t get_chA_Y() const { return m_chA_Y; }
    void set_chA_Y(uint16_t v) { m_chA_Y = v; }
    uint16_t get_chB_X() const { return m_chB_X; }
    void set_chB_X(uint16_t v) { m_chB_X = v; }
    uint16_t get_chB_Y() const { return m_chB_Y; }
    void set_chB_Y(uint16_t v) { m_chB_Y = v; }
    uint16_t get_chC_X() const { return m_chC_X; }
    void set_chC_X(uint16_t v) { m_chC_X = v; }
    uint16_t get_chC_Y() const { return m_chC_Y; }
    void set_chC_Y(uint16_t v) { m_chC_Y = v; }
    uint16_t get_chD_X() const { return m_chD_X; }
    void set_chD_X(uint16_t v) { m_chD_X = v; }
    uint16_t get_chD_Y() const { return m_chD_Y; }
    void set_chD_Y(uint16_t v) { m_chD_Y = v; }
    bool get_chA_en() const { return m_chA_en; }
    void set_chA_en(bool v) { m_chA_en = v; }
    bool get_chB_en() const { return m_chB_en; }
    void set_chB_en(bool v) { m_chB_en = v; }
    bool get_chC_en() const { return m_chC_en; }
    void set_chC_en(bool v) { m_chC_en = v; }
    bool get_chD_en() const { return m_chD_en; }
    void set_chD_en(bool v) { m_chD_en = v; }
    // The list is replaced as a whole; its entries are changed in place.
    std::vector<RandomAccessParameter>& get_RandomAccessParameters() { return m_RandomAccessParameters; }
    const std::vector<RandomAccessParameter>& get_RandomAccessParameters() const { return m_RandomAccessParameters; }
    void set_RandomAccessParameters(std::vector<RandomAccessParameter> v) { m_RandomAccessParameters = std::move(v); }
    bool get_DebugInterfaceOpen() const { return m_DebugInterfaceOpen; }
    void set_DebugInterfaceOpen(bool v) { m_DebugInterfaceOpen = v; }
    bool get_ImagePolling() const { return m_ImagePolling; }
    void set_ImagePolling(bool v) { m_ImagePolling = v; }
    bool get_DeviceBootReady() const { return m_DeviceBootReady; }
    void set_DeviceBootReady(bool v) { m_DeviceBootReady = v; }
    int32_t get_RebootDevice() const { return m_RebootDevice; }
    void set_RebootDevice(int32_t v) { m_RebootDevice = v; }
    // Sets the cell to desired only while it still reads expected (else
    // expected receives what it reads); true when it was set.
    bool exchange_RebootDevice(int32_t& expected, int32_t desired) {
        return m_RebootDevice.compare_exchange_strong(expected, desired);
    }
    std::string get_BoardType() const { return Field(m_identity, &DeviceIdentity::BoardType); }
    void set_BoardType(const std::string& v) { SetField(m_identity, &DeviceIdentity::BoardType, v); }
    int32_t get_RandomAccessWrong() const { return m_RandomAccessWrong; }
    void set_RandomAccessWrong(int32_t v) { m_RandomAccessWrong = v; }
    // ---- Scope samples (one value under the state lock) ----
    ScopeSamples get_Scope() const { return Get(m_scope); }
    uint16_t get_Scope1stSampleIdx() const { return Field(m_scope, &ScopeSamples::Scope1stSampleIdx); }
    uint16_t get_ScopeSampleNb() const { return Field(m_scope, &ScopeSamples::ScopeSampleNb); }
    ScopeSamples::Channel get_ChA_Samples() const { return get_Scope().channels[0]; }
    ScopeSamples::Channel get_ChB_Samples() const { return get_Scope().channels[1]; }
    ScopeSamples::Channel get_ChC_Samples() const { return get_Scope().channels[2]; }
    ScopeSamples::Channel get_ChD_Samples() const { return get_Scope().channels[3]; }
    // ---- Status flags of report 0xF0 (one value under the state lock) ----
    DeviceStatus get_Status() const { return Get(m_status); }

    // Byte count of the family S image read: 2 x W x H cells plus the scope
    // block, at most 5164 (set by ResizeArrays).
    int32_t get_rawDataBufSize() const { return m_rawDataBufSize; }

    // ---- The channels and tables as the items and job steps use them ----
    bool TouchAttached() const { return m_HidTouch.isDeviceAttached(); }
    bool DebugAttached() const { return m_HidCustom.isDeviceAttached(); }
    // Wake the controller through the touch channel; false when it did not
    // answer.
    bool WakeUpTouch() { return m_HidTouch.WakeUp_Device(); }
    // A touch report arrived since the last call (the new-data flag is
    // taken).
    bool TakeTouchReport() { return m_HidTouch.isActive(true); }
    // The debug channel reader's period in milliseconds.
    uint32_t StreamPeriodMs() const { return m_HidCustom.get_ThreadPeriod(); }
    // The headed parameter of a UID, null when there is none.
    HeadedParameter* FindHeaded(uint16_t uid) { return m_HeadedParameters.Find(uid); }
    // A handler called on the UI thread for each touch report the touch
    // channel receives; the token removes it.
    int add_EventTouchReport(usbHidCommunication::EventHandler h) { return m_HidTouch.add_EventNewData(std::move(h)); }
    void remove_EventTouchReport(int token) { m_HidTouch.remove_EventNewData(token); }
    // The touch channel takes the platform's raw touch reports into its
    // input buffer (its raw-input hook registered); false when the hook
    // cannot be registered.
    bool ReceiveTouchReports();

    // ---- Owned channels and tables ----
    usbHidCommunication m_HidTouch{0, 2, 8, 65, 0};      // touch channel (interface 0)
    usbHidCommunication m_HidCustom{1, 2, 1531, 65, 0};  // debug channel (interface 1)
    // Parameter channel (a second handle on interface 0); created by
    // openRandomAccessParameters, null before.
    std::unique_ptr<usbHidCommunication> m_HidParams;
    // The firmware engine with its deleter (BrisvaneDevice_Flash.cpp
    // installs it at construction).
    std::unique_ptr<flash::Flash, void (*)(flash::Flash*)> m_Flash{nullptr, nullptr};
    Parameters m_Parameters;
    HeadedParameters m_HeadedParameters;
    // The full-screen window shared by the measuring items: they create and
    // replace it; the device object only keeps the slot.
    std::shared_ptr<FullScreen> m_FullScreen;

    // ---- Flags shared with the windows and items ----
    std::atomic<bool> DSP_Stopped{false};
    // Set by an accepting authenticity check; cleared at construction and
    // by the main window before each connect.
    std::atomic<bool> m_TV5180_Limit{false};
    // Password bytes of the test-program editor (nothing fills them).
    std::vector<uint8_t> m_DefinedPSW;

private:
    using Event = SenderEvent<BrisvaneDevice>;

    // Family letter and strategy, version texts, revision, algorithm and
    // protocol version from the firmware id of id; image polling with them.
    void DeriveIdentity(DeviceIdentity& id);
    // The identification reports read into a copy of an identity.
    DeviceIdentity ReadIdentification(DeviceIdentity base);
    void PublishIdentity(const DeviceIdentity& id) { Set(m_identity, id); }

    // The state lock and the values it guards.
    template <class V>
    V Get(const V& v) const {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        return v;
    }
    template <class V>
    void Set(V& v, const V& value) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        v = value;
    }
    template <class V, class T>
    T Field(const V& v, T V::*field) const {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        return v.*field;
    }
    template <class V, class T>
    void SetField(V& v, T V::*field, const T& value) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        v.*field = value;
    }
    // Creates the firmware engine over the device's channels and family
    // strategy (BrisvaneDevice_Flash.cpp).
    void InstallFlash();
    // Report 0xF0 read and decoded into the Status_ flags; false when the
    // read failed (the flags are then left as they were).
    bool ReadStatusReport(std::vector<uint8_t>* report);
    void ClearStatus();
    // Protocol 1 firmware that answers the status report in IsInFlashMode
    // and CalibrationOnGoing.
    bool StatusReportFirmware() const;

    // Random-access transfers.
    // The common preconditions of a random-access read or write, the wait
    // for a running calibration included.
    bool RandomAccessReady();
    bool WaitCalibrationDone();
    bool ReadF3(const RandomAccessParameter& p, bool bigEndian, std::vector<uint8_t>& data);
    bool WriteF3(const RandomAccessParameter& p, bool bigEndian, const std::vector<uint8_t>& data);
    bool ReadFramed(const RandomAccessParameter& p, std::vector<uint8_t>& data);
    bool WriteFramed(const RandomAccessParameter& p, const std::vector<uint8_t>& data);

    // Identity, geometry, scope and status under one lock: a reconnection
    // on the GUI thread may identify the controller again while a job's
    // worker or a window reads them.
    mutable std::mutex m_stateMutex;
    DeviceIdentity m_identity;
    ImageGeometry m_geometry;
    ScopeSamples m_scope;
    DeviceStatus m_status;
    std::vector<uint8_t> m_hwSignature = std::vector<uint8_t>(256, 0);
    uint8_t m_nTouchesMax = 10;
    uint32_t m_NTouchPerReport = 10;
    uint8_t m_NBytesTouch = 5;

    // Image.
    std::vector<uint16_t> m_Image;
    std::vector<uint8_t> m_inBuffer;
    uint16_t m_USB_DBG_CFG = 0;
    bool m_ImagePolling = false;
    uint16_t m_currentImgSrc = 0;
    int32_t m_rawDataBufSize = 0;
    uint16_t m_chA_X = 0, m_chA_Y = 0, m_chB_X = 0, m_chB_Y = 0;
    uint16_t m_chC_X = 0, m_chC_Y = 0, m_chD_X = 0, m_chD_Y = 0;
    bool m_chA_en = false, m_chB_en = false, m_chC_en = false, m_chD_en = false;

    // Flags.
    std::atomic<bool> m_DebugInterfaceOpen{false};
    std::atomic<bool> m_DeviceBootReady{false};
    std::atomic<int32_t> m_RebootDevice{REBOOT_IDLE};
    int32_t m_RandomAccessWrong = 0;

    std::vector<RandomAccessParameter> m_RandomAccessParameters;

    Event m_EventProcessData, m_EventNewImage, m_EventNewTouch, m_EventStartWakingUp, m_EventStopWakingUp,
        m_EventDbgIFOpening, m_EventDbgIFOpened;
    int m_startWakingToken = 0;
    int m_stopWakingToken = 0;
    bool m_disposed = false;

    // ==== Touches, images, configuration image and palm data ====
public:
    // ---- Configuration image (BrisvaneDevice_ConfigImage.cpp) ----
    // Write the parameter table to the controller through the family's
    // transfer (family::ConfigImageTransfer: families T and R as one
    // 1530-byte output report on the debug channel, family S as a framed
    // 0x81 write); the result is the transfer's. A table longer than the
    // image holds (254 rows T/R, 255 rows S) is refused.
    bool tx_usb();
    // Read the controller's image into the table through the family's
    // transfer (T/R through the debug stream with source 0xFF, at most 16
    // attempts; S by a framed 0x61 read). The table changes only when a
    // whole valid image was decoded.
    bool rx_usb();
    // Clear n bytes of buf and encode every row; false when they do not fit.
    bool confd2usbd(const std::vector<ConfigEntry>& configuration, uint8_t* buf, uint32_t n);
    bool confd2usbd(const std::vector<ConfigEntry>& configuration, uint16_t* buf, uint32_t n);
    // Decode three words per row from buf (n bytes) into every row; false
    // when the n bytes do not hold every row.
    bool usbd2confd(std::vector<ConfigEntry>& configuration, const uint8_t* buf, uint32_t n);
    bool usbd2confd(std::vector<ConfigEntry>& configuration, const uint16_t* buf, uint32_t n);
    // Read the image (protocol 1) and derive the touch-image geometry.
    bool ControllerGetParams();
    // Send the changed headed parameters record by record (protocol 2).
    bool ControllerSendParams();

    // ---- Touches (BrisvaneDevice_Touch.cpp) ----
    // Decode the last touch report into p_Touches; on success also into
    // m_TouchesContainer, and EventNewTouch is raised. A container with
    // fewer slots than m_nTouchesMax (or 10 for the vendor reports) is
    // refused.
    bool ControllerGetTouches(TouchesContainer& p_Touches);
    uint8_t get_NBytesTouch() const { return m_NBytesTouch; }
    // The last decoded touches.
    TouchesContainer m_TouchesContainer{10};

    // ---- Debug stream, images and buffers (BrisvaneDevice_Stream.cpp) ----
    void ControllerStartDebugInterface();
    void ControllerStopDebugInterface();
    void ControllerStartDebugInterface_KV();
    void ControllerStopDebugInterface_KV();
    // Refresh m_Image (and the scope samples) from the controller.
    bool updateImageData();
    // Refresh, then copy at most the shorter of the two arrays; nothing is
    // copied when the refresh fails.
    void ControllerGetImg(std::vector<uint16_t>& touchImg);
    // Refresh first only when p_Premium is true.
    void ControllerGetImg(std::vector<uint16_t>& touchImg, bool p_Premium);
    // The cell at (p_Y * W + p_X) modulo 65536; false, p_Z untouched, when
    // that index lies outside the image.
    bool ControllerGetZ(uint16_t p_X, uint16_t p_Y, uint16_t& p_Z);
    // One buffer through size-class reports (after the caller's request).
    std::vector<uint8_t> ControllerGetBuffer(bool& p_Success);
    // The image cells (W x H, row-major).
    const std::vector<uint16_t>& get_Image() const { return m_Image; }
    // The image was not refreshed by the last family S read: its transfer
    // failed, and the cells are those of an earlier read.
    bool get_ImageStale() const { return m_ImageStale; }

    // ---- Palm data (BrisvaneDevice_Palm.cpp) ----
    bool ControllerGetClusters();
    bool ControllerGetRegions();
    bool ControllerGetWaters();
    std::array<PalmRegion_v2, 64> m_PalmRegions{};
    std::array<PalmCluster, 64> m_PalmClusters{};
    std::array<PalmWater, 64> m_PalmWaters{};

private:
    // The geometry of m_Image as the decoders take it.
    dbgimg::Geometry DecoderGeometry() const;
    void StoreScope(const dbgimg::Scope& scope);
    // Write the buffer request for a type on the touch channel.
    bool RequestBuffer(uint8_t type);
    // Wait, pumping the UI thread's work, until done() or timeoutMs passed;
    // true when done() answered true.
    static bool PumpUntil(int64_t timeoutMs, const std::function<bool()>& done);
    static void PumpFor(int64_t ms);
    bool m_ImageStale = false;
};
