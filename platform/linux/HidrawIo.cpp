/*
 * Runs the system calls on one hidraw node: poll and read for input, write for output, ioctls for
 * feature reports. The opener maps the asked access to open flags, then hands the node and a fresh
 * eventfd to a SystemNode, which closes both. A read waits on the two descriptors together, so
 * that a cancel from another thread can wake it. A counter beside the eventfd tells a cancel of
 * the running read from one left over from before it.
 */
#include "platform/linux/HidrawIo.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plat::linuxhid {

namespace {

using hid::Access;
using hid::IoResult;
using hid::OpenResult;

class SystemNode : public NodeIo {
public:
    SystemNode(int fd, int cancelFd) : m_fd(fd), m_cancelFd(cancelFd) {}
    ~SystemNode() override {
        ::close(m_fd);
        ::close(m_cancelFd);
    }

    IoResult Read(uint8_t* buf, size_t len, size_t* got, int timeoutMs) override {
        *got = 0;
        // Taken before the first poll. Example: a Cancel with no read pending takes the count from
        // 0 to 1 and leaves the eventfd readable; the next read starts at 1, drains it, finds 1
        // still equal and goes on. A Cancel during that read makes the count 2 and ends it.
        const uint64_t generation = m_cancels.load();
        for (;;) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
            int n = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
            if (n < 0) {
                if (errno == EINTR) continue;
                return IoResult::Error;
            }
            if (n == 0) return IoResult::Timeout;
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                (void)!::read(m_cancelFd, &v, sizeof v);
                if (m_cancels.load() != generation) return IoResult::Error;
            }
            // Tested before POLLIN, so a node that has gone ends the read even when poll reports
            // input as well.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return IoResult::Error;
            if (fds[0].revents & POLLIN) {
                ssize_t r = ::read(m_fd, buf, len);
                if (r < 0) {
                    // The node is opened non-blocking, so a report that is no longer there gives
                    // EAGAIN and the wait starts again.
                    if (errno == EAGAIN || errno == EINTR) continue;
                    return IoResult::Error;
                }
                *got = static_cast<size_t>(r);
                return IoResult::Ok;
            }
        }
    }

    bool Write(const uint8_t* data, size_t len) override {
        for (;;) {
            ssize_t r = ::write(m_fd, data, len);
            if (r < 0 && errno == EINTR) continue;
            return r == static_cast<ssize_t>(len);
        }
    }

    int GetFeature(uint8_t* buf, size_t len) override {
        if (len == 0) return -1;
        int r = ::ioctl(m_fd, HIDIOCGFEATURE(len), buf);
        return r < 0 ? -1 : r;
    }

    bool SetFeature(const uint8_t* data, size_t len) override {
        if (len == 0) return false;
        return ::ioctl(m_fd, HIDIOCSFEATURE(len), data) >= 0;
    }

    void Cancel() override {
        // Counted before the write: a reader woken by the eventfd must find the new count, or it
        // would take the wake-up for an old one.
        ++m_cancels;
        uint64_t one = 1;
        (void)!::write(m_cancelFd, &one, sizeof one);
    }

private:
    int m_fd;
    int m_cancelFd;
    std::atomic<uint64_t> m_cancels{0};
};

OpenResult FromErrno(int e) {
    if (e == ENOENT || e == ENODEV || e == ENXIO) return OpenResult::NotFound;
    if (e == EACCES || e == EPERM) return OpenResult::AccessDenied;
    return OpenResult::Error;
}

class SystemOpener : public NodeOpener {
public:
    std::unique_ptr<NodeIo> Open(const std::string& devNode, Access access, OpenResult* result) override {
        // No access asked: whatever the node allows, for feature reports.
        static const int kNone[] = {O_RDWR, O_RDONLY, O_WRONLY};
        static const int kRead[] = {O_RDONLY};
        static const int kWrite[] = {O_WRONLY};
        static const int kBoth[] = {O_RDWR};
        const int* modes = kNone;
        int count = 3;
        switch (access) {
        case Access::None: break;
        case Access::Read:
            modes = kRead;
            count = 1;
            break;
        case Access::Write:
            modes = kWrite;
            count = 1;
            break;
        case Access::ReadWrite:
            modes = kBoth;
            count = 1;
            break;
        }
        int fd = -1, err = 0;
        for (int i = 0; i < count && fd < 0; ++i) {
            fd = ::open(devNode.c_str(), modes[i] | O_NONBLOCK | O_CLOEXEC);
            // With three modes to try, the errno of the last failed one decides the result.
            if (fd < 0) err = errno;
        }
        if (fd < 0) {
            *result = FromErrno(err);
            return nullptr;
        }
        int cancelFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (cancelFd < 0) {
            ::close(fd);
            *result = OpenResult::Error;
            return nullptr;
        }
        *result = OpenResult::Ok;
        return std::make_unique<SystemNode>(fd, cancelFd);
    }
};

}  // namespace

std::shared_ptr<NodeOpener> SystemNodeOpener() { return std::make_shared<SystemOpener>(); }

}  // namespace plat::linuxhid
