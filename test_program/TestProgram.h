#pragma once
// The test program of the configuration tool. This holds the device settings
// it reads from config.ini beside the executable: the USB ids the main window
// looks for when the command line gives none, and a few job settings.
#include <cstdint>
#include <string>

class TestProgram {
public:
    // Reads section [DEVICE] of config.ini in the executable's folder. True
    // when the file exists; a missing file leaves the defaults.
    bool LoadINI();
    // The same for a given file.
    bool LoadINI(const std::string& path);

    // Hexadecimal ids; a text that is not hexadecimal gives 0xFFFFFFFF.
    uint32_t m_DefinedPID = 0;
    uint32_t m_DefinedPID_DBG = 0;
    uint32_t m_DefinedVID = 0;
    // Extra connection attempts (whole part counts).
    double m_DefinedBootTime = 0;
    std::string m_DefineBinFullName;
    std::string m_DefineXmlFullName;
    int32_t m_UpdateOption = 0;
    int32_t m_Noise_Th_Max = 100;
    int32_t m_Noise_Meas_Time = 10;
    int32_t m_RefImage_Max = 50000;
    int32_t m_RefImage_Min = 30000;
};
