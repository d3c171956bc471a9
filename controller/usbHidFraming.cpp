// The framed transfers of a channel over feature reports 6 to 9: the frames
// are planned by the report layouts (HidReports.h) and sent or read one
// feature report at a time, stopping at the first failed report.
#include <cstring>
#include <stdexcept>

#include "controller/HidReports.h"
#include "controller/usbHidCommunication.h"

namespace {

bool HandlesOpen(const usbHidCommunication& ch) { return ch.WriteHandle() && ch.ReadHandle(); }

bool SendFrames(usbHidCommunication& ch, const std::vector<hidrep::Bytes>& frames) {
    for (const auto& f : frames)
        if (!ch.hid_set_feature(f)) return false;
    return true;
}

bool Receive(usbHidCommunication& ch, hidrep::Framing f, int32_t xMode, uint8_t* buf, uint16_t bufsize) {
    if (!HandlesOpen(ch)) return false;
    const auto plan = hidrep::PlanFramedRead(f, xMode, buf, bufsize);
    if (!plan) return false;
    if (bufsize == 0) return true;
    if (!ch.hid_set_feature(hidrep::Bytes(plan->request.begin(), plan->request.end()))) {
        // The KV variant hands over what it gathered whatever the outcome:
        // here nothing.
        if (f == hidrep::Framing::KV) std::memset(buf, 0, bufsize);
        return false;
    }
    const auto res = hidrep::CollectFramedRead(f, bufsize, plan->replies, [&ch](hidrep::Bytes& report) {
        bool ok = false;
        try {
            report = ch.hid_get_feature(hidrep::kReportEp0Reply, &ok);
        } catch (const std::out_of_range&) {
            // No feature report length: the reply cannot be read.
            return false;
        }
        return ok;
    });
    if (res.ok || f == hidrep::Framing::KV) std::memcpy(buf, res.data.data(), bufsize);
    return res.ok;
}

// A transfer of the list as hid_set_feature and hid_get_feature make them:
// the report padded to the feature report length, on the write handle
// (writes) or the read handle (reads).
plat::hid::FeatureTransfer Transfer(usbHidCommunication& ch, bool get, const hidrep::Bytes& report) {
    plat::hid::FeatureTransfer t;
    t.get = get;
    t.handle = (get ? ch.ReadHandle() : ch.WriteHandle()).get();
    t.report = report;
    t.report.resize(ch.getFeatureByteLength(), 0);
    return t;
}

// Runs the list on the channel's handles: how many transfers succeeded.
size_t RunList(usbHidCommunication& ch, std::vector<plat::hid::FeatureTransfer>& list) {
    const std::shared_ptr<plat::hid::Handle> w = ch.WriteHandle(), r = ch.ReadHandle();
    if (list.empty() || !w || !r || ch.getFeatureByteLength() == 0) return 0;
    return w->RunFeatureTransfers(list);
}

}  // namespace

bool usbHidCommunication::send_feature_KV_list(int32_t xMode, const std::vector<KVBuffer>& bufs) {
    if (!isDeviceAttached() || !HandlesOpen(*this)) return false;
    std::vector<plat::hid::FeatureTransfer> list;
    bool planned = true;
    for (const KVBuffer& b : bufs) {
        const auto frames = hidrep::PlanFramedWrite(hidrep::Framing::KV, xMode, b.data, b.size);
        if (!frames) {
            // The buffers before it go out, as one by one.
            planned = false;
            break;
        }
        for (const auto& f : *frames) list.push_back(Transfer(*this, false, f));
    }
    return RunList(*this, list) == list.size() && planned;
}

bool usbHidCommunication::receive_feature_KV_list(int32_t xMode, uint8_t* buf, uint16_t bufsize) {
    if (!HandlesOpen(*this)) return false;
    const auto plan = hidrep::PlanFramedRead(hidrep::Framing::KV, xMode, buf, bufsize);
    if (!plan) return false;
    if (bufsize == 0) return true;
    std::vector<plat::hid::FeatureTransfer> list;
    list.push_back(Transfer(*this, false, hidrep::Bytes(plan->request.begin(), plan->request.end())));
    for (size_t k = 0; k < plan->replies; ++k) list.push_back(Transfer(*this, true, {hidrep::kReportEp0Reply}));
    const size_t done = RunList(*this, list);
    if (done == 0) {
        std::memset(buf, 0, bufsize);
        return false;
    }
    size_t next = 1;
    const auto res = hidrep::CollectFramedRead(hidrep::Framing::KV, bufsize, plan->replies, [&](hidrep::Bytes& report) {
        if (next >= done) return false;
        report = list[next++].report;
        return true;
    });
    std::memcpy(buf, res.data.data(), bufsize);
    return res.ok;
}

bool usbHidCommunication::send_feature_report(int32_t xMode, uint8_t* buf, uint16_t bufsize) {
    if (!isDeviceAttached() || bufsize == 0) return false;
    const auto frames = hidrep::PlanFramedWrite(hidrep::Framing::Plain, xMode, buf, bufsize);
    return frames && SendFrames(*this, *frames);
}

bool usbHidCommunication::send_feature_KV(int32_t xMode, uint8_t* buf, uint16_t bufsize) {
    if (!isDeviceAttached() || !HandlesOpen(*this)) return false;
    const auto frames = hidrep::PlanFramedWrite(hidrep::Framing::KV, xMode, buf, bufsize);
    return frames && SendFrames(*this, *frames);
}

bool usbHidCommunication::receive_feature_report(int32_t xMode, uint8_t* buf, uint16_t bufsize) {
    return Receive(*this, hidrep::Framing::Plain, xMode, buf, bufsize);
}

bool usbHidCommunication::receive_feature_KV(int32_t xMode, uint8_t* buf, uint16_t bufsize) {
    return Receive(*this, hidrep::Framing::KV, xMode, buf, bufsize);
}
