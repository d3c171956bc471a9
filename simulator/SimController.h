#pragma once
// A simulated touch controller: the device side of the controller protocol,
// exactly as the tool talks to real hardware. It presents the collections
// of its Profile as plat::hid::DeviceModel objects (one per collection) that
// sit behind the fixture bus (FixtureAttach.h) or, later, the kvx-sim
// server; every report goes through one dispatcher that records it in the
// transcript, applies the armed faults and hands it to the registered
// handler. Timed behaviour (restart, wake-up) runs on a Scheduler, normally
// the test's VirtualClock.
//
// How to add a behaviour
// ----------------------
// A behaviour is a function `void InstallSomething(SimController& c)` in a
// file of its own that registers handlers; each family's set of behaviours
// is chosen in one place, InstallFamilyBehaviours (Families.cpp): add one
// line there for the families that have the new behaviour (or call the
// installer from a test for a one-off device).
//
//   c.HandleGetFeature(id, fn)     a read of feature report id
//   c.HandleSetFeature(id, fn)     a write of feature report id
//   c.HandleOutput(port, fn)       an output report of a collection
//   c.HandleInput(port, fn)        input reports when the queue is empty
//                                  (streams); QueueInput for single reports
//   c.HandleCommand(code, layout, fn)
//                                  a controller command, whether it came in
//                                  the command output report or in report 8
//                                  mode 0x84 (Word: command u16 + value u32;
//                                  Byte: command u8 + argument u32)
//   c.HandleFramedRead(mode, fn)   report 6 read modes (0x61..0x6C): the
//                                  bytes the report 7 replies will carry
//   c.HandleFramedWrite(mode, fn)  report 8 write modes (0x81..0x83), one
//                                  frame at a time
//   c.HandleBuffer(type, fn)       size-class buffer types (protocol 2)
//   c.HandleRecord(fn)             size-class parameter records (protocol 2)
//   c.OnReset(fn)                  state to clear when the device restarts
//   c.Schedule(delayMs, fn)        timed device-side work
//
// Every Handle* returns the handler it replaces, so a behaviour can wrap an
// existing one (e.g. intercept register addresses and pass the rest on).
// Handlers run with the controller's lock held on the host's thread; they
// read and change c.state() and c.profile(), may call c.Note() to annotate
// the transcript, and must not sleep.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/hid/HidBus.h"
#include "simulator/Bytes.h"
#include "simulator/Faults.h"
#include "simulator/Memory.h"
#include "simulator/Profile.h"
#include "simulator/Scheduler.h"
#include "simulator/Transcript.h"

