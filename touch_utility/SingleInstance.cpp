/*
 * Takes an exclusive lock on a file in the constructor and keeps the descriptor open until the
 * destructor, since the lock lasts as long as the descriptor; the file itself stays on disk.
 */
#include "touch_utility/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Paths.h"

namespace fennick {

std::string SingleInstance::DefaultDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return runtime;
    return plat::PrivateTempDir();
}

SingleInstance::SingleInstance(const std::string& name, const std::string& dir) {
    std::string file;
    // "Ostrel Fennick" gives "Ostrel-Fennick.lock"; a slash cannot lead into another folder.
    for (char c : name) file += (c == ' ' || c == '/') ? '-' : c;
    m_path = (dir.empty() ? DefaultDir() : dir) + "/" + file + ".lock";
    // No O_TRUNC and no following of a planted link: the file only carries
    // the lock.
    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno. Any other error leaves both acquired and
        // alreadyRunning false.
        m_running = errno == EWOULDBLOCK;
        close(fd);
        return;
    }
    m_fd = fd;
}

SingleInstance::~SingleInstance() {
    if (m_fd >= 0) close(m_fd);
}

}  // namespace fennick
