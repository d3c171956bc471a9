#pragma once
// The utility's work runs from its event sources: timers, command packets,
// the dialog's controls, touch reports, device and session events, results
// posted by its threads. Each of them runs its work through Guarded: an
// exception that escapes the work is reported on standard error
// ("Fennick: <source>: <reason>", each distinct line once) and the program
// goes on with the next event, instead of ending through std::terminate
// with the controllers left in mouse emulation.
#include <functional>
#include <string>

namespace fennick {

// Runs work; true when it ended without an exception.
bool Guarded(const std::string& source, const std::function<void()>& work);

// Reports a line once per run of the program: "Fennick: " + text on
// standard error, unless the same text was reported before. Returns whether
// it was written.
bool ReportOnce(const std::string& text);

}  // namespace fennick