namespace sim {

enum class CommandLayout { Word, Byte };
enum class CommandSource { OutputReport, Report8 };

struct CommandLogEntry {
    int64_t atMs = 0;
    uint16_t code = 0;
    uint32_t value = 0;
    CommandSource source = CommandSource::Report8;
    bool handled = false;
};

// One report 8 write frame, as a framed-write handler sees it.
struct FramedWrite {
    uint8_t mode = 0;
    uint32_t address = 0;  // 0x82, 0x83: the transfer's address; 0x81: 0
    uint32_t offset = 0;   // of this frame's data within the transfer
    const uint8_t* data = nullptr;
    size_t n = 0;
    uint32_t total = 0;  // bytes of the whole transfer
    bool last = false;
};

// The read whose shares the report 7 replies carry: opened by a report 6
// request, or by another request that answers through report 7.
struct FramedReadState {
    bool open = false;
    uint8_t mode = 0;
    Bytes data;
    size_t next = 0;  // index of the next 56-byte share
};

struct FlashS;

// What the device holds and does; handlers change it, tests inspect it.
struct DeviceState {
    bool touchReporting = true;
    bool streamOn = false;
    uint8_t streamSource = 0;
    bool flashMode = false;
    bool parameterMode = false;
    bool flashLocked = true;
    bool calibrating = false;    // status word B 0x0001
    bool touching = false;       // status word B 0x0080
    bool lastResetSoft = false;  // status word A 0x0002
    uint16_t statusA = 0x1000;   // further bits of status word A (algorithm enabled)
    uint16_t statusB = 0;        // further bits of status word B (bits 8-15 are the reset counter)
    uint8_t resetCounter = 0;
    uint8_t utilityStatus = 0;            // 0..7, byte 5 bits 4-6 of the status report
    SparseMemory memory;                  // RAM and registers (0xF3, modes 0x62 / 0x82)
    SparseMemory flash{0xFF};             // flash (modes 0x63 / 0x83)
    Bytes configImage;                    // the last configuration image written (0x81), read by 0x61
    Bytes touchImage;                     // what a 0x64 read returns
    std::map<uint8_t, Bytes> buffers;     // size-class buffers by type
    std::vector<Bytes> parameterRecords;  // size-class records received
    std::vector<CommandLogEntry> commands;
    FramedReadState framedRead;
    // Family S: the flash side (simulator/flash/FlashS.h).
    std::shared_ptr<FlashS> flashS;
};

// Timing of the restart and wake-up behaviour.
struct Lifecycle {
    enum class Restart { Normal, NeverLeave, NeverReturn };
    Restart restart = Restart::Normal;
    int64_t leaveDelayMs = 50;     // from the command to the removal
    int64_t returnDelayMs = 1000;  // from the removal to the arrival
    int64_t unstableMs = 0;        // after the arrival, the node status is not yet stable
    uint32_t unstableNodeStatus = 0x01802400;
    bool asleepAfterReturn = false;
    int64_t wakeDelayMs = 0;  // from the 0xF3 probe to being awake
    // Not empty: the device comes back on this USB port, so its device
    // paths and instance ids are new.
    std::string returnUsbPort;
};

// What the bus attachment must reflect.
enum class LinkEvent { Left, Returned, Stable };

class SimController : public std::enable_shared_from_this<SimController> {
public:
    // With no scheduler the process clock is used when it is a VirtualClock;
    // otherwise timed behaviour (restart, delayed wake-up) does not happen.
    // installFamily: install the family's behaviours (InstallFamilyBehaviours).
    static std::shared_ptr<SimController> Create(Profile profile, std::shared_ptr<Scheduler> scheduler = nullptr,
                                                 bool installFamily = true);
    ~SimController();
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    Profile& profile() { return m_profile; }
    const Profile& profile() const { return m_profile; }
    DeviceState& state() { return m_state; }
    // Hold while inspecting the state from another thread than the host's.
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    // Collections, in profile order.
    size_t PortCount() const { return m_profile.ports.size(); }
    plat::hid::InterfaceInfo PortInfo(size_t index) const;
    std::shared_ptr<plat::hid::DeviceModel> PortModel(size_t index);
    // Index of the first collection of a role; nullopt when absent.
    std::optional<size_t> PortIndex(Port port) const;

    // Handler registry (see the comment at the top).
    using GetFn = std::function<bool(Port, Bytes& report)>;
    using SetFn = std::function<bool(Port, const Bytes& report)>;
    using InputFn = std::function<std::optional<Bytes>()>;
    using CommandFn = std::function<void(uint32_t value)>;
    // address and length as the report 6 request gives them; nullopt: refused.
    using ReadFn = std::function<std::optional<Bytes>(uint32_t address, uint32_t length)>;
    using WriteFn = std::function<bool(const FramedWrite&)>;
    using BufferFn = std::function<std::optional<Bytes>()>;
    using RecordFn = std::function<bool(uint8_t classId, const Bytes& record)>;
    struct Command {
        CommandLayout layout = CommandLayout::Word;
        CommandFn fn;
    };

    GetFn HandleGetFeature(uint8_t reportId, GetFn fn);
    SetFn HandleSetFeature(uint8_t reportId, SetFn fn);
    SetFn HandleOutput(Port port, SetFn fn);
    InputFn HandleInput(Port port, InputFn fn);
    Command HandleCommand(uint16_t code, CommandLayout layout, CommandFn fn);
    ReadFn HandleFramedRead(uint8_t mode, ReadFn fn);
    WriteFn HandleFramedWrite(uint8_t mode, WriteFn fn);
    BufferFn HandleBuffer(uint8_t type, BufferFn fn);
    RecordFn HandleRecord(RecordFn fn);
    void OnReset(std::function<void()> fn);

    // Handlers' helpers.
    // Run a command through the registry and log it; false when no handler
    // of that layout knows the code.
    bool RunCommand(uint16_t code, uint32_t value, CommandLayout layout, CommandSource source);
    bool KnowsCommand(uint16_t code, CommandLayout layout) const;
    const ReadFn* FramedReadHandler(uint8_t mode) const;
    const WriteFn* FramedWriteHandler(uint8_t mode) const;
    const BufferFn* BufferHandler(uint8_t type) const;
    const RecordFn& RecordHandler() const { return m_record; }
    // Annotate the transcript entry of the transfer being handled.
    void Note(const std::string& text);
    int64_t NowMs() const;

