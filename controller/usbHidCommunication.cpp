/*
 * Carries reports between the program and one HID interface. findDevice picks and opens the
 * interface, takes the buffer sizes from its capabilities and publishes the two handles. Input
 * arrives either through the reader thread or, for interface 0, through raw input messages passed
 * to GetIF0Data; both fill the same buffer, raise m_newData and leave the report for read_report
 * to take. Output and feature reports go straight to the handles. m_stateMutex guards handles and
 * path, m_inMutex and m_outMutex the buffers, m_threadMutex the reader and m_subsMutex the
 * subscriptions. enableStreaming and RegisterIF0 do nothing until a device is attached.
 */
#include "controller/usbHidCommunication.h"

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/hid/HidNames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

using plat::hid::Access;
using plat::hid::IoResult;
using plat::hid::OpenResult;

namespace {

// Every write and read waits at most this long for one report.
constexpr int kReportTimeoutMs = 200;
// Interfaces looked at by one search at most.
constexpr size_t kMaxInterfaces = 10000;

// A plain, case-sensitive substring search, so callers lower-case the hardware id and the part
// they look for first.
bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// A HID string as the HID API hands it over (UTF-16 little-endian in a
// buffer of len bytes): a pair of zero bytes ends it, a character above
// 0xFF makes the whole text empty, no terminator means the whole buffer.
std::string DecodeHidString(const uint8_t* buf, size_t len) {
    std::string out;
    // The bound i + 1 < len keeps the pair inside the buffer; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < len; i += 2) {
        uint8_t lo = buf[i], hi = buf[i + 1];
        if (lo == 0 && hi == 0) break;
        if (hi != 0) return {};
        if (lo < 0x80) {
            out += static_cast<char>(lo);
        } else {
            // Characters 0x80 to 0xFF become two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then
            // 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (lo >> 6));
            out += static_cast<char>(0x80 | (lo & 0x3F));
        }
    }
    return out;
}

