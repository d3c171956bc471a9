// Random-access parameters: values at fixed addresses of the controller's
// memory, moved between the controller and the parameters' value texts.
// Families T and R use report 0xF3 on the parameter channel (addresses most
// significant byte first); family S uses report 0xF3 (addresses least
// significant byte first) for its "Identification" group and the framed
// memory transfers (modes 0x62 and 0x82) on the touch channel for the rest.
#include <algorithm>
#include <exception>
#include <functional>

#include "controller/BrisvaneDevice.h"
#include "controller/HidReports.h"
#include "controller/Timing.h"
#include "platform/Clock.h"
#include "platform/text/NumberText.h"

namespace {

constexpr const char* kHardwareIdName = "Hardware ID";
constexpr const char* kSerialNoName = "Serial Number";

constexpr int64_t kCalibrationWaitMs = 2500;
constexpr int64_t kCalibrationPollMs = 10;
constexpr int64_t kRetryLimitMs = 5000;
constexpr int64_t kPauseMs = 2;
constexpr int64_t kFirstSChunkPauseMs = 10;
constexpr size_t kReplyDataOffset = 6;

int64_t NowMs() { return plat::processClock().SteadyMs(); }

void SleepMs(int64_t ms) { plat::processClock().SleepMs(ms); }

// Repeats attempt until it succeeds, pausing after every try (the
// successful one included), for at most limitMs; the result is that of
// the last try.
bool Retry(const std::function<bool()>& attempt, const std::function<void()>& pause) {
    const int64_t start = NowMs();
    for (;;) {
        const bool ok = attempt();
        pause();
        if (ok) return true;
        if (NowMs() - start >= kRetryLimitMs) return false;
    }
}

bool GetF3(usbHidCommunication& ch, std::vector<uint8_t>* reply) {
    bool ok = false;
    std::vector<uint8_t> r = ch.hid_get_feature(hidrep::kReportRandomAccess, &ok);
    if (reply) *reply = std::move(r);
    return ok;
}

}  // namespace

void BrisvaneDevice::openRandomAccessParameters() {
    if (!m_HidParams) m_HidParams = std::make_unique<usbHidCommunication>(0, 2, 8, 65, 2);
}

void BrisvaneDevice::closeRandomAccessParameters() {
    if (!m_HidParams) return;
    m_HidParams->AbordThread();
    m_HidParams->detachUsbDevice();
}

bool BrisvaneDevice::RandomAccessReady() {
    return m_HidParams && m_HidParams->isDeviceAttached() && get_ProtocolVersion() == 1 && WaitCalibrationDone();
}

bool BrisvaneDevice::WaitCalibrationDone() {
    const int64_t start = NowMs();
    while (CalibrationOnGoing() == 1) {
        if (NowMs() - start >= kCalibrationWaitMs) return false;
        SleepMs(kCalibrationPollMs);
    }
    return true;
}

bool BrisvaneDevice::ReadF3(const RandomAccessParameter& p, bool bigEndian, std::vector<uint8_t>& data) {
    usbHidCommunication& ch = *m_HidParams;
    const size_t n = data.size();
    const size_t chunks = std::max<size_t>(1, (n + hidrep::kRaReadShare - 1) / hidrep::kRaReadShare);
    for (size_t k = 0; k < chunks; ++k) {
        const int64_t pauseMs = (!bigEndian && k == 0) ? kFirstSChunkPauseMs : kPauseMs;
        const auto pause = [pauseMs] { SleepMs(pauseMs); };
        if (k > 0 && !Retry([&ch] { return GetF3(ch, nullptr); }, pause)) return false;
        const uint32_t address = p.get_Address() + static_cast<uint32_t>(k * hidrep::kRaReadShare);
        const std::vector<uint8_t> request = hidrep::BuildRaReadRequest(address, bigEndian);
        std::vector<uint8_t> reply;
        bool replied = false;
        for (int attempt = 0; attempt < 3 && !replied; ++attempt) {
            if (!Retry([&ch, &request] { return ch.hid_set_feature(request); }, pause)) return false;
            replied = Retry([&ch, &reply] { return GetF3(ch, &reply); }, pause);
        }
        if (!replied || !hidrep::RaReplyEchoes(reply.data(), reply.size(), address, bigEndian)) return false;
        const size_t take = std::min(hidrep::kRaReadShare, n - k * hidrep::kRaReadShare);
        if (reply.size() < kReplyDataOffset + take) return false;
        std::copy_n(reply.begin() + kReplyDataOffset, take,
                    data.begin() + static_cast<ptrdiff_t>(k * hidrep::kRaReadShare));
    }
    return true;
}

