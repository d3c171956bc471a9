#pragma once
// Ending the process. Deep code never calls exit() itself: it asks this
// service, which in the programs flushes standard output and ends the
// process, and in tests throws ExitRequested for the test to observe.
#include <stdexcept>

namespace plat {

struct ExitRequested : std::runtime_error {
    explicit ExitRequested(int s) : std::runtime_error("exit requested"), status(s) {}
    int status;
};

class ExitService {
public:
    virtual ~ExitService() = default;
    [[noreturn]] virtual void Exit(int status) = 0;
};

// The process service: throws ExitRequested unless the program installed
// ProcessExit (main does).
ExitService& exitService();
void SetExitService(ExitService* e);

class ProcessExit : public ExitService {
public:
    [[noreturn]] void Exit(int status) override;
};

}  // namespace plat