std::string TrimEnd(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

// The event kind is passed on as WParam unchanged, so its values must equal the DBT_ codes that
// handleDeviceChangeMessages compares. A configuration change concerns no single interface, so its
// message gets no header.
Message DeviceChangeMessage(const plat::hid::DeviceEvent& e) {
    Message m;
    m.Msg = WM_DEVICECHANGE;
    m.WParam = static_cast<uint32_t>(e.kind);
    if (e.kind != plat::hid::DeviceEvent::ConfigChanged)
        m.Header = DeviceBroadcast{DBT_DEVTYP_DEVICEINTERFACE, e.interfaceName};
    return m;
}

// The 65-byte lengths hold only until a device is opened; adjustBuffers then replaces them with
// the lengths the interface reports.
usbHidCommunication::usbHidCommunication() { Init(0, 1, 65, 65, 0); }

usbHidCommunication::usbHidCommunication(int32_t iIf, int32_t nIf, int32_t outLen, int32_t inLen) {
    Init(iIf, nIf, outLen, inLen, 0);
}

usbHidCommunication::usbHidCommunication(int32_t iIf, int32_t nIf, int32_t outLen, int32_t inLen, uint32_t pause) {
    Init(iIf, nIf, outLen, inLen, pause);
}

void usbHidCommunication::Init(int32_t iIf, int32_t nIf, int32_t outLen, int32_t inLen, uint32_t pause) {
    m_bytesRead = 0;
    iInterface = iIf;
    nInterface = nIf;
    threadPeriod = pause;
    deviceAttached = false;
    deviceAttachedButBroken = false;
    // Negative lengths become 0 before the cast to size_t, which would otherwise turn them into
    // huge sizes.
    outBufLen = std::max(outLen, 0);
    inBufLen = std::max(inLen, 0);
    outputBuffer.assign(static_cast<size_t>(outBufLen.load()), 0);
    inputBuffer.assign(static_cast<size_t>(inBufLen.load()), 0);
    m_threadRunning = false;
    m_FeatureByteLength = 0;
}

usbHidCommunication::~usbHidCommunication() { usbHidCommunication::Dispose(); }

// The order matters: AbordThread needs the read handle to cancel a pending read, so it runs before
// detachUsbDevice drops it. Running this twice does no harm, because the subscription ids are back
// at -1 and a joined thread is no longer joinable.
void usbHidCommunication::Dispose(bool) {
    AbordThread();
    detachUsbDevice();
    std::lock_guard<std::mutex> lock(m_subsMutex);
    if (m_rawInputSub >= 0) plat::hid::touchSource().Unsubscribe(m_rawInputSub);
    if (m_deviceSub >= 0) plat::hid::notifier().Unsubscribe(m_deviceSub);
    m_rawInputSub = m_deviceSub = -1;
    std::lock_guard<std::mutex> tlock(m_threadMutex);
    // Catches a reader that was stopped from its own event handler, which AbordThread could not
    // join. The reader cannot join itself, hence the id check.
    if (the_usbWorkerThread.joinable() && the_usbWorkerThread.get_id() != std::this_thread::get_id()) {
        the_usbWorkerThread.join();
    }
}

void usbHidCommunication::Dispose() { Dispose(true); }

// ---- discovery and opening ----

void usbHidCommunication::findDevice(uint16_t usbVid, uint16_t usbPid, const std::string& uniqueId) {
    // With usbPid 0 the key ends after "pid_" and so matches each product of the vendor: vendor
    // 0x1234 gives "vid_1234&pid_".
    const std::string key =
        AsciiLower("Vid_" + HexUpper(usbVid, 4) + "&" + "Pid_" + (usbPid ? HexUpper(usbPid, 4) : ""));
    detachUsbDevice();

    plat::hid::Bus& bus = plat::hid::bus();
    const std::vector<plat::hid::InterfaceInfo> list = bus.Enumerate();
    // The first interface that passes the filters decides the outcome: every path below the
    // filters returns, even when opening fails, and later matches are not tried.
    for (size_t i = 0; i < list.size() && i < kMaxInterfaces; ++i) {
        const std::string hw = AsciiLower(list[i].hardwareId);
        if (!Contains(hw, key.c_str())) continue;
        const std::string& path = list[i].devicePath;
        // Unlike the hardware id, the path is compared as it stands, so uniqueId must have the
        // same letter case.
        if (!uniqueId.empty() && path.find(uniqueId) == std::string::npos) continue;

        // Records which form matched: 0 for "mi_00", 1 for "mi_01", -1 for an interface without
        // either.
        int16_t marker;
        if (iInterface == 0) {
            // The touch collection: after collections 1 and 2 of interface 0,
            // or the interface itself on a single-interface controller.
            if (Contains(hw, "col01") || Contains(hw, "col02")) continue;
            if (Contains(hw, "mi_00")) {
                marker = 0;
            } else if (Contains(hw, "mi_01")) {
                continue;
            } else {
                marker = -1;
            }
        } else {
            if (!Contains(hw, "mi_01")) continue;
            marker = 1;
        }

        if (usbPid == 0) {
            size_t p = hw.find("&pid_");
            std::lock_guard<std::mutex> lock(m_stateMutex);
            // The tag "&pid_" is 5 characters long, so the 4 digits after it are the product id,
            // in lower case because hw was lower-cased.
            m_Real_PID = p == std::string::npos ? std::string() : hw.substr(p + 5, 4);
        }
        // Set before the handles are opened, so they keep the last match even if opening fails.
        // GetIF0Data filters raw input by m_VID and m_PID; a PID of 0 there means any product.
        m_PID = usbPid;
        m_VID = usbVid;
        m_MI = marker;

        OpenResult writeResult = OpenResult::Error;
        std::shared_ptr<plat::hid::Handle> w = bus.Open(path, Access::Write, &writeResult);
        if (!w) return;  // closed, not broken
        OpenResult readResult = OpenResult::Error;
        // Interface 0 delivers its input as raw input: its read handle needs
        // no access rights.
        std::shared_ptr<plat::hid::Handle> r =
            bus.Open(path, iInterface == 0 ? Access::None : Access::Read, &readResult);
        if (!r) {
            w.reset();
            deviceAttached = false;
            deviceAttachedButBroken = true;
            return;
        }
        // A handle can come back together with a result other than Ok. Both are then dropped and
        // the channel counts as broken, which also keeps enableStreaming and RegisterIF0 from
        // starting.
        if (writeResult != OpenResult::Ok || readResult != OpenResult::Ok) {
            w.reset();
            r.reset();
            deviceAttached = false;
            deviceAttachedButBroken = true;
            return;
        }
        {
            // Handles and path change together under one lock, so no other thread sees a new
            // handle with an old path.
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_WriteHandle = std::move(w);
            m_ReadHandle = std::move(r);
            m_devicePath = path;
        }
        deviceAttached = true;
        deviceAttachedButBroken = false;
        // Must follow the publishing of the handles, since the capabilities are asked through
        // WriteHandle().
        adjustBuffers();
        return;
    }
}

std::string usbHidCommunication::get_Real_PID() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_Real_PID;
}

