#pragma once
// The firmware job: programs a firmware image into the controller (sub-type
// 0, "Program Firmware") or checks the controller's flash against one (any
// other sub-type, "Compare Firmware"). m_StrValue names the image file (a
// bare name is taken from the executable's folder). An update with
// HighLimit above 0 keeps the controller's stored parameters across the
// update (backup before, restore after); with LowLimit above 0 or HighLimit
// above 1 the controller is soft-reset after programming and the job waits
// for it to come back through the reboot handshake.
//
// Whatever fails, the job ends with flash mode off and the flash locked
// (when it was unlocked), the debug stream closed and touch reporting as it
// was; a backup taken before a failure stays on disk and is named in the
// console text.
//
// The update runs the firmware engine's steps (OpenForUpdate,
// StoreEraseForUpdate, EraseForUpdate, ProgramForUpdate, VerifyForUpdate),
// which each flash protocol carries out in its own way, without a family
// branch here; its reset wait is JobSteps::LongResetWait with the
// handshake cell left as it ended.
#include <cstdint>
#include <functional>
#include <string>

#include "test_program/TestItem.h"

class ProgFlash : public TestItem {
public:
    explicit ProgFlash(const tp::ItemInit& init);
    ProgFlash(const ProgFlash& source);

    void SetupDesc(uint32_t SubType);
    void Execute() override;
    void Dispose(bool disposing) override;
    using TestItem::Dispose;

    // 100 on success, 999 on failure (m_ErrorCode and m_ErrorMsg set).
    int32_t UpdateFirmware();
    int32_t CompareFirmware();

    // Rounds of the reset wait (2 s each) and, in batch mode with the
    // controller found in recovery, the shorter wait made there: about
    // 10 s, long enough for a recovery device that comes back with its
    // new firmware (it restarts in a few seconds).
    static constexpr int32_t kResetRounds = 31;
    static constexpr int32_t kRecoveryBatchRounds = 5;

protected:
    // The checked sections compared; true when all match, else the
    // warning with the checksums of the first mismatching section (a
    // section the verify did not read back never matches) and the code.
    bool CompareSections(const char* successLine, const ItemCode& mismatch);
    // Marks the sections to verify; everyOne first marks all of them.
    void ChooseSections(bool everyOne);

private:
    // Reads the image file as the device's flash protocol takes it (family
    // S: the raw application file converted to its ".tmp" image); the file
    // result.
    int32_t LoadImage(const std::string& path);
    // The stored parameters erased when the protocol asks for it, with its
    // pause; 0 or the failure's result.
    int32_t EraseParameters();
    bool RecoveryDevice() const;
    // Flash mode on for an image that was read; otherwise the warning and
    // the code. True when flash mode is on.
    bool EnableFlashFor(tp::JobSteps& steps, int32_t fileResult, const std::string& warning, const ItemCode& code);
    // The image file refused: the warning, the engine's reason (when it
    // gave one) and the code.
    void RefuseFile(const std::string& warning, const ItemCode& code);
    // One flash stage: its text, its trace (none: nullptr), the operation
    // and a progress step (before the trace with progressFirst, else after
    // the operation); a non-zero result gives the warning (numbered: with
    // "Error code = " and the result on its next line) and the code.
    struct StageTexts {
        const char* stage;
        const char* trace;
        const char* warning;
        bool numbered = false;
        bool progressFirst = false;
    };
    bool FlashStage(const StageTexts& texts, const std::function<int32_t()>& operation, const ItemCode& code);

    // The update's steps after the image was read, in order.
    // The parameter store backed up; false (1911, the item failed) when
    // that fails.
    bool BackUpStore();
    // Erase, program, verify and compare the chosen sections with flash
    // access open; the first failure sets the item's code.
    void ProgramImage(tp::JobSteps& steps, bool recovery);
    // Reset the controller, wait for it to be connected again (1909 when it
    // is not) and check its authenticity (1929).
    void ResetAndReconnect(tp::JobSteps& steps);
    // While the update passes, the backup written back (1910 when that
    // fails); a backup not restored is named on the console and kept.
    void RestoreStore(tp::JobSteps& steps);
};
