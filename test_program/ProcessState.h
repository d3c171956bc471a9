#pragma once
// Process-wide command-line and job state of the configuration tool. The
// shell sets it at start-up; the job items read the batch flags; the main
// window and the running job share the reboot cells across threads.
#include <atomic>
#include <cstdint>
#include <string>

// Batch mode: the first argument is not empty.
extern std::atomic<bool> p_RunBatchFile;
// The command line gave both VID and PID; never cleared.
extern std::atomic<bool> p_RunBatch_VidPid;
extern std::atomic<int32_t> p_RunBatch_Vid;
extern std::atomic<int32_t> p_RunBatch_Pid;
// Console output in batch mode (always set at start-up).
extern std::atomic<bool> p_RunBatch_Debug;
// Handed to the test program's execute operation (always false).
extern std::atomic<bool> p_RunBatch_NoStop;
// Batch mode found the controller running its recovery firmware.
extern std::atomic<bool> p_RunBatch_Recovery;
// Device-path filter from the command line: at most 127 bytes, "" for none.
// Written once at start-up before any other thread runs.
extern std::string p_uniqueIdStr;
// An UPDATE/COMPARE job or batch command is running.
extern std::atomic<bool> g_ProcessGoing;
// Reboot handshake cells.
extern std::atomic<int32_t> g_Input_RebootDevice;
extern std::atomic<int32_t> g_Output_RebootDevice;
