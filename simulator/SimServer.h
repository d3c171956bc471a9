#pragma once
// The server of kvx-sim: hosts HID interfaces backed by device models (the
// simulated controllers' collections) and serves them to other processes on
// a Unix socket, in the frames of platform/hid/SimProtocol.h. The client
// side is the socket backend of the HID bus (platform/hid/SocketBus.h).
//
// The server runs in real time on one thread of its own: it accepts
// connections, answers requests, runs the controllers' timed events (its
// Scheduler) and completes pending reads. Like the Windows HID driver, it
// keeps an input queue per open handle: a report taken from a model goes to
// every handle open on its interface, and, for a touch-screen collection
// (usage page 0x0D, usage 0x04), to every connection that asked for touch
// reports. Reports are taken only while somebody waits for one.
//
// Safety: the socket lives in a folder that only its owner may enter (the
// server refuses any other); a connecting process must run as the server's
// user (its credentials are checked); a malformed frame, or one longer than
// any request, closes that connection and nothing else. What a connection
// may hold is bounded (partial input, pending reads, unread output), as is
// the number of connections; when the process runs out of file descriptors
// accepting pauses until a connection closes.
//
// The loop sleeps until a request comes, a timed event falls due or a
// controller queues input: pending reads look for input every few
// milliseconds, touch subscriptions alone cost nothing.
//
// A controller's restart removes its interfaces (remove-complete events to
// every connection) and adds them again on return (arrival events).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/hid/FixtureBus.h"
#include "platform/hid/HidBus.h"
#include "simulator/ProfileReader.h"
#include "simulator/Scheduler.h"
#include "simulator/SimController.h"

namespace sim {

class SimServer {
public:
    struct Options {
        std::string socketPath;
        // The only user a peer may run as (the server's own).
        uid_t allowedUid = ::geteuid();
        // Connections served at once; one more is accepted and closed at
        // once, with a line on standard error.
        size_t maxConnections = kDefaultMaxConnections;
        // Transfers each served controller keeps in its transcript (the
        // last ones); 0 keeps them all.
        size_t transcriptEntries = kDefaultTranscriptEntries;
        // Takes the next connection of the listening socket: accept4 with
        // close-on-exec and non-blocking when empty. Tests stand in for it
        // to run the process out of descriptors without doing so.
        std::function<int(int listenFd)> accept = nullptr;
    };
    static constexpr size_t kDefaultMaxConnections = 256;
    static constexpr size_t kDefaultTranscriptEntries = 1000;

    explicit SimServer(Options options);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Create the socket (its folder is made, mode 0700, when missing) and
    // start serving. False with *error set when the folder is not private,
    // the path is taken or the socket cannot be made.
    bool Start(std::string* error);
    // Tell the clients the interfaces are gone, close every connection and
    // remove the socket. Also done by the destructor.
    void Stop();
    const std::string& socketPath() const { return m_options.socketPath; }

    // The real-time scheduler the served controllers' timed events run on
    // (on the server's thread).
    std::shared_ptr<Scheduler> scheduler();

    // Serve a controller (created on the server's scheduler with its
    // family's behaviours), following its restarts.
    SimController& Add(Profile profile);
    SimController& Add(const ServedController& spec);
    void Attach(std::shared_ptr<SimController> controller);

    // Serve one interface of any device model; arrival events go out.
    void AddInterface(const plat::hid::InterfaceInfo& info, std::shared_ptr<plat::hid::DeviceModel> model,
                      const plat::hid::FixtureOptions& options = {});
    // Remove-complete events go out; handles on it fail from now on.
    bool RemoveInterface(const std::string& devicePath);
    void SetOpenResult(const std::string& devicePath, plat::hid::Access access, plat::hid::OpenResult result);
    void SetNodeStatus(const std::string& devicePath, std::optional<uint32_t> status);
    std::vector<plat::hid::InterfaceInfo> Interfaces();
    // Connections being served now.
    size_t Connections();
    // Passes the server's loop has made (each one wait and what it served),
    // so that tests can see that it does not spin.
    uint64_t LoopPasses() const;

    struct Core;

private:
    Options m_options;
    std::shared_ptr<Core> m_core;
};

}  // namespace sim
