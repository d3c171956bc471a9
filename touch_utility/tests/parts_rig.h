#pragma once
// The utility's working parts (beep, monitors, controls, mapping) around
// the lifecycle core: a dialog view that records its controls, a scripted
// screen layout, recording beep devices and input-device matrix, and
// several controllers on the fixture bus. No test makes a sound.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/InputMatrix.h"
#include "platform/input/KernelBeep.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/Lifecycle.h"
#include "touch_utility/tests/fake_device_api.h"
#include "touch_utility/tests/lifecycle_controller.h"

namespace fennick::testing {

// A dialog whose controls keep what they are given.
class RecordingView : public DialogView {
public:
    void ShowDialog() override { visible = true; }
    void HideDialog() override { visible = false; }
    void EndDialog(int) override { ended = true; }
    void AddTrayIcon() override {}
    void PostClose() override {}

    void SetTitle(const std::string& t) override { title = t; }
    void SetText(int id, const std::string& t) override { texts[id] = t; }
    void SetChecked(int id, bool on) override { checked[id] = on; }
    bool IsChecked(int id) const override { return checked.count(id) && checked.at(id); }
    void SetEnabled(int id, bool on) override { enabled[id] = on; }
    void SetShown(int id, bool on) override { shown[id] = on; }
    void SetPosition(int id, int pos) override { positions[id] = pos; }
    int Position(int id) const override { return positions.count(id) ? positions.at(id) : 0; }
    void SetSelection(int id, int index) override { selections[id] = index; }
    int Selection(int id) const override { return selections.count(id) ? selections.at(id) : -1; }
    void ClearList() override { list.clear(); }
    int AddListEntry(const std::string& text, uint32_t key) override {
        list.push_back({text, key});
        return static_cast<int>(list.size()) - 1;
    }
    int ListCount() const override { return static_cast<int>(list.size()); }
    uint32_t ListKey(int index) const override { return list.at(static_cast<size_t>(index)).second; }
    void ShowPrompt(const MonitorRect& m, const std::string& text) override {
        promptShown = true;
        promptRect = m;
        prompts.push_back(text);
    }
    void HidePrompt() override { promptShown = false; }
    void ShowHelp(const std::string& path) override { helpPath = path; }
    std::unique_ptr<DrawSurface> CreateDrawSurface(const MonitorRect& r, DrawSurfaceClient& c) override {
        return makeDrawSurface ? makeDrawSurface(r, c) : nullptr;
    }
    std::unique_ptr<CalibrationSurface> CreateCalibrationSurface(const MonitorRect& r,
                                                                 CalibrationSurfaceClient& c) override {
        return makeCalibrationSurface ? makeCalibrationSurface(r, c) : nullptr;
    }
    void ShowToolOutput(const std::string& title) override {
        toolTitle = title;
        toolClosed = false;
    }
    void AppendToolOutput(const std::string& line) override { toolLines.push_back(line); }
    void CloseToolOutput() override { toolClosed = true; }

    bool visible = false, ended = false, promptShown = false;
    std::string title, helpPath;
    std::map<int, std::string> texts;
    std::map<int, bool> checked, enabled, shown;
    std::map<int, int> positions, selections;
    std::vector<std::pair<std::string, uint32_t>> list;
    MonitorRect promptRect;
    std::vector<std::string> prompts;
    // The drawing window's surface (none unless a test gives a maker) and
    // the configuration tool's output window.
    std::function<std::unique_ptr<DrawSurface>(const MonitorRect&, DrawSurfaceClient&)> makeDrawSurface;
    std::function<std::unique_ptr<CalibrationSurface>(const MonitorRect&, CalibrationSurfaceClient&)>
        makeCalibrationSurface;
    std::string toolTitle;
    std::vector<std::string> toolLines;
    bool toolClosed = false;
};

inline MonitorInfo Screen(const std::string& name, int left, int top, int width, int height, bool primary = false) {
    return {name, {left, top, width, height}, primary};
}

// Rig's controller (1a2b:0101 at port 1-1) and more, the core built on the
// real parts.
class PartsRig : public Rig {
public:
    PartsRig() {
        SetMonitorSource(&monitors);
        monitors.outputs = {Screen("DP-1", 0, 0, 1920, 1080, true)};
    }
    ~PartsRig() {
        core.reset();
        SetMonitorSource(nullptr);
    }

    // Another controller of vendor 1a2b on its own port; its unique id.
    std::string AddController(uint16_t pid, const std::string& port) {
        plat::hid::InterfaceInfo i = TouchCollection(0x1a2b, pid, port);
        auto model = std::make_shared<CommandLogModel>(log);
        models.push_back(model);
        bus.Add(i, model);
        std::string id;
        DeviceUniqueIdFromPath(i.devicePath, &id);
        return id;
    }
    // A record section of Fennick.ini for a controller.
    static std::string Record(int index, int flags, int pid, const std::string& uniqueId,
                              const std::string& extra = "") {
        char pidText[16];
        std::snprintf(pidText, sizeof pidText, "%X", pid);
        return "[Monitor" + std::to_string(index) + "]\r\nFlags=" + std::to_string(flags) +
               "\r\nDevice_Pid=" + pidText + "\r\nDevice_UniqueId=" + uniqueId + "\r\n" + extra;
    }
    bool WriteSettings(const std::string& glidra, const std::string& records) {
        return plat::WriteFileAtomic(IniPath(), "[Glidra]\r\nDevice_Vid=1a2b\r\n" + glidra + records);
    }
    void Start() {
        core = std::make_unique<GlidraCore>(CoreServices{timers, session, notifier, touch, glidra, glidra}, view);
        core->InitDialog();
    }
    // A touch of the controller with product id pid at port.
    void TouchFrom(uint16_t pid, const std::string& port) {
        plat::hid::InterfaceInfo i = TouchCollection(0x1a2b, pid, port);
        touch.Deliver({0x1a2b, pid, i.devicePath, OneContact(true, 100, 100)});
        plat::dispatcher().Pump();
    }
    void Ticks(int n) { clock.Advance(int64_t{kIdentifyPeriodMs} * n); }
    OptionData& opt() { return core->options(); }

    ScriptedMonitors monitors;
    RecordingView view;
    RecordingTonePlayer tone;
    plat::input::RecordingKernelBeep kernelBeep;
    RecordingPortIo* port = nullptr;  // the open port, owned by the beeper
    bool portAvailable = true;
    plat::input::RecordingInputMatrix matrix;
    bool admin = true;
    std::string sysRoot = cwd.path() + "/sys";
    std::vector<std::shared_ptr<CommandLogModel>> models;
    // The device-access library the calibration loads (a fake) and the
    // program folder it and the templates come from.
    FakeLibraryLoader library;
    std::string programDir = cwd.path() + "/prog";
    GlidraParts glidra{PartsServices{BeepServices{tone, kernelBeep,
                                                  [this]() -> std::unique_ptr<PortIoDriver> {
                                                      if (!portAvailable) return nullptr;
                                                      auto p = std::make_unique<RecordingPortIo>();
                                                      port = p.get();
                                                      return p;
                                                  }},
                                     matrix, [this] { return admin; }, sysRoot, nullptr, "", &library, programDir}};
    std::unique_ptr<GlidraCore> core;
};

}  // namespace fennick::testing
