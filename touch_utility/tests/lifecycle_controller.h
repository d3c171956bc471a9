#pragma once
// What the touch utility's tests share: a touch controller that logs every
// vendor command as "C0:21" (sub-command and value in hexadecimal) and
// answers the status report 0xF0; digitizer reports; a scratch current
// directory; and a rig that installs the process services (fixture bus,
// pointer recorder, mouse settings, input grab, prompts) around one mapped
// controller.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/hid/FixtureBus.h"
#include "platform/hid/HidBus.h"
#include "platform/input/EventGrab.h"
#include "platform/input/MouseSettings.h"
#include "platform/input/Pointer.h"
#include "protocol/Bytes.h"
#include "touch_utility/Emulation.h"
#include "touch_utility/HidDiscovery.h"
#include "touch_utility/LifecycleHooks.h"
#include "touch_utility/SessionEvents.h"
#include "touch_utility/Timers.h"

namespace fennick::testing {

using Lines = std::vector<std::string>;

class CommandLogModel : public plat::hid::DeviceModel {
public:
    explicit CommandLogModel(Lines& log, int status = 0) : m_log(log), m_status(status) {}
    bool OnOutput(const std::vector<uint8_t>&) override { return false; }
    bool OnSetFeature(const std::vector<uint8_t>& b) override {
        if (b.size() != 64 || b[0] != 0x08 || b[1] != 0x84) return false;
        char text[32];
        std::snprintf(text, sizeof text, "%X:%X", proto::GetLe16(b, 2), static_cast<unsigned>(proto::GetLe32(b, 4)));
        m_log.push_back(text);
        return true;
    }
    bool OnGetFeature(std::vector<uint8_t>& report) override {
        if (report.size() < 8 || report[0] != 0xF0) return false;
        report[5] = static_cast<uint8_t>(m_status << 4);
        return true;
    }
    std::optional<std::vector<uint8_t>> TakeInput() override {
        if (m_input.empty()) return std::nullopt;
        std::vector<uint8_t> r = m_input.front();
        m_input.pop_front();
        return r;
    }
    std::u16string Manufacturer() override { return u"Ostrel"; }
    std::u16string Product() override { return u"Touch"; }

