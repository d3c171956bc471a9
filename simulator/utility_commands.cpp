/*
 * Gives a simulated controller its reactions to the touch utility's sub-commands and reads them
 * back from the command log. Most handlers only leave a note; the personality one also changes the
 * status and restarts the device. The two query functions work on the log in the device state,
 * which the handlers here do not write themselves.
 */
#include "simulator/utility_commands.h"

#include <string>

#include "platform/text/NumberText.h"

namespace sim {

namespace {

bool IsUtilityCode(uint16_t code) {
    // The personality code lies apart from the range, so the codes between them do not count.
    return (code >= kUtilityReportMode && code <= kUtilityFingerCount) || code == kUtilityPersonality;
}

}  // namespace

void InstallUtilityCommands(SimController& c) {
    c.HandleCommand(kUtilityReportMode, CommandLayout::Word, [&c](uint32_t v) {
        if (v == proto::utility::kReportModeDigitizer)
            c.Note("report mode digitizer");
        else if (v == proto::utility::kReportModeEmulation)
            c.Note("report mode mouse emulation");
        else
            c.Note("unknown report mode " + Hex0x(v, 1));
    });
    c.HandleCommand(kUtilityKeepAlive, CommandLayout::Word,
                    [&c](uint32_t v) { c.Note("keep-alive " + std::to_string(v) + " ms"); });
    c.HandleCommand(kUtilityDelayFrames, CommandLayout::Word,
                    [&c](uint32_t v) { c.Note("delay " + std::to_string(v) + " frames"); });
    c.HandleCommand(kUtilityXpFlag, CommandLayout::Word,
                    [&c](uint32_t v) { c.Note("XP emulation flag " + std::to_string(v)); });
    c.HandleCommand(kUtilityFingerCount, CommandLayout::Word,
                    [&c](uint32_t v) { c.Note(std::to_string(v) + " finger(s)"); });
    c.HandleCommand(kUtilityPersonality, CommandLayout::Word, [&c](uint32_t v) {
        // A reference, so the assignment below changes the device state itself.
        uint8_t& status = c.state().utilityStatus;
        if (v != 0x123 && v != 0x120) {
            c.Note("unknown personality " + Hex0x(v, 1));
            return;
        }
        if (!(status & kUtilityCanSwitch)) {
            c.Note("personality cannot be switched");
            return;
        }
        // Clears the two personality bits and keeps the switchable one, so the device can be
        // switched back: 6 with 0x120 becomes 4, 4 with 0x123 becomes 6.
        status = static_cast<uint8_t>((status & ~0x3) | (v == 0x123 ? kUtilityPersonalityXp : 0));
        c.Note(v == 0x123 ? "personality XP, re-enumerating" : "personality Windows 7/8, re-enumerating");
        // Comes after the status is stored, so the device returns with the new personality. Asking
        // for the present personality restarts it too.
        c.Restart(false);
    });
}

std::optional<uint32_t> UtilityValue(const DeviceState& s, uint16_t code) {
    // Searched from the end, so the first match is the latest.
    for (auto it = s.commands.rbegin(); it != s.commands.rend(); ++it)
        if (it->code == code) return it->value;
    return std::nullopt;
}

std::vector<CommandLogEntry> UtilityCommands(const DeviceState& s) {
    std::vector<CommandLogEntry> out;
    for (const CommandLogEntry& e : s.commands)
        if (IsUtilityCode(e.code)) out.push_back(e);
    return out;
}

}  // namespace sim