    // Lifecycle.
    Lifecycle& lifecycle() { return m_lifecycle; }
    bool Present() const;
    bool Awake() const;
    std::optional<uint32_t> NodeStatus() const;
    void Sleep();
    void Wake();
    // A touch on the panel: wakes the device and queues nothing.
    void Touch();
    // What the restart command does: leave after leaveDelayMs and return
    // after returnDelayMs (as Lifecycle says), reset counter + 1.
    void Restart(bool soft = false);
    // Immediate removal and return (a test's unplug and plug).
    void Leave();
    void Return(bool soft = false);
    int Subscribe(std::function<void(LinkEvent)> fn);
    void Unsubscribe(int id);
    // Run fn delayMs from now on the scheduler, with the controller's lock
    // held (timed device behaviour: a touch script, a slow operation).
    // Nothing happens without a scheduler or once the controller is gone.
    void Schedule(int64_t delayMs, std::function<void(SimController&)> fn);

    // Input reports of a collection, taken by the host in order.
    void QueueInput(Port port, Bytes report);
    // Input of a behaviour falls due delayMs from now: a transport that
    // sleeps until something happens (kvx-sim's server) looks for it then.
    void WakeTransportIn(int64_t delayMs);

    Transcript& transcript() { return m_transcript; }
    Faults& faults() { return m_faults; }

    // The record of type T a behaviour keeps for this controller, made on
    // first use (image_state.h); it lives as long as the controller.
    template <class T>
    std::shared_ptr<T> Extension() {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::shared_ptr<void>& slot = m_extensions[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return std::static_pointer_cast<T>(slot);
    }

    // Transfer entry points of the port models (and of other transports).
    bool Output(size_t port, const Bytes& report);
    bool SetFeature(size_t port, const Bytes& report);
    bool GetFeature(size_t port, Bytes& report);
    std::optional<Bytes> TakeInput(size_t port);
    std::u16string Manufacturer();
    std::u16string Product();

private:
    SimController(Profile profile, std::shared_ptr<Scheduler> scheduler);
    bool Dispatch(Transfer kind, size_t port, Bytes& report);
    bool Handle(Transfer kind, Port port, Bytes& report);
    void LeaveLocked();
    void ReturnLocked(bool soft);
    void Emit(LinkEvent e);
    void DeliverEvents();

    // Handlers run with it held and call back into the controller (Note,
    // RunCommand, Restart, QueueInput, Schedule), as tests do under Lock(),
    // hence recursive.
    mutable std::recursive_mutex m_mutex;
    Profile m_profile;
    DeviceState m_state;
    Lifecycle m_lifecycle;
    std::shared_ptr<Scheduler> m_scheduler;
    Transcript m_transcript;
    Faults m_faults;
    std::vector<std::shared_ptr<plat::hid::DeviceModel>> m_models;

    std::map<uint8_t, GetFn> m_get;
    std::map<uint8_t, SetFn> m_set;
    std::map<Port, SetFn> m_output;
    std::map<Port, InputFn> m_inputFn;
    std::map<Port, std::vector<Bytes>> m_inputQueue;
    std::map<uint16_t, Command> m_commands;
    std::map<uint8_t, ReadFn> m_reads;
    std::map<uint8_t, WriteFn> m_writes;
    std::map<uint8_t, BufferFn> m_buffers;
    RecordFn m_record;
    std::vector<std::function<void()>> m_resets;
    std::map<std::type_index, std::shared_ptr<void>> m_extensions;

    bool m_present = true;
    bool m_awake = true;
    std::optional<uint32_t> m_nodeStatus = plat::hid::kStableNodeStatus;
    bool m_restartPending = false;
    std::vector<std::string>* m_notes = nullptr;

    std::mutex m_eventMutex;
    std::vector<LinkEvent> m_pendingEvents;
    std::map<int, std::function<void(LinkEvent)>> m_listeners;
    int m_nextListener = 1;
};

// Installs the behaviours of the profile's family (Families.cpp).
void InstallFamilyBehaviours(SimController& c);

// The behaviours of this folder, one file each.
void InstallIdentification(SimController& c);  // 0x44, 0x04, 0xF2 (and its reply in report 7)
void InstallStatus(SimController& c);          // 0xF0
void InstallCommands(SimController& c);        // the command table
void InstallOutputCommands(SimController& c);  // the command output report (T, R, U)
void InstallRandomAccess(SimController& c);    // 0xF3
void InstallEp0(SimController& c);             // reports 6 to 9 and the memory, flash and image modes
void InstallSizeClass(SimController& c);       // 0xC0..0xC8 buffers and records (protocol 2)
void InstallAuthenticity(SimController& c);    // 0xF4 (Authenticity.h)

// Status words of report 0xF0 as the device's state makes them.
uint16_t StatusWordA(const DeviceState& s);
uint16_t StatusWordB(const DeviceState& s);

}  // namespace sim
