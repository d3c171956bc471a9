/*
 * Appends text to a log file through a POSIX descriptor. The value -1 in m_DlogWriter means
 * closed, and Write and Close both return false in that state. Text passes through ToAscii on its
 * way out, so the file receives one byte per character.
 */
#include "test_program/Datalog.h"

#include "platform/Files.h"
#include "platform/Prompts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Datalog::~Datalog() {
    if (m_DlogWriter >= 0) ::close(m_DlogWriter);
}

bool Datalog::Open() {
    // A second Open would otherwise overwrite the old descriptor and leak it.
    if (m_DlogWriter >= 0) Close();
    m_DlogWriter = ::open(m_FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_DlogWriter >= 0) return true;
    const std::string reason = std::strerror(errno);
    plat::prompts().Show("Could not open \"" + m_FileName + "\": " + reason, "Mesadex: Error in opening datalog file",
                         plat::Icon::Error);
    return false;
}

bool Datalog::Write(const std::string& text) {
    if (m_DlogWriter < 0) return false;
    return plat::WriteFd(m_DlogWriter, ToAscii(text) + "\r\n");
}

bool Datalog::Close() {
    if (m_DlogWriter < 0) return false;
    int rc = ::close(m_DlogWriter);
    // Cleared even when close fails, so the destructor cannot close the same number twice.
    m_DlogWriter = -1;
    return rc == 0;
}

std::string Datalog::ToAscii(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ++i;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // One "?" per character: a lead byte takes its continuation bytes.
        int follow = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        while (follow-- > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        // C3 A9 gives one "?", because C3 takes one continuation byte; a lone A9 gives its own
        // "?".
        out += '?';
    }
    return out;
}
