#pragma once
// The identity item: checks the hardware id, firmware id and sensor size
// against expected values ("Check FWID", sub-types below 100), prints the
// controller's identity ("Get HW/SN/FW", 100 and above) or checks the
// stored reference-image setting ("Check RefImg Status", sub-type 200).
//
// "Check FWID" reads its expected values from the first 32 characters of
// m_StrValue (hardware id, firmware id, width, height: 8 hexadecimal
// characters each) and leaves them there followed by the 32 characters of
// the measured values, so a repeated run or a saved program keeps working.
//
// The device work is the shared job steps (test_program/JobSteps.h); the
// class holds their sequence, its id lines and texts.
#include <cstdint>
#include <string>

#include "test_program/TestItem.h"

class DeviceInfo : public TestItem {
public:
    explicit DeviceInfo(const tp::ItemInit& init);
    DeviceInfo(const DeviceInfo& source);

    void SetupDesc(uint32_t SubType);
    void Execute() override;

    // 100 on success, otherwise the failure's code.
    int32_t Check_FWID(uint32_t SubType);
    int32_t Get_HWSN(uint32_t SubType);
    int32_t Check_RefImg();
    // The firmware version text: "" for 0, else the letter ("T" when the
    // fifth hexadecimal digit is 1, "S" when it is 2, else "X"), d0 "." d1
    // "." d2 d3 " (r" + the low 12 bits + ")".
    std::string getFWID() const;
    static std::string FirmwareText(uint32_t firmwareId);

    static constexpr uint32_t kRefImgSubType = 200;
    static constexpr uint32_t kIdentitySubTypes = 100;

private:
    // A line to the log text and the console text.
    void Report(const std::string& line);
};
