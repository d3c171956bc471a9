// Touch reports of the device object: the last report of the touch channel
// decoded into a touch container.
#include <algorithm>
#include <vector>

#include "controller/BrisvaneDevice.h"

bool BrisvaneDevice::ControllerGetTouches(TouchesContainer& p_Touches) {
    const family::TouchReports kind = get_Family().touchReports();
    if (kind == family::TouchReports::None) return false;
    const bool s = kind == family::TouchReports::Vendor62;
    const bool tu = !s;

    const size_t inLen = static_cast<size_t>(std::max<int32_t>(m_HidTouch.getInBufLen(), 0));
    touchrep::Layout layout = touchrep::LayoutForLength(inLen);
    // Family S knows only the 62-byte vendor layout; other lengths are
    // standard reports.
    if (s && layout == touchrep::Layout::Vendor82) layout = touchrep::Layout::Standard;
    // Every slot a report may fill must exist: the standard report fills
    // contact ids up to m_nTouchesMax, the vendor reports 10 slots.
    const size_t needed = layout == touchrep::Layout::Standard ? m_nTouchesMax : touchrep::kVendorContacts;
    if (p_Touches.get_touches().size() < needed) return false;

    touchrep::ClearSlots(p_Touches, m_nTouchesMax);

    if (inLen == 0) {
        if (tu) m_TouchesContainer.Assign(p_Touches);
        return false;
    }
    std::vector<uint8_t> report(inLen, 0);
    const bool taken = m_HidTouch.read_bytes(report.data(), static_cast<uint16_t>(inLen));
    if (layout != touchrep::Layout::Standard) {
        if (!taken || !touchrep::DecodeVendor(report.data(), report.size(), layout, s, p_Touches)) return false;
    } else {
        const touchrep::StandardResult r =
            taken ? touchrep::DecodeStandard(report.data(), report.size(), m_NTouchPerReport, m_NBytesTouch,
                                             m_nTouchesMax, p_Touches)
                  : touchrep::StandardResult::NotAReport;
        if (r != touchrep::StandardResult::Decoded) {
            m_TouchesContainer.Assign(p_Touches);
            return false;
        }
    }
    m_TouchesContainer.Assign(p_Touches);
    m_EventNewTouch.Raise(this);
    return true;
}

bool BrisvaneDevice::ReceiveTouchReports() {
    usbHidCommunication* channel = &m_HidTouch;
    // The channel removes its registration when it is disposed, so the
    // pointer never outlives it.
    return channel->RegisterIF0([channel](const Message& m) {
        if (m.Msg == WM_INPUT) channel->GetIF0Data(m.RawInput.get());
    });
}
