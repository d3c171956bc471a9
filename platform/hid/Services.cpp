// The process HID services: the backend $KVX431X_HID selects, unless a test
// or a program installed its own. Backends register by scheme: the kvx-sim
// client ("sim") is built in, the hidraw backend ("linux", the default)
// registers itself from platform/linux/Register.cpp in the programs that
// link it.
#include "platform/hid/HidBus.h"
#include "platform/hid/SocketBus.h"
#include "platform/hid/Trace.h"
#include "protocol/Reports.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace plat::hid {

namespace {

// Whether a read transfer's report passes its intactShare check.
bool ReplyIntact(const FeatureTransfer& t) {
    return !t.get || t.intactShare == 0 || proto::ep0::ReplyShareIntact(t.report, t.intactShare);
}

}  // namespace

size_t Handle::RunFeatureTransfers(std::vector<FeatureTransfer>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        FeatureTransfer& t = list[i];
        Handle& h = t.handle ? *t.handle : *this;
        const bool ok = !t.report.empty() && (t.get ? h.GetFeature(t.report.data(), t.report.size())
                                                    : h.SetFeature(t.report.data(), t.report.size()));
        if (!ok || !ReplyIntact(t)) return i;
    }
    return list.size();
}

namespace {

// A bus without interfaces: what an unusable selection gives, so that the
// programs report "no controller" instead of touching a device.
class EmptyBus : public Bus {
public:
    std::vector<InterfaceInfo> Enumerate() override { return {}; }
    std::unique_ptr<Handle> Open(const std::string&, Access, OpenResult* result) override {
        if (result) *result = OpenResult::NotFound;
        return nullptr;
    }
    std::optional<uint32_t> NodeStatus(const std::string&) override { return std::nullopt; }
    bool SetDeviceStarted(const std::string&, bool) override { return false; }
};

class SilentNotifier : public DeviceNotifier {
public:
    int Subscribe(std::function<void(const DeviceEvent&)>) override { return ++m_next; }
    void Unsubscribe(int) override {}

private:
    std::atomic<int> m_next{0};
};

class NoTouchSource : public TouchReportSource {
public:
    int Subscribe(std::function<void(const TouchReport&)>) override { return -1; }
    void Unsubscribe(int) override {}
    int Subscriptions() const override { return 0; }
};

Services EmptyServices() {
    return {std::make_shared<EmptyBus>(), std::make_shared<SilentNotifier>(), std::make_shared<NoTouchSource>()};
}

std::mutex g_mutex;
using Factory = std::function<Services(const std::string&)>;

std::map<std::string, Factory>& Backends() {
    // "sim:<socket path>": the kvx-sim client (no path: no controller).
    static std::map<std::string, Factory> backends{
        {"sim", [](const std::string& path) { return path.empty() ? Services{} : MakeSocketServices(path); }}};
    return backends;
}

// The services chosen from the environment, made on first use and kept for
// the life of the process; traced when $KVX431X_HID_TRACE names a file.
Services& Chosen() {
    static Services chosen = [] {
        const char* env = std::getenv("KVX431X_HID");
        Services s = MakeServices(env && *env ? env : "linux");
        const char* trace = std::getenv(kTraceVariable);
        if (trace && *trace) s.bus = TraceBus(s.bus, trace);
        return s;
    }();
    return chosen;
}

std::atomic<Bus*> g_bus{nullptr};
std::atomic<DeviceNotifier*> g_notifier{nullptr};
std::atomic<TouchReportSource*> g_touch{nullptr};

}  // namespace

void RegisterBackend(const std::string& scheme, std::function<Services(const std::string& argument)> make) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Backends()[scheme] = std::move(make);
}

Services MakeServices(const std::string& selection) {
    // "<scheme>[:<argument>]", e.g. "linux", or "sim:/run/user/1000/kvx-sim.sock"
    // for the kvx-sim client.
    size_t colon = selection.find(':');
    std::string scheme = selection.substr(0, colon);
    std::string argument = colon == std::string::npos ? std::string() : selection.substr(colon + 1);
    Factory make;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = Backends().find(scheme);
        if (it != Backends().end()) make = it->second;
    }
    if (make) {
        Services s = make(argument);
        Services fallback = EmptyServices();
        if (!s.bus) s.bus = fallback.bus;
        if (!s.notifier) s.notifier = fallback.notifier;
        if (!s.touchSource) s.touchSource = fallback.touchSource;
        return s;
    }
    std::fprintf(stderr, "KVX431X_HID: unknown HID backend \"%s\"; no controller will be found\n", selection.c_str());
    return EmptyServices();
}

Bus& bus() {
    Bus* b = g_bus.load();
    return b ? *b : *Chosen().bus;
}

DeviceNotifier& notifier() {
    DeviceNotifier* n = g_notifier.load();
    return n ? *n : *Chosen().notifier;
}

TouchReportSource& touchSource() {
    TouchReportSource* t = g_touch.load();
    return t ? *t : *Chosen().touchSource;
}

void SetServices(Bus* b, DeviceNotifier* n, TouchReportSource* t) {
    g_bus.store(b);
    g_notifier.store(n);
    g_touch.store(t);
}

}  // namespace plat::hid