// Hands out a shared reference, so the caller does its I/O without holding m_stateMutex and the
// handle outlives a CloseHandles that runs meanwhile. The result is null while the channel is
// closed.
std::shared_ptr<plat::hid::Handle> usbHidCommunication::WriteHandle() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_WriteHandle;
}

std::shared_ptr<plat::hid::Handle> usbHidCommunication::ReadHandle() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_ReadHandle;
}

std::string usbHidCommunication::DevicePath() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_devicePath;
}

// The handles are moved out under the lock and cancelled after it is released, so threads asking
// for a handle are not held up by the cancelling and get null from then on.
void usbHidCommunication::CloseHandles() {
    std::shared_ptr<plat::hid::Handle> w, r;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        w = std::move(m_WriteHandle);
        r = std::move(m_ReadHandle);
        m_WriteHandle.reset();
        m_ReadHandle.reset();
        m_devicePath.clear();
    }
    // Pending reads and writes end now; a thread still inside one keeps its
    // own reference until it returns.
    if (w) w->CancelIo();
    if (r) r->CancelIo();
}

void usbHidCommunication::detachUsbDevice() {
    if (!deviceAttached) return;
    deviceAttached = false;
    deviceAttachedButBroken = false;
    // The cached length belongs to the device that is leaving; 0 makes getFeatureByteLength ask
    // the next one.
    m_FeatureByteLength = 0;
    CloseHandles();
}

bool usbHidCommunication::IsDeviceStable() {
    // The node of the interface this channel opened, not the first one of
    // its vendor: another controller of the same vendor may be present.
    const std::string path = DevicePath();
    // The path is empty when no device is open, so a detached channel is reported as not stable.
    if (path.empty()) return false;
    std::optional<uint32_t> status = plat::hid::bus().NodeStatus(path);
    return status && *status == plat::hid::kStableNodeStatus;
}

// Builds one "vid,pid,manufacturer,product" entry per interface. A single hardware id without both
// ids replaces the whole list with one "n/a,n/a,n/a" entry, and what was gathered before it is
// discarded.
std::vector<std::string> usbHidCommunication::listInstalledHidDevices() {
    std::vector<std::string> out;
    plat::hid::Bus& bus = plat::hid::bus();
    const std::vector<plat::hid::InterfaceInfo> list = bus.Enumerate();
    for (size_t i = 0; i < list.size() && i < kMaxInterfaces; ++i) {
        const std::string hw = AsciiLower(list[i].hardwareId);
        size_t v = hw.find("vid"), p = hw.find("pid");
        if (v == std::string::npos || p == std::string::npos || v + 8 > hw.size() || p + 8 > hw.size()) {
            return {"n/a,n/a,n/a"};
        }
        // Skips the 4 characters "vid_" and "pid_" and takes the 4 digits after each:
        // "vid_2a7b&pid_0011" gives "2a7b,0011".
        std::string entry = hw.substr(v + 4, 4) + "," + hw.substr(p + 4, 4);
        OpenResult r = OpenResult::Error;
        std::unique_ptr<plat::hid::Handle> h = bus.Open(list[i].devicePath, Access::None, &r);
        // Only a denied open yields "Unknown". Other failures leave both buffers zero, so the
        // entry ends in two empty fields, as in "2a7b,0011,,".
        if (!h && r == OpenResult::AccessDenied) {
            entry += ",Unknown,Unknown";
        } else {
            uint8_t m[128] = {}, pr[128] = {};
            if (h) {
                // A failed call may have left part of a text behind; clearing the buffer makes the
                // field empty instead.
                if (!h->GetManufacturerString(m, sizeof m)) std::memset(m, 0, sizeof m);
                if (!h->GetProductString(pr, sizeof pr)) std::memset(pr, 0, sizeof pr);
            }
            entry += "," + TrimEnd(DecodeHidString(m, sizeof m)) + "," + TrimEnd(DecodeHidString(pr, sizeof pr));
        }
        out.push_back(entry);
    }
    return out;
}

