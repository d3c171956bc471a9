#pragma once
// The touch utility's settings record and its settings file "Fennick.ini".
//
// One process-wide OptionData holds everything the utility keeps; its two
// MonitorData records each tie one touch controller to one monitor and also
// carry the run-time state of that controller (open handle, tone, tracked
// contact, right-click timer). The record is read from Fennick.ini in the
// current directory at start-up (LoadIniFile), filled with the built-in
// defaults when that file does not exist (SetOptionDefault), and written
// back by SaveIniFile, which touches only the keys the program owns.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::hid {
class Handle;
}

namespace fennick {

// The operating-system class the controller commands branch on. Linux has
// no Windows version, so it is an installation setting ("Fennick.OsClass":
// "XP", "Win7", "Win8" or "none", compared without case; missing: Win8).
// Any other text gives None, as an unknown Windows version does.
enum class OsClass { None, XP, Win7, Win8 };
OsClass OsClassFromSettings();
const char* OsClassName(OsClass c);

// Widths of the text fields; a field holds at most its width minus one byte.
inline constexpr size_t kShortTextSize = 64;  // Help_File, TitleText, LogoFile, DispName
inline constexpr size_t kPathTextSize = 256;  // Device_Path, MonitorDevicePath, [Beep] File
inline constexpr size_t kUniqueIdSize = 32;   // Device_UniqueId

// The text cut to fit a field of the given width (at most width - 1 bytes,
// never inside a UTF-8 sequence).
std::string CutToField(const std::string& text, size_t width);

// A 32-bit cell that a version-query thread writes while the UI thread reads
// it. Copying copies the value.
class SharedInt {
public:
    SharedInt(int32_t v = 0) : m_v(v) {}
    SharedInt(const SharedInt& o) : m_v(o.load()) {}
    SharedInt& operator=(const SharedInt& o) {
        m_v.store(o.load(), std::memory_order_relaxed);
        return *this;
    }
    SharedInt& operator=(int32_t v) {
        m_v.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator int32_t() const { return load(); }
    int32_t load() const { return m_v.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_v;
};

// Bits of MonitorData::RunFlags.
inline constexpr int32_t kRunDrawingCapture = 0x1;
inline constexpr int32_t kRunCalibrationCapture = 0x2;
inline constexpr int32_t kRunCalibrationDone = 0x4;
inline constexpr int32_t kRunStatusShift = 8;  // controller status, bits 8 to 10
inline constexpr int32_t kRunStatusMask = 0x7 << kRunStatusShift;

struct MonitorData {
    // Stored in the settings file (section "Monitor0" / "Monitor1").
    int32_t Flags = 0;       // bit 0: enabled (controller mapped and present)
    int32_t Device_Pid = 0;  // 0: no controller
    SharedInt FW_Ver;        // written by the version query
    SharedInt XML_ID1;
    SharedInt XML_ID2;
    int32_t MouseEventRegion = 0;  // 0 All, 1 None, 2 Left, 3 Right, 4 Top, 5 Bottom
    std::string Device_Path;       // HID interface path of the touch collection
    std::string Device_UniqueId;   // DeviceUniqueIdFromPath of that path
    // Run time only.
    std::shared_ptr<plat::hid::Handle> DeviceHandle;  // null: invalid / not opened
    int32_t RunFlags = 0;
    // Stored.
    int32_t DelayFrameNum = 0;
    int32_t X_Offset = 0;  // top-left in 0..65535 units of the primary monitor
    int32_t Y_Offset = 0;
    int32_t CX = 0;  // monitor size in pixels
    int32_t CY = 0;
    int32_t IsPrimary = 0;
    std::string DispName;  // such as \\.\DISPLAY1
    std::string MonitorDevicePath;
    int32_t BeepOn = 0;
    int32_t PlayMethod = 0;  // 0 buzzer, 1 silent, 2 speaker tone
    int32_t Frequency = 0;   // Hz
    int32_t Duration = 0;    // ms
    int32_t TouchDown = 0;   // 0 click on release, 1 click on touch, 2 press and drag
    int32_t NTouch_Idx = 0;  // 0 ten, 1 five, 2 two, 3 one finger(s)
    // Run time only.
    std::vector<uint8_t> WaveBuffer;
    int32_t WaveSize = 0;
    int32_t TrackedContact = 0;   // -1: none
    int32_t RightClickState = 0;  // 0 none, 1 right button pressed, 2 right click sent
    bool LeftDown = false;
    int64_t HoldStartTick = 0;
    int32_t HoldX = 0;
    int32_t HoldY = 0;
};

inline constexpr int kMonitorRecords = 2;

struct OptionData {
    // [Glidra]
    int32_t Device_Vid = 0;
    int32_t MultiTouch = 0;
    int32_t MultiMonitor = 0;  // records in use, 1 or 2
    int32_t CurrentMonitor = 0;
    int32_t Duplicated = 0;  // 1 mirror, 2 extended
    int32_t PrimaryCX = 0;
    int32_t PrimaryCY = 0;
    std::string Help_File;
    int32_t Option = 0;
    std::string TitleText;
    std::string LogoFile;
    // [Mouse]
    int32_t DBLCLK_Width = 0;
    int32_t DBLCLK_Height = 0;
    int32_t DBLCLK_Interval = 0;
    int32_t Speed = 0;
    int32_t RGT_OPTION = 0;
    int32_t RGT_DELAY = 0;
    int32_t RGT_RANGE = 0;
    // [Monitor0], [Monitor1]
    std::array<MonitorData, kMonitorRecords> Monitor;
    // [Beep]
    std::string File;
    // [UpdateInfo]
    int32_t Enable = 0;
    int32_t BinAlwaysUpdate = 0;
    int32_t BinVer = 0;
};

// Number of records a loop over the monitor records may visit: MultiMonitor
// bounded to 0..2.
int RecordCount(const OptionData& opt);

// The built-in vendor id of the controllers: the installation setting
// "Fennick.DeviceVid" (hexadecimal, optional "0x"); 0 when it is not set.
int32_t DefaultDeviceVid();

// Reads named values of a Windows profile file. GetString gives the value
// whole, or a copy of def when the section or key is missing, the value is
// empty, or no section or key is given.
class CIni {
public:
    explicit CIni(std::string fileName);
    virtual ~CIni();
    std::string GetString(const std::string& def, const std::string& section, const std::string& key) const;

private:
    std::string m_fileName;
};

// Fill opt from the settings file at path (opt cleared by the caller).
// Returns 1 after reading, 0 when opt is null. On XP MultiTouch reads as 0.
int LoadIniFile(const std::string& path, OptionData* opt, OsClass os);
// Fill the whole record, both monitor records included, with the defaults
// used when there is no settings file.
void SetOptionDefault(OptionData* opt);
// Write the keys the program owns into the settings file at path; every
// other line of the file is kept. Returns 1 after writing, 0 when opt is
// null or the file could not be written.
int SaveIniFile(const std::string& path, const OptionData* opt);

// Fill opt with the system's current values: the vendor-id default,
// MultiTouch 1, MultiMonitor = displayDevices, CurrentMonitor 0, Duplicated
// 0, the primary monitor's size, and the double-click rectangle and time and
// the mouse speed of plat::input::mouseSettings().
void SnapshotMouseSettings(OptionData* opt, int32_t primaryCX, int32_t primaryCY, int32_t displayDevices);

// Height in pixels of the desktop's taskbar (panel), measured by
// LoadIniFile; 0 when there is none. The windowing layer installs the
// measuring function; headless there is no taskbar.
int TaskbarHeight();
void SetTaskbarHeightSource(std::function<int()> source);

}  // namespace fennick
