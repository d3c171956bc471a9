// Debug stream, touch images and size-class buffers of the device object.
#include <algorithm>
#include <vector>

#include "controller/BrisvaneDevice.h"
#include "controller/HidReports.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"

namespace {

constexpr int64_t kStreamSettleMs = 40;
constexpr int64_t kStreamWaitMs = 2000;
constexpr int64_t kStreamPumpMs = 500;
constexpr int64_t kPumpRoundMs = 10;
constexpr int64_t kKvPauseMs = 100;

void Sleep(int64_t ms) { plat::processClock().SleepMs(ms); }

int64_t Now() { return plat::processClock().SteadyMs(); }

}  // namespace

// Waits in rounds of kPumpRoundMs while keeping the user interface alive; on other threads it only
// sleeps. The first pump comes before any sleep, so a wait of 0 still pumps once. Times are
// rounded up to whole rounds: 25 ms runs rounds at 0, 10 and 20 and sleeps 30 ms.
void BrisvaneDevice::PumpFor(int64_t ms) {
    plat::Dispatcher& d = plat::dispatcher();
    if (d.IsUiThread()) d.Pump();
    for (int64_t waited = 0; waited < ms; waited += kPumpRoundMs) {
        Sleep(kPumpRoundMs);
        if (d.IsUiThread()) d.Pump();
    }
}

// The condition is tested before the time limit, so it runs at least once, and a condition met
// during the last round still counts as success.
bool BrisvaneDevice::PumpUntil(int64_t timeoutMs, const std::function<bool()>& done) {
    const int64_t start = Now();
    for (;;) {
        if (done()) return true;
        if (Now() - start >= timeoutMs) return false;
        PumpFor(kPumpRoundMs);
    }
}

dbgimg::Geometry BrisvaneDevice::DecoderGeometry() const {
    const ::ImageGeometry ig = get_Geometry();
    dbgimg::Geometry g;
    g.width = ig.FrameWidth;
    g.height = ig.FrameHeight;
    g.firstCS = ig.FirstCS;
    g.lastCS = ig.LastCS;
    g.firstCD = ig.FirstCD;
    g.lastCD = ig.LastCD;
    return g;
}

void BrisvaneDevice::StoreScope(const dbgimg::Scope& scope) {
    // Samples beyond the new count keep the values of earlier images.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The count, the first index and the samples change under one lock, so a reader holding
    // m_stateMutex does not see a new count with old samples.
    m_scope.ScopeSampleNb = scope.count;
    m_scope.Scope1stSampleIdx = scope.firstSample;
    for (size_t ch = 0; ch < m_scope.channels.size(); ++ch)
        std::copy_n(scope.channels[ch].begin(), scope.count, m_scope.channels[ch].begin());
}

// ---------------------------------------------------------------------------
// Opening and closing the stream.

void BrisvaneDevice::ControllerStartDebugInterface() {
    if (!m_HidTouch.isDeviceAttached()) return;
    const family::FamilyStrategy& f = get_Family();
    if (f.debugInterface() == family::DebugInterfaceStyle::Kv) {
        m_DebugInterfaceOpen = true;
        return;
    }
    if (m_DebugInterfaceOpen || get_ProtocolVersion() != 1) return;
    if (!m_HidCustom.get_threadRunning()) openThread();
    if (f.wakesBeforeTransfers() && !m_HidTouch.WakeUp_Device()) return;

    m_EventDbgIFOpening.Raise(this);
    Sleep(kStreamSettleMs);
    ControllerSendCommand(devcmd::kDebugStream, 1);
    // Clears the activity mark, so that the wait below is ended by a report that arrives from here
    // on. The wait itself passes false, which looks at the mark without clearing it.
    m_HidCustom.isActive(true);
    const bool streaming = PumpUntil(kStreamWaitMs, [this] { return m_HidCustom.isActive(false); });
    // Raised before the result is examined, so listeners that heard the opening event also hear
    // this one after a timeout.
    m_EventDbgIFOpened.Raise(this);
    if (!streaming) return;
    PumpFor(kStreamPumpMs);
    m_DebugInterfaceOpen = true;
}

