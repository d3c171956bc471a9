#pragma once
// One running instance per user: an exclusive lock on a file in the user's
// runtime folder stands in for the named mutex "Ostrel Fennick". The lock is
// held for the life of the object (and so, in the program, of the process)
// and goes away by itself when the process ends, however it ends.
#include <string>

namespace fennick {

inline constexpr const char* kInstanceName = "Ostrel Fennick";

class SingleInstance {
public:
    // Take the lock named name in folder dir (empty: $XDG_RUNTIME_DIR, else
    // the user's private temporary folder).
    explicit SingleInstance(const std::string& name = kInstanceName, const std::string& dir = "");
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another instance holds the lock (or it could not be made).
    bool acquired() const { return m_fd >= 0; }
    // True when the lock is held by someone else.
    bool alreadyRunning() const { return m_running; }
    const std::string& path() const { return m_path; }

    // The folder the locks live in by default.
    static std::string DefaultDir();

private:
    int m_fd = -1;
    bool m_running = false;
    std::string m_path;
};

}  // namespace fennick
