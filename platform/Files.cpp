#include "platform/Files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask() {
    // umask() can only report the mask by setting a new one, which would briefly affect files
    // created by other threads. If the status file or its entry is missing, 022 is assumed.
    FILE* f = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (!f) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(f);
    return mask;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool WriteFd(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file sits beside the target because rename can't cross file systems. For
    // "cfg/a.ini" the pattern is "cfg/.a.ini.tmp-XXXXXX", whose X characters mkostemp replaces in
    // place.
    std::string tmp = dir + "." + base + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;

    // mkostemp creates the file with owner access only, and fchmod ignores the mask, so it is
    // applied by hand: 0644 under mask 077 becomes 0600. The sync comes before the rename so that
    // the new name doesn't reach the disk ahead of its data.
    bool ok = WriteFd(fd, data) && ::fchmod(fd, static_cast<mode_t>(mode) & ~CurrentUmask()) == 0 && ::fsync(fd) == 0;
    // The cleanup calls can overwrite errno, so the first failure is kept and put back for the
    // caller.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable; a failure here does not undo the write.
    int dfd = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool AppendFile(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteFd(fd, data);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) errno = saved;
    return ok;
}

namespace {

thread_local std::string t_readFailure;

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::optional<std::string> FailRead(int fd, int err, std::string why) {
    if (fd >= 0) ::close(fd);
    t_readFailure = std::move(why);
    errno = err;
    return std::nullopt;
}

std::string TooLarge(size_t maxBytes) {
    return "larger than any file of its kind (more than " + std::to_string(maxBytes) + " bytes)";
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path, size_t maxBytes) {
    // Opened without waiting: a FIFO would block the open until a writer came.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FailRead(-1, errno, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FailRead(fd, errno, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return FailRead(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                        std::string(KindOf(st.st_mode)) + ", not a regular file");
    if (static_cast<uintmax_t>(st.st_size) > maxBytes) return FailRead(fd, EFBIG, TooLarge(maxBytes));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FailRead(fd, errno, std::strerror(errno));
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) return FailRead(fd, EFBIG, TooLarge(maxBytes));
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string ReadFailure() { return t_readFailure; }

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (DirExists(path)) return true;
    // Create every missing ancestor, from the root down.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        // An existing ancestor is normal, also when another process has just created it. For
        // "a/b/c" the loop makes "a" and "a/b", and the call after it makes the full path.
        if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    // EEXIST may also come from an ordinary file of that name, so the final answer depends on what
    // is really there.
    return DirExists(path);
}

}  // namespace plat