void BrisvaneDevice::ControllerStopDebugInterface() {
    if (!m_HidTouch.isDeviceAttached()) return;
    if (get_Family().debugInterface() == family::DebugInterfaceStyle::Kv) {
        m_DebugInterfaceOpen = false;
        return;
    }
    if (!m_DebugInterfaceOpen || get_ProtocolVersion() != 1) return;
    ControllerSendCommand(devcmd::kDebugStream, 0);
    m_HidCustom.isActive(true);
    // Quiet once a round passes without a new report.
    const bool quiet = PumpUntil(kStreamWaitMs, [this] { return !m_HidCustom.isActive(true); });
    // If reports keep coming, the flag stays set and a later stop will send the command again.
    if (!quiet) return;
    PumpFor(kStreamPumpMs);
    m_DebugInterfaceOpen = false;
}

void BrisvaneDevice::ControllerStartDebugInterface_KV() {
    if (!m_HidTouch.isDeviceAttached()) return;
    if (get_Family().debugInterface() != family::DebugInterfaceStyle::Kv) {
        ControllerStartDebugInterface();
        return;
    }
    m_DebugInterfaceOpen = true;
    ControllerSendCommand(devcmd::kDebugStream, 1);
    Sleep(kKvPauseMs);
    // Sent after the stream is switched on, with a pause on either side; only the low byte of the
    // chosen source is passed.
    ControllerSendCommand(devcmd::kImageSource, static_cast<uint16_t>(m_currentImgSrc & 0xFF));
    Sleep(kKvPauseMs);
}

void BrisvaneDevice::ControllerStopDebugInterface_KV() {
    if (!m_HidTouch.isDeviceAttached()) return;
    if (get_Family().debugInterface() != family::DebugInterfaceStyle::Kv) {
        ControllerStopDebugInterface();
        return;
    }
    // The device must be awake to take the command. If waking fails, the flag stays set and
    // nothing is sent.
    if (!m_HidTouch.WakeUp_Device()) return;
    m_DebugInterfaceOpen = false;
    ControllerSendCommand(devcmd::kDebugStream, 0);
    Sleep(kKvPauseMs);
}

// ---------------------------------------------------------------------------
// Images.

bool BrisvaneDevice::RequestBuffer(uint8_t type) {
    if (!m_HidTouch.isDeviceAttached()) return false;
    return m_HidTouch.hid_set_feature(hidrep::BuildBufferRequest(type));
}

