#include "controller/BrisvaneDevice.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "controller/Authenticity.h"
#include "controller/HidReports.h"
#include "parameters/NumberText.h"
#include "platform/Clock.h"
#include "platform/Exit.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"

namespace {

constexpr int64_t kSlowIdentificationMs = 1500;
constexpr int64_t kSleepingHintMs = 2000;
constexpr uint16_t kDefaultFrameWidth = 48;
constexpr uint16_t kDefaultFrameHeight = 32;
constexpr int64_t kMinImageCells = 64;
constexpr int64_t kMaxImageCells = 10240;
// Scope block of the family S image: flags, count, first-sample index and
// 4 channels of 64 16-bit samples.
constexpr int32_t kScopeBlockBytes = 1 + 1 + 2 + 4 * 128;
constexpr uint32_t kBoardTypeAddress = 0x9F000000;

std::string Hex8(uint32_t id) { return HexUpper(id, 8); }

int64_t NowMs() { return plat::processClock().SteadyMs(); }

}  // namespace

// ---------------------------------------------------------------------------
// Identity texts of a firmware id.

namespace fwid {

std::string DigitLetter(uint32_t firmwareId) {
    switch (Hex8(firmwareId)[4]) {
    case '1': return "T";
    case '2':
    case '8': return "S";
    case '3': return "U";
    default: return "X";
    }
}

std::string FamilyLetter(uint32_t firmwareId) {
    if (Hex8(firmwareId).compare(0, 4, "FFFF") == 0) return "R";
    return DigitLetter(firmwareId);
}

std::string VersionText(uint32_t firmwareId) {
    const std::string h = Hex8(firmwareId);
    return std::string{h[0], '.', h[1], '.', h[2], h[3]};
}

std::string IdString(uint32_t firmwareId) {
    if (firmwareId == 0) return {};
    return DigitLetter(firmwareId) + VersionText(firmwareId) + " (r" + std::to_string(firmwareId & 0xFFF) + ")";
}

}  // namespace fwid

// ---------------------------------------------------------------------------
// Construction and disposal.

BrisvaneDevice::BrisvaneDevice() {
    m_startWakingToken = m_HidTouch.add_EventStartWakingUp([this](usbHidCommunication*) { m_EventStartWakingUp.Raise(this); });
    m_stopWakingToken = m_HidTouch.add_EventStopWakingUp([this](usbHidCommunication*) { m_EventStopWakingUp.Raise(this); });
    // The buffers match the default frame from the start, so that nothing
    // indexes an image that was never sized.
    m_Image.assign(static_cast<size_t>(m_FrameWidth) * m_FrameHeight, 0);
    m_inBuffer.assign(static_cast<size_t>(std::max<int32_t>(m_HidCustom.getInBufLen(), 0)), 0);
    m_rawDataBufSize = std::min<int32_t>(2 * m_FrameWidth * m_FrameHeight + kScopeBlockBytes, hidrep::kTouchImageMaxBytes);
}

BrisvaneDevice::~BrisvaneDevice() { Dispose(); }

void BrisvaneDevice::Dispose(bool) {
    if (m_disposed) return;
    m_disposed = true;
    m_HidTouch.remove_EventStartWakingUp(m_startWakingToken);
    m_HidTouch.remove_EventStopWakingUp(m_stopWakingToken);
    m_HidTouch.Dispose();
    m_HidCustom.Dispose();
    if (m_HidParams) m_HidParams->Dispose();
    m_Parameters.clear();
    m_Flash.reset();
    m_inBuffer.clear();
    m_Image.clear();
    m_ChA_Samples.fill(0);
    m_ChB_Samples.fill(0);
    m_ChC_Samples.fill(0);
    m_ChD_Samples.fill(0);
    m_RandomAccessParameters.clear();
}

void BrisvaneDevice::Dispose() { Dispose(true); }

void BrisvaneDevice::closeDevice() {
    m_Parameters.setMyUsbVid(kRecoveryVid);
    m_Parameters.setMyUsbPid(kRecoveryPid);
    try {
        m_HidCustom.AbordThread();
        m_HidCustom.detachUsbDevice();
    } catch (const std::exception&) {
    }
    try {
        closeRandomAccessParameters();
        m_HidTouch.AbordThread();
        m_HidTouch.detachUsbDevice();
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------
// Accessors of the guarded texts.

std::string BrisvaneDevice::get_ControllerType() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_ControllerType;
}

void BrisvaneDevice::set_ControllerType(const std::string& v) {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_ControllerType = v;
}

std::string BrisvaneDevice::get_FWVersion() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_FWVersion;
}

