#pragma once
// Version query and update through the configuration tool. The utility
// never talks to a controller's firmware or parameter store itself: it
// starts the configuration tool in batch mode, by its absolute path in the
// utility's own folder, with the information command ("info 3 1 VID PID ID", output
// redirected to verInfo<n>.txt in the private temporary folder) or the
// firmware and configuration commands ("<image> 1 1 ..." and
// "<document> 2 1 ..."). The tool is started directly with its argument
// vector: the unique id and the file names from the settings file are
// arguments, never text for a shell. The ".bat" files of the query and the
// burn are written as plain records of the command lines that ran; they are
// never executed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "touch_utility/Settings.h"

namespace plat {
class Dispatcher;
}

namespace fennick {

inline constexpr const char* kToolWin8 = "KVX431X_Kitwell_2010";
inline constexpr const char* kToolOther = "KVX431X_Kitwell_2008";
inline constexpr int kOptionNoTool = 0x400;
inline constexpr int64_t kToolWaitMs = 100000;
inline constexpr const char* kNoUpdateText = "No image update occured !";

// The configuration tool's build: the Win8 build on Win8, the other one on
// XP, Win7 and an unknown system.
const char* ToolBuildName(OsClass os);

// What the information command reported for one controller.
struct VersionInfo {
    bool fwStored = false;  // the firmware revision was read
    bool complete = false;  // the revision and both fingerprints were read
    int32_t fwVer = 0;
    int32_t xmlId1 = 0;
    int32_t xmlId2 = 0;
};

// The identity line "FWID: <dec> XML_ID1: <4 hex> XML_ID2: <4 hex>" (blanks
// anywhere): the revision is stored once "XML_ID1" is there, the
// fingerprints once "XML_ID2" is there too. Every read stays inside the line.
VersionInfo ParseVersionLine(const std::string& line);
// The first line of the file holding "FWID", parsed; nothing when the file
// cannot be read or has no such line.
VersionInfo ParseVersionFile(const std::string& path);

// One command line of the tool: its arguments after the program.
using ToolArgs = std::vector<std::string>;
ToolArgs VersionQueryArgs(int32_t vid, int32_t pid, const std::string& uniqueId);
// The firmware (flag "1") or configuration (flag "2") update with reset.
ToolArgs UpdateArgs(const std::string& file, const char* flag, int32_t vid, int32_t pid, const std::string& uniqueId);
// The record line of a command: the program, then the arguments, the last
// (the unique id) between double quotes.
std::string CommandRecordLine(const std::string& program, const ToolArgs& args);

// The update commands of one controller, read from [UpdateInfo] of the
// settings file each time: the firmware image "BinFile", and with
// "XmlUpdate" not 0 the parameter document "XmlFile_<PID in upper-case hex>".
std::vector<ToolArgs> BurnCommands(const std::string& settingsPath, int32_t vid, int32_t pid,
                                   const std::string& uniqueId);

// The version queries, one thread per record at a time. Each thread works
// on a copy of its inputs; its result goes back to the UI thread through
// the dispatcher, where `deliver` stores it.
class VersionQueries {
public:
    // (record, result) on the UI thread; called only when the revision was
    // read.
    using Deliver = std::function<void(int record, const VersionInfo& info)>;
    explicit VersionQueries(Deliver deliver);
    // Stops waiting for running tools (they are left running) and joins.
    ~VersionQueries();
    VersionQueries(const VersionQueries&) = delete;
    VersionQueries& operator=(const VersionQueries&) = delete;

    // One query for every record below MultiMonitor with Flags bit 0 and a
    // product id, unless that record's previous query still runs. The tool
    // is toolDir/ToolBuildName(os); its output and the record files go to
    // tempDir.
    void Start(const OptionData& opt, OsClass os, const std::string& toolDir, const std::string& tempDir);
    bool Running(int record) const;
    // Waits for every running query (tests).
    void Join();

private:
    struct Job {
        int record = 0;
        std::string tool;
        ToolArgs args;
        std::string tempDir;
    };
    struct Slot {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    };
    static void Run(const Job& job, plat::Dispatcher& ui, std::weak_ptr<Deliver> deliver,
                    const std::atomic<bool>& cancel);

    std::shared_ptr<Deliver> m_deliver;
    std::atomic<bool> m_cancel{false};
    Slot m_slots[kMonitorRecords];
};

// Runs the update commands of one controller one after the other, as a
// batch does: the caller stops waiting after kToolWaitMs in all, and the
// commands go on by themselves. Each output line is handed to the UI thread.
class BurnRun {
public:
    using OnLine = std::function<void(const std::string& line)>;
    BurnRun(std::string tool, std::vector<ToolArgs> commands, std::string workingDir);
    // Detaches from the commands; those still running go on by themselves.
    ~BurnRun();
    BurnRun(const BurnRun&) = delete;
    BurnRun& operator=(const BurnRun&) = delete;

    // Starts the commands; lines reach onLine through the dispatcher.
    void Start(plat::Dispatcher& ui, OnLine onLine);
    bool Done() const { return m_done->load(); }

private:
    // Shared with the thread, which outlives the object when the caller
    // stopped waiting: once detached, nothing reaches the UI thread.
    struct Shared {
        std::mutex mutex;
        bool attached = true;
        plat::Dispatcher* ui = nullptr;
        OnLine onLine;
    };
    std::string m_tool;
    std::vector<ToolArgs> m_commands;
    std::string m_dir;
    std::shared_ptr<std::atomic<bool>> m_done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace fennick
