#include "touch_utility/VersionQuery.h"

#include <fstream>

#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/text/NumberText.h"
#include "touch_utility/EventGuard.h"

namespace fennick {

namespace {

// The commands of a batch run to their end however long they take.
constexpr int64_t kRunToTheEndMs = int64_t{365} * 24 * 3600 * 1000;

std::string Hex(int32_t v) { return HexLower(v, 1); }

// The leading number of text[from, to) in base, 0 when the range is empty.
int32_t NumberIn(const std::string& text, size_t from, size_t to, int base) {
    // Keeps to - from from wrapping around and substr from throwing; a to beyond the end is simply
    // cut by substr.
    if (from >= to || from >= text.size()) return 0;
    return LeadingNumber32(std::string_view(text).substr(from, to - from), base, false);
}

}  // namespace

const char* ToolBuildName(OsClass os) { return os == OsClass::Win8 ? kToolWin8 : kToolOther; }

VersionInfo ParseVersionLine(const std::string& line) {
    VersionInfo info;
    std::string s;
    // Without spaces the fixed offsets below hold however the line is spaced: "FWID: 12 XML_ID1:
    // 00A1 XML_ID2: 00B2" becomes "FWID:12XML_ID1:00A1XML_ID2:00B2".
    for (char c : line)
        if (c != ' ') s += c;
    const size_t p = s.find("FWID");
    const size_t id1 = s.find("XML_ID1");
    if (p == std::string::npos || id1 == std::string::npos) return info;
    // Skips the four letters and one separator. In the example p is 0 and id1 is 7, so characters
    // 5 and 6 give 12.
    info.fwVer = NumberIn(s, p + 5, id1, 10);
    info.fwStored = true;
    const size_t id2 = s.find("XML_ID2");
    // The firmware number alone is still a result: fwStored is set, and XML_ID1 is left unread.
    if (id2 == std::string::npos) return info;
    // Eight characters of name and separator, then four hexadecimal digits: "00A1" gives 161 and
    // "00B2" gives 178.
    info.xmlId1 = NumberIn(s, id1 + 8, id1 + 12, 16);
    info.xmlId2 = NumberIn(s, id2 + 8, id2 + 12, 16);
    info.complete = true;
    return info;
}

VersionInfo ParseVersionFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // The first line with FWID decides, even if it then fails to parse. A file that cannot be
    // opened gives an empty result.
    while (in && std::getline(in, line))
        if (line.find("FWID") != std::string::npos) return ParseVersionLine(line);
    return {};
}

ToolArgs VersionQueryArgs(int32_t vid, int32_t pid, const std::string& uniqueId) {
    return {"info", "3", "1", Hex(vid), Hex(pid), uniqueId};
}

ToolArgs UpdateArgs(const std::string& file, const char* flag, int32_t vid, int32_t pid, const std::string& uniqueId) {
    return {file, flag, "1", Hex(vid), Hex(pid), uniqueId};
}

std::string CommandRecordLine(const std::string& program, const ToolArgs& args) {
    std::string line = program;
    // Only the last argument is quoted, which is the unique id in both argument lists. The line is
    // a record of the command; the process itself gets the arguments as a list.
    for (size_t i = 0; i < args.size(); ++i) line += i + 1 == args.size() ? " \"" + args[i] + "\"" : " " + args[i];
    return line + "\r\n";
}

std::vector<ToolArgs> BurnCommands(const std::string& settingsPath, int32_t vid, int32_t pid,
                                   const std::string& uniqueId) {
    const CIni ini(settingsPath);
    std::vector<ToolArgs> commands;
    const std::string bin = CutToField(ini.GetString("", "UpdateInfo", "BinFile"), kPathTextSize);
    commands.push_back(UpdateArgs(bin, "1", vid, pid, uniqueId));
    const std::string update = CutToField(ini.GetString("", "UpdateInfo", "XmlUpdate"), kShortTextSize);
    // Any number but 0 adds the second command, -1 included.
    if (LeadingNumber32(update, 10, true) != 0) {
        const std::string xml =
            CutToField(ini.GetString("", "UpdateInfo", "XmlFile_" + HexUpper(pid, 1)), kPathTextSize);
        commands.push_back(UpdateArgs(xml, "2", vid, pid, uniqueId));
    }
    return commands;
}

// Posted results hold only a weak pointer to this function, so those still queued when the object
// goes are dropped.
VersionQueries::VersionQueries(Deliver deliver) : m_deliver(std::make_shared<Deliver>(std::move(deliver))) {}

