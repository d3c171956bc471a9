/*
 * Wraps a bus so that its enumerations, opens and report transfers are also written as lines to a
 * trace file. TraceBus opens the file and returns a TracedBus; the handles that bus opens are
 * wrapped too and share the file. A wrapper runs the real call first, then writes the line and
 * returns the result unchanged. While a SecretTransfer object lives on a thread, lines written by
 * that thread show only the first byte of the data.
 */
#include "platform/hid/Trace.h"

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/text/Helpers.h"
#include "platform/text/Helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat::hid {

namespace {

// A depth rather than a flag, so that the end of a nested SecretTransfer does not lift the outer
// one. Being per thread, it does not cover a transfer made on another thread.
thread_local int t_secretDepth = 0;

// The trace file: lines appended whole, under one lock, as they come.
class TraceFile {
public:
    // Times count from here: a line written 1500 ms later starts with 1500, even when the file
    // already holds lines of an earlier run.
    explicit TraceFile(int fd) : m_fd(fd), m_startMs(processClock().SteadyMs()) {}
    ~TraceFile() { ::close(m_fd); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void Write(const std::string& iface, const char* kind, bool ok, const uint8_t* data, size_t len,
               const std::string& note) {
        std::string line;
        char head[96];
        // snprintf cuts the head at 95 characters. A name longer than its 8 columns, such as
        // mi_00&col02, shifts the rest of the line.
        std::snprintf(head, sizeof head, "%8lld %-8s %-11s %s ",
                      static_cast<long long>(processClock().SteadyMs() - m_startMs), iface.c_str(), kind,
                      ok ? "ok  " : "FAIL");
        line = head;
        std::string extra = note;
        if (data && len > 0 && SecretTransfer::Active()) {
            // The id only: the rest carries a secret.
            len = 1;
            extra = "(secret, bytes withheld)" + (note.empty() ? std::string() : " " + note);
        }
        while (len > 1 && data[len - 1] == 0) --len;
        // The loop above has dropped trailing zeros but kept the first byte: 02 10 00 00 leaves 02
        // 10, and 00 00 leaves 00. The report's length can therefore not be read from the line.
        if (data && len > 0) line += ToHex(Bytes(data, data + len));
        if (!extra.empty()) line += "  " + extra;
        line += '\n';
        std::lock_guard<std::mutex> lock(m_mutex);
        (void)WriteFd(m_fd, line);
    }

private:
    std::mutex m_mutex;
    int m_fd;
    int64_t m_startMs;
};

// "mi_00&col02" of "\\?\hid#vid_1a2b&pid_0001&mi_00&col02#...": the
// interface and collection a line is about.
std::string InterfaceOf(const std::string& devicePath) {
    const std::string lower = AsciiLower(devicePath);
    std::string out;
    for (const char* key : {"&mi_", "&col"}) {
        size_t at = lower.find(key);
        if (at == std::string::npos) continue;
        // Searching from at + 1 steps over the & of the key itself. In the path above, mi_00 ends
        // at the next & and col02 at the #.
        size_t end = lower.find_first_of("&#", at + 1);
        if (!out.empty()) out += '&';
        out += lower.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    return out.empty() ? "-" : out;
}

const char* ResultText(IoResult r) {
    switch (r) {
    case IoResult::Ok: return "";
    case IoResult::Timeout: return "timeout";
    case IoResult::Error: return "error";
    }
    return "";
}

class TracedHandle : public Handle {
public:
    TracedHandle(std::unique_ptr<Handle> inner, std::string iface, std::shared_ptr<TraceFile> trace)
        : m_inner(std::move(inner)), m_iface(std::move(iface)), m_trace(std::move(trace)) {}

    IoResult WriteOutput(const uint8_t* data, size_t len, int timeoutMs) override {
        IoResult r = m_inner->WriteOutput(data, len, timeoutMs);
        m_trace->Write(m_iface, "output", r == IoResult::Ok, data, len, ResultText(r));
        return r;
    }
    IoResult ReadInput(uint8_t* buf, size_t len, size_t* got, int timeoutMs) override {
        IoResult r = m_inner->ReadInput(buf, len, got, timeoutMs);
        // Only bytes that arrived are traced, and never more than buf holds; a failed read shows
        // none.
        const size_t n = r == IoResult::Ok && got ? std::min(*got, len) : 0;
        m_trace->Write(m_iface, "input", r == IoResult::Ok, buf, n, ResultText(r));
        return r;
    }
    bool GetFeature(uint8_t* buf, size_t len) override {
        // Saved first, since the call may overwrite buf. The line of a failed call shows this id
        // alone.
        const uint8_t id = len > 0 ? buf[0] : 0;
        bool ok = m_inner->GetFeature(buf, len);
        if (ok) {
            m_trace->Write(m_iface, "get-feature", true, buf, len, "");
        } else {
            m_trace->Write(m_iface, "get-feature", false, &id, len > 0 ? 1 : 0, "");
        }
        return ok;
    }
    bool SetFeature(const uint8_t* buf, size_t len) override {
        bool ok = m_inner->SetFeature(buf, len);
        m_trace->Write(m_iface, "set-feature", ok, buf, len, "");
        return ok;
    }
    bool GetManufacturerString(uint8_t* buf, size_t len) override { return m_inner->GetManufacturerString(buf, len); }
    bool GetProductString(uint8_t* buf, size_t len) override { return m_inner->GetProductString(buf, len); }
    bool GetCapabilities(Caps* caps) override { return m_inner->GetCapabilities(caps); }
    void CancelIo() override { m_inner->CancelIo(); }

private:
    std::unique_ptr<Handle> m_inner;
    std::string m_iface;
    std::shared_ptr<TraceFile> m_trace;
};

const char* OpenText(OpenResult r) {
    switch (r) {
    case OpenResult::Ok: return "";
    case OpenResult::NotFound: return "not found";
    case OpenResult::AccessDenied: return "access denied";
    case OpenResult::Error: return "error";
    }
    return "";
}

class TracedBus : public Bus {
public:
    TracedBus(std::shared_ptr<Bus> inner, std::shared_ptr<TraceFile> trace)
        : m_inner(std::move(inner)), m_trace(std::move(trace)) {}

    std::vector<InterfaceInfo> Enumerate() override {
        std::vector<InterfaceInfo> found = m_inner->Enumerate();
        std::string note = std::to_string(found.size()) + " interface(s)";
        for (const InterfaceInfo& i : found) note += " " + i.hardwareId;
        // Marked ok in any case: a bus that could not be reached shows as 0 interface(s).
        m_trace->Write("-", "enumerate", true, nullptr, 0, note);
        return found;
    }
    std::unique_ptr<Handle> Open(const std::string& devicePath, Access access, OpenResult* result) override {
        // A local result, so that the trace has the outcome even when the caller passes null.
        OpenResult r = OpenResult::Ok;
        std::unique_ptr<Handle> h = m_inner->Open(devicePath, access, &r);
        if (result) *result = r;
        const std::string iface = InterfaceOf(devicePath);
        std::string note = devicePath;
        if (r != OpenResult::Ok) note += std::string(" ") + OpenText(r);
        m_trace->Write(iface, "open", h != nullptr && r == OpenResult::Ok, nullptr, 0, note);
        if (!h) return nullptr;
        return std::make_unique<TracedHandle>(std::move(h), iface, m_trace);
    }
    std::optional<uint32_t> NodeStatus(const std::string& devicePath) override {
        return m_inner->NodeStatus(devicePath);
    }
    bool SetDeviceStarted(const std::string& hardwareId, bool started) override {
        return m_inner->SetDeviceStarted(hardwareId, started);
    }

private:
    std::shared_ptr<Bus> m_inner;
    std::shared_ptr<TraceFile> m_trace;
};

}  // namespace

// The object must live until the transfer has returned, since the line is written after the inner
// call, and must be destroyed on the thread that made it.
SecretTransfer::SecretTransfer() { ++t_secretDepth; }
SecretTransfer::~SecretTransfer() { --t_secretDepth; }
bool SecretTransfer::Active() { return t_secretDepth > 0; }

std::shared_ptr<Bus> TraceBus(std::shared_ptr<Bus> inner, const std::string& path) {
    // O_APPEND keeps the lines of earlier runs; 0600 gives a newly created file to its owner only.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open \"%s\" (%s); no trace is written\n", kTraceVariable, path.c_str(),
                     std::strerror(errno));
        // Without a file the bus works on, untraced.
        return inner;
    }
    return std::make_shared<TracedBus>(std::move(inner), std::make_shared<TraceFile>(fd));
}

}  // namespace plat::hid