std::string usbHidCommunication::GetSelectiveSuspendEnabledKeyPath() {
    // The selective-suspend value lives in the Windows registry; this
    // platform has no such key, which is the "no match" answer.
    return {};
}

// Starts or stops the first interface that matches a configured vendor (with whatever product) or
// the default vendor and product, then waits 500 ms and returns. If nothing matches, it returns
// without waiting.
void usbHidCommunication::CtrlDeviceStatus(bool status, int32_t mode, uint32_t pDefVid, uint32_t pDefPid) {
    std::vector<std::string> keys;
    for (uint16_t vid : plat::hid::ConfiguredVendorIds()) {
        keys.push_back(AsciiLower("Vid_" + HexUpper(vid, 4) + "&Pid_"));
    }
    keys.push_back(AsciiLower("Vid_" + HexUpper(pDefVid, 4) + "&Pid_" + HexUpper(pDefPid, 4)));
    char part[32];
    // The interface number is padded to two digits, so mode 1 looks for "&mi_01". It counts only
    // for hardware ids that name an interface; for the others the key alone decides.
    std::snprintf(part, sizeof part, "&mi_%02d", mode);

    plat::hid::Bus& bus = plat::hid::bus();
    for (const plat::hid::InterfaceInfo& info : bus.Enumerate()) {
        const std::string hw = AsciiLower(info.hardwareId);
        if (!Contains(hw, "vid_")) continue;
        for (const std::string& key : keys) {
            bool match =
                Contains(hw, "&mi_") ? Contains(hw, key.c_str()) && Contains(hw, part) : Contains(hw, key.c_str());
            if (!match) continue;
            bus.SetDeviceStarted(info.hardwareId, status);
            plat::processClock().SleepMs(500);
            return;
        }
    }
}

// ---- buffers and capabilities ----

HIDP_CAPS* usbHidCommunication::hid_get_caps(HIDP_CAPS* caps) {
    *caps = HIDP_CAPS{};
    // Without a handle, or when the query fails, the structure stays zeroed. Callers read a length
    // of 0 as "unknown".
    std::shared_ptr<plat::hid::Handle> w = WriteHandle();
    plat::hid::Caps c;
    if (w && w->GetCapabilities(&c)) {
        caps->Usage = c.usage;
        caps->UsagePage = c.usagePage;
        caps->InputReportByteLength = c.inputReportLength;
        caps->OutputReportByteLength = c.outputReportLength;
        caps->FeatureReportByteLength = c.featureReportLength;
    }
    return caps;
}

// If the capabilities cannot be read, both lengths become 0: send_bytes then refuses everything
// but an empty report, and the reader thread stops reading.
void usbHidCommunication::adjustBuffers() {
    HIDP_CAPS caps;
    hid_get_caps(&caps);
    setInBufLen(caps.InputReportByteLength);
    setOutBufLen(caps.OutputReportByteLength);
}

void usbHidCommunication::setInBufLen(int32_t len) {
    // Resizing can move the buffer's memory, so it must not overlap with the copies that the
    // reader, GetIF0Data and read_report make under the same mutex.
    std::lock_guard<std::mutex> lock(m_inMutex);
    inBufLen = std::max(len, 0);
    inputBuffer.resize(static_cast<size_t>(inBufLen.load()), 0);
}