    void SetStatus(int s) { m_status = s; }
    void QueueInput(std::vector<uint8_t> r) { m_input.push_back(std::move(r)); }

private:
    Lines& m_log;
    int m_status;
    std::deque<std::vector<uint8_t>> m_input;
};

// The touch-screen collection of a controller: vendor vid, product pid,
// collection 3 (the one the utility takes).
inline plat::hid::InterfaceInfo TouchCollection(uint16_t vid, uint16_t pid, const std::string& port = "1-1") {
    plat::hid::InterfaceInfo i = plat::hid::FixtureInterface(vid, pid, -1, 3, 54, 0, 64, port, 0x0D, 0x04);
    return i;
}

// A fresh folder made the current directory for one test (the utility
// keeps its settings file in the current directory).
class ScratchCwd {
public:
    ScratchCwd() {
        char old[4096];
        if (getcwd(old, sizeof old)) m_old = old;
        std::string pattern = (std::filesystem::temp_directory_path() / "fennick-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) m_path = made;
        if (!m_path.empty() && chdir(m_path.c_str()) != 0) m_path.clear();
    }
    ~ScratchCwd() {
        if (!m_old.empty() && chdir(m_old.c_str()) != 0) std::perror("chdir");
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchCwd(const ScratchCwd&) = delete;
    ScratchCwd& operator=(const ScratchCwd&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_old;
    std::string m_path;
};

// One contact of a digitizer report.
struct C {
    int id;
    bool tip;
    int x, y;
};

inline std::vector<uint8_t> Report(std::initializer_list<C> contacts) {
    std::vector<uint8_t> r(kTouchReportLength, 0);
    r[0] = kTouchReportId;
    int k = 0;
    for (const C& c : contacts) {
        proto::ByteWriter(r, 1 + 5 * k++)
            .U8(static_cast<uint8_t>((c.id << 3) | (c.tip ? 2 : 0)))
            .Le16(static_cast<uint16_t>(c.x))
            .Le16(static_cast<uint16_t>(c.y));
    }
    r[53] = static_cast<uint8_t>(k);
    return r;
}

// Contact 1 alone.
inline std::vector<uint8_t> OneContact(bool tip, int x, int y) { return Report({{1, tip, x, y}}); }

// The parts of the utility outside the lifecycle, counted.
class CountingParts : public LifecycleHooks, public EmulationHooks {
public:
    int RescanDevices(bool show) override {
        rescans.push_back(show);
        return 1;
    }
    bool OpenPortIo() override { return portIo; }
    void PlayTouchBeep(int, int, int) override { ++beeps; }
    void OnCalibrationReport(int, const uint8_t*, size_t) override {}
    bool SendKeySequence(const std::string&) override { return true; }
    std::vector<bool> rescans;
    bool portIo = true;
    int beeps = 0;
};

// The process services around one controller (vendor 1a2b, product 0101)
// that Fennick.ini in a scratch current directory maps to Monitor0.
class Rig {
public:
    Rig() {
        plat::SetSettings(plat::Settings::FromText(""));
        plat::input::SetPointer(&pointer);
        plat::input::SetMouseSettings(&mouse);
        plat::input::SetEventGrab(&grab);
        plat::SetPrompts(&prompts);
        plat::hid::SetServices(&bus, &notifier, &touch);
        bus.Add(info, model);
        DeviceUniqueIdFromPath(info.devicePath, &uniqueId);
    }
    ~Rig() {
        plat::hid::SetServices(nullptr, nullptr, nullptr);
        plat::SetPrompts(nullptr);
        plat::input::SetEventGrab(nullptr);
        plat::input::SetMouseSettings(nullptr);
        plat::input::SetPointer(nullptr);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Fennick.ini with emulation on, one record mapped to the controller,
    // and the extra lines of [Glidra] and [Monitor0] given.
    bool WriteIni(const std::string& glidra, const std::string& monitor0) {
        return plat::WriteFileAtomic(IniPath(),
                                     "[Glidra]\r\nDevice_Vid=1a2b\r\nMultiTouch=0\r\nMultiMonitor=1\r\n" + glidra +
                                         "[Monitor0]\r\nFlags=1\r\nDevice_Pid=101\r\nDevice_Path=" + info.devicePath +
                                         "\r\nDevice_UniqueId=" + uniqueId + "\r\n" + monitor0);
    }
    std::string IniPath() const { return cwd.path() + "/Fennick.ini"; }
    // A report from the controller, as the touch source delivers it.
    void Deliver(const std::vector<uint8_t>& r) {
        touch.Deliver({0x1a2b, 0x0101, info.devicePath, r});
        plat::dispatcher().Pump();
    }
    Lines Take() { return std::exchange(log, {}); }

    ScratchCwd cwd;
    plat::VirtualClock clock;
    plat::ScopedClock scoped{clock};
    VirtualClockTimers timers{clock};
    Lines log;
    std::shared_ptr<CommandLogModel> model = std::make_shared<CommandLogModel>(log);
    plat::hid::InterfaceInfo info = TouchCollection(0x1a2b, 0x0101);
    std::string uniqueId;
    plat::hid::FixtureBus bus;
    plat::hid::FixtureNotifier notifier;
    plat::hid::FixtureTouchSource touch;
    plat::input::RecordingPointer pointer;
    plat::input::RecordedMouseSettings mouse;
    plat::input::RecordingEventGrab grab;
    plat::ScriptedPrompts prompts;
    ScriptedSessionEvents session;
    CountingParts parts;
};

}  // namespace fennick::testing
