// Command packets from other programs and the key sender of the parts.
#include "platform/input/Keyboard.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/Lifecycle.h"
#include "touch_utility/ModeCommands.h"

namespace fennick {

// Builds a new sender on each call. Its click callback captures this object, so the sender must
// not outlive it; m_core is checked when the click happens, and without it the click is dropped.
KeySender GlidraParts::Keys() {
    KeySenderServices s{plat::input::keyboard(), m_s.beep.kernelBeep, m_s.windows, [this](int x, int y) {
                            if (m_core) m_core->injector().ClickAtPixel(x, y);
                        }};
    return KeySender(std::move(s));
}

bool GlidraParts::SendKeySequence(const std::string& keys) {
    // The state is local, so nothing carries over from one sequence to the next.
    KeySendState st;
    return Keys().SendKeySequence(st, keys) == 1;
}

// Byte 4 selects the command, and byte 0 or the packet value is its argument. Arguments out of
// range are ignored, not clamped.
void GlidraParts::OnCopyDataCommand(const CommandPacket& p) {
    if (!m_core || !IsValidCommandPacket(p)) return;
    OptionData& o = opt();
    AppState& st = state();
    const uint32_t value = PacketValue(p);
    const uint8_t b0 = p[0];
    const int r = HandlerRecord();
    // Without a handler record rec is null. Some commands then still move their control, but none
    // writes to a record.
    MonitorData* rec = r >= 0 ? &o.Monitor[static_cast<size_t>(r)] : nullptr;
    DialogView& v = view();
    switch (p[4]) {
    case cmd::kCalibration:
        if (b0 == 1) ToggleCalibration();
        break;
    case cmd::kCalibrationToggle: ToggleCalibration(); break;
    case cmd::kFingers:
        // Needs bit 0x8 of Option and an index that differs from the one shown, so a repeated
        // packet sends nothing. Index 0 asks for 10 fingers, index 1 for 5.
        if ((o.Option & 0x8) && rec && b0 <= 3 && b0 != v.Selection(ctl::kFingers)) {
            SendFingerCount(o, r, FingerCountFromIndex(b0));
            rec->NTouch_Idx = b0;
            v.SetSelection(ctl::kFingers, b0);
        }
        break;
    case cmd::kBuzzer:
    case cmd::kSpeaker: {
        const bool buzzer = p[4] == cmd::kBuzzer;
        // During a mapping the record keeps its PlayMethod, though the two check boxes still
        // follow the packet.
        if (rec && !st.MappingBusy) rec->PlayMethod = buzzer ? 0 : 2;
        v.SetChecked(ctl::kBuzzer, buzzer);
        v.SetChecked(ctl::kSpeaker, !buzzer);
        break;
    }
    case cmd::kFrequency:
        if (value < 200 || value > 2000) break;
        if (rec) {
            // Stored before BuildWaveTone, which is handed only the record index.
            rec->Frequency = static_cast<int32_t>(value);
            BuildWaveTone(r);
        }
        v.SetPosition(ctl::kFrequency, static_cast<int>(value));
        break;
    case cmd::kDuration: {
        // Only the low 16 bits count: 0x00010032 is taken as 50 ms.
        const uint32_t ms = value & 0xFFFF;
        if (ms < 10 || ms > 200) break;
        if (rec) {
            rec->Duration = static_cast<int32_t>(ms);
            BuildWaveTone(r);
        }
        v.SetPosition(ctl::kDuration, static_cast<int>(ms));
        break;
    }
    case cmd::kBeepOn:
        if (rec) {
            // 0xFF switches on and 0 off. Another value changes nothing, but the check box is
            // still set from the record.
            if (b0 == 0xFF)
                rec->BeepOn = 1;
            else if (b0 == 0)
                rec->BeepOn = 0;
            v.SetChecked(ctl::kBeepOn, rec->BeepOn != 0);
        }
        break;
    case cmd::kEmulation:
        // The sense is inverted: 0xFF turns emulation on by clearing MultiTouch, 0 turns it off by
        // setting it. Other values only refresh the controls.
        if (rec && b0 == 0xFF)
            o.MultiTouch = 0;
        else if (rec && b0 == 0)
            o.MultiTouch = 1;
        RefreshControls();
        break;
    case cmd::kDrag:
    case cmd::kClickOnTouch:
    case cmd::kClickOnRelease:
        if (rec && !st.MappingBusy) rec->TouchDown = p[4] == cmd::kDrag ? 2 : p[4] == cmd::kClickOnTouch ? 1 : 0;
        RefreshControls();
        break;
    case cmd::kSelectMonitor:
        // The packet counts monitors from 1, so 1 selects record 0. The record must exist and have
        // bit 0 of Flags set.
        if ((b0 == 1 || b0 == 2) && b0 - 1 < RecordCount(o) && (o.Monitor[b0 - 1].Flags & 1)) {
            o.CurrentMonitor = b0 - 1;
            RefreshControls();
        }
        break;
    case cmd::kMapDevice:
        m_core->ShowDialog();
        OnMapDevice();
        break;
    case cmd::kRegion:
        if (rec && b0 < 6 && b0 != v.Selection(ctl::kRegion)) {
            v.SetSelection(ctl::kRegion, b0);
            // Read back from the control, so the record holds the selection the control reports.
            rec->MouseEventRegion = v.Selection(ctl::kRegion);
        }
        break;
    case cmd::kDefault:
        if (!st.MappingBusy) OnDefault();
        break;
    case cmd::kDrawing: ToggleDrawing(); break;
    default: break;
    }
}

}  // namespace fennick
