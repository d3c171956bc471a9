/*
 * Defines the process-wide flags and cells with their start values; all but the string are atomic,
 * so threads can share them without a lock.
 */
#include "test_program/ProcessState.h"

std::atomic<bool> p_RunBatchFile{false};
std::atomic<bool> p_RunBatch_VidPid{false};
std::atomic<int32_t> p_RunBatch_Vid{0};
std::atomic<int32_t> p_RunBatch_Pid{0};
std::atomic<bool> p_RunBatch_Debug{false};
std::atomic<bool> p_RunBatch_NoStop{false};
std::atomic<bool> p_RunBatch_Recovery{false};
std::string p_uniqueIdStr;
std::atomic<bool> g_ProcessGoing{false};
std::atomic<int32_t> g_Input_RebootDevice{0};
std::atomic<int32_t> g_Output_RebootDevice{0};
