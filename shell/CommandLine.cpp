/*
 * Brings the command line into six fixed slots and validates the texts that carry numbers. Parsers
 * report malformed text as nullopt, whereas CheckSubFlag replaces a well-formed but unsupported
 * number with 1.
 */
#include "shell/CommandLine.h"

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"
#include "platform/text/Utf.h"

namespace BrisvaneGUI {

Arguments PadArguments(const std::vector<std::string>& args) {
    Arguments out;
    // Surplus arguments are not cut off: seven leave slot 0 empty, so IsBatch answers false.
    if (args.empty() || args.size() > out.size()) return out;
    for (size_t i = 0; i < args.size(); ++i) out[i] = args[i];
    return out;
}

Arguments PadArguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return PadArguments(args);
}

bool IsBatch(const Arguments& args) { return !args[0].empty(); }

std::optional<uint16_t> ParseUsbId(const std::string& text) {
    const std::string digits = TrimBlanks(text);
    // Only bare hexadecimal digits: the "0x" form that the number reader
    // would accept is refused here.
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    // Empty text passes the digit test as well and is left to ParseHex.
    return ParseHex<uint16_t>(digits);
}

std::string CutUniqueId(const std::string& text) { return Utf8Prefix(text, kUniqueIdMax); }

std::optional<int32_t> ParseSubFlag(const std::string& text) {
    if (text.empty()) return 1;
    return ParseDecimal<int32_t>(text);
}

// A sub-flag of 2 stays 2 for command "2" but becomes 1 for command "1".
int32_t CheckSubFlag(const std::string& command, int32_t subFlag) {
    if (command == "1") return subFlag == 0 || subFlag == 1 ? subFlag : 1;
    if (command == "2") return (subFlag >= 0 && subFlag <= 2) || subFlag == 31 ? subFlag : 1;
    return 1;
}

}  // namespace BrisvaneGUI
