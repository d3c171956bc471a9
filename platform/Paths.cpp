#include "platform/Paths.h"

#include "platform/Files.h"
#include "platform/Settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

std::string HomeDir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string XdgDir(const char* var, const std::string& fallback) {
    if (const char* v = std::getenv(var); v && *v == '/') return v;
    return HomeDir() + "/" + fallback;
}

// True when path is a real folder (not a link) of this user that nobody
// else may enter; a folder of ours with wider rights is narrowed.
bool OwnPrivateDir(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

std::string ExecutableDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NormalizeSeparators(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string ResolveAgainstExe(const std::string& name) {
    std::string n = NormalizeSeparators(name);
    if (n.empty() || n.find('/') != std::string::npos) return n;
    return ExecutableDir() + "/" + n;
}

std::string PrivateTempDir() {
    if (std::optional<std::string> configured = settings().Get("TempDir"); configured && !configured->empty()) {
        std::string dir = NormalizeSeparators(*configured);
        MakeDirs(dir, 0700);
        // What the programs keep there (the touch utility's single-instance
        // lock, temporary documents) is as private as in the default folder;
        // a configured folder is not narrowed behind the user's back.
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
            (st.st_mode & 077) != 0)
            throw SettingsError("the folder of the setting TempDir, " + dir +
                                ", must be a folder of yours that others cannot enter; make it so with: chmod 700 " +
                                dir);
        return dir;
    }
    static std::mutex mutex;
    static std::string fallback;
    std::lock_guard<std::mutex> lock(mutex);
    std::string dir;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
        dir = std::string(run) + "/kvx431x";
    else
        dir = "/tmp/kvx431x-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) == 0 || OwnPrivateDir(dir)) return dir;
    // The usual name is taken by somebody else (or is not a folder): use a
    // fresh private folder of our own for the rest of the run.
    if (fallback.empty() || !OwnPrivateDir(fallback)) {
        std::string pattern = "/tmp/kvx431x-" + std::to_string(::getuid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            fallback = pattern;
        else
            return dir;
    }
    return fallback;
}

std::string MakeUniqueTempFile(const std::string& stem, const std::string& suffix) {
    std::string path = PrivateTempDir() + "/" + stem + "XXXXXX" + suffix;
    int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return std::string();
    ::close(fd);
    return path;
}

std::string AppDataDir() { return XdgDir("XDG_DATA_HOME", ".local/share"); }

std::string ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

std::string DocumentsDir() {
    if (const char* v = std::getenv("XDG_DOCUMENTS_DIR"); v && *v == '/') return v;
    // The user-dirs file holds a line: XDG_DOCUMENTS_DIR="$HOME/Documents"
    std::ifstream in(XdgDir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        size_t at = line.find(key);
        if (at == std::string::npos || line.find_first_not_of(" \t") != at) continue;
        std::string v = line.substr(at + key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.compare(0, 5, "$HOME") == 0) v = HomeDir() + v.substr(5);
        if (!v.empty() && v[0] == '/') return v;
    }
    return HomeDir() + "/Documents";
}

std::string DocumentsFolder() {
    const std::string documents = DocumentsDir();
    if (MakeDirs(documents, 0700)) return documents;
    const std::string data = AppDataDir() + "/kvx431x";
    if (MakeDirs(data, 0700) && OwnPrivateDir(data)) return data;
    return documents;
}

}  // namespace plat