bool BrisvaneDevice::WriteF3(const RandomAccessParameter& p, bool bigEndian, const std::vector<uint8_t>& data) {
    usbHidCommunication& ch = *m_HidParams;
    const std::vector<std::vector<uint8_t>> frames =
        hidrep::BuildRaWriteFrames(p.get_Address(), bigEndian, data.data(), data.size());
    // A frame cut to a shorter feature report would write other bytes than
    // the value: refuse the write instead.
    const size_t room = ch.getFeatureByteLength();
    for (const auto& f : frames)
        if (f.size() > room) return false;
    // The scaled pause of families T and R; a delay factor not yet set
    // counts as 1, so that the retries still take time and end.
    const auto pause = [bigEndian] {
        if (bigEndian && p_CpuSpeed.load() > 0)
            AdvSleep(1, 2);
        else
            SleepMs(kPauseMs);
    };
    const auto send = [&ch, &pause](const std::vector<uint8_t>& frame) {
        return Retry([&ch, &frame] { return ch.hid_set_feature(frame); }, pause);
    };
    if (frames.size() == 1) return send(frames[0]);
    // The address frame, then the continuation frames; a failed frame
    // starts the sequence over.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!send(frames[0])) return false;
        bool all = true;
        for (size_t i = 1; i < frames.size() && all; ++i) all = send(frames[i]);
        if (all) return true;
    }
    return false;
}

bool BrisvaneDevice::ReadFramed(const RandomAccessParameter& p, std::vector<uint8_t>& data) {
    const size_t n = data.size();
    if (p.get_Address() % 4 != 0 || n % 4 != 0) return false;
    std::vector<uint8_t> buf(n + 4, 0);
    proto::PutLe32(buf, 0, p.get_Address());
    if (!m_HidTouch.receive_feature_report(hidrep::mode::kReadMemory, buf.data(), static_cast<uint16_t>(n)))
        return false;
    std::copy_n(buf.begin(), n, data.begin());
    return true;
}

bool BrisvaneDevice::WriteFramed(const RandomAccessParameter& p, const std::vector<uint8_t>& data) {
    const size_t n = data.size();
    if (p.get_Address() % 4 != 0 || n % 4 != 0) return false;
    std::vector<uint8_t> buf(n + 4, 0);
    proto::PutLe32(buf, 0, p.get_Address());
    std::copy(data.begin(), data.end(), buf.begin() + 4);
    return m_HidTouch.send_feature_report(hidrep::mode::kWriteMemory, buf.data(), static_cast<uint16_t>(n));
}

bool BrisvaneDevice::readRandomAccessParameter(RandomAccessParameter& p) {
    try {
        if (!RandomAccessReady()) return false;
        const family::RandomAccessPath path = get_Family().randomAccess();
        if (path == family::RandomAccessPath::None) return true;  // nothing to read
        const bool tr = path == family::RandomAccessPath::ReportF3BigEndian;
        std::vector<uint8_t> data(p.get_NbBytes(), 0);
        const bool ok = tr || p.get_Group() == ra::kIdentificationGroup ? ReadF3(p, tr, data) : ReadFramed(p, data);
        if (!ok) return false;
        const auto text = ra::BytesToText(p.get_UIType(), tr, data, p.get_Value());
        if (!text) return false;
        p.set_Value(*text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool BrisvaneDevice::writeRandomAccessParameter(RandomAccessParameter& p) {
    if (!RandomAccessReady()) return false;
    const family::RandomAccessPath path = get_Family().randomAccess();
    if (path == family::RandomAccessPath::None) return false;  // not writable
    const bool tr = path == family::RandomAccessPath::ReportF3BigEndian;
    std::string stored;
    const auto data = ra::TextToBytes(p.get_UIType(), tr, p.get_Value(), p.get_NbBytes(), &stored);
    if (!data) return false;
    p.set_Value(stored);
    return tr || p.get_Group() == ra::kIdentificationGroup ? WriteF3(p, tr, *data) : WriteFramed(p, *data);
}

// ---------------------------------------------------------------------------
// Hardware id and serial number from the identification parameters.

uint32_t HardwareIdOfText(const std::string& text) {
    if (text.size() < 3) return 0;
    const std::string digits = text.substr(2);
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return 0;
    return ParseHex<uint32_t>(digits).value_or(0);
}

uint32_t SerialNoOfText(const std::string& text) { return ParseDecimal<uint32_t>(text).value_or(0); }

void BrisvaneDevice::ReadIdentityParameters() {
    std::optional<uint32_t> hardwareId, serialNo;
    for (RandomAccessParameter& p : m_RandomAccessParameters) {
        if (p.get_Name() == kHardwareIdName) {
            readRandomAccessParameter(p);
            hardwareId = HardwareIdOfText(p.get_Value());
        } else if (p.get_Name() == kSerialNoName) {
            readRandomAccessParameter(p);
            serialNo = SerialNoOfText(p.get_Value());
        }
    }
    UpdateIdentity([&](DeviceIdentity& id) {
        if (hardwareId) id.hardwareId = *hardwareId;
        if (serialNo) id.serialNo = *serialNo;
    });
}
