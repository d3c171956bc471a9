#include "test_program/TestProgram.h"

#include "parameters/Helpers.h"
#include "platform/Files.h"
#include "platform/Ini.h"

namespace {

constexpr const char* kSection = "DEVICE";

}  // namespace

bool TestProgram::LoadINI() { return LoadINI(GetCurrentPath() + "/config.ini"); }

bool TestProgram::LoadINI(const std::string& path) {
    if (!plat::FileExists(path)) {
        m_DefinedPID = 0;
        m_DefinedPID_DBG = 0;
        m_DefinedVID = 0;
        m_DefineBinFullName.clear();
        m_DefineXmlFullName.clear();
        m_UpdateOption = 0;
        m_Noise_Th_Max = 100;
        m_Noise_Meas_Time = 10;
        return false;
    }
    const plat::IniFile ini = plat::IniFile::Load(path);
    // An empty or missing value takes the default; hexadecimal keys that are
    // not hexadecimal give 0xFFFFFFFF, decimal keys their leading digits.
    auto hex = [&](const char* key) {
        const std::string v = ini.GetString(kSection, key, "");
        return v.empty() ? 0u : HexStr2Int(v);
    };
    auto dec = [&](const char* key, long def) { return static_cast<int32_t>(ini.GetInt(kSection, key, def)); };
    m_DefinedPID = hex("PID_HEX");
    m_DefinedPID_DBG = hex("PID_DBG_HEX");
    m_DefinedVID = hex("VID_HEX");
    m_DefineBinFullName = ini.GetString(kSection, "BIN_FILE", "");
    m_DefineXmlFullName = ini.GetString(kSection, "XMLS_FILE", "");
    m_UpdateOption = dec("UPDATE_OPTION", 0);
    m_Noise_Th_Max = dec("NOISE_TH_MAX", 100);
    m_Noise_Meas_Time = dec("NOISE_MEAS_TIME", 10);
    m_RefImage_Max = dec("REF_IMAGE_MAX", 50000);
    m_RefImage_Min = dec("REF_IMAGE_MIN", 30000);
    return true;
}