void BrisvaneDevice::set_FWVersion(const std::string& v) {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_FWVersion = v;
}

std::string BrisvaneDevice::get_FW_MoreInfo() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_FW_MoreInfo;
}

void BrisvaneDevice::set_FW_MoreInfo(const std::string& v) {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_FW_MoreInfo = v;
}

std::string BrisvaneDevice::get_BoardType() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_BoardType;
}

void BrisvaneDevice::set_BoardType(const std::string& v) {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_BoardType = v;
}

bool BrisvaneDevice::FamilyIs(const char* letter) const { return get_ControllerType() == letter; }

// ---------------------------------------------------------------------------
// Identification.

void BrisvaneDevice::readFeatureReport() {
    m_nTouchesMax = 10;
    m_NTouchPerReport = 10;
    m_NBytesTouch = 5;
    m_serialNo = 0;
    m_hardwareId = 0;
    m_firmwareId = 0;
    if (!m_HidTouch.isDeviceAttached()) return;

    bool ok = false;
    const int64_t start = NowMs();
    m_HidTouch.hid_get_feature(hidrep::kReportIdent44, &ok);
    if (NowMs() - start > kSlowIdentificationMs) return;
    const uint16_t featureLength = m_HidTouch.getFeatureByteLength();
    if (featureLength == 2) return;

    if (featureLength == hidrep::kIdent270Length) {
        const std::vector<uint8_t> r = m_HidTouch.hid_get_feature(hidrep::kReportIdent04, &ok);
        const auto id = hidrep::ParseReport04(r.data(), r.size());
        if (!ok || !id) return;
        m_nTouchesMax = id->maxContacts;
        m_NTouchPerReport = id->maxContacts;
        m_hwSignature.assign(id->signature.begin(), id->signature.end());
        m_serialNo = id->serialNo;
        m_hardwareId = id->hardwareId;
        m_firmwareId = id->firmwareId;
        return;
    }

    bool f2ok = false;
    const std::vector<uint8_t> f2 = m_HidTouch.hid_get_feature(hidrep::kReportIdentF2, &f2ok);
    hidrep::ReportF2 id;
    if (f2ok) id = hidrep::ParseReportF2(f2.data(), f2.size());
    uint32_t fw = id.firmwareId;
    // Firmware that gives no id in report 0xF2 answers it in report 0x07
    // after the 0xF2 request. Of that reply only the firmware id is used:
    // its other bytes are not laid out as report 0xF2.
    bool via07 = false;
    if (fw == 0 && m_HidTouch.hid_set_feature(hidrep::BuildF2Request())) {
        const std::vector<uint8_t> r07 = m_HidTouch.hid_get_feature(hidrep::kReportIdent07, &ok);
        if (ok) {
            fw = hidrep::ParseReport07FirmwareId(r07.data(), r07.size());
            via07 = true;
        }
    }
    m_firmwareId = fw;
    // Family S stops here with only the firmware id.
    if (((fw >> 12) & 0xF) == 2) return;

    const bool fromF2 = f2ok && !via07;
    if (fromF2) {
        m_hardwareId = id.hardwareId;
        m_serialNo = id.serialNo;
        m_NTouchPerReport = id.contactsPerReport;
        m_NBytesTouch = id.bytesPerContact;
    }
    // The revision block: below algorithm version 0x23 at byte 16, from
    // 0x23 on one byte earlier (the parser takes the position from the id).
    if (fromF2) {
        if (id.revisionsRead) {
            m_SVNRevision = id.fwRevision;
            m_SVNAlgoRevision = id.algoRevision;
        } else {
            m_SVNAlgoRevision = 0;
        }
        if (id.fwLocalModif) m_SVNFwLocalModif = *id.fwLocalModif;
        if (id.algoLocalModif) m_SVNAlgoLocalModif = *id.algoLocalModif;
    } else {
        m_SVNAlgoRevision = 0;
    }
    if ((fw >> 24) < 0x23) {
        const std::vector<uint8_t> r44 = m_HidTouch.hid_get_feature(hidrep::kReportIdent44, &ok);
        if (ok) {
            const auto sig = hidrep::ParseReport44(r44.data(), r44.size());
            m_nTouchesMax = sig.maxContacts;
            std::copy_n(sig.signature.begin(), std::min(sig.signature.size(), m_hwSignature.size()), m_hwSignature.begin());
        }
    } else {
        m_nTouchesMax = 10;
    }
}

