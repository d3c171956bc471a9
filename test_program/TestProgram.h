#pragma once
// The production-test engine: an ordered list of test items that share the
// one BrisvaneDevice and run one after the other on a worker thread, each
// ending in a result line for the test log and the console pane. The main
// window uses one-item programs (addKitwellItem) for its UPDATE and COMPARE
// jobs and the batch commands; the test-program editor uses the list
// operations. The program also relays its items' events to its owner and
// holds the device settings it reads from config.ini beside the executable.
//
// Threads: Execute runs on the UI thread. It starts one worker and, while
// the worker runs, waits up to 30 ms on the process clock for work handed
// to the UI thread and runs it, in a loop, so device-change events keep
// being answered and every view update the worker hands over is carried
// out. Console text, counters and state
// are written by the worker and read by the owner after Execute returns.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SenderEvent.h"
#include "test_program/Datalog.h"
#include "test_program/JobView.h"
#include "test_program/TestItem.h"

// State of a program.
enum tPState : int32_t {
    ProgramError = 0,
    ProgramRunning = 1,
    ProgramPass = 2,
    ProgramFail = 3,
    ProgramPaused = 4,
    ProgramIdle = 5,
};

// The test log of StartLot (resolved against the current folder).
inline constexpr const char* kTestLogName = "mesadex_testlog.txt";
inline constexpr const char* kBatchStartMarker = "##Batch File Start##";
inline constexpr const char* kBatchEndMarker = "##Batch File End##";

class TestProgram {
public:
    using Event = SenderEvent<TestProgram>;
    using EventHandler = Event::Handler;
    using ItemPtr = std::shared_ptr<TestItem>;
    using ItemList = std::vector<ItemPtr>;

    TestProgram();
    explicit TestProgram(BrisvaneDevice* device);
    // Lets a running worker end first, serving the UI queue meanwhile. The
    // owner asks Dispose before: destroying the program from UI work that
    // the worker itself waits for could never end.
    ~TestProgram();
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    // Releases the items; refused (false) while a run is going.
    bool Dispose();
    bool IsRunning() const { return m_running.load(); }

    // ---- List operations (positions count from 0 in list order) ----
    // The item gets the program's device (and window handle where its class
    // takes one) and its events bound; a position that no item has, or out
    // of range, puts it at the front (Before) or the end (After). Then
    // updatePositions.
    void addBeforeTestItem(int32_t Position, ItemPtr item);
    void addAfterTestItem(int32_t Position, ItemPtr item);
    // Removes the first item of that position (positions not renumbered).
    void removeTestItem(int32_t Position);
    void removeTestItem(const ItemPtr& item);
    // False when the item is not in the list or is already first (last).
    bool moveUpTestItem(const ItemPtr& item);
    bool moveDownTestItem(const ItemPtr& item);
    void updatePositions();
    void clearTestList();
    ItemList getTestList() const { return m_TestList; }
    void setTestList(ItemList list);
    int32_t getItemCount() const { return static_cast<int32_t>(m_TestList.size()); }
    // The first item of that position; otherwise a new plain TestItem
    // (sub-type 0, "Default") that is not in the list.
    ItemPtr getTestItem(int32_t Position) const;

    const std::string& getProgramName() const { return m_ProgramName; }
    bool setProgramName(const std::string& name) {
        m_ProgramName = name;
        return true;
    }
    // The test log's file name ("" before StartLot).
    std::string getDatalogName() const { return m_Datalog ? m_Datalog->get_FileName() : std::string(); }
    const std::string& getConsole() const { return m_Console; }
    tPState getState() const { return m_ProgramState.load(); }

    BrisvaneDevice* get_Device() const { return m_BrisvaneDevice; }
    void set_Device(BrisvaneDevice* d) { m_BrisvaneDevice = d; }
    WindowHandle get_WindowHandle() const { return m_WindowHandle; }
    void set_WindowHandle(WindowHandle h) { m_WindowHandle = h; }
    WindowHandle get_MainFormHandle() const { return m_MainFormHandle; }
    void set_MainFormHandle(WindowHandle h) { m_MainFormHandle = h; }
    uint16_t get_Tested() const { return m_Tested; }
    uint16_t get_Passed() const { return m_Passed; }
    uint16_t get_Failed() const { return m_Failed; }
    bool get_IsKitwellMode() const { return m_IsKitwellMode; }
    // The primary screen's size, handed to the items that draw on it.
    void set_ScreenSize(int32_t width, int32_t height) {
        m_ScreenWidth = width;
        m_ScreenHeight = height;
    }

    // ---- Run operations ----
    // Store the view (nullptr: the null view) and the connect button and
    // hand them to every item; the owner calls them after the list is
    // complete.
    void DefProgress(tp::JobView* view);
    void DefConnection(WindowHandle button);
    // On the UI thread before Execute: PrepareEnv of every item whose class
    // draws (the given size for those that take the program's size, the
    // primary screen's for the others).
    void PrepareEnv(WindowHandle panel, WindowHandle form, int32_t width, int32_t height);
    // Runs the list on a worker and returns when it has ended. false, with
    // nothing run, while another run of this program is going, or with
    // state ProgramError when the worker could not be started.
    // DisconnectWhenDone has no effect; RunBatchFile adds the batch markers
    // to the test log; RunBatch_NoStop goes on after a failed item.
    bool Execute(bool DisconnectWhenDone, bool RunBatchFile = false, bool RunBatch_NoStop = false);
    // ProgramIdle, console cleared, Reset of every item.
    void Reset();
    void Pause() { m_ProgramState = ProgramPaused; }
    // The test log becomes kTestLogName; the counters 0.
    void StartLot(const std::string& description);
    void StopLot();

