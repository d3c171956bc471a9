// The dialog's side of the version query and the "Update FW" button: the
// queries of the enabled controllers, their results, and the firmware and
// parameter update through the configuration tool.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/text/NumberText.h"
#include "touch_utility/EventGuard.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/Lifecycle.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {

std::string GlidraParts::ProgramDir() const { return m_s.programDir.empty() ? plat::ExecutableDir() : m_s.programDir; }

bool GlidraParts::ToolReady() {
    // Only the tool beside the program runs: never one that lies in the
    // current directory, which may be a folder others can write to.
    const std::string dir = ProgramDir();
    const char* build = ToolBuildName(state().os);
    const std::string tool = dir + "/" + build;
    struct stat st {};
    std::string told;
    if (stat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(tool.c_str(), X_OK) != 0) {
        m_toolNote = std::string(build) + " is missing from Fennick's folder";
        told = "the configuration tool " + tool + " is missing";
    } else if (stat((dir + "/conf").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        m_toolNote = "The folder conf of " + std::string(build) + " is missing from Fennick's folder";
        told = "the configuration tool's folder " + dir + "/conf is missing";
    } else {
        m_toolNote.clear();
        return true;
    }
    ReportOnce(told + ": the controllers' versions are not read and Update FW updates nothing");
    return false;
}

void GlidraParts::StartVersionQueries() {
    if (!m_core || (opt().Option & kOptionNoTool)) return;
    if (!ToolReady()) return;
    std::string tempDir = m_s.tempDir;
    if (tempDir.empty()) {
        // The folder of the setting TempDir may have been opened to others
        // since the start: no query then, and the program goes on.
        try {
            tempDir = plat::PrivateTempDir();
        } catch (const plat::SettingsError& e) {
            ReportOnce(std::string("the controllers' versions are not read: ") + e.what());
            return;
        }
    }
    m_versions.Start(opt(), state().os, ProgramDir(), tempDir);
}

void GlidraParts::OnVersionResult(int record, const VersionInfo& info) {
    if (record < 0 || record >= kMonitorRecords) return;
    MonitorData& rec = opt().Monitor[static_cast<size_t>(record)];
    rec.FW_Ver = info.fwVer;
    if (!info.complete) return;
    rec.XML_ID1 = info.xmlId1;
    rec.XML_ID2 = info.xmlId2;
    m_core->OnVersionQueryDone(record);
}

void GlidraParts::RunFirmwareUpdate() {
    OptionData& o = opt();
    AppState& st = state();
    if (st.MappingBusy || st.BurnBusy || (o.Option & kOptionNoTool)) return;
    // The record of the command lines goes to the current directory, where
    // the image and document names of the settings file resolve; the tool
    // is the one beside the program.
    const std::string dir = m_core->currentDirectory();
    const char* build = ToolBuildName(st.os);
    bool ran = false;
    if (o.Enable != 0) {
        const bool ready = ToolReady();
        for (int i = 0; ready && i < RecordCount(o); ++i) {
            const MonitorData& rec = o.Monitor[i];
            if (!(rec.Flags & 1) || static_cast<uint32_t>(o.BinVer) <= static_cast<uint32_t>(int32_t{rec.FW_Ver}))
                continue;
            const std::vector<ToolArgs> commands =
                BurnCommands(m_core->settingsPath(), o.Device_Vid, rec.Device_Pid, rec.Device_UniqueId);
            // The record of the command lines; without it nothing runs.
            const std::string name = "Burn_Image_" + HexLower(rec.Device_Pid, 1) + ".bat";
            std::string text;
            for (const ToolArgs& c : commands) text += CommandRecordLine(build, c);
            if (!plat::WriteFileAtomic(dir + "/" + name, text)) continue;

            // The tool restarts the controller: until it has ended (or the
            // wait is over) the utility sends the controllers nothing, and
            // the tool's output is shown as it comes.
            st.BurnBusy = true;
            view().ShowToolOutput(name);
            {
                BurnRun run(ProgramDir() + "/" + build, commands, dir);
                run.Start(plat::dispatcher(), [this](const std::string& line) { view().AppendToolOutput(line); });
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolWaitMs);
                while (!run.Done() && std::chrono::steady_clock::now() < end) {
                    plat::dispatcher().Pump();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                plat::dispatcher().Pump();
            }
            view().CloseToolOutput();
            st.BurnBusy = false;
            ran = true;
        }
        if (!ran) plat::prompts().Show(kNoUpdateText, kMessageCaption, plat::Icon::None);
    }
    view().SetWaitCursor(true);
    StartVersionQueries();
    view().SetWaitCursor(false);
    RefreshControls();
    ApplyControllerModes(o, true);
}

}  // namespace fennick
