#include <algorithm>

#include "platform/text/Helpers.h"
#include "platform/text/Utf.h"
#include "protocol/Reports.h"
#include "simulator/ServerCore.h"

namespace sim {

using plat::hid::Access;
using plat::hid::InterfaceInfo;
using plat::hid::IoResult;
using plat::hid::OpenResult;
using Served = SimServer::Core::Served;

namespace {

OpenResult OpenOutcome(const Iface& i, Access access) {
    const auto& o = i.options;
    switch (access) {
    case Access::None: return o.openNone;
    case Access::Read: return o.openRead;
    case Access::Write: return o.openWrite;
    case Access::ReadWrite:
        return o.openReadWrite != OpenResult::Ok ? o.openReadWrite
               : o.openRead != OpenResult::Ok    ? o.openRead
                                                 : o.openWrite;
    }
    return OpenResult::Error;
}

}  // namespace

bool SimServer::Core::Serve(Connection& c, const simproto::Frame& f) {
    if (!simproto::IsRequest(f.type)) return false;
    // The delay faults of this request hold its reply back.
    DeferredDelay delay;
    const auto type = static_cast<simproto::Msg>(f.type);
    simproto::Reader r(f.body);
    simproto::Writer w(simproto::ReplyOf(type), f.id);
    switch (Answer(type, c, f.id, r, w)) {
    case Served::Malformed: return false;
    case Served::NoReply: return true;
    case Served::Reply: break;
    }
    if (delay.ms() > 0 && c.Waiting() < kMaxPendingReads) {
        // Replies keep their order: one never overtakes a later-due one.
        int64_t due = clock.SteadyMs() + delay.ms();
        if (!c.delayed.empty()) due = std::max(due, c.delayed.back().due);
        c.delayed.push_back({due, w.Frame()});
        c.Changed();
        return true;
    }
    c.Queue(w);
    return true;
}

Served SimServer::Core::Answer(simproto::Msg type, Connection& c, uint32_t request, simproto::Reader& r,
                               simproto::Writer& w) {
    using simproto::Msg;
    switch (type) {
    case Msg::Hello: return OnHello(r, w);
    case Msg::Enumerate: return OnEnumerate(r, w);
    case Msg::Open: return OnOpen(c, r, w);
    case Msg::Close: return OnClose(c, r, true);
    case Msg::Cancel: return OnClose(c, r, false);
    case Msg::Output: return OnOutput(c, r, w);
    case Msg::Read: return OnRead(c, request, r, w);
    case Msg::GetFeature: return OnGetFeature(c, r, w);
    case Msg::SetFeature: return OnSetFeature(c, r, w);
    case Msg::String: return OnString(c, r, w);
    case Msg::Caps: return OnCaps(c, r, w);
    case Msg::NodeStatus: return OnNodeStatus(r, w);
    case Msg::SetStarted: return OnSetStarted(r, w);
    case Msg::Touch: return OnTouch(c, r);
    case Msg::Features: return OnFeatures(c, r, w);
    case Msg::DeviceEvent:
    case Msg::TouchReport: break;
    }
    return Served::Malformed;
}

Served SimServer::Core::OnHello(simproto::Reader& r, simproto::Writer& w) {
    uint32_t version;
    if (!r.U32(version) || !r.Done()) return Served::Malformed;
    w.U32(simproto::kVersion);
    return Served::Reply;
}

Served SimServer::Core::OnEnumerate(simproto::Reader& r, simproto::Writer& w) {
    if (!r.Done()) return Served::Malformed;
    w.U32(static_cast<uint32_t>(ifaces.size()));
    for (auto& i : ifaces) w.Info(i->info);
    return Served::Reply;
}

Served SimServer::Core::OnOpen(Connection& c, simproto::Reader& r, simproto::Writer& w) {
    std::string path;
    uint8_t access;
    if (!r.Text(path) || !r.U8(access) || !r.Done() || access > static_cast<uint8_t>(Access::ReadWrite))
        return Served::Malformed;
    auto i = Find(path);
    OpenResult result = i ? OpenOutcome(*i, static_cast<Access>(access)) : OpenResult::NotFound;
    const bool opened = result == OpenResult::Ok;
    if (opened && i->options.openReportsError) result = OpenResult::Error;
    uint32_t h = 0;
    if (opened) {
        h = nextHandle++;
        c.handles[h] = ServerHandle{i, {}};
    }
    w.U8(static_cast<uint8_t>(result)).U8(opened ? 1 : 0).U32(h);
    return Served::Reply;
}

// Close ends the handle's reads and the handle; Cancel only its reads.
Served SimServer::Core::OnClose(Connection& c, simproto::Reader& r, bool close) {
    uint32_t h;
    if (!r.U32(h) || !r.Done()) return Served::Malformed;
    EndReads(c, h);
    if (close) c.handles.erase(h);
    return Served::NoReply;
}

Served SimServer::Core::OnOutput(Connection& c, simproto::Reader& r, simproto::Writer& w) {
    uint32_t h;
    Bytes report;
    if (!r.U32(h) || !r.Bytes(report) || !r.Done()) return Served::Malformed;
    ServerHandle* sh = Usable(c, h);
    const bool ok = sh && !report.empty() && sh->iface->model->OnOutput(report);
    w.U8(static_cast<uint8_t>(ok ? IoResult::Ok : IoResult::Error));
    return Served::Reply;
}

// Answered when a report comes or the time-out runs out.
Served SimServer::Core::OnRead(Connection& c, uint32_t request, simproto::Reader& r, simproto::Writer& w) {
    uint32_t h, length;
    int32_t timeoutMs;
    if (!r.U32(h) || !r.U32(length) || !r.I32(timeoutMs) || !r.Done() || length > simproto::kMaxReportBytes)
        return Served::Malformed;
    if (!c.handles.count(h) || c.Waiting() >= kMaxPendingReads) {
        w.U8(static_cast<uint8_t>(IoResult::Error)).Bytes(nullptr, 0);
        return Served::Reply;
    }
    c.reads.push_back({request, h, length, timeoutMs < 0 ? -1 : clock.SteadyMs() + timeoutMs});
    c.Changed();
    return Served::NoReply;
}

// A feature read of the handle's model: report sized to the length asked,
// report[0] the id.
static bool GetFeatureOf(ServerHandle* sh, Bytes& report) {
    const size_t length = report.size();
    const bool ok = sh && sh->iface->model->OnGetFeature(report);
    report.resize(length, 0);
    return ok;
}

static bool SetFeatureOf(ServerHandle* sh, const Bytes& report) {
    return sh && !report.empty() && sh->iface->model->OnSetFeature(report);
}

Served SimServer::Core::OnGetFeature(Connection& c, simproto::Reader& r, simproto::Writer& w) {
    uint32_t h, length;
    uint8_t id;
    if (!r.U32(h) || !r.U8(id) || !r.U32(length) || !r.Done() || length == 0 || length > simproto::kMaxReportBytes)
        return Served::Malformed;
    Bytes report(length, 0);
    report[0] = id;
    const bool ok = GetFeatureOf(Usable(c, h), report);
    w.U8(ok ? 1 : 0);
    if (ok)
        w.Bytes(report);
    else
        w.Bytes(nullptr, 0);
    return Served::Reply;
}

Served SimServer::Core::OnSetFeature(Connection& c, simproto::Reader& r, simproto::Writer& w) {
    uint32_t h;
    Bytes report;
    if (!r.U32(h) || !r.Bytes(report) || !r.Done()) return Served::Malformed;
    w.U8(SetFeatureOf(Usable(c, h), report) ? 1 : 0);
    return Served::Reply;
}

// The whole list is read before the first transfer runs, so a malformed
// request changes nothing.
Served SimServer::Core::OnFeatures(Connection& c, simproto::Reader& r, simproto::Writer& w) {
    struct Transfer {
        bool get = false;
        uint32_t handle = 0;
        uint8_t intactShare = 0;
        Bytes report;
    };
    uint32_t count;
    if (!r.U32(count) || count > simproto::kMaxFeatureTransfers) return Served::Malformed;
    std::vector<Transfer> list(count);
    for (Transfer& t : list) {
        uint8_t get;
        if (!r.U8(get) || get > 1 || !r.U32(t.handle)) return Served::Malformed;
        t.get = get == 1;
        if (t.get) {
            uint8_t id;
            uint32_t length;
            if (!r.U8(id) || !r.U32(length) || !r.U8(t.intactShare) || length == 0 ||
                length > simproto::kMaxReportBytes)
                return Served::Malformed;
            t.report.assign(length, 0);
            t.report[0] = id;
        } else if (!r.Bytes(t.report)) {
            return Served::Malformed;
        }
    }
    if (!r.Done()) return Served::Malformed;
    uint32_t done = 0, reads = 0;
    for (Transfer& t : list) {
        ServerHandle* sh = Usable(c, t.handle);
        if (!(t.get ? GetFeatureOf(sh, t.report) : SetFeatureOf(sh, t.report))) break;
        if (t.get && t.intactShare != 0 && !proto::ep0::ReplyShareIntact(t.report, t.intactShare)) break;
        ++done;
        reads += t.get ? 1 : 0;
    }
    w.U32(done).U32(reads);
    for (uint32_t i = 0; i < done; ++i)
        if (list[i].get) w.Bytes(list[i].report);
    return Served::Reply;
}

Served SimServer::Core::OnString(Connection& c, simproto::Reader& r, simproto::Writer& w) {
    uint32_t h;
    uint8_t which;
    if (!r.U32(h) || !r.U8(which) || !r.Done() || which > 1) return Served::Malformed;
    ServerHandle* sh = Usable(c, h);
    std::u16string text;
    if (sh) text = which ? sh->iface->model->Product() : sh->iface->model->Manufacturer();
    const Bytes bytes = Utf16LeBytes(text);
    w.U8(text.empty() ? 0 : 1).Bytes(bytes);
    return Served::Reply;
}

Served SimServer::Core::OnCaps(Connection& c, simproto::Reader& r, simproto::Writer& w) {
    uint32_t h;
    if (!r.U32(h) || !r.Done()) return Served::Malformed;
    auto it = c.handles.find(h);
    const bool ok = it != c.handles.end() && it->second.iface->present && it->second.iface->options.capsAvailable;
    InterfaceInfo i = ok ? it->second.iface->info : InterfaceInfo{};
    w.U8(ok ? 1 : 0).U16(i.usagePage).U16(i.usage);
    w.U16(i.inputReportLength).U16(i.outputReportLength).U16(i.featureReportLength);
    return Served::Reply;
}

Served SimServer::Core::OnNodeStatus(simproto::Reader& r, simproto::Writer& w) {
    std::string path;
    if (!r.Text(path) || !r.Done()) return Served::Malformed;
    auto i = Find(path);
    std::optional<uint32_t> status = i ? i->options.nodeStatus : std::nullopt;
    w.U8(status ? 1 : 0).U32(status.value_or(0));
    return Served::Reply;
}

Served SimServer::Core::OnSetStarted(simproto::Reader& r, simproto::Writer& w) {
    std::string hardwareId;
    uint8_t started;
    if (!r.Text(hardwareId) || !r.U8(started) || !r.Done() || started > 1) return Served::Malformed;
    auto controller = ControllerOf(hardwareId);
    if (controller) {
        if (started)
            controller->Return();
        else
            controller->Leave();
    }
    w.U8(controller ? 1 : 0);
    return Served::Reply;
}

Served SimServer::Core::OnTouch(Connection& c, simproto::Reader& r) {
    uint8_t on;
    if (!r.U8(on) || !r.Done() || on > 1) return Served::Malformed;
    c.touch = on == 1;
    if (c.touch)
        touchers.insert(c.fd);
    else
        touchers.erase(c.fd);
    return Served::NoReply;
}

ServerHandle* SimServer::Core::Usable(Connection& c, uint32_t handle) {
    auto it = c.handles.find(handle);
    if (it == c.handles.end() || !it->second.iface->present || !it->second.iface->model) return nullptr;
    return &it->second;
}

void SimServer::Core::EndReads(Connection& c, uint32_t handle) {
    for (auto it = c.reads.begin(); it != c.reads.end();) {
        if (it->handle != handle) {
            ++it;
            continue;
        }
        simproto::Writer w(simproto::ReplyOf(simproto::Msg::Read), it->request);
        w.U8(static_cast<uint8_t>(IoResult::Error)).Bytes(nullptr, 0);
        c.Queue(w);
        it = c.reads.erase(it);
    }
}

std::shared_ptr<SimController> SimServer::Core::ControllerOf(const std::string& hardwareId) {
    const std::string wanted = AsciiLower(hardwareId);
    for (auto& a : attached)
        for (size_t p = 0; p < a.controller->PortCount(); ++p)
            if (AsciiLower(a.controller->PortInfo(p).hardwareId) == wanted) return a.controller;
    return nullptr;
}

}  // namespace sim