void usbHidCommunication::setOutBufLen(int32_t len) {
    std::lock_guard<std::mutex> lock(m_outMutex);
    outBufLen = std::max(len, 0);
    outputBuffer.resize(static_cast<size_t>(outBufLen.load()), 0);
}

int32_t usbHidCommunication::getOutBufLen(int32_t) const { return outBufLen.load(); }

uint16_t usbHidCommunication::getFeatureByteLength() {
    // Here 0 means "not known yet", so a failed query is repeated at the next call, while a length
    // once found is kept until the device is detached.
    if (m_FeatureByteLength == 0) {
        HIDP_CAPS caps;
        m_FeatureByteLength = hid_get_caps(&caps)->FeatureReportByteLength;
    }
    return m_FeatureByteLength;
}

void usbHidCommunication::resetOutBuffer() {
    std::lock_guard<std::mutex> lock(m_outMutex);
    std::fill(outputBuffer.begin(), outputBuffer.end(), 0xFF);
}

// ---- reports ----

bool usbHidCommunication::PrepareOutput(const uint8_t* buf, uint16_t nBuf, std::vector<uint8_t>* report) {
    std::lock_guard<std::mutex> lock(m_outMutex);
    // Checked again under the lock, because setOutBufLen may have shrunk the buffer since the
    // caller compared with outBufLen.
    if (nBuf > outputBuffer.size()) return false;
    // Bytes the caller does not supply go out as 0xFF: 3 bytes in a 65-byte buffer are followed by
    // 62 bytes of 0xFF. The caller gets a copy, so a second sender cannot alter the report during
    // the write.
    std::fill(outputBuffer.begin(), outputBuffer.end(), 0xFF);
    std::memcpy(outputBuffer.data(), buf, nBuf);
    *report = outputBuffer;
    return true;
}

bool usbHidCommunication::send_bytes(const uint8_t* buf, uint16_t nBuf) {
    if (nBuf > outBufLen) return false;
    if (nBuf == 0) return true;
    std::vector<uint8_t> report;
    if (!PrepareOutput(buf, nBuf, &report)) return false;
    bool ok = false;
    if (std::shared_ptr<plat::hid::Handle> w = WriteHandle()) {
        IoResult r = w->WriteOutput(report.data(), report.size(), kReportTimeoutMs);
        // A timed-out write is still pending on the handle; cancelling ends it before the next
        // report is sent.
        if (r == IoResult::Timeout) w->CancelIo();
        ok = r == IoResult::Ok;
    }
    // The pause follows failed writes as well, so repeated calls stay spaced by threadPeriod.
    plat::processClock().SleepMs(threadPeriod);
    return ok;
}

// Sends through a temporary handle opened just for this report, in place of the channel's own
// write handle. That one is closed first and reopened afterwards; in between WriteHandle() is
// null, so send_bytes on another thread fails. The result tells about the write alone, not about
// the reopening.
bool usbHidCommunication::send_bytes_synchronous(const uint8_t* buf, uint16_t nBuf) {
    const std::string path = DevicePath();
    if (path.empty() || !deviceAttached) return false;
    if (nBuf > outBufLen) return false;
    if (nBuf == 0) return true;
    std::vector<uint8_t> report;
    if (!PrepareOutput(buf, nBuf, &report)) return false;

    plat::hid::Bus& bus = plat::hid::bus();
    std::shared_ptr<plat::hid::Handle> old;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        old = std::move(m_WriteHandle);
        m_WriteHandle.reset();
    }
    if (old) old->CancelIo();
    old.reset();

    bool ok = false;
    {
        // The inner scope closes the temporary handle before the path is opened again below.
        OpenResult r;
        std::unique_ptr<plat::hid::Handle> sync = bus.Open(path, Access::Write, &r);
        if (sync) ok = sync->WriteOutput(report.data(), report.size(), -1) == IoResult::Ok;
    }
    OpenResult r;
    std::shared_ptr<plat::hid::Handle> reopened = bus.Open(path, Access::Write, &r);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_WriteHandle = std::move(reopened);
    return ok;
}

bool usbHidCommunication::read_bytes(uint8_t* buf, uint16_t nBuf) {
    size_t length = 0;
    return read_report(buf, nBuf, &length);
}