VersionQueries::~VersionQueries() {
    // Set before the join so that running queries can give up early. The join is needed because
    // the threads read m_cancel, a member of this object.
    m_cancel = true;
    Join();
}

void VersionQueries::Join() {
    for (Slot& s : m_slots)
        if (s.thread.joinable()) s.thread.join();
}

bool VersionQueries::Running(int record) const {
    return record >= 0 && record < kMonitorRecords && m_slots[record].busy->load();
}

void VersionQueries::Start(const OptionData& opt, OsClass os, const std::string& toolDir, const std::string& tempDir) {
    plat::Dispatcher& ui = plat::dispatcher();
    for (int i = 0; i < RecordCount(opt); ++i) {
        const MonitorData& rec = opt.Monitor[i];
        if (!(rec.Flags & 1) || rec.Device_Pid == 0) continue;
        Slot& slot = m_slots[i];
        // Both runs of one record would share its two files.
        if (slot.busy->load()) continue;
        // A finished thread stays joinable until joined, and assigning to a joinable std::thread
        // ends the program. The wait is short, as clearing busy is the thread's last step.
        if (slot.thread.joinable()) slot.thread.join();
        Job job{i, toolDir + "/" + ToolBuildName(os),
                VersionQueryArgs(opt.Device_Vid, rec.Device_Pid, rec.Device_UniqueId), tempDir};
        // Set before the thread exists, so that Running and a second Start see the query at once.
        slot.busy->store(true);
        slot.thread = std::thread(
            [job = std::move(job), &ui, deliver = std::weak_ptr<Deliver>(m_deliver), this, busy = slot.busy] {
                Run(job, ui, deliver, m_cancel);
                busy->store(false);
            });
    }
}

void VersionQueries::Run(const Job& job, plat::Dispatcher& ui, std::weak_ptr<Deliver> deliver,
                         const std::atomic<bool>& cancel) {
    const std::string stem = job.tempDir + "/verInfo" + std::to_string(job.record);
    // The record of the command line; a query goes on without it.
    const size_t slash = job.tool.rfind('/');
    plat::WriteFileAtomic(stem + ".bat", CommandRecordLine(job.tool.substr(slash + 1), job.args), 0600);
    plat::ProcessRequest request;
    request.argv = {job.tool};
    request.argv.insert(request.argv.end(), job.args.begin(), job.args.end());
    request.workingDir = job.tempDir;
    request.stdoutPath = stem + ".txt";
    request.timeoutMs = kToolWaitMs;
    request.cancel = &cancel;
    plat::RunProcess(request);
    if (cancel.load()) return;
    const VersionInfo info = ParseVersionFile(request.stdoutPath);
    if (!info.fwStored) return;
    ui.Post([deliver, record = job.record, info] {
        if (auto d = deliver.lock()) Guarded("version query result", [&] { (*d)(record, info); });
    });
}

BurnRun::BurnRun(std::string tool, std::vector<ToolArgs> commands, std::string workingDir)
    : m_tool(std::move(tool)), m_commands(std::move(commands)), m_dir(std::move(workingDir)) {}

BurnRun::~BurnRun() {
    // Only cuts off the receiver: the worker goes on through its remaining commands, and their
    // lines are dropped. The mutex makes this wait for a Post in progress.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->attached = false;
}

void BurnRun::Start(plat::Dispatcher& ui, OnLine onLine) {
    m_shared->ui = &ui;
    m_shared->onLine = std::move(onLine);
    std::thread([tool = m_tool, commands = m_commands, dir = m_dir, done = m_done, shared = m_shared] {
        const auto hand = [&shared](const std::string& line) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->attached) return;
            shared->ui->Post([shared, line] {
                // The object may be gone by the time the UI thread gets here.
                OnLine fn;
                {
                    std::lock_guard<std::mutex> inner(shared->mutex);
                    if (!shared->attached) return;
                    fn = shared->onLine;
                }
                if (fn) Guarded("configuration tool output", [&] { fn(line); });
            });
        };
        for (const ToolArgs& args : commands) {
            plat::ProcessRequest request;
            request.argv = {tool};
            request.argv.insert(request.argv.end(), args.begin(), args.end());
            request.workingDir = dir;
            request.onLine = hand;
            request.timeoutMs = kRunToTheEndMs;
            plat::RunProcess(request);
        }
        done->store(true);
    }).detach();
}

}  // namespace fennick
