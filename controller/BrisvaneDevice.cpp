/*
 * Drives one touch controller over two HID channels, m_HidTouch for feature reports and
 * m_HidCustom for the debug stream. Identification comes first: readDeviceID reads the raw ids,
 * derives family and protocol version from the firmware id and publishes the result as one
 * DeviceIdentity. Commands, status queries and the authenticity check then choose their route or
 * refuse by that identity, so they depend on it having been read. ResizeArrays fits the image
 * buffers to the loaded parameters, and Dispose releases the channels and buffers once.
 */
#include "controller/BrisvaneDevice.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include "controller/Authenticity.h"
#include "controller/HidReports.h"
#include "platform/text/NumberText.h"
#include "platform/Clock.h"
#include "platform/Exit.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/hid/Trace.h"

namespace {

// Compared with the first read of report 0x44 alone: 1500 ms still goes on, 1501 ms ends the
// identification with all ids zero.
constexpr int64_t kSlowIdentificationMs = 1500;
// Compared with the whole first identification attempt, and only when it gave no firmware id.
constexpr int64_t kSleepingHintMs = 2000;
constexpr uint16_t kDefaultFrameWidth = 48;
constexpr uint16_t kDefaultFrameHeight = 32;
// Both limits are inclusive and count cells, not bytes. The default frame of 48 x 32 has 1536
// cells and lies between them.
constexpr int64_t kMinImageCells = 64;
constexpr int64_t kMaxImageCells = 10240;
// Scope block of the family S image: flags, count, first-sample index and
// 4 channels of 64 16-bit samples.
constexpr int32_t kScopeBlockBytes = 1 + 1 + 2 + 4 * 128;
// Travels little-endian at the head of the request, as the bytes 00 00 00 9F.
constexpr uint32_t kBoardTypeAddress = 0x9F000000;

int64_t NowMs() { return plat::processClock().SteadyMs(); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and disposal.

BrisvaneDevice::BrisvaneDevice() {
    InstallFlash();
    // The handlers capture this, so the tokens are kept for Dispose to unsubscribe them.
    m_startWakingToken =
        m_HidTouch.add_EventStartWakingUp([this](usbHidCommunication*) { m_EventStartWakingUp.Raise(this); });
    m_stopWakingToken =
        m_HidTouch.add_EventStopWakingUp([this](usbHidCommunication*) { m_EventStopWakingUp.Raise(this); });
    // The buffers match the default frame from the start, so that nothing
    // indexes an image that was never sized.
    const ImageGeometry g = get_Geometry();
    m_Image.assign(static_cast<size_t>(g.FrameWidth) * g.FrameHeight, 0);
    // The clamp matters because a negative length cast to size_t would ask for an enormous buffer.
    m_inBuffer.assign(static_cast<size_t>(std::max<int32_t>(m_HidCustom.getInBufLen(), 0)), 0);
    // Two bytes per cell plus the 516-byte scope block: a 48 x 32 frame needs 3072 + 516 = 3588
    // bytes. With a limit of 5164 bytes the cap takes effect above 2324 cells.
    m_rawDataBufSize =
        std::min<int32_t>(2 * g.FrameWidth * g.FrameHeight + kScopeBlockBytes, hidrep::kTouchImageMaxBytes);
}

BrisvaneDevice::~BrisvaneDevice() { Dispose(); }

// The flag is set before anything is released, so a repeated call returns at once, including the
// destructor's call after an explicit Dispose.
void BrisvaneDevice::Dispose(bool) {
    if (m_disposed) return;
    m_disposed = true;
    // Unsubscribing comes before the channels are disposed, so no wake-up event raised during
    // their teardown reaches this object.
    m_HidTouch.remove_EventStartWakingUp(m_startWakingToken);
    m_HidTouch.remove_EventStopWakingUp(m_stopWakingToken);
    m_HidTouch.Dispose();
    m_HidCustom.Dispose();
    if (m_HidParams) m_HidParams->Dispose();
    m_Parameters.clear();
    m_inBuffer.clear();
    m_Image.clear();
    Set(m_scope, ScopeSamples{});
    m_RandomAccessParameters.clear();
}

void BrisvaneDevice::Dispose() { Dispose(true); }

// Each channel has its own try block, so an exception while the custom channel is detached does
// not keep the touch channel attached.
void BrisvaneDevice::closeDevice() {
    // Vnd_Check_HashCode accepts a firmware id of zero only while the parameters hold this
    // recovery pair.
    m_Parameters.setMyUsbVid(kRecoveryVid);
    m_Parameters.setMyUsbPid(kRecoveryPid);
    try {
        m_HidCustom.AbordThread();
        m_HidCustom.detachUsbDevice();
    } catch (const std::exception&) {}
    try {
        closeRandomAccessParameters();
        m_HidTouch.AbordThread();
        m_HidTouch.detachUsbDevice();
    } catch (const std::exception&) {}
}

// ---------------------------------------------------------------------------
// Identity values.

void BrisvaneDevice::set_ControllerType(const std::string& v) {
    UpdateIdentity([&](DeviceIdentity& id) { id.SetControllerType(v); });
}

// ---------------------------------------------------------------------------
// Identification.

void BrisvaneDevice::readFeatureReport() { PublishIdentity(ReadIdentification(get_Identity())); }

// Works on a copy of the identity and leaves publishing to the caller, but writes the contact
// counts and the hardware signature straight into members. An early return before an id was read
// leaves firmwareId at 0, which readDeviceID takes as the sign to try again.
DeviceIdentity BrisvaneDevice::ReadIdentification(DeviceIdentity out) {
    m_nTouchesMax = 10;
    m_NTouchPerReport = 10;
    m_NBytesTouch = 5;
    // Cleared up front so that a failed read cannot pass off the ids of an earlier identification
    // as current. The revision fields are not cleared here and keep the values passed in.
    out.serialNo = 0;
    out.hardwareId = 0;
    out.firmwareId = 0;
    if (!m_HidTouch.isDeviceAttached()) return out;

    bool ok = false;
    const int64_t start = NowMs();
    // Only the time this read takes counts here; its reply and ok flag are not evaluated.
    m_HidTouch.hid_get_feature(hidrep::kReportIdent44, &ok);
    if (NowMs() - start > kSlowIdentificationMs) return out;
    const uint16_t featureLength = m_HidTouch.getFeatureByteLength();
    if (featureLength == 2) return out;

    // A controller with this feature length is identified by report 0x04 alone. If the read or the
    // parse fails, the ids stay zero and the contact counts stay at 10.
    if (featureLength == hidrep::kIdent270Length) {
        const std::vector<uint8_t> r = m_HidTouch.hid_get_feature(hidrep::kReportIdent04, &ok);
        const auto id = hidrep::ParseReport04(r.data(), r.size());
        if (!ok || !id) return out;
        m_nTouchesMax = id->maxContacts;
        m_NTouchPerReport = id->maxContacts;
        m_hwSignature.assign(id->signature.begin(), id->signature.end());
        out.serialNo = id->serialNo;
        out.hardwareId = id->hardwareId;
        out.firmwareId = id->firmwareId;
        return out;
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
    // Report 0x07 is read only after the request was written successfully; otherwise fw stays 0
    // and via07 stays false.
    if (fw == 0 && m_HidTouch.hid_set_feature(hidrep::BuildF2Request())) {
        const std::vector<uint8_t> r07 = m_HidTouch.hid_get_feature(hidrep::kReportIdent07, &ok);
        if (ok) {
            fw = hidrep::ParseReport07FirmwareId(r07.data(), r07.size());
            via07 = true;
        }
    }
    // Stored before the family S return below, which would otherwise hand back an id of zero.
    out.firmwareId = fw;
    // Family S stops here with only the firmware id.
    if (proto::gate::IdentificationIsIdOnly(fw)) return out;

    // False both when report 0xF2 failed and when report 0x07 answered in its place; the fields of
    // id are then not used.
    const bool fromF2 = f2ok && !via07;
    if (fromF2) {
        out.hardwareId = id.hardwareId;
        out.serialNo = id.serialNo;
        m_NTouchPerReport = id.contactsPerReport;
        m_NBytesTouch = id.bytesPerContact;
    }
    // The revision block: below algorithm version 0x23 at byte 16, from
    // 0x23 on one byte earlier (the parser takes the position from the id).
    if (fromF2) {
        if (id.revisionsRead) {
            // This value lasts only through readFeatureReport: in readDeviceID, DeriveIdentity
            // replaces SVNRevision with the one computed from the firmware id.
            out.SVNRevision = id.fwRevision;
            out.SVNAlgoRevision = id.algoRevision;
        } else {
            out.SVNAlgoRevision = 0;
        }
        // Absent flags leave the value that came in with the identity.
        if (id.fwLocalModif) out.SVNFwLocalModif = *id.fwLocalModif;
        if (id.algoLocalModif) out.SVNAlgoLocalModif = *id.algoLocalModif;
    } else {
        out.SVNAlgoRevision = 0;
    }
    if (proto::gate::SignatureInReport44(fw)) {
        const std::vector<uint8_t> r44 = m_HidTouch.hid_get_feature(hidrep::kReportIdent44, &ok);
        if (ok) {
            const auto sig = hidrep::ParseReport44(r44.data(), r44.size());
            m_nTouchesMax = sig.maxContacts;
            // Copies no more bytes than m_hwSignature already holds, so its length stays as it
            // was, unlike the assign in the report 0x04 branch.
            std::copy_n(sig.signature.begin(), std::min(sig.signature.size(), m_hwSignature.size()),
                        m_hwSignature.begin());
        }
    } else {
        m_nTouchesMax = 10;
    }
    return out;
}

// Makes at most two attempts, the second only when the first gave no firmware id. If both fail, an
// identity derived from id 0 is still published.
void BrisvaneDevice::readDeviceID() {
    // The identity is published once, whole, when it is derived.
    const int64_t start = NowMs();
    DeviceIdentity id = ReadIdentification(get_Identity());
    if (id.firmwareId == 0) {
        // The retry does not depend on this hint. If report 0x44 takes 1600 ms, the attempt is
        // given up above the 1500 ms limit but normally stays below 2000 ms, so the second attempt
        // follows without a message.
        if (NowMs() - start > kSleepingHintMs) {
            plat::MessageBoxRequest box;
            box.caption = "Brisvane GUI Message";
            box.text =
                "The brisvane device could be sleeping. Click OK and wake it up in touching the touch panel. Thank "
                "you.";
            box.icon = plat::Icon::Information;
            box.buttons = plat::Buttons::Ok;
            plat::prompts().MessageBox(box);
        }
        id = ReadIdentification(id);
    }
    DeriveIdentity(id);
    PublishIdentity(id);
}

// Everything here is a function of the firmware id, so this must run after the last read and
// before publishing. The polling flag is a member of the device and not part of the identity.
void BrisvaneDevice::DeriveIdentity(DeviceIdentity& id) {
    const uint32_t fw = id.firmwareId;
    id.family = proto::FamilyOfFirmware(fw);
    id.FWVersion = proto::VersionText(fw);
    id.SVNRevision = proto::FirmwareRevision(fw);
    id.AlgoVersion = proto::AlgoVersion(fw);
    id.ProtocolVersion = proto::ProtocolVersion(fw);
    // Controllers of protocol version 2 deliver their image on request.
    m_ImagePolling = id.ProtocolVersion == 2;
}

std::string BrisvaneDevice::get_fwIdString() const { return proto::IdString(get_firmwareId()); }

// Returns 1 or 2 for a known pattern, 0 when the read worked but the pattern is unknown, and -1
// when no device is attached or the read failed.
int32_t BrisvaneDevice::GetBoardType() {
    if (!m_HidTouch.isDeviceAttached()) return -1;
    static constexpr std::array<uint8_t, 8> kBoard1 = {0x00, 0x80, 0x98, 0x84, 0x00, 0x84, 0x80, 0x98};
    static constexpr std::array<uint8_t, 8> kBoard2 = {0x01, 0x80, 0xA4, 0x98, 0x00, 0x80, 0x00, 0x80};
    std::array<uint8_t, 8> buf{};
    // The same buffer carries the address out and is compared as the reply afterwards.
    proto::PutLe32(buf, 0, kBoardTypeAddress);
    if (!m_HidTouch.receive_feature_KV(hidrep::mode::kReadMemory, buf.data(), static_cast<uint16_t>(buf.size())))
        return -1;
    if (buf == kBoard1) return 1;
    if (buf == kBoard2) return 2;
    return 0;
}

// ---------------------------------------------------------------------------
// Commands.

void BrisvaneDevice::initCmdStruct(DspCmdStruct* cmd) const {
    if (cmd) *cmd = hidrep::InitCmdStruct(get_firmwareId());
}

bool BrisvaneDevice::ControllerSendCommand(uint8_t cmd, uint16_t val) {
    return ControllerSendCommand(m_HidTouch, cmd, val);
}

// The family and protocol version choose the path, with an unknown family treated as X. False
// means that no path exists, the device is not attached or the transfer failed.
bool BrisvaneDevice::ControllerSendCommand(usbHidCommunication& hUsb, uint8_t cmd, uint16_t val) {
    // The soft reset carries the installation's guard value: a HID trace
    // shows its report id only.
    std::optional<plat::hid::SecretTransfer> secret;
    // Declared at function level so that it stays in force for whichever path below does the
    // sending.
    if (cmd == devcmd::kSoftReset) secret.emplace();
    const DeviceIdentity id = get_Identity();
    const family::CommandPath path =
        family::StrategyFor(id.family.value_or(proto::Family::X)).commands(id.ProtocolVersion);
    if (path == family::CommandPath::OutputReport) {
        if (!hUsb.isDeviceAttached()) return false;
        // The reader starts before the command that turns the stream on and stops after the one
        // that turns it off, so it is running for as long as the controller may send. The stop
        // does not depend on the send having worked.
        if (cmd == devcmd::kDebugStream && val == 1) openThread();
        DspCmdStruct c = hidrep::InitCmdStruct(id.firmwareId);
        c.command = hidrep::CommandCodeOnWire(id.firmwareId, cmd);
        c.value = val;
        const auto report = hidrep::SerializeCmd(c);
        const bool sent = hUsb.send_bytes(report.data(), static_cast<uint16_t>(report.size()));
        if (cmd == devcmd::kDebugStream && val == 0) closeThread();
        return sent;
    }
    // Family S, and families T, R and U of protocol version 2 (which have
    // no command output report): report 8 mode 0x84 on the touch channel.
    if (path == family::CommandPath::Report8) {
        // This path uses the touch channel whichever channel was passed as hUsb.
        if (!m_HidTouch.isDeviceAttached()) return false;
        auto payload = hidrep::BuildSCommandPayload(cmd, val);
        return m_HidTouch.send_feature_report(hidrep::mode::kCommand, payload.data(),
                                              static_cast<uint16_t>(payload.size()));
    }
    return false;
}

// The two bytes are read high byte first, so a setting of 1234 gives 0x1234.
uint16_t BrisvaneDevice::SoftResetGuard() {
    const auto bytes = plat::settings().RequireHex(hidrep::setting::kSoftResetGuard);
    if (bytes.size() != 2)
        throw plat::SettingsError(std::string("setting ") + hidrep::setting::kSoftResetGuard +
                                  " must hold four hexadecimal digits");
    return proto::GetBe16(bytes, 0);
}

// ---------------------------------------------------------------------------
// Status.

void BrisvaneDevice::ClearStatus() { Set(m_status, DeviceStatus{}); }

// An out_of_range from the transfer counts as a failed read, while other exceptions pass through.
// Callers pick 16-bit words out of the report, so fewer than 4 bytes is a failure too.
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
    const uint8_t protocol = get_ProtocolVersion();
    std::vector<uint8_t> r;
    // The protocol test comes first, so other versions cause no transfer. On failure the stored
    // flags are cleared, and no caller goes on with those of an earlier read.
    if ((protocol != 1 && protocol != 2) || !ReadStatusReport(&r)) {
        ClearStatus();
        return false;
    }
    Set(m_status, hidrep::DecodeStatusReport(r.data(), r.size()));
    return true;
}

bool BrisvaneDevice::StatusReportFirmware() const {
    const DeviceIdentity id = get_Identity();
    return proto::gate::AnswersStatusReport(id.firmwareId, id.SVNRevision);
}

// Three-valued: 1 in flash mode, 0 not, -1 unknown. Compare the result explicitly, because -1 also
// converts to true. Protocol 2 refreshes m_status on the way, while protocol 1 reads the report
// without touching it.
int16_t BrisvaneDevice::IsInFlashMode() {
    if (!m_HidTouch.isDeviceAttached() || !get_Family().answersStatus()) return -1;
    const uint8_t protocol = get_ProtocolVersion();
    if (protocol == 2) {
        if (!ControllerUpdateStatus()) return -1;
        return get_Status().Status_FlashMode ? 1 : 0;
    }
    if (protocol == 1 && StatusReportFirmware()) {
        std::vector<uint8_t> r;
        if (!ReadStatusReport(&r)) return -1;
        return (proto::GetLe16(r, proto::status::kWordAAt) & proto::status::kFlashMode) ? 1 : 0;
    }
    return -1;
}

int16_t BrisvaneDevice::CalibrationOnGoing() {
    const family::FamilyStrategy& f = get_Family();
    if (!m_HidTouch.isDeviceAttached() || !f.answersStatus()) return -1;
    const uint8_t protocol = get_ProtocolVersion();
    if (protocol == 2) {
        if (!ControllerUpdateStatus()) return -1;
        return get_Status().Status_CalibrationFull ? 1 : 0;
    }
    // Families with calibrationStatusAlways are asked here even without a matching protocol or
    // firmware, provided they passed the answersStatus test above.
    if ((protocol == 1 && StatusReportFirmware()) || f.calibrationStatusAlways()) {
        std::vector<uint8_t> r;
        if (!ReadStatusReport(&r)) return -1;
        return (proto::GetLe16(r, proto::status::kWordBAt) & proto::status::kCalibrationFull) ? 1 : 0;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Authenticity.

int32_t BrisvaneDevice::Vnd_Check_HashCode() {
    if (!m_HidTouch.isDeviceAttached()) return auth::NotAccepted;
    // Without a firmware id only the recovery device may go on, and it takes the fixed recovery id
    // because the strategy is handed an id to check.
    if (get_firmwareId() == 0) {
        if (m_Parameters.getMyUsbVid() != kRecoveryVid || m_Parameters.getMyUsbPid() != kRecoveryPid)
            return auth::NotAccepted;
        set_firmwareId(kRecoveryFirmwareId);
    }
    if (get_fwIdString().empty()) return auth::NotAccepted;
    auto strategy = auth::MakeAuthenticityStrategy(plat::settings());
    auth::FeatureIo io;
    io.set = [this](const auth::Bytes& report) { return m_HidTouch.hid_set_feature(report); };
    io.get = [this](uint8_t reportId, auth::Bytes& report) {
        bool ok = false;
        // Turned into a failed read, so that the strategy sees false instead of an exception.
        try {
            report = m_HidTouch.hid_get_feature(reportId, &ok);
        } catch (const std::out_of_range&) {
            return false;
        }
        return ok;
    };
    const int32_t result = strategy->Check(io, get_firmwareId());
    // Set for Accepted only, not for Marked, and no other result clears it here.
    if (result == auth::Accepted) m_TV5180_Limit = true;
    return result;
}

// ---------------------------------------------------------------------------
// Debug channel reader, tables and buffers.

void BrisvaneDevice::openThread() { m_HidCustom.enableStreaming(); }

void BrisvaneDevice::closeThread() { m_HidCustom.AbordThread(); }

// Leaves m_HeadedParameters alone, so ResizeArrays falls back to the default frame afterwards only
// if that table is empty as well.
void BrisvaneDevice::clearParameters() {
    if (!m_Parameters.isEmpty()) m_Parameters.clear();
    if (!m_RandomAccessParameters.empty()) m_RandomAccessParameters.clear();
}

void BrisvaneDevice::ResizeArrays() {
    ImageGeometry g = get_Geometry();
    int64_t width = g.FrameWidth, height = g.FrameHeight;
    if (m_Parameters.isEmpty() && m_HeadedParameters.Empty()) {
        width = kDefaultFrameWidth;
        height = kDefaultFrameHeight;
    } else if (get_ProtocolVersion() == 1) {
        width = m_Parameters.get("Phy_Frmbuf_W");
        height = m_Parameters.get("Phy_Frmbuf_H");
        const bool newRows = proto::gate::NewWindowRows(get_firmwareId());
        // The names shift between the two layouts: Phy_X1 is the first bound with the new rows but
        // the last bound with the old ones, and Phy_Y1 likewise.
        g.FirstCS = static_cast<uint16_t>(m_Parameters.get(newRows ? "Phy_X1" : "Phy_X0"));
        g.LastCS = static_cast<uint16_t>(m_Parameters.get(newRows ? "Phy_Xn" : "Phy_X1"));
        g.FirstCD = static_cast<uint16_t>(m_Parameters.get(newRows ? "Phy_Y1" : "Phy_Y0"));
        g.LastCD = static_cast<uint16_t>(m_Parameters.get(newRows ? "Phy_Yn" : "Phy_Y1"));
        // The window is kept even when the size below is refused.
        Set(m_geometry, g);
    }
    // One zero side replaces both: 0 x 40 becomes 48 x 32, not 48 x 40.
    if (width == 0 || height == 0) {
        width = kDefaultFrameWidth;
        height = kDefaultFrameHeight;
    }
    const int64_t cells = width * height;
    // The signs are tested separately because two negative sides give a positive product: -10 x
    // -10 makes 100 cells, which the range alone would accept.
    if (width < 0 || height < 0 || cells < kMinImageCells || cells > kMaxImageCells) {
        plat::MessageBoxRequest box;
        box.caption = "Brisvane GUI - Message";
        box.text = "Error in reading important parameters. Please restart the GUI.";
        box.icon = plat::Icon::Warning;
        box.buttons = plat::Buttons::Ok;
        plat::prompts().MessageBox(box);
        plat::exitService().Exit(1);
    }
    // An accepted size has sides of at least 1 and at most 10240 cells in total, so each side fits
    // into 16 bits.
    g.FrameWidth = static_cast<uint16_t>(width);
    g.FrameHeight = static_cast<uint16_t>(height);
    Set(m_geometry, g);
    m_inBuffer.assign(static_cast<size_t>(std::max<int32_t>(m_HidCustom.getInBufLen(), 0)), 0);
    // Sized from the same cell count as the published geometry and zero-filled, so the previous
    // image is dropped.
    m_Image.assign(static_cast<size_t>(cells), 0);
    // The family S image read carries every cell and the scope block, and
    // its transfer mode allows at most 5164 bytes.
    m_rawDataBufSize =
        static_cast<int32_t>(std::min<int64_t>(2 * cells + kScopeBlockBytes, hidrep::kTouchImageMaxBytes));
}