    // Takes PID, VID, debug PID and boot time from the first item whose
    // test name holds "customer pid/vid" (in any case): PID its LowLimit,
    // VID its HighLimit, its option text split at ";" the debug PID and
    // the boot time (unsigned decimal; 0 when missing or not a number).
    void getPIDVID();

    // One-item jobs. Mode 0 firmware job, 3 configuration job, 2
    // touch-panel job, any other the draw job. Unless keepList the list is
    // emptied first; the item is appended with console and log output off,
    // and Kitwell mode is switched on. false when the job's item class is
    // not built in: a plain TestItem stands in for it, so the run fails.
    bool addKitwellItem(int32_t Mode, int32_t SubType, const std::string& FileName, bool keepList);

    // ---- Program file (TestProgram_File.cpp) ----
    // The program as an indented XML document: root "TestProgram" with the
    // program name, one "TestItem" per item in list order.
    void saveProgram(std::ostream& out) const;
    // Appends the items of the document read from in (fileName: the file
    // behind the stream, whose folder becomes m_ProgramPath) and takes its
    // program name. Every problem is a message box; the items read before
    // it stay in the list.
    void loadProgram(std::istream& in, const std::string& fileName);

    // ---- Device settings file ----
    // Reads section [DEVICE] of config.ini in the executable's folder. True
    // when the file exists; a missing file leaves the defaults.
    bool LoadINI();
    // The same for a given file.
    bool LoadINI(const std::string& path);

    // ---- Golden-limit file (TestProgram_Golden.cpp) ----
    // Captures the golden sample's noise and open/short tables on fresh
    // items bound to the program's device and writes the golden-limit file
    // beside the executable (or at path) whole. State pass and true on
    // success; state fail, file untouched, when the model check or a
    // capture fails or the file cannot be written. Not while a run is going.
    bool SaveGoldenFile();
    bool SaveGoldenFile(const std::string& path);

    // ---- Events (sender: the program) ----
    int add_EventTPMonitorReset(EventHandler h) { return m_EventTPMonitorReset.Add(std::move(h)); }
    void remove_EventTPMonitorReset(int token) { m_EventTPMonitorReset.Remove(token); }
    int add_EventStartRun(EventHandler h) { return m_EventStartRun.Add(std::move(h)); }
    void remove_EventStartRun(int token) { m_EventStartRun.Remove(token); }
    int add_EventStopRun(EventHandler h) { return m_EventStopRun.Add(std::move(h)); }
    void remove_EventStopRun(int token) { m_EventStopRun.Remove(token); }
    // The handlers bound to the items' events: each raises the program
    // event of the same meaning.
    void CatchMonitorReset(TestItem* sender);
    void CatchStartRun(TestItem* sender);
    void CatchStopRun(TestItem* sender);

    // Hexadecimal ids; a text that is not hexadecimal gives 0xFFFFFFFF.
    uint32_t m_DefinedPID = 0;
    uint32_t m_DefinedPID_DBG = 0;
    uint32_t m_DefinedVID = 0;
    // Extra connection attempts (whole part counts).
    double m_DefinedBootTime = 0;
    std::string m_DefineBinFullName;
    std::string m_DefineXmlFullName;
    int32_t m_UpdateOption = 0;
    int32_t m_Noise_Th_Max = 100;
    int32_t m_Noise_Meas_Time = 10;
    int32_t m_RefImage_Max = 50000;
    int32_t m_RefImage_Min = 30000;
    // Unsaved changes (kept for the test-program editor).
    bool m_UpdateStatus = false;
    // Folder of the last loaded program file.
    std::string m_ProgramPath;

private:
    struct Run;
    struct Binding {
        TestItem* item;
        int monitorReset, startRun, stopRun;
    };

    // The item gets the device, the window handle where its class takes
    // one, EventMonitorReset bound where its class resets the controller,
    // and (runEvents: outside the one-item jobs) its run events bound.
    void Adopt(TestItem& item, bool runEvents);
    void Release(TestItem& item);
    void Insert(int32_t Position, ItemPtr item, bool after);
    void WorkerThread();
    // Joins a worker that has ended.
    void WaitForWorker();
    // One item of the run; false when the run stops after it.
    bool RunItem(TestItem& item, bool& logWritten, bool& failed);
    // Execute of the item; an exception escaping it becomes the item's
    // failure.
    void ExecuteGuarded(TestItem& item);
    // Writes one entry to the test log when it is set up and opens.
    bool WriteLog(const std::string& text);
    void ShowConsole(const std::string& text);

    std::atomic<tPState> m_ProgramState{ProgramIdle};
    std::string m_ProgramName = "DefaultProgramName";
    std::unique_ptr<Datalog> m_Datalog;
    std::string m_Console;
    ItemList m_TestList;
    std::vector<Binding> m_Bindings;
    tp::JobView* m_View = nullptr;
    WindowHandle m_startAlgo = 0;
    uint16_t m_Tested = 0, m_Passed = 0, m_Failed = 0;
    WindowHandle m_WindowHandle = 0;
    WindowHandle m_MainFormHandle = 0;
    BrisvaneDevice* m_BrisvaneDevice = nullptr;
    bool m_IsKitwellMode = false;
    int32_t m_ScreenWidth = 0, m_ScreenHeight = 0;

    bool m_DisconnectWhenDone = false, m_RunBatchFile = false, m_RunBatch_NoStop = false;
    std::atomic<bool> m_running{false};
    std::shared_ptr<Run> m_run;

    Event m_EventTPMonitorReset, m_EventStartRun, m_EventStopRun;
};