void BrisvaneDevice::readDeviceID() {
    const int64_t start = NowMs();
    readFeatureReport();
    if (m_firmwareId == 0) {
        if (NowMs() - start > kSleepingHintMs) {
            plat::MessageBoxRequest box;
            box.caption = "Brisvane GUI Message";
            box.text = "The brisvane device could be sleeping. Click OK and wake it up in touching the touch panel. Thank you.";
            box.icon = plat::Icon::Information;
            box.buttons = plat::Buttons::Ok;
            plat::prompts().MessageBox(box);
        }
        readFeatureReport();
    }
    DeriveIdentity();
}

void BrisvaneDevice::DeriveIdentity() {
    const uint32_t fw = m_firmwareId;
    set_ControllerType(fwid::FamilyLetter(fw));
    HandFlashControllerType();
    set_FWVersion(fwid::VersionText(fw));
    m_SVNRevision = static_cast<uint16_t>(fw & 0xFFF);
    m_AlgoVersion = static_cast<uint8_t>(fw >> 24);
    const bool polled = m_AlgoVersion == 0x25 || m_AlgoVersion == 0x23;
    m_ProtocolVersion = polled ? 2 : 1;
    m_ImagePolling = polled;
}

std::string BrisvaneDevice::get_fwIdString() const { return fwid::IdString(m_firmwareId); }

int32_t BrisvaneDevice::GetBoardType() {
    if (!m_HidTouch.isDeviceAttached()) return -1;
    static constexpr std::array<uint8_t, 8> kBoard1 = {0x00, 0x80, 0x98, 0x84, 0x00, 0x84, 0x80, 0x98};
    static constexpr std::array<uint8_t, 8> kBoard2 = {0x01, 0x80, 0xA4, 0x98, 0x00, 0x80, 0x00, 0x80};
    std::array<uint8_t, 8> buf{};
    hidrep::PutLe32(buf.data(), kBoardTypeAddress);
    if (!m_HidTouch.receive_feature_KV(hidrep::mode::kReadMemory, buf.data(), static_cast<uint16_t>(buf.size()))) return -1;
    if (buf == kBoard1) return 1;
    if (buf == kBoard2) return 2;
    return 0;
}

// ---------------------------------------------------------------------------
// Commands.

void BrisvaneDevice::initCmdStruct(DspCmdStruct* cmd) const {
    if (cmd) *cmd = hidrep::InitCmdStruct(m_firmwareId);
}

void BrisvaneDevice::ControllerSendCommand(uint8_t cmd, uint16_t val) { ControllerSendCommand(m_HidTouch, cmd, val); }

void BrisvaneDevice::ControllerSendCommand(usbHidCommunication& hUsb, uint8_t cmd, uint16_t val) {
    const std::string family = get_ControllerType();
    const bool trU = family == "T" || family == "R" || family == "U";
    const uint8_t protocol = m_ProtocolVersion;
    if (trU && protocol == 1) {
        if (!hUsb.isDeviceAttached()) return;
        if (cmd == devcmd::kDebugStream && val == 1) openThread();
        DspCmdStruct c;
        initCmdStruct(&c);
        c.command = hidrep::CommandCodeOnWire(m_firmwareId, cmd);
        c.value = val;
        const auto report = hidrep::SerializeCmd(c);
        hUsb.send_bytes(report.data(), static_cast<uint16_t>(report.size()));
        if (cmd == devcmd::kDebugStream && val == 0) closeThread();
        return;
    }
    // Family S, and families T, R and U of protocol version 2 (which have
    // no command output report): report 8 mode 0x84 on the touch channel.
    if (family == "S" || (trU && protocol == 2)) {
        if (!m_HidTouch.isDeviceAttached()) return;
        auto payload = hidrep::BuildSCommandPayload(cmd, val);
        m_HidTouch.send_feature_report(hidrep::mode::kCommand, payload.data(), static_cast<uint16_t>(payload.size()));
    }
}

