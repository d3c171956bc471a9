#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a readable descriptor: the handler
// only writes the signal number into a pipe, and the UI loop, watching the
// descriptor, ends the program in order (the controllers handed back to
// digitizer reporting, the settings saved).
namespace fennick {

class TerminationSignals {
public:
    // Install the handlers; returns the descriptor that becomes readable
    // when one of the signals arrives, -1 on failure. Installing twice
    // returns the same descriptor.
    static int Install();
    // Restore the handlers that were there before and close the pipe.
    static void Uninstall();
    // The next signal number received, 0 when none is pending.
    static int Take();
};

}  // namespace fennick
