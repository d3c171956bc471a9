#pragma once
// A file of a fuzz target's own in a fresh private folder (removed at exit),
// for parsers that read a path. Written plainly: it is no file for the user.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzzing {

class ScratchFile {
public:
    // name: the file's name in the folder. Its ".sig" and ".tmp"
    // companions, which a reader may make, go with it.
    explicit ScratchFile(const std::string& name) {
        char dir[] = "/tmp/kvx-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) return;
        m_dir = dir;
        m_path = m_dir + "/" + name;
    }
    ~ScratchFile() {
        if (m_dir.empty()) return;
        for (const char* suffix : {"", ".sig", ".tmp"}) ::unlink((m_path + suffix).c_str());
        ::rmdir(m_dir.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // The path with the bytes in the file; empty when it cannot be written.
    std::string Write(const uint8_t* data, size_t size) const {
        if (m_path.empty()) return {};
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return out ? m_path : std::string();
    }

private:
    std::string m_dir, m_path;
};

}  // namespace fuzzing