// Takes the latest report out of the input buffer. The caller's buffer is zeroed first, so it
// holds no old data even when the call is refused for asking more than the buffer has. A request
// for 0 bytes succeeds with length 0 and leaves the report waiting.
bool usbHidCommunication::read_report(uint8_t* buf, uint16_t nBuf, size_t* reportLength) {
    if (nBuf) std::memset(buf, 0, nBuf);
    std::lock_guard<std::mutex> lock(m_inMutex);
    *reportLength = 0;
    if (nBuf > inputBuffer.size()) return false;
    if (nBuf == 0) return true;
    // Take and clear: a second take without a new report yields zeros.
    std::memcpy(buf, inputBuffer.data(), nBuf);
    std::memset(inputBuffer.data(), 0, nBuf);
    *reportLength = m_lastReportLength;
    // The length is taken along with the data, so 0 tells the caller that no new report came since
    // the last take.
    m_lastReportLength = 0;
    return true;
}

std::vector<uint8_t> usbHidCommunication::hid_get_feature(uint8_t p_ReportID, bool* p_Success) {
    const uint16_t len = getFeatureByteLength();
    std::vector<uint8_t> data(len, 0);
    // Byte 0 must hold the report id, so a length of 0 is an exception here, while hid_set_feature
    // just returns false.
    if (data.empty()) throw std::out_of_range("feature report length unknown: no room for the report id");
    data[0] = p_ReportID;
    std::shared_ptr<plat::hid::Handle> r = ReadHandle();
    bool ok = r && r->GetFeature(data.data(), data.size());
    // The buffer is returned on failure too, with no mark of it in the data; callers who need to
    // know must pass p_Success.
    if (p_Success) *p_Success = ok;
    return data;
}

std::vector<uint8_t> usbHidCommunication::hid_get_feature(uint8_t p_ReportID) {
    return hid_get_feature(p_ReportID, nullptr);
}

bool usbHidCommunication::hid_set_feature(const std::vector<uint8_t>& p_DataIn) {
    const uint16_t len = getFeatureByteLength();
    if (len == 0) return false;
    std::vector<uint8_t> data(p_DataIn);
    // Fits the data to the exact feature length: shorter input is padded with zeros, longer input
    // is cut.
    data.resize(len, 0);
    std::shared_ptr<plat::hid::Handle> w = WriteHandle();
    return w && w->SetFeature(data.data(), data.size());
}

std::string usbHidCommunication::GetManufacturerString() {
    std::shared_ptr<plat::hid::Handle> r = ReadHandle();
    uint8_t buf[128] = {};
    // An empty text stands for failure as well, and WakeUp_Device takes it as a controller that is
    // still asleep.
    if (!r || !r->GetManufacturerString(buf, sizeof buf)) return {};
    return DecodeHidString(buf, sizeof buf);
}

void usbHidCommunication::SleepAndPump(int64_t ms) {
    plat::processClock().SleepMs(ms);
    plat::Dispatcher& d = plat::dispatcher();
    // On the UI thread nobody else would run the queued work during these waits; other threads
    // must not pump it.
    if (d.IsUiThread()) d.Pump();
}

// Returns at once, without raising events, if the controller already gives its manufacturer
// string. Otherwise m_startWaking is raised and each later return first raises m_stopWaking. The
// sleeps add up to at most 100 + 2 * 100 + 2 * (100 + 200) = 900 ms.
bool usbHidCommunication::WakeUp_Device() {
    if (!ReadHandle()) return false;
    std::string manufacturer = GetManufacturerString();
    if (!manufacturer.empty()) return true;

    m_startWaking.Raise(this);
    SleepAndPump(100);
    for (int i = 0; i < 2; ++i) {
        manufacturer = GetManufacturerString();
        if (!manufacturer.empty()) {
            m_stopWaking.Raise(this);
            return true;
        }
        SleepAndPump(100);
    }
    // A random-access read request for address 0 wakes a sleeping controller.
    // A channel without feature reports (its controller has gone) has no
    // one to wake.
    bool answered = false;
    // The length test also protects the loop body, as hid_get_feature throws when the length is 0.
    for (int i = 0; i < 2 && getFeatureByteLength() > 0; ++i) {
        hid_set_feature({0xF3, 0x04});
        SleepAndPump(100);
        hid_get_feature(0xF3, &answered);
        if (answered) break;
        SleepAndPump(200);
    }
    m_stopWaking.Raise(this);
    return !manufacturer.empty() || answered;
}

