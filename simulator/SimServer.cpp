#include "simulator/SimServer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "platform/Files.h"
#include "simulator/ServerCore.h"

namespace sim {

using plat::hid::Access;
using plat::hid::InterfaceInfo;
using plat::hid::OpenResult;

namespace {

// The socket's folder exists (made when missing), is a folder of ours and
// nobody else may enter it.
bool PrivateFolder(const std::string& dir, std::string* error) {
    // The folder is checked below even when it was just created here, so both ways end with the
    // same conditions.
    if (!plat::DirExists(dir) && !plat::MakeDirs(dir, 0700)) {
        *error = "cannot create the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is refused. The mask 077 covers
    // all rights of group and others; mode 0750, for example, fails.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = "the folder " + dir + " of the socket must be yours and closed to others (mode 0700)";
        return false;
    }
    return true;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr, std::string* error) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // One byte must be left for the terminating zero, which the copy below includes, so a path as
    // long as sun_path is already too long.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        *error = "the socket path \"" + path + "\" is empty or too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket left at path by a server that is gone is removed; a live one,
// or anything that is not a socket, keeps the path taken.
bool ClaimPath(const std::string& path, const sockaddr_un& addr, std::string* error) {
    struct stat st {};
    // Nothing at the path means it is free to bind.
    if (::lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISSOCK(st.st_mode)) {
        *error = path + " exists and is not a socket";
        return false;
    }
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connect succeeds only while some process listens on the socket. A file left behind refuses
    // it and is removed, because bind fails on a path that exists.
    const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
        *error = "another server is listening on " + path;
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

}  // namespace

// Opens nothing yet. Controllers and interfaces can be added before Start, and the first client
// then finds them in its enumeration.
SimServer::SimServer(Options options) : m_options(std::move(options)), m_core(std::make_shared<Core>(m_options)) {
    m_core->path = m_options.socketPath;
}

// The thread works on Core by plain reference, so it must have ended before m_core is released.
SimServer::~SimServer() { Stop(); }

bool SimServer::Start(std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    Core& core = *m_core;
    if (core.loop.joinable()) {
        *error = "already serving";
        return false;
    }
    const std::string& path = m_options.socketPath;
    sockaddr_un addr;
    if (!MakeAddress(path, addr, error)) return false;
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    if (!PrivateFolder(dir, error) || !ClaimPath(path, addr, error)) return false;

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat st {};
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0 || ::lstat(path.c_str(), &st) != 0) {
        *error = "cannot serve on " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    core.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    core.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (core.wakeFd < 0 || core.epollFd < 0) {
        *error = std::string("no event descriptor: ") + std::strerror(errno);
        if (core.wakeFd >= 0) ::close(core.wakeFd);
        if (core.epollFd >= 0) ::close(core.epollFd);
        core.wakeFd = core.epollFd = -1;
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    core.listenFd = fd;
    core.socketDev = st.st_dev;
    core.socketIno = st.st_ino;
    core.stop = false;
    core.timers->SetWakeFd(core.wakeFd);
    core.loop = std::thread([&core] { core.Run(); });
    return true;
}

void SimServer::Stop() {
    Core& core = *m_core;
    if (!core.loop.joinable()) return;
    core.stop = true;
    core.timers->Wake();
    core.loop.join();
    core.timers->SetWakeFd(-1);
    ::close(core.wakeFd);
    ::close(core.listenFd);
    ::close(core.epollFd);
    core.wakeFd = core.listenFd = core.epollFd = -1;
    // Remove the socket only when it is still the one this server made.
    struct stat st {};
    if (::lstat(core.path.c_str(), &st) == 0 && st.st_dev == core.socketDev && st.st_ino == core.socketIno)
        ::unlink(core.path.c_str());
}

// For controllers made outside and passed to Attach, so that their timed work runs on this
// server's thread. Events wait while the server is not running.
std::shared_ptr<Scheduler> SimServer::scheduler() { return m_core->timers; }

// The reference stays valid for the server's lifetime, because Attach puts the controller in
// Core's list.
SimController& SimServer::Add(Profile profile) {
    auto c = SimController::Create(std::move(profile), m_core->timers);
    Attach(c);
    return *c;
}

SimController& SimServer::Add(const ServedController& spec) {
    auto c = MakeServedController(spec, m_core->timers);
    Attach(c);
    return *c;
}

void SimServer::Attach(std::shared_ptr<SimController> controller) {
    std::weak_ptr<Core> weak = m_core;
    SimController* raw = controller.get();
    controller->transcript().Keep(m_core->transcriptEntries);
    auto lock = m_core->Hold();
    const int sub = controller->Subscribe([weak, raw](LinkEvent e) {
        if (auto core = weak.lock()) core->OnLink(*raw, e);
    });
    m_core->attached.push_back({controller, sub});
    if (controller->Present()) m_core->Plug(*controller);
}

void SimServer::AddInterface(const InterfaceInfo& info, std::shared_ptr<plat::hid::DeviceModel> model,
                             const plat::hid::FixtureOptions& options) {
    auto lock = m_core->Hold();
    m_core->Add(info, std::move(model), options);
}

bool SimServer::RemoveInterface(const std::string& devicePath) {
    auto lock = m_core->Hold();
    return m_core->Remove(devicePath);
}

void SimServer::SetOpenResult(const std::string& devicePath, Access access, OpenResult result) {
    auto lock = m_core->Hold();
    auto i = m_core->Find(devicePath);
    if (!i) return;
    switch (access) {
    case Access::None: i->options.openNone = result; break;
    case Access::Read: i->options.openRead = result; break;
    case Access::Write: i->options.openWrite = result; break;
    case Access::ReadWrite: i->options.openReadWrite = result; break;
    }
}

void SimServer::SetNodeStatus(const std::string& devicePath, std::optional<uint32_t> status) {
    auto lock = m_core->Hold();
    if (auto i = m_core->Find(devicePath)) i->options.nodeStatus = status;
}

std::vector<InterfaceInfo> SimServer::Interfaces() {
    auto lock = m_core->Hold();
    std::vector<InterfaceInfo> out;
    for (auto& i : m_core->ifaces) out.push_back(i->info);
    return out;
}

size_t SimServer::Connections() {
    auto lock = m_core->Hold();
    return m_core->connections.size();
}

// The counter is atomic and read without the mutex. The difference of two readings tells how often
// the loop woke in between, which stays small when nothing is waiting.
uint64_t SimServer::LoopPasses() const { return m_core->passes.load(); }

}  // namespace sim
