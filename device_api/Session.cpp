#include "device_api/Session.h"

#include <sstream>

#include "parameter_window/DeviceParameters.h"
#include "parameters/ConfigDocumentStore.h"
#include "protocol/Family.h"
#include "test_program/TestItem.h"

namespace devapi {

namespace {

// The sign flag picks the setter in SetParameter: the two B offsets can be negative, the other
// records are written unsigned.
struct HeadedName {
    const char* name;
    uint16_t uid;
    bool isSigned;
};
constexpr HeadedName kHeadedNames[] = {
    {"CALIBRATION_A00", 78, false}, {"CALIBRATION_A01", 79, false}, {"CALIBRATION_A10", 80, false},
    {"CALIBRATION_A11", 81, false}, {"CALIBRATION_B0", 82, true},   {"CALIBRATION_B1", 83, true},
    {"Phy_W_mm(x10)", 13, false},   {"Phy_H_mm(x10)", 14, false},
};

std::unique_ptr<Session>& SessionSlot() {
    static std::unique_ptr<Session> s;
    return s;
}

std::string& LastErrorSlot() {
    static std::string s;
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Panel-shift sequence

bool PanelShiftSequence::Init(int n) {
    if (n < 1 || n > kMaxPoints) return false;
    targets.assign(size_t(n), {});
    averages.assign(size_t(n), {});
    ring.assign(kRingSize, {});
    received = 0;
    result.reset();
    return true;
}

bool PanelShiftSequence::SetTarget(int index, int32_t x, int32_t y) {
    if (index < 0 || size_t(index) >= targets.size()) return false;
    targets[size_t(index)] = {double(x), double(y)};
    return true;
}

bool PanelShiftSequence::SetReceived(int index, int32_t x, int32_t y) {
    if (index < 0 || size_t(index) >= ring.size()) return false;
    ring[size_t(index)] = {double(x), double(y)};
    // The count never shrinks here, so samples may arrive in any order. Index 4 makes it 5, and
    // slots 0 to 3 then count with whatever they hold, because Compute resets the count and not
    // the slots.
    received = std::max(received, size_t(index) + 1);
    return true;
}

bool PanelShiftSequence::Compute(int index) {
    if (index < 0 || size_t(index) >= averages.size()) return false;
    averages[size_t(index)] = measure::AverageSamples(ring, received);
    received = 0;
    return true;
}

int32_t PanelShiftSequence::Calibrate(int n, int width, int height) {
    // Cleared before any check, so a failed call leaves no earlier result to be read. Init gives
    // targets and averages the same size, so the one bound on n covers both copies.
    result.reset();
    if (n < 0 || size_t(n) > targets.size()) return 0;
    const std::vector<measure::LogicalPoint> t(targets.begin(), targets.begin() + n);
    const std::vector<measure::LogicalPoint> a(averages.begin(), averages.begin() + n);
    const std::optional<measure::PanelShiftFit> fit = measure::computeCoefficients(t, a, width, height);
    if (!fit) return 0;
    bool held = true;
    // A coefficient the fixed point cannot hold comes back from ToQ14 with a different value,
    // which clears held and turns the return into 2. For example 1.0 fits and becomes 0x4000. B0,
    // B1 and the angle bypass this check.
    auto q = [&held](float v) {
        const measure::Q14Value f = measure::ToQ14(v);
        held = held && f.value == v;
        return f.q;
    };
    Result r;
    r.A00 = q(fit->A00);
    r.A01 = q(fit->A01);
    r.A10 = q(fit->A10);
    r.A11 = q(fit->A11);
    r.B0 = fit->B0;
    r.B1 = fit->B1;
    r.Angle = fit->Angle;
    result = r;
    return held ? 1 : 2;
}

// ---------------------------------------------------------------------------
// Session

Session::Session()
    : m_device(std::make_unique<BrisvaneDevice>()),
      m_parameters(std::make_unique<DeviceParameters>(*m_device)),
      m_item(std::make_unique<TestItem>(tp::ItemInit{0, 0, "DeviceApi", m_device.get()})) {}

Session::~Session() {
    // The test item and the parameter window were built on the device object, so they go before it
    // is closed.
    m_item.reset();
    m_parameters.reset();
    if (m_device) {
        m_device->closeDevice();
        m_device->Dispose();
    }
}

usbHidCommunication* Session::Channel(int32_t index) {
    switch (index) {
    case 0: return &m_device->m_HidTouch;
    case 1: return &m_device->m_HidCustom;
    case 2: return m_device->m_HidParams.get();
    default: return nullptr;
    }
}

bool Session::LoadConfiguration(const std::string& path, bool templateKey) {
    BrisvaneDevice& dev = *m_device;
    // Cleared first: if reading or loading the document throws, the device is left not ready.
    dev.set_DeviceBootReady(false);
    const std::string plain =
        cfgdoc::ReadDocumentFile(path, templateKey ? cfgdoc::StoredForm::Template : cfgdoc::StoredForm::ByExtension);
    std::istringstream stream(plain);
    m_parameters->LoadXML(&stream);

    const uint16_t vid = static_cast<uint16_t>(dev.m_Parameters.getMyUsbVid());
    const uint16_t pid = static_cast<uint16_t>(dev.m_Parameters.getMyUsbPid());
    // This call creates m_HidParams, which is null before it, so it must precede findDevice.
    dev.openRandomAccessParameters();
    dev.m_HidParams->findDevice(vid, pid, uniqueId);

    // The configuration image, read with the debug interface open, as the
    // connection reads it; the items' model gate needs it read.
    const bool wasOpen = dev.get_DebugInterfaceOpen();
    dev.ControllerStartDebugInterface();
    bool ready = dev.rx_usb();
    if (ready) {
        // A ParametersError here becomes a false return, and the debug interface is still put back
        // below; errors from loading the document go on to the caller.
        try {
            dev.ResizeArrays();
        } catch (const ParametersError&) {
            ready = false;
        }
    }
    // Closed again just when this call opened it, so a caller's open interface stays open.
    if (!wasOpen) dev.ControllerStopDebugInterface();
    dev.set_DeviceBootReady(ready);
    return ready;
}

void Session::DestroyConfiguration() {
    m_parameters->destroyConfig();
    m_device->set_DeviceBootReady(false);
}

std::optional<uint16_t> Session::HeadedUid(const std::string& name) const {
    if (!proto::gate::HeadedCalibration(m_device->get_firmwareId())) return std::nullopt;
    for (const HeadedName& h : kHeadedNames)
        if (name == h.name && m_device->m_HeadedParameters.Find(h.uid)) return h.uid;
    return std::nullopt;
}

std::optional<int32_t> Session::GetParameter(const std::string& name) {
    // Signed records also come back as their 16-bit pattern: a stored -12 reads as 0xFFF4.
    if (std::optional<uint16_t> uid = HeadedUid(name)) return m_item->MOD_GetUInt16(*uid);
    try {
        return m_device->m_Parameters.get(name);
    } catch (const ParametersError&) {
        return std::nullopt;
    }
}

bool Session::SetParameter(const std::string& name, int32_t value) {
    if (std::optional<uint16_t> uid = HeadedUid(name)) {
        for (const HeadedName& h : kHeadedNames) {
            if (h.uid != *uid) continue;
            // The cast through uint16_t keeps the low 16 bits: 0xFFF4 is stored as -12.
            if (h.isSigned)
                m_item->MOD_SetInt16(*uid, static_cast<int16_t>(static_cast<uint16_t>(value)));
            else
                m_item->MOD_SetUInt16(*uid, static_cast<uint16_t>(value));
        }
        return true;
    }
    try {
        // Used as an existence test, its value dropped. An unknown name ends here as false, while
        // the ParametersError of set below, for a value outside the limits, reaches the caller.
        m_device->m_Parameters.get(name);
    } catch (const ParametersError&) {
        return false;
    }
    m_device->m_Parameters.set(name, value);
    return true;
}

const char* Session::Text(std::string text) {
    m_text = std::move(text);
    return m_text.c_str();
}

Session* CurrentSession() { return SessionSlot().get(); }

void OpenSession() {
    // The old session is destroyed before the new one is built; assignment alone would have both
    // alive while the new one is constructed.
    SessionSlot().reset();
    SessionSlot() = std::make_unique<Session>();
}

void CloseSession() { SessionSlot().reset(); }

const std::string& LastError() { return LastErrorSlot(); }
void SetLastError(const std::string& text) { LastErrorSlot() = text; }

}  // namespace devapi