uint16_t BrisvaneDevice::SoftResetGuard() {
    const auto bytes = plat::settings().RequireHex(hidrep::setting::kSoftResetGuard);
    if (bytes.size() != 2)
        throw plat::SettingsError(std::string("setting ") + hidrep::setting::kSoftResetGuard + " must hold four hexadecimal digits");
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// ---------------------------------------------------------------------------
// Status.

void BrisvaneDevice::ClearStatus() {
    for (auto* f : {&Status_SoftReset, &Status_ParameterMode, &Status_FlashMode, &Status_UpdateFW, &Status_UpdatePFlash,
                    &Status_UpdateRefImg, &Status_RetrievePFlash, &Status_RetrieveRefImg, &Status_AlgoEnable,
                    &Status_CalibrationFull, &Status_CalibrationAuto, &Status_TouchesDetected})
        *f = false;
    Status_ResetCounter = 0;
}

bool BrisvaneDevice::ReadStatusReport(std::vector<uint8_t>* report) {
    if (!m_HidTouch.isDeviceAttached()) return false;
    bool ok = false;
    try {
        *report = m_HidTouch.hid_get_feature(hidrep::kReportStatus, &ok);
    } catch (const std::out_of_range&) {
        return false;
    }
    return ok && report->size() >= 4;
}

bool BrisvaneDevice::ControllerUpdateStatus() {
    // Controllers of protocol version 2 answer the status report too; the
    // waits that consult their flags depend on it.
    const uint8_t protocol = m_ProtocolVersion;
    std::vector<uint8_t> r;
    if ((protocol != 1 && protocol != 2) || !ReadStatusReport(&r)) {
        ClearStatus();
        return false;
    }
    const hidrep::StatusFlags s = hidrep::DecodeStatusReport(r.data(), r.size());
    Status_SoftReset = s.Status_SoftReset;
    Status_ParameterMode = s.Status_ParameterMode;
    Status_FlashMode = s.Status_FlashMode;
    Status_UpdateFW = s.Status_UpdateFW;
    Status_UpdatePFlash = s.Status_UpdatePFlash;
    Status_UpdateRefImg = s.Status_UpdateRefImg;
    Status_RetrievePFlash = s.Status_RetrievePFlash;
    Status_RetrieveRefImg = s.Status_RetrieveRefImg;
    Status_AlgoEnable = s.Status_AlgoEnable;
    Status_CalibrationFull = s.Status_CalibrationFull;
    Status_CalibrationAuto = s.Status_CalibrationAuto;
    Status_TouchesDetected = s.Status_TouchesDetected;
    Status_ResetCounter = s.Status_ResetCounter;
    return true;
}

bool BrisvaneDevice::StatusReportFirmware() const {
    const uint32_t base = m_firmwareId & 0xFFFF0000u;
    return base > 0x13310000u || (base == 0x13310000u && m_SVNRevision >= 308);
}

int16_t BrisvaneDevice::IsInFlashMode() {
    if (!m_HidTouch.isDeviceAttached() || FamilyIs("R") || FamilyIs("X")) return -1;
    const uint8_t protocol = m_ProtocolVersion;
    if (protocol == 2) {
        if (!ControllerUpdateStatus()) return -1;
        return Status_FlashMode ? 1 : 0;
    }
    if (protocol == 1 && StatusReportFirmware()) {
        std::vector<uint8_t> r;
        if (!ReadStatusReport(&r)) return -1;
        return (r[0] & 0x10) ? 1 : 0;
    }
    return -1;
}

int16_t BrisvaneDevice::CalibrationOnGoing() {
    if (!m_HidTouch.isDeviceAttached() || FamilyIs("R") || FamilyIs("X")) return -1;
    const uint8_t protocol = m_ProtocolVersion;
    if (protocol == 2) {
        if (!ControllerUpdateStatus()) return -1;
        return Status_CalibrationFull ? 1 : 0;
    }
    if ((protocol == 1 && StatusReportFirmware()) || FamilyIs("S")) {
        std::vector<uint8_t> r;
        if (!ReadStatusReport(&r)) return -1;
        return (r[2] & 0x01) ? 1 : 0;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Authenticity.

int32_t BrisvaneDevice::Vnd_Check_HashCode() {
    if (!m_HidTouch.isDeviceAttached()) return auth::NotAccepted;
    if (m_firmwareId == 0) {
        if (m_Parameters.getMyUsbVid() != kRecoveryVid || m_Parameters.getMyUsbPid() != kRecoveryPid)
            return auth::NotAccepted;
        m_firmwareId = kRecoveryFirmwareId;
    }
    if (get_fwIdString().empty()) return auth::NotAccepted;
    auto strategy = auth::MakeAuthenticityStrategy(plat::settings());
    auth::FeatureIo io;
    io.set = [this](const auth::Bytes& report) { return m_HidTouch.hid_set_feature(report); };
    io.get = [this](uint8_t reportId, auth::Bytes& report) {
        bool ok = false;
        try {
            report = m_HidTouch.hid_get_feature(reportId, &ok);
        } catch (const std::out_of_range&) {
            return false;
        }
        return ok;
    };
    const int32_t result = strategy->Check(io, m_firmwareId);
    if (result == auth::Accepted) m_TV5180_Limit = true;
    return result;
}

// ---------------------------------------------------------------------------
// Debug channel reader, tables and buffers.

void BrisvaneDevice::openThread() { m_HidCustom.enableStreaming(); }

void BrisvaneDevice::closeThread() { m_HidCustom.AbordThread(); }

void BrisvaneDevice::clearParameters() {
    if (!m_Parameters.isEmpty()) m_Parameters.clear();
    if (!m_RandomAccessParameters.empty()) m_RandomAccessParameters.clear();
}

void BrisvaneDevice::ResizeArrays() {
    int64_t width = m_FrameWidth, height = m_FrameHeight;
    if (m_Parameters.isEmpty() && m_HeadedParameters.Empty()) {
        width = kDefaultFrameWidth;
        height = kDefaultFrameHeight;
    } else if (m_ProtocolVersion == 1) {
        width = m_Parameters.get("Phy_Frmbuf_W");
        height = m_Parameters.get("Phy_Frmbuf_H");
        if (m_firmwareId >= 0x13221066u) {
            m_FirstCS = static_cast<uint16_t>(m_Parameters.get("Phy_X1"));
            m_LastCS = static_cast<uint16_t>(m_Parameters.get("Phy_Xn"));
            m_FirstCD = static_cast<uint16_t>(m_Parameters.get("Phy_Y1"));
            m_LastCD = static_cast<uint16_t>(m_Parameters.get("Phy_Yn"));
        } else {
            m_FirstCS = static_cast<uint16_t>(m_Parameters.get("Phy_X0"));
            m_LastCS = static_cast<uint16_t>(m_Parameters.get("Phy_X1"));
            m_FirstCD = static_cast<uint16_t>(m_Parameters.get("Phy_Y0"));
            m_LastCD = static_cast<uint16_t>(m_Parameters.get("Phy_Y1"));
        }
    }
    if (width == 0 || height == 0) {
        width = kDefaultFrameWidth;
        height = kDefaultFrameHeight;
    }
    const int64_t cells = width * height;
    if (width < 0 || height < 0 || cells < kMinImageCells || cells > kMaxImageCells) {
        plat::MessageBoxRequest box;
        box.caption = "Brisvane GUI - Message";
        box.text = "Error in reading important parameters. Please restart the GUI.";
        box.icon = plat::Icon::Warning;
        box.buttons = plat::Buttons::Ok;
        plat::prompts().MessageBox(box);
        plat::exitService().Exit(1);
    }
    m_FrameWidth = static_cast<uint16_t>(width);
    m_FrameHeight = static_cast<uint16_t>(height);
    m_inBuffer.assign(static_cast<size_t>(std::max<int32_t>(m_HidCustom.getInBufLen(), 0)), 0);
    m_Image.assign(static_cast<size_t>(cells), 0);
    // The family S image read carries every cell and the scope block, and
    // its transfer mode allows at most 5164 bytes.
    m_rawDataBufSize = static_cast<int32_t>(std::min<int64_t>(2 * cells + kScopeBlockBytes, hidrep::kTouchImageMaxBytes));
}
