#pragma once
// The application: one instance per user, the process-wide services of the
// windowed program, the hidden dialog and its run until Exit, the end of
// the session or a termination signal.
namespace fennick {

class CGlidraApp {
public:
    // The whole program; returns the exit status. A second instance ends
    // at once with status 0, without a window or a message.
    static int Run(int argc, char** argv);
};

}  // namespace fennick
