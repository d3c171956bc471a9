// The dialog's side of the version query and the "Update FW" button: the
// queries of the enabled controllers, their results, and the firmware and
// parameter update through the configuration tool.
#include <chrono>
#include <thread>

#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/text/NumberText.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/Lifecycle.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {

void GlidraParts::StartVersionQueries() {
    if (!m_core || (opt().Option & kOptionNoTool)) return;
    const std::string toolDir = m_s.toolDir.empty() ? m_core->currentDirectory() : m_s.toolDir;
    const std::string tempDir = m_s.tempDir.empty() ? plat::PrivateTempDir() : m_s.tempDir;
    m_versions.Start(opt(), state().os, toolDir, tempDir);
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
    const std::string dir = m_s.toolDir.empty() ? m_core->currentDirectory() : m_s.toolDir;
    const char* build = ToolBuildName(st.os);
    bool ran = false;
    if (o.Enable != 0) {
        for (int i = 0; i < RecordCount(o); ++i) {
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
                BurnRun run(dir + "/" + build, commands, dir);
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
