#pragma once
// The connection item: checks the USB ids of the connected controller
// ("Connect", sub-type 0), carries the customer's ids for the program
// ("Customer PID/VID", sub-type 1, read by TestProgram::getPIDVID) or
// restarts the controller and waits for it through the reboot handshake
// ("Reset Device", any other sub-type).
//
// The device work is the shared job steps (test_program/JobSteps.h); the
// class holds their sequence, its id lines and texts.
#include <cstdint>
#include <string>

#include "test_program/TestItem.h"

class ConnectDevice : public TestItem {
public:
    explicit ConnectDevice(const tp::ItemInit& init);
    ConnectDevice(const ConnectDevice& source);

    void SetupDesc(uint32_t SubType);
    void Execute() override;

private:
    void CheckIds();
    void ResetDevice();
};
