// Configuration image transfer of the device object: the parameter table to
// and from the controller as one image (protocol version 1), and the headed
// parameters record by record (protocol version 2).
#include <array>
#include <string>

#include "controller/BrisvaneDevice.h"
#include "controller/ConfigImage.h"
#include "controller/HidReports.h"
#include "controller/Timing.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Prompts.h"

namespace {

constexpr int64_t kParameterModeSettleMs = 100;
constexpr int64_t kParameterModeWaitMs = 200;
constexpr int64_t kParameterModePollMs = 2;

}  // namespace

bool BrisvaneDevice::confd2usbd(const std::vector<ConfigEntry>& configuration, uint8_t* buf, uint32_t n) {
    return cfgimg::Encode(configuration, buf, n);
}

bool BrisvaneDevice::confd2usbd(const std::vector<ConfigEntry>& configuration, uint16_t* buf, uint32_t n) {
    return cfgimg::Encode(configuration, buf, n);
}

bool BrisvaneDevice::usbd2confd(std::vector<ConfigEntry>& configuration, const uint8_t* buf, uint32_t n) {
    return cfgimg::Decode(configuration, buf, n);
}

bool BrisvaneDevice::usbd2confd(std::vector<ConfigEntry>& configuration, const uint16_t* buf, uint32_t n) {
    return cfgimg::Decode(configuration, buf, n);
}

bool BrisvaneDevice::tx_usb() {
    if (get_ProtocolVersion() != 1) return false;
    return get_Family().configImage().Write(*this, m_Parameters.getConfiguration());
}

bool BrisvaneDevice::rx_usb() {
    if (get_ProtocolVersion() != 1) return false;
    std::vector<ConfigEntry> rows = m_Parameters.getConfiguration();
    if (!get_Family().configImage().Read(*this, rows)) return false;
    m_Parameters.setConfiguration(rows);
    return true;
}

// Reads the table from the controller and derives the image geometry from it. With another
// protocol version there is no table to read, but the arrays are still sized before false is
// returned. On success the arrays are resized last, because they depend on the new geometry.
bool BrisvaneDevice::ControllerGetParams() {
    if (get_ProtocolVersion() != 1) {
        ResizeArrays();
        return false;
    }
    if (!m_HidTouch.isDeviceAttached()) return false;
    // rx_usb takes its row count from the table: zero rows would make a zero-byte framed read, so
    // the defaults must be there first.
    if (m_Parameters.isEmpty()) m_Parameters.create_default_config();

    const bool wasOpen = m_DebugInterfaceOpen;
    ControllerStartDebugInterface();
    bool ok = false;
    try {
        ok = rx_usb();
        if (ok) {
            // The geometry is collected in a local and stored only when all six lookups have
            // succeeded. A missing row therefore leaves m_geometry as it was, although rx_usb has
            // already replaced the table.
            ImageGeometry g;
            g.FrameWidth = static_cast<uint16_t>(m_Parameters.get("Phy_Frmbuf_W"));
            g.FrameHeight = static_cast<uint16_t>(m_Parameters.get("Phy_Frmbuf_H"));
            g.FirstCS = static_cast<uint16_t>(m_Parameters.get("Phy_X1"));
            g.LastCS = static_cast<uint16_t>(m_Parameters.get("Phy_Xn"));
            g.FirstCD = static_cast<uint16_t>(m_Parameters.get("Phy_Y1"));
            g.LastCD = static_cast<uint16_t>(m_Parameters.get("Phy_Yn"));
            Set(m_geometry, g);
        }
    } catch (...) {
        // A table without the geometry rows: the caller hears the table's
        // error, with the stream as it was before.
        if (!wasOpen) ControllerStopDebugInterface();
        throw;
    }
    if (!wasOpen) ControllerStopDebugInterface();
    if (!ok) return false;
    ResizeArrays();
    return true;
}

// Switches the controller to parameter mode, sends each available parameter that is not up to
// date, and switches the mode off again. A parameter that fails does not stop the others: it is
// listed in the message box, and the result is still true.
bool BrisvaneDevice::ControllerSendParams() {
    if (get_ProtocolVersion() != 2) return false;

    ControllerSendCommand(devcmd::kParameterMode, 1);
    plat::processClock().SleepMs(kParameterModeSettleMs);
    ControllerUpdateStatus();
    const int64_t start = plat::processClock().SteadyMs();
    // Either flash mode or parameter mode ends the wait. PumpFor(0) pumps once without sleeping,
    // so the sleep below it sets the pace of the polling.
    for (DeviceStatus s = get_Status(); !s.Status_FlashMode && !s.Status_ParameterMode; s = get_Status()) {
        if (plat::processClock().SteadyMs() - start >= kParameterModeWaitMs) return false;
        ControllerUpdateStatus();
        PumpFor(0);
        plat::processClock().SleepMs(kParameterModePollMs);
    }

    std::string errors;
    const size_t featureLength = m_HidTouch.getFeatureByteLength();
    for (const auto& [uid, p] : m_HeadedParameters) {
        if (!p->Available || p->UpToDate) continue;
        // The record is longer than the value by 6 bytes, so a Length of 10 asks for a class that
        // takes 16.
        const std::optional<uint8_t> classId = hidrep::SizeClassForRecord(static_cast<size_t>(p->Length) + 6);
        // Parameter mode stays on: the record has no report to travel in.
        if (!classId) return false;
        bool complete = true;
        std::vector<uint8_t> record;
        try {
            record = m_HeadedParameters.PacketizeOne(uid, complete);
        } catch (const std::exception& e) {
            // The text shows the UID counted from one: uid 4 appears as 5.
            errors += "'" + p->Name + "' / UID = " + std::to_string(uid + 1) + ". Exception = " + e.what() + "\n";
            continue;
        }
        // An incomplete record is skipped without an entry in the error list.
        if (!complete) continue;
        std::vector<uint8_t> report;
        report.reserve(std::max(featureLength, record.size() + 1));
        report.push_back(*classId);
        report.insert(report.end(), record.begin(), record.end());
        // Short reports are filled with zeros up to the feature length: a 20-byte record with its
        // id is 21 bytes, so a length of 64 adds 43. A longer report keeps its own size.
        if (report.size() < featureLength) report.resize(featureLength, 0);
        if (!m_HidTouch.hid_set_feature(report))
            errors += "'" + p->Name + "' / UID = " + std::to_string(uid + 1) + "\n";
    }
    if (!errors.empty()) {
        plat::MessageBoxRequest box;
        box.caption = "Brisvane GUI - Error";
        box.text = "Impossible to send parameter\n" + errors;
        box.icon = plat::Icon::Warning;
        box.buttons = plat::Buttons::Ok;
        plat::prompts().MessageBox(box);
    }
    ResizeArrays();
    ControllerSendCommand(devcmd::kParameterMode, 0);
    return true;
}
