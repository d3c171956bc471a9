/*
 * Records transfers in a queue guarded by one mutex, oldest first, and renders them as text.
 * Readers get copies, so another thread may add entries while they look.
 */
#include "simulator/Transcript.h"

#include <cstdio>

namespace sim {

const char* ToString(Transfer t) {
    switch (t) {
    case Transfer::Output: return "output";
    case Transfer::SetFeature: return "set-feature";
    case Transfer::GetFeature: return "get-feature";
    case Transfer::Input: return "input";
    }
    return "?";
}

const char* ToString(Port p) {
    switch (p) {
    case Port::Touch: return "touch";
    case Port::Mouse: return "mouse";
    case Port::Keyboard: return "keyboard";
    case Port::Vendor: return "vendor";
    }
    return "?";
}

void Transcript::Keep(size_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keep = n;
    if (m_keep && m_entries.size() > m_keep)
        m_entries.erase(m_entries.begin(), m_entries.end() - static_cast<long>(m_keep));
    m_entries.shrink_to_fit();
}

void Transcript::Add(TranscriptEntry e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Evicting before the push holds the size at the limit: with m_keep = 3 and three entries, the
    // oldest goes first. One removal is enough because Keep has already trimmed the queue.
    if (m_keep && m_entries.size() >= m_keep) m_entries.pop_front();
    m_entries.push_back(std::move(e));
}

std::vector<TranscriptEntry> Transcript::Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

std::vector<TranscriptEntry> Transcript::Of(Transfer kind, int reportId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<TranscriptEntry> out;
    for (const auto& e : m_entries)
        if (e.kind == kind && (reportId < 0 || e.reportId() == reportId)) out.push_back(e);
    return out;
}

void Transcript::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

std::string Transcript::Dump() const {
    std::string out;
    // Entries() takes the lock and copies; holding the non-recursive mutex here as well would
    // deadlock.
    for (const auto& e : Entries()) {
        // The first byte stays even when zero: f0 00 00 prints as "f0", 00 00 as "00".
        size_t n = e.data.size();
        while (n > 1 && e.data[n - 1] == 0) --n;
        // A 20-character time makes the head 47 characters long, so 64 bytes are enough.
        char head[64];
        std::snprintf(head, sizeof head, "%8lld %-8s %-11s %s ", static_cast<long long>(e.atMs), ToString(e.port),
                      ToString(e.kind), e.ok ? "ok  " : "FAIL");
        out += head;
        for (size_t i = 0; i < n; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", e.data[i]);
            out += b;
        }
        if (!e.note.empty()) out += "  " + e.note;
        out += '\n';
    }
    return out;
}

}  // namespace sim
