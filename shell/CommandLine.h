#pragma once
// The command line of the configuration tool: six positional texts (file or
// command word, command flag, sub-flag, VID, PID, device-path filter).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace BrisvaneGUI {

using Arguments = std::array<std::string, 6>;

// One to six arguments are taken in order, "" for each missing one; none or
// more than six give six empty texts (windowed mode).
Arguments PadArguments(const std::vector<std::string>& args);
// The same from main's argc/argv (argv[0] is the program).
Arguments PadArguments(int argc, const char* const* argv);

// Batch mode: the first argument is not empty.
bool IsBatch(const Arguments& args);

// A USB vendor or product id: hexadecimal digits of either case, blanks
// around them allowed, no "0x" prefix, at most 0xFFFF. nullopt for anything
// else (a parameter error).
std::optional<uint16_t> ParseUsbId(const std::string& text);

// The device-path filter: at most 127 bytes, cut before a UTF-8 sequence
// that would not fit whole.
inline constexpr size_t kUniqueIdMax = 127;
std::string CutUniqueId(const std::string& text);

// The sub-flag: a decimal 32-bit integer with optional blanks around it and
// an optional sign; empty gives 1. nullopt when malformed (a parameter error).
std::optional<int32_t> ParseSubFlag(const std::string& text);
// The sub-type a batch command runs with: command "1" accepts 0 and 1,
// command "2" accepts 0, 1, 2 and 31; any other value becomes 1. Command "3"
// ignores the sub-flag and runs with 1.
int32_t CheckSubFlag(const std::string& command, int32_t subFlag);

// The console line (and message text) of a parameter error.
inline constexpr const char* kParametersError = "Parameters error !";

}  // namespace BrisvaneGUI
