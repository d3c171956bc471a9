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

}  // namespace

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
