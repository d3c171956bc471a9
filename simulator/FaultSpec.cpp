/*
 * Turns one line of text into a fault for the simulator, either a disturbed transfer or the device
 * leaving. The text is split into lower-case words: the action first, then the transfer kind
 * unless the action is leave, then key=value pairs. Any word that does not fit throws
 * std::invalid_argument with a message telling the user what to give, so no partly filled result
 * gets out.
 */
#include "simulator/FaultSpec.h"

#include <climits>
#include <stdexcept>
#include <vector>

#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"

namespace sim {

namespace {

// Never returns, which is why callers may dereference an optional straight after the check that
// calls it.
[[noreturn]] void Bad(const std::string& why) { throw std::invalid_argument(why); }

// Runs of blanks, tabs and commas count as one separator, so "Delay output, ms=50" gives delay,
// output and ms=50.
std::vector<std::string> WordsOf(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t,", at)) != std::string::npos) {
        const size_t end = text.find_first_of(" \t,", at);
        out.push_back(AsciiLower(text.substr(at, end - at)));
        // At the last word end is npos; the next search then finds nothing and the loop ends.
        at = end;
    }
    return out;
}

// Both limits are inclusive. Text that is not a number gets the same message as one out of range.
int64_t Count(const std::string& key, const std::string& value, int64_t min, int64_t max) {
    auto v = ParseDecimal<int64_t>(value);
    if (!v || *v < min || *v > max)
        Bad(key + "=" + value + ": give a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return *v;
}

std::optional<Transfer> TransferOf(const std::string& word) {
    // The accepted words are those ToString gives. Input is already in lower case, so a name with
    // capitals would never match.
    for (Transfer t : {Transfer::Output, Transfer::SetFeature, Transfer::GetFeature, Transfer::Input})
        if (word == ToString(t)) return t;
    return std::nullopt;
}

std::optional<Port> PortOf(const std::string& word) {
    for (Port p : {Port::Touch, Port::Mouse, Port::Keyboard, Port::Vendor})
        if (word == ToString(p)) return p;
    return std::nullopt;
}

constexpr int64_t kMaxMs = 24LL * 3600 * 1000;

}  // namespace

FaultSpec ParseFaultSpec(const std::string& text) {
    const std::vector<std::string> words = WordsOf(text);
    if (words.empty()) Bad("empty fault: give fail, delay, drop, corrupt or leave");
    const std::string& action = words[0];
    FaultSpec out;
    // Index of the first key=value word: 1 for leave, 2 for the others, whose second word is the
    // transfer.
    size_t next = 1;
    Fault f;
    if (action == "leave") {
        out.leave = LeaveFault{};
    } else {
        if (action == "fail")
            f.action = Fault::Action::Fail;
        else if (action == "delay")
            f.action = Fault::Action::Delay;
        else if (action == "drop")
            f.action = Fault::Action::Drop;
        else if (action == "corrupt")
            f.action = Fault::Action::Corrupt;
        else
            Bad("\"" + action + "\" is not one of fail, delay, drop, corrupt, leave");
        const std::optional<Transfer> kind = words.size() > 1 ? TransferOf(words[1]) : std::nullopt;
        if (!kind) Bad(action + ": give the transfer: output, set-feature, get-feature or input");
        f.kind = *kind;
        next = 2;
    }
    bool haveMs = false, haveOffset = false;
    for (size_t i = next; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Splits at the first equals sign; a later one stays in the value. When a key is repeated,
        // the last value wins.
        const size_t eq = w.find('=');
        if (eq == std::string::npos) Bad("\"" + w + "\": expected key=value");
        const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        // leave has its own two keys and skips the transfer keys below, so "leave port=touch" is
        // refused.
        if (out.leave) {
            if (key == "after")
                out.leave->afterMs = Count(key, value, 0, kMaxMs);
            else if (key == "return")
                out.leave->returnMs = Count(key, value, 0, kMaxMs);
            else
                Bad("\"" + key + "\" is not a key of leave (after, return)");
            continue;
        }
        if (key == "report") {
            auto v = ParseHex<uint8_t>(value);
            if (!v) Bad(w + ": give the report id in hexadecimal (00 to ff)");
            f.reportId = *v;
        } else if (key == "port") {
            f.port = PortOf(value);
            if (!f.port) Bad(w + ": give touch, mouse, keyboard or vendor");
        } else if (key == "start") {
            f.nth = static_cast<int>(Count(key, value, 1, INT_MAX));
        } else if (key == "count") {
            // "all" becomes INT_MAX, the same as the largest number accepted.
            f.count = value == "all" ? INT_MAX : static_cast<int>(Count(key, value, 1, INT_MAX));
        } else if (key == "ms" && f.action == Fault::Action::Delay) {
            // The action is part of the condition, so ms on a drop falls through to the unknown
            // key message.
            f.delayMs = Count(key, value, 1, kMaxMs);
            haveMs = true;
        } else if (key == "offset" && f.action == Fault::Action::Corrupt) {
            f.offset = static_cast<size_t>(Count(key, value, 0, 65535));
            haveOffset = true;
        } else if (key == "mask" && f.action == Fault::Action::Corrupt) {
            auto v = ParseHex<uint8_t>(value);
            // A zero mask is refused along with unreadable text; the accepted range starts at 01.
            if (!v || *v == 0) Bad(w + ": give a mask of 01 to ff in hexadecimal");
            f.mask = *v;
        } else {
            Bad("\"" + key + "\" is not a key of " + action);
        }
    }
    // A delay without a time, like a corruption without an offset, has no usable default. For
    // leave, f was never filled in, so its action must not be judged here.
    if (f.action == Fault::Action::Delay && !out.leave && !haveMs) Bad("delay: give ms=N");
    if (f.action == Fault::Action::Corrupt && !out.leave && !haveOffset) Bad("corrupt: give offset=N");
    // Exactly one of leave and transfer is set in the result.
    if (!out.leave) out.transfer = f;
    return out;
}

}  // namespace sim
