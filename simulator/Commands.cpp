// The controller command table, whichever way a command arrives (the command
// output report of families T, R and U, or report 8 mode 0x84), and the
// command output report of the touch collection.
#include "protocol/Family.h"
#include "protocol/Reports.h"
#include "simulator/SimController.h"
#include "simulator/SimSettings.h"

namespace sim {

void InstallCommands(SimController& c) {
    c.HandleCommand(0x00, CommandLayout::Word, [&c](uint32_t) { c.state().touchReporting = true; });
    c.HandleCommand(0x01, CommandLayout::Word, [&c](uint32_t) { c.state().touchReporting = false; });
    c.HandleCommand(0x02, CommandLayout::Word, [&c](uint32_t) { c.Restart(false); });
    c.HandleCommand(0x05, CommandLayout::Word, [&c](uint32_t v) { c.state().streamOn = v != 0; });
    c.HandleCommand(0x06, CommandLayout::Word, [&c](uint32_t v) { c.state().flashMode = v != 0; });
    c.HandleCommand(0x09, CommandLayout::Word, [&c](uint32_t v) {
        const auto guard = setting::SoftResetGuard();
        if (!guard || v != *guard) {
            c.Note("soft reset refused: wrong guard value");
            return;
        }
        c.Restart(true);
    });
    c.HandleCommand(0x10, CommandLayout::Word, [&c](uint32_t v) { c.state().streamSource = static_cast<uint8_t>(v); });
    c.HandleCommand(0xA6, CommandLayout::Word, [&c](uint32_t v) { c.state().parameterMode = v != 0; });
}

// [report id, 0x00, command (u16), value (u16), 0xFF 0xFF]: report id 0xF1
// on firmware from 0x1314xxxx on, 0x04 before; firmware 0x1321xxxx receives
// its command codes shifted by 0xE1 (modulo 256).
void InstallOutputCommands(SimController& c) {
    c.HandleOutput(Port::Touch, [&c](Port, const Bytes& r) {
        const uint32_t fw = c.profile().id.firmwareId;
        using namespace proto::cmdreport;
        const uint8_t expected = static_cast<uint8_t>(proto::gate::CommandReportF1(fw) ? kWordF1 : kWord04);
        if (r.size() < 6 || r[0] != expected || r[1] != 0x00) {
            c.Note("not a command report of this firmware");
            return false;
        }
        uint16_t code = proto::GetLe16(r, kCommandAt);
        if (proto::gate::ShiftedCommandCodes(fw))
            code = static_cast<uint16_t>((code + 256 - proto::gate::kCommandCodeShift) % 256);
        if (!c.RunCommand(code, proto::GetLe16(r, kValueAt), CommandLayout::Word, CommandSource::OutputReport))
            c.Note("unknown command");
        return true;
    });
}

}  // namespace sim