// ---- reader thread ----

void usbHidCommunication::usbWorkerThread(const std::atomic<bool>& stop) {
    std::vector<uint8_t> buf;
    while (!stop) {
        // Fetched anew in each round, so the loop notices when the handle is closed or replaced.
        // Reading into the local buf means m_inMutex is not held during a wait of up to 200 ms.
        std::shared_ptr<plat::hid::Handle> r = ReadHandle();
        buf.assign(static_cast<size_t>(std::max<int32_t>(inBufLen, 0)), 0);
        size_t got = 0;
        IoResult res =
            r && !buf.empty() ? r->ReadInput(buf.data(), buf.size(), &got, kReportTimeoutMs) : IoResult::Error;
        // Drops the reference before the handlers and the sleep, so that a closed handle is not
        // kept alive by an idle reader.
        r.reset();
        if (stop) break;
        if (res != IoResult::Ok) {
            // A time-out starts the loop over; so does a read that fails at once.
            if (res == IoResult::Error) std::this_thread::yield();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_inMutex);
            // The input buffer may have been resized during the read, hence the smaller of both
            // sizes. A new report overwrites one not yet taken, and bytes beyond a short report
            // keep their old content; m_lastReportLength tells how far it reaches.
            std::memcpy(inputBuffer.data(), buf.data(), std::min(got, inputBuffer.size()));
            m_bytesRead = static_cast<uint32_t>(got);
            m_lastReportLength = std::min(got, inputBuffer.size());
        }
        // Raised after the lock is released, because a handler that calls read_report takes
        // m_inMutex itself and would deadlock.
        m_newData.Raise(this);
        plat::processClock().SleepMs(threadPeriod);
    }
}

void usbHidCommunication::enableStreaming() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_threadRunning || !deviceAttached || deviceAttachedButBroken) return;
    if (the_usbWorkerThread.joinable()) {
        // A reader stopped from its own event handler ends by itself; it
        // cannot be restarted from inside that handler.
        if (the_usbWorkerThread.get_id() == std::this_thread::get_id()) return;
        the_usbWorkerThread.join();
    }
    // Each reader gets its own stop flag and holds a share of it, so starting a new reader cannot
    // clear the stop request of an earlier one.
    m_readerStop = std::make_shared<std::atomic<bool>>(false);
    m_threadCreated = true;
    m_threadRunning = true;
    the_usbWorkerThread = std::thread([this, stop = m_readerStop] { usbWorkerThread(*stop); });
}

void usbHidCommunication::startRxThread() {
    // Resumes a reader that enableStreaming has created before; it does not start the first one.
    if (!m_threadCreated || !deviceAttached) return;
    enableStreaming();
}

void usbHidCommunication::AbordThread() {
    std::thread reader;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // The exchange lets one caller do the stopping; others return at once, perhaps before the
        // reader has ended.
        if (!m_threadRunning.exchange(false)) return;
        if (m_readerStop) *m_readerStop = true;
        // Called from the reader itself (an EventNewData handler), the
        // thread ends when the handler returns and is joined later.
        if (the_usbWorkerThread.joinable() && the_usbWorkerThread.get_id() != std::this_thread::get_id()) {
            reader = std::move(the_usbWorkerThread);
        }
    }
    // Ends a pending read so the join need not wait for its time-out. The join happens outside
    // m_threadMutex, because a handler still running in the reader may call a method that locks
    // it.
    if (std::shared_ptr<plat::hid::Handle> r = ReadHandle()) r->CancelIo();
    if (reader.joinable()) reader.join();
}

