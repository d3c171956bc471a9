#pragma once
// The connection item: checks the USB ids of the connected controller
// ("Connect", sub-type 0), carries the customer's ids for the program
// ("Customer PID/VID", sub-type 1, read by TestProgram::getPIDVID) or
// restarts the controller and waits for it through the reboot handshake
// ("Reset Device", any other sub-type).
#include <cstdint>
#include <string>

#include "test_program/TestItem.h"

class ConnectDevice : public TestItem {
public:
    ConnectDevice(uint32_t SubType, int32_t Position, const std::string& TestName, BrisvaneDevice* device);
    ConnectDevice(uint32_t SubType, int32_t Position, const std::string& TestName);
    ConnectDevice(uint32_t SubType, int32_t Position);
    explicit ConnectDevice(uint32_t SubType);
    explicit ConnectDevice(const TestItem& source);
    ConnectDevice(const ConnectDevice& source) : ConnectDevice(static_cast<const TestItem&>(source)) {}
    ConnectDevice(uint32_t SubType, const TestItem& source);

    void SetupDesc(uint32_t SubType);
    void Execute() override;

private:
    void CheckIds();
    void ResetDevice();
};
