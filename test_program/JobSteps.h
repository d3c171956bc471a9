#pragma once
// The steps the controller jobs share (firmware, configuration, PID/VID and
// connection items): the debug stream, touch and flash mode switched with
// their closing guaranteed, the P-Flash store and read-back, the read-back
// of the configuration image and the random-access parameters, and the two
// reset waits of the reboot handshake. Each step takes the codes of the
// calling item from a small table, sets m_Result 999 with the code and its
// console line on failure, and leaves m_Result alone on success.
//
//     void SetupConfig::UpdateConfig() {
//         tp::JobSteps steps(*this);
//         steps.OpenDebugStream();
//         steps.DisableTouch();
//         ...
//         steps.StorePFlash({{1804, "Erasing Parameters Error"}, {1805, "Writing Parameters Error"}});
//         ...
//         steps.EnableTouch();
//         steps.CloseDebugStream();
//     }
//
// When an exception leaves the job, the destructor still switches flash
// mode off, touch reporting on and closes the debug stream where the job
// had changed them, so the controller is not left in flash mode.
#include <cstdint>

#include "test_program/TestItem.h"

namespace tp {

struct PFlashStoreCodes {
    ItemCode erase;  // e.g. 1804 "Erasing Parameters Error"
    ItemCode write;  // e.g. 1805 "Writing Parameters Error"
};

struct PFlashReadCodes {
    ItemCode empty;  // the store holds no parameters (result 8)
    ItemCode read;   // any other failure
};

struct StoredReadCodes {
    ItemCode tableWrite;    // the parameter table could not be written
    PFlashReadCodes store;  // the P-Flash read-back
    ItemCode tableRead;     // the configuration could not be read back
};

struct ReadBackCodes {
    ItemCode image;      // the configuration image could not be read
    ItemCode identRead;  // a random-access parameter could not be read
    ItemCode identNone;  // the device has no random-access parameters
    // Trace lines for the image and the missing parameters (update jobs).
    bool traces = false;
};

struct ResetWaitCodes {
    ItemCode removal;  // short wait: the controller never left
    ItemCode arrival;  // the controller never came back
};

class JobSteps {
public:
    explicit JobSteps(TestItem& item);
    ~JobSteps();
    JobSteps(const JobSteps&) = delete;
    JobSteps& operator=(const JobSteps&) = delete;

    // The device's debug-stream flag set to closed, then the stream opened;
    // every opening is matched by a closing.
    void OpenDebugStream();
    void CloseDebugStream();
    int32_t DisableTouch();
    // Touch reporting on; a command that cannot be sent fails the job
    // (1009 unless it failed already) with a console warning.
    int32_t EnableTouch();
    // MOD_EnableFlash; a failure gives the console line "Enable Flash
    // Error." and 1009. True when flash mode is on.
    bool EnableFlash();
    // MOD_DisableFlash, tried up to three times; when it still fails the
    // job fails (1009 unless it failed already) with a console warning
    // that the controller may be left unlocked.
    int32_t DisableFlash();

    // Firmware id 2: 1002 with its warning. Otherwise flash on, "Erasing
    // Config ...", erase, 100 ms, progress; then "Writing Config ...",
    // write, 100 ms, progress; flash off.
    void StorePFlash(const PFlashStoreCodes& codes);
    // Flash on, "Reading Config ...", P-Flash read (the stored parameters
    // into the controller's memory), 100 ms, progress; flash off. With
    // stageFirst the text comes before flash mode is switched on.
    void ReadPFlash(const PFlashReadCodes& codes, bool stageFirst = false);
    // The stored parameters as the controller's configuration and the
    // table: "Reading Configuration ...", the table written to the
    // controller and stored back, progress; the P-Flash read-back (text
    // first); "Writing Configuration ...", the configuration read into the
    // table and stored back, progress. Each step only while passing.
    void ReadStoredConfiguration(const StoredReadCodes& codes);
    // The configuration image read into the table and stored back; the
    // random-access parameters read (200 ms before, "Reading
    // Identification ...", 10 ms after each); progress.
    void ReadBack(const ReadBackCodes& codes);

    // The long reset wait: soft reset, then up to maxRounds rounds of
    // 2000 ms raising EventMonitorReset until the handshake cell reads
    // REBOOT_RECONNECTED (re-armed after REBOOT_RECONNECT_FAILED); a
    // timeout gives the code, a reconnection a further 2000 ms. The cell
    // is set idle at the end unless keepCell. Returns the rounds waited.
    int32_t LongResetWait(const ItemCode& timeout, int32_t maxRounds = 31, bool keepCell = false);
    // The short reset wait: soft reset, up to 21 rounds of 500 ms for the
    // removal, then 1000 ms and up to 61 rounds of 500 ms for the arrival
    // (2000 ms more after it); the cell idle at the end.
    void ShortResetWait(const ResetWaitCodes& codes);
    // While the job passes: the device's authenticity check must answer 1.
    void CheckAuthenticity(const ItemCode& code);

    bool passing() const { return m_item.m_Result == kResultPass; }

private:
    BrisvaneDevice& Dev() { return m_item.Device(); }
    // The P-Flash operation's failure text and code, or nothing for 0.
    void PFlashFailed(int32_t n, const char* text, const ItemCode& code);
    // A closing step that failed: the warning (also as a trace line) and
    // 1009 while the job was passing.
    void ClosingStepFailed(const std::string& warning);

    TestItem& m_item;
    int m_exceptions;
    bool m_streamOpen = false;
    bool m_touchOff = false;
    bool m_flashOn = false;
};

}  // namespace tp