bool usbHidCommunication::isActive(bool p_Reset) {
    std::lock_guard<std::mutex> lock(m_inMutex);
    if (m_bytesRead == 0) return false;
    // After a reset, the next true means that a report arrived in between, by the reader or by raw
    // input.
    if (p_Reset) m_bytesRead = 0;
    return true;
}

bool usbHidCommunication::waitForTheWorkerThreadToBeIdle() { return true; }

// ---- raw input and notifications ----

bool usbHidCommunication::RegisterIF0(WindowProc handleOfWindow) {
    if (!deviceAttached || deviceAttachedButBroken) return false;
    // Opens the gate in GetIF0Data. The window procedure receives the reports and has to pass them
    // there itself; registering alone does not fill the input buffer.
    RidRunning = true;
    plat::hid::TouchReportSource& source = plat::hid::touchSource();
    std::lock_guard<std::mutex> lock(m_subsMutex);
    // One registration per usage: registering again replaces it.
    if (m_rawInputSub >= 0) source.Unsubscribe(m_rawInputSub);
    m_rawInputSub = source.Subscribe([window = std::move(handleOfWindow)](const plat::hid::TouchReport& r) {
        if (!window) return;
        Message m;
        m.Msg = WM_INPUT;
        // The message owns a copy of the report, so the window may keep it after this callback
        // returns.
        m.RawInput = std::make_shared<const plat::hid::TouchReport>(r);
        window(m);
    });
    return m_rawInputSub >= 0;
}

bool usbHidCommunication::UnregisterIF0() {
    if (!deviceAttached || deviceAttachedButBroken) return false;
    // Closed before unsubscribing, so a raw input message already on its way is ignored by
    // GetIF0Data.
    RidRunning = false;
    std::lock_guard<std::mutex> lock(m_subsMutex);
    if (m_rawInputSub >= 0) plat::hid::touchSource().Unsubscribe(m_rawInputSub);
    m_rawInputSub = -1;
    return true;
}

bool usbHidCommunication::isRegistered(const WindowProc&) const {
    return plat::hid::touchSource().Subscriptions() == 1;
}

void usbHidCommunication::GetIF0Data(const plat::hid::TouchReport* hRawInput) {
    if (!RidRunning) return;
    if (!hRawInput || hRawInput->data.empty()) return;
    // Only this channel's controller: its vendor id always, and its product
    // id when the channel was opened with one. Another vendor's touch screen
    // with the same product id is not decoded as ours.
    if (hRawInput->vendorId != m_VID) return;
    if (m_PID != 0 && hRawInput->productId != m_PID) return;
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        // Stores the report just as the reader thread does, cut to the buffer size, so read_report
        // need not know its source. m_bytesRead keeps the uncut size.
        std::memcpy(inputBuffer.data(), hRawInput->data.data(), std::min(hRawInput->data.size(), inputBuffer.size()));
        m_bytesRead = static_cast<uint32_t>(hRawInput->data.size());
        m_lastReportLength = std::min(hRawInput->data.size(), inputBuffer.size());
    }
    m_newData.Raise(this);
}

void usbHidCommunication::requestDeviceNotificationsToForm(WindowProc handleOfWindow) {
    plat::hid::DeviceNotifier& n = plat::hid::notifier();
    std::lock_guard<std::mutex> lock(m_subsMutex);
    // A channel has one device subscription at a time; the new window replaces the former one.
    if (m_deviceSub >= 0) n.Unsubscribe(m_deviceSub);
    m_deviceSub = n.Subscribe([window = std::move(handleOfWindow)](const plat::hid::DeviceEvent& e) {
        if (window) window(DeviceChangeMessage(e));
    });
}

// Only classifies the message: true for arrival, pending or completed removal and configuration
// change. Reopening or detaching is left to the caller.
bool usbHidCommunication::handleDeviceChangeMessages(const Message& m, uint16_t, uint16_t) {
    if (m.Msg != WM_DEVICECHANGE) return false;
    return m.WParam == DBT_DEVICEARRIVAL || m.WParam == DBT_DEVICEREMOVEPENDING ||
           m.WParam == DBT_DEVICEREMOVECOMPLETE || m.WParam == DBT_CONFIGCHANGED;
}
