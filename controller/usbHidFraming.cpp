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

bool usbHidCommunication::receive_feature_KV_list(int32_t xMode, const std::vector<KVReadBuffer>& bufs) {
    if (!HandlesOpen(*this)) return false;
    // Per buffer: its request, then one reply per share, each checked
    // against its sum where the list runs.
    std::vector<plat::hid::FeatureTransfer> list;
    std::vector<std::pair<size_t, size_t>> reads;  // index of the request, replies
    bool planned = true;
    for (const KVReadBuffer& b : bufs) {
        const auto plan = hidrep::PlanFramedRead(hidrep::Framing::KV, xMode, b.data, b.size);
        if (!plan || !b.data) {
            // The buffers before it are read, as one by one.
            planned = false;
            break;
        }
        reads.emplace_back(list.size(), b.size == 0 ? 0 : plan->replies);
        if (b.size == 0) continue;
        list.push_back(Transfer(*this, false, hidrep::Bytes(plan->request.begin(), plan->request.end())));
        for (size_t k = 0; k < plan->replies; ++k) {
            plat::hid::FeatureTransfer& t = list.emplace_back(Transfer(*this, true, {hidrep::kReportEp0Reply}));
            t.intactShare = static_cast<uint8_t>(std::min<size_t>(hidrep::kEp0Share, b.size - k * hidrep::kEp0Share));
        }
    }
    const size_t done = list.empty() ? 0 : RunList(*this, list);
    for (size_t i = 0; i < reads.size(); ++i) {
        const KVReadBuffer& b = bufs[i];
        if (b.size == 0) continue;
        // What was read is handed over whatever the outcome, as
        // receive_feature_KV does: nothing when the request failed.
        const size_t request = reads[i].first, replies = reads[i].second;
        size_t next = request + 1;
        const auto res = hidrep::CollectFramedRead(hidrep::Framing::KV, b.size, replies, [&](hidrep::Bytes& report) {
            if (request >= done || next >= done) return false;
            report = list[next++].report;
            return true;
        });
        std::memcpy(b.data, res.data.data(), b.size);
        if (!res.ok) return false;
    }
    return planned && done == list.size();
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
