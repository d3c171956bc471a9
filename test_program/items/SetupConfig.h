#pragma once
// The configuration job: writes a parameter document (m_StrValue) into the
// controller, stores it in the controller's parameter flash (P-Flash),
// reads back what the controller holds, keeps that as a protected copy and
// compares it with the document and the document's fingerprint; or, as the
// compare job, checks the controller's stored parameters against the
// document. Sub-types: 0 update (the new way on older firmware), 1 compare,
// 3 update in the new way; others run nothing.
//
// m_LowLimit of an update: 0 plain, 1 soft reset and wait for the
// controller afterwards, 2 keep the controller's calibration. Of a compare:
// above 0 leaves the calibration rows out of the device-side record;
// m_HighLimit above 0 leaves "AUTOCAL_GEN_CONF" out as well.
//
// The device work is the shared job steps (test_program/JobSteps.h); a
// document that did not load writes nothing to the controller. The
// keep-calibration values are read by items/CalibrationValues.h.
#include <array>
#include <cstdint>
#include <string>

#include "parameters/XxmlStruct.h"
#include "test_program/TestItem.h"

namespace tp {
class JobSteps;
}

class SetupConfig : public TestItem {
public:
    explicit SetupConfig(const tp::ItemInit& init);
    SetupConfig(const SetupConfig& source);

    void SetupDesc(uint32_t SubType);
    void Execute() override;

    // 100 on success, 999 on failure (m_ErrorCode and m_ErrorMsg set).
    // UpdateAll false leaves the calibration rows out of the documents;
    // p_PFlash false skips the P-Flash store, read-back, save and compare.
    int32_t UpdateConfig(bool UpdateAll, bool p_PFlash);
    int32_t UpdateConfig(bool UpdateAll) { return UpdateConfig(UpdateAll, true); }
    int32_t UpdateConfigNew(bool UpdateAll, bool p_PFlash);
    int32_t CompareConfig(bool UpdateAll);
    // The stored parameters loaded from P-Flash into the controller.
    int32_t UpdateConfigTest(bool UpdateAll);

    // Firmware that takes the new way: family digit 8 up to revision 374,
    // family digit 2 up to revision 375.
    static bool IsNewWay(uint32_t firmwareId);
    // The document file: a name without a folder part is taken from the
    // executable's folder.
    std::string DocumentPath() const;

private:
    // With keep-calibration (low limit 2) the update starts by reading the
    // controller's calibration values into m_KeptCalibration.
    void RememberCalibration();
    // Up to two attempts of loading the document and writing the image and
    // the identification parameters.
    void LoadAndWrite(tp::JobSteps& steps, bool UpdateAll);
    // The start both ways of the update share: calibration remembered,
    // document loaded and written, then stored in P-Flash.
    void WriteAndStore(tp::JobSteps& steps, bool UpdateAll, bool p_PFlash);
    // The document into the device table and m_FileStruct; false (with its
    // warning and code) when it could not be loaded.
    bool LoadDocument(bool UpdateAll, const ItemCode& failure);
    // The device record built and written as the device-side copy.
    void SaveDeviceCopy(bool calibData, const ItemCode& failure);
    // The two records compared; okLine when equal and no fingerprint check
    // follows.
    void CompareRecords(const std::string& okLine, const ItemCode& failure);
    // The controller's fingerprint against the document's.
    void CheckFingerprint(const ItemCode& failure);
    bool FingerprintMatches();
    // Keep-calibration: the values now against the remembered ones, and the
    // six lines.
    void CheckCalibration();
    bool Passing() const { return m_Result == kResultPass; }

    XXMLSTRUCT m_FileStruct;    // loaded from the document
    XXMLSTRUCT m_DeviceStruct;  // built from the controller's values
    std::array<int16_t, 6> m_KeptCalibration{};
    bool m_CheckId = false;  // the fingerprint check follows the comparison
};
