#pragma once
// Redirects a file descriptor (1 or 2) of the test process into a pipe or a
// datagram socket for the lifetime of the object, and gives back what was
// written to it.
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

namespace plattest {

class FdCapture {
public:
    enum class Kind { Pipe, Datagrams };

    explicit FdCapture(int fd, Kind kind = Kind::Pipe) : m_fd(fd) {
        std::fflush(nullptr);
        m_saved = ::dup(fd);
        int ends[2] = {-1, -1};
        if (kind == Kind::Pipe)
            (void)::pipe(ends);
        else
            (void)::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends);
        // Datagram sockets: ends[1] is written, ends[0] read, like a pipe.
        m_read = ends[0];
        ::dup2(ends[1], fd);
        ::close(ends[1]);
        ::fcntl(m_read, F_SETFL, O_NONBLOCK);
    }
    ~FdCapture() {
        Restore();
        if (m_read >= 0) ::close(m_read);
    }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Put the original descriptor back (further writes go there again).
    void Restore() {
        if (m_saved < 0) return;
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }
    // Close the reading end: writers then get EPIPE.
    void CloseReader() {
        ::close(m_read);
        m_read = -1;
    }
    // Everything written so far, one entry per read (one per datagram).
    std::vector<std::string> Reads() {
        std::vector<std::string> out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(m_read, buf, sizeof buf);
            if (n <= 0) break;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }
    std::string Text() {
        std::string all;
        for (const std::string& r : Reads()) all += r;
        return all;
    }

private:
    int m_fd;
    int m_saved = -1;
    int m_read = -1;
};

}  // namespace plattest