// Refreshes m_Image from one of three sources. Polling, when switched on, goes before the family's
// own source. True means that m_Image can be used, which includes the case where the stream
// brought nothing new.
bool BrisvaneDevice::updateImageData() {
    const dbgimg::Geometry g = DecoderGeometry();

    if (m_ImagePolling) {
        if (!RequestBuffer(hidrep::kBufferImage)) return false;
        Sleep(proto::gate::FastBufferReads(get_SVNRevision()) ? 1 : 6);
        bool ok = false;
        const std::vector<uint8_t> buf = ControllerGetBuffer(ok);
        if (!ok || buf.size() < 6) return false;
        if (!dbgimg::DecodePolledImage(buf, g, m_Image)) return false;
        m_EventNewImage.Raise(this);
        return true;
    }

    const family::ImageSource source = get_Family().imageSource();
    if (source == family::ImageSource::DebugStream) {
        if (!m_HidCustom.isDeviceAttached()) return false;
        // Nothing new since the last take: the image stands.
        if (!m_HidCustom.isActive(true)) return true;
        // A negative length is raised to 0 before the cast, since -1 would otherwise become a huge
        // size.
        const size_t inLen = static_cast<size_t>(std::max<int32_t>(m_HidCustom.getInBufLen(), 0));
        std::vector<uint8_t> report(inLen, 0);
        size_t reportLength = 0;
        if (!m_HidCustom.read_report(report.data(), static_cast<uint16_t>(inLen), &reportLength)) return false;
        std::copy_n(report.begin(), std::min(report.size(), m_inBuffer.size()), m_inBuffer.begin());
        // What lies after a short report's end is no part of it.
        report.resize(std::min(report.size(), reportLength));
        if (report.empty()) return false;

        dbgimg::StreamMode mode = dbgimg::StreamMode::Full;
        // Small images fit the full mode and need no table. Larger ones depend on USB_DBG_CFG to
        // tell which mode the stream uses, so without that row the report cannot be decoded and is
        // refused.
        if (g.cells() > dbgimg::kFullModeMaxCells) {
            if (m_Parameters.isEmpty()) return false;
            try {
                m_USB_DBG_CFG = static_cast<uint16_t>(m_Parameters.get("USB_DBG_CFG"));
            } catch (const ParametersError&) {
                return false;
            }
            mode = dbgimg::ModeFor(g, m_USB_DBG_CFG);
        }
        // Only a whole image is taken; a short report leaves the last one.
        if (!dbgimg::DecodeStreamImage(report.data() + 1, report.size() - 1, mode, g, m_USB_DBG_CFG, m_Image))
            return false;
        if (proto::gate::StreamCarriesScope(get_firmwareId())) {
            // The scope data follows the report id and the image: 200 image bytes put it at offset
            // 201. It is optional, and its absence does not change the result.
            const size_t at = 1 + dbgimg::ImageBytes(mode, g);
            dbgimg::Scope scope;
            if (at < report.size() && dbgimg::DecodeScope(report.data() + at, report.size() - at, scope))
                StoreScope(scope);
        }
        return true;
    }

    if (source == family::ImageSource::FramedRead) {
        if (!m_HidTouch.isDeviceAttached()) return false;
        const size_t size = static_cast<size_t>(std::max<int32_t>(m_rawDataBufSize, 0));
        std::vector<uint8_t> buf(size, 0);
        // A failed read leaves the last image, marked as stale.
        if (!m_HidTouch.receive_feature_report(hidrep::mode::kReadImage, buf.data(), static_cast<uint16_t>(size)) ||
            !dbgimg::DecodeSImage(buf.data(), buf.size(), g, m_Image)) {
            m_ImageStale = true;
            return false;
        }
        m_ImageStale = false;
        // Each cell takes two bytes, so 600 cells put the scope data at byte 1200.
        const size_t at = 2 * g.cells();
        dbgimg::Scope scope;
        if (at < buf.size() && dbgimg::DecodeScope(buf.data() + at, buf.size() - at, scope)) StoreScope(scope);
        m_EventProcessData.Raise(this);
        return true;
    }
    return false;
}

void BrisvaneDevice::ControllerGetImg(std::vector<uint16_t>& touchImg) { ControllerGetImg(touchImg, true); }

// With p_Premium set, a fresh image is required, and touchImg stays untouched if none can be had;
// otherwise the last image is copied as it stands. The shorter vector limits the copy, so a longer
// touchImg keeps its tail.
void BrisvaneDevice::ControllerGetImg(std::vector<uint16_t>& touchImg, bool p_Premium) {
    if (p_Premium && !updateImageData()) return;
    std::copy_n(m_Image.begin(), std::min(m_Image.size(), touchImg.size()), touchImg.begin());
}

// Reads from the last image without refreshing it. A position outside the image gives false and
// leaves p_Z unchanged.
bool BrisvaneDevice::ControllerGetZ(uint16_t p_X, uint16_t p_Y, uint16_t& p_Z) {
    size_t i = 0;
    if (!dbgimg::CellIndex(DecoderGeometry(), p_X, p_Y, m_Image.size(), i)) return false;
    p_Z = m_Image[i];
    return true;
}

// ReadSizeClassBuffer directs the reads and calls the function below with each report id it wants;
// that function only does the transfer.
std::vector<uint8_t> BrisvaneDevice::ControllerGetBuffer(bool& p_Success) {
    return hidrep::ReadSizeClassBuffer(
        [this](uint8_t reportId, std::vector<uint8_t>& report) {
            if (!m_HidTouch.isDeviceAttached()) return false;
            bool ok = false;
            std::vector<uint8_t> r;
            try {
                r = m_HidTouch.hid_get_feature(reportId, &ok);
            } catch (const std::out_of_range&) {
                // An out-of-range error counts as a failed read here, so it does not reach the
                // callers, which check only p_Success.
                return false;
            }
            if (!ok) return false;
            // A reply shorter than the report overwrites just its beginning.
            std::copy_n(r.begin(), std::min(r.size(), report.size()), report.begin());
            return true;
        },
        p_Success);
}
