#include "touch_utility/Settings.h"

#include <utility>

#include "platform/Ini.h"
#include "platform/Settings.h"
#include "platform/input/MouseSettings.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"

namespace fennick {

namespace {

// How a number stands in the file: Hex is read in base 16, the other two in base 10, and SignedDec
// is for values that may be negative.
enum class Kind { Dec, Hex, SignedDec };

// A number key: the first 64 characters of the value, def when it is empty
// (no ini: every key is missing).
int32_t ReadNumber(const CIni* ini, const std::string& section, const std::string& key, Kind kind, int32_t def) {
    // Only a missing or empty value gives def; a text that is there goes to the number parser
    // whatever it holds. With Kind::Hex the text "1A" gives 26.
    std::string text = ini ? ini->GetString("", section, key).substr(0, 64) : std::string();
    if (text.empty()) return def;
    return LeadingNumber32(text, kind == Kind::Hex ? 16 : 10, kind == Kind::SignedDec);
}

std::string ReadText(const CIni* ini, const std::string& section, const std::string& key, const std::string& def,
                     size_t width) {
    // Without an ini, def comes back uncut, so a default text must itself fit its field.
    return ini ? CutToField(ini->GetString(def, section, key), width) : def;
}

std::string Dec(int32_t v) { return std::to_string(v); }

std::string Hex(int32_t v) { return HexUpper(v, 1); }

std::string MonitorSection(int i) { return "Monitor" + std::to_string(i); }

// The static is built at the first call, so a source can be installed at any time, even while
// other static objects are still being set up.
std::function<int()>& TaskbarSource() {
    static std::function<int()> source;
    return source;
}

int& TaskbarValue() {
    static int value = 0;
    return value;
}

const char kDefaultTitle[] = "PC Fennick";

// A key of a monitor record's section ("Monitor0", "Monitor1") and the
// field it holds: a number read as kind with def for a missing key, or a
// text of at most width characters.
struct MonitorKey {
    const char* key;
    Kind kind = Kind::Dec;
    int32_t def = 0;
    int32_t MonitorData::*number = nullptr;
    SharedInt MonitorData::*shared = nullptr;
    std::string MonitorData::*text = nullptr;
    size_t width = 0;
    bool saved = true;  // false: read only, never written back
};

MonitorKey Number(const char* key, Kind kind, int32_t def, int32_t MonitorData::*field) {
    return {.key = key, .kind = kind, .def = def, .number = field};
}
MonitorKey Shared(const char* key, Kind kind, SharedInt MonitorData::*field) {
    return {.key = key, .kind = kind, .shared = field};
}
MonitorKey Text(const char* key, std::string MonitorData::*field, size_t width) {
    return {.key = key, .text = field, .width = width};
}
MonitorKey ReadOnly(MonitorKey k) {
    k.saved = false;
    return k;
}

// The keys of a monitor record, in the order they are written.
const MonitorKey kMonitorKeys[] = {
    Number("Flags", Kind::Dec, 1, &MonitorData::Flags),
    Number("Device_Pid", Kind::Hex, 0, &MonitorData::Device_Pid),
    Shared("FW_Ver", Kind::Dec, &MonitorData::FW_Ver),
    Shared("XML_ID1", Kind::Hex, &MonitorData::XML_ID1),
    Shared("XML_ID2", Kind::Hex, &MonitorData::XML_ID2),
    Number("MouseEventRegion", Kind::Dec, 0, &MonitorData::MouseEventRegion),
    ReadOnly(Number("DelayFrameNum", Kind::Dec, 8, &MonitorData::DelayFrameNum)),
    Text("Device_Path", &MonitorData::Device_Path, kPathTextSize),
    Text("Device_UniqueId", &MonitorData::Device_UniqueId, kUniqueIdSize),
    // A monitor left of or above the primary has a negative offset.
    Number("X_Offset", Kind::SignedDec, 0, &MonitorData::X_Offset),
    Number("Y_Offset", Kind::SignedDec, 0, &MonitorData::Y_Offset),
    Number("CX", Kind::Dec, 0, &MonitorData::CX),
    Number("CY", Kind::Dec, 0, &MonitorData::CY),
    Number("IsPrimary", Kind::Dec, 0, &MonitorData::IsPrimary),
    Text("DispName", &MonitorData::DispName, kShortTextSize),
    Text("MonitorDevicePath", &MonitorData::MonitorDevicePath, kPathTextSize),
    Number("BeepOn", Kind::Dec, 1, &MonitorData::BeepOn),
    Number("PlayMethod", Kind::Dec, 0, &MonitorData::PlayMethod),
    Number("Frequency", Kind::Dec, 800, &MonitorData::Frequency),
    Number("Duration", Kind::Dec, 20, &MonitorData::Duration),
    Number("TouchDown", Kind::Dec, 2, &MonitorData::TouchDown),
    Number("NTouch_Idx", Kind::Dec, 0, &MonitorData::NTouch_Idx),
};

// Fill o from the settings file (ini null: a file without any key), the
// monitor records below MultiMonitor or, with allRecords, both.
void ReadOptions(const CIni* ini, OptionData& o, bool allRecords) {
    const std::string g = "Glidra";
    o.Device_Vid = ReadNumber(ini, g, "Device_Vid", Kind::Hex, DefaultDeviceVid());
    o.MultiTouch = ReadNumber(ini, g, "MultiTouch", Kind::Dec, 1);
    // The record has room for two monitors: a larger count is bounded there.
    o.MultiMonitor = ReadNumber(ini, g, "MultiMonitor", Kind::Dec, 1);
    o.MultiMonitor = RecordCount(o);
    o.Duplicated = ReadNumber(ini, g, "Duplicated", Kind::Dec, 0);
    o.CurrentMonitor = ReadNumber(ini, g, "CurrentMonitor", Kind::Dec, 0);
    o.PrimaryCX = ReadNumber(ini, g, "PrimaryCX", Kind::Dec, 0);
    o.PrimaryCY = ReadNumber(ini, g, "PrimaryCY", Kind::Dec, 0);
    o.Help_File = ReadText(ini, g, "Help_File", "", kShortTextSize);
    o.Option = ReadNumber(ini, g, "Option", Kind::Dec, 0);
    o.TitleText = ReadText(ini, g, "TitleText", kDefaultTitle, kShortTextSize);
    o.LogoFile = ReadText(ini, g, "LogoFile", "", kShortTextSize);

    const std::string m = "Mouse";
    o.DBLCLK_Width = ReadNumber(ini, m, "DBLCLK_Width", Kind::Dec, 50);
    o.DBLCLK_Height = ReadNumber(ini, m, "DBLCLK_Height", Kind::Dec, 50);
    o.DBLCLK_Interval = ReadNumber(ini, m, "DBLCLK_Interval", Kind::Dec, 400);
    o.Speed = ReadNumber(ini, m, "Speed", Kind::Dec, 10);
    o.RGT_OPTION = ReadNumber(ini, m, "RGT_OPTION", Kind::Dec, 1);
    o.RGT_DELAY = ReadNumber(ini, m, "RGT_DELAY", Kind::Dec, 1000);
    o.RGT_RANGE = ReadNumber(ini, m, "RGT_RANGE", Kind::Dec, 512);

    const std::string u = "UpdateInfo";
    o.Enable = ReadNumber(ini, u, "Enable", Kind::Dec, 0);
    o.BinAlwaysUpdate = ReadNumber(ini, u, "BinAlwaysUpdate", Kind::Dec, 0);
    o.BinVer = ReadNumber(ini, u, "BinVer", Kind::Dec, 65535);

    for (int i = 0; i < (allRecords ? kMonitorRecords : RecordCount(o)); ++i) {
        const std::string s = MonitorSection(i);
        MonitorData& r = o.Monitor[static_cast<size_t>(i)];
        for (const MonitorKey& k : kMonitorKeys) {
            if (k.text)
                r.*k.text = ReadText(ini, s, k.key, "", k.width);
            else if (k.shared)
                r.*k.shared = ReadNumber(ini, s, k.key, k.kind, k.def);
            else
                r.*k.number = ReadNumber(ini, s, k.key, k.kind, k.def);
        }
    }

    o.File = ReadText(ini, "Beep", "File", "", kPathTextSize);
}

}  // namespace

OsClass OsClassFromSettings() {
    std::optional<std::string> v = plat::settings().Get("Fennick.OsClass");
    if (!v) return OsClass::Win8;
    std::string s = AsciiLower(*v);
    if (s == "xp") return OsClass::XP;
    if (s == "win7") return OsClass::Win7;
    if (s == "win8") return OsClass::Win8;
    return OsClass::None;
}

const char* OsClassName(OsClass c) {
    switch (c) {
    case OsClass::XP: return "XP";
    case OsClass::Win7: return "Win7";
    case OsClass::Win8: return "Win8";
    case OsClass::None: break;
    }
    return "none";
}

std::string CutToField(const std::string& text, size_t width) {
    // Handled apart because width - 1 would wrap around to a huge size.
    if (width == 0) return std::string();
    if (text.size() < width) return text;
    // One byte of the width stays unused. With width 4, "abcd" becomes "abc"; "ab" followed by a
    // two-byte character also starts at n = 3, finds a continuation byte there, steps back to 2
    // and gives "ab".
    size_t n = width - 1;
    // Back off to the start of a UTF-8 sequence.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// Loops use this and not MultiMonitor itself, because SnapshotMouseSettings stores the display
// count unbounded: with 3 displays the field holds 3 and loops visit 2 records.
int RecordCount(const OptionData& opt) {
    if (opt.MultiMonitor < 0) return 0;
    return opt.MultiMonitor > kMonitorRecords ? kMonitorRecords : opt.MultiMonitor;
}

int32_t DefaultDeviceVid() {
    std::optional<std::string> v = plat::settings().Get("Fennick.DeviceVid");
    return v ? LeadingNumber32(*v, 16, false) : 0;
}

CIni::CIni(std::string fileName) : m_fileName(std::move(fileName)) {}

CIni::~CIni() = default;

std::string CIni::GetString(const std::string& def, const std::string& section, const std::string& key) const {
    if (section.empty() || key.empty()) return def;
    // The object keeps only the file name and asks for the file anew at each lookup, so two reads
    // in a row may see different contents if the file is rewritten between them.
    std::optional<std::string> v = plat::IniFile::Load(m_fileName).GetWhole(section, key);
    // An empty value counts as missing. Here def passes through ProfileDefault, while the early
    // return above gives it back unchanged.
    return v && !v->empty() ? *v : plat::IniFile::ProfileDefault(def);
}

int LoadIniFile(const std::string& path, OptionData* opt, OsClass os) {
    if (!opt) return 0;
    // Without a source the height is 0. SetOptionDefault does not measure, so after it the height
    // of the last load still stands.
    TaskbarValue() = TaskbarSource() ? TaskbarSource()() : 0;
    CIni ini(path);
    ReadOptions(&ini, *opt, false);
    // Comes after the read so that it overrides the file; a later save then writes the 0 into the
    // file.
    if (os == OsClass::XP) opt->MultiTouch = 0;
    return 1;
}

void SetOptionDefault(OptionData* opt) {
    if (!opt) return;
    // The defaults of missing keys, for both records, except the tone.
    ReadOptions(nullptr, *opt, true);
    for (MonitorData& r : opt->Monitor) {
        // Gives up this record's share of the open controller. The other run-time fields, RunFlags
        // among them, keep their values.
        r.DeviceHandle.reset();
        // Must come after ReadOptions, which has just stored 800 and 20. A file without these keys
        // therefore gives 800 Hz for 20 ms, but no file at all gives 1000 Hz for 100 ms.
        r.Frequency = 1000;
        r.Duration = 100;
    }
}

int SaveIniFile(const std::string& path, const OptionData* opt) {
    if (!opt) return 0;
    const OptionData& o = *opt;
    plat::IniFile ini = plat::IniFile::Load(path);

    ini.Set("Glidra", "MultiMonitor", Dec(o.MultiMonitor));
    ini.Set("Glidra", "MultiTouch", Dec(o.MultiTouch));
    ini.Set("Glidra", "Duplicated", Dec(o.Duplicated));
    ini.Set("Glidra", "CurrentMonitor", Dec(o.CurrentMonitor));
    ini.Set("Glidra", "PrimaryCX", Dec(o.PrimaryCX));
    ini.Set("Glidra", "PrimaryCY", Dec(o.PrimaryCY));

    ini.Set("Mouse", "DBLCLK_Width", Dec(o.DBLCLK_Width));
    ini.Set("Mouse", "DBLCLK_Height", Dec(o.DBLCLK_Height));
    ini.Set("Mouse", "DBLCLK_Interval", Dec(o.DBLCLK_Interval));
    ini.Set("Mouse", "Speed", Dec(o.Speed));

    for (int i = 0; i < RecordCount(o); ++i) {
        const std::string s = MonitorSection(i);
        const MonitorData& r = o.Monitor[static_cast<size_t>(i)];
        for (const MonitorKey& k : kMonitorKeys) {
            if (!k.saved) continue;
            if (k.text) {
                ini.Set(s, k.key, r.*k.text);
                continue;
            }
            const int32_t v = k.shared ? (r.*k.shared).load() : r.*k.number;
            ini.Set(s, k.key, k.kind == Kind::Hex ? Hex(v) : Dec(v));
        }
    }
    // A refused write (read-only file or folder) gives 0; the callers go on
    // with the record in memory.
    return ini.Save(path) ? 1 : 0;
}

void SnapshotMouseSettings(OptionData* opt, int32_t primaryCX, int32_t primaryCY, int32_t displayDevices) {
    if (!opt) return;
    plat::input::MouseSettingsValues sys = plat::input::mouseSettings().Snapshot();
    // Only the fields set here change; the monitor records, the texts and the RGT_ values stay as
    // they were.
    opt->Device_Vid = DefaultDeviceVid();
    opt->MultiTouch = 1;
    opt->MultiMonitor = displayDevices;
    opt->CurrentMonitor = 0;
    opt->Duplicated = 0;
    opt->PrimaryCX = primaryCX;
    opt->PrimaryCY = primaryCY;
    opt->DBLCLK_Width = sys.doubleClickWidth;
    opt->DBLCLK_Height = sys.doubleClickHeight;
    opt->DBLCLK_Interval = sys.doubleClickMs;
    opt->Speed = sys.speed;
}

int TaskbarHeight() { return TaskbarValue(); }

// Takes effect at the next LoadIniFile; the height already measured is left alone.
void SetTaskbarHeightSource(std::function<int()> source) { TaskbarSource() = std::move(source); }

}  // namespace fennick
