/*
 * Turns a text of key codes into key events on the keyboard service. SendKeySequence walks the
 * text once: modifier signs press a key and note it in KeySendState, braces go to BraceGroup, and
 * other characters are typed through PressChar. AfterKey then releases the noted modifiers unless
 * a parenthesis group is open. That state also carries the delays that Press applies, so one state
 * object must serve the whole sequence.
 */
#include "touch_utility/KeySender.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/Clock.h"
#include "platform/input/KernelBeep.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"

namespace fennick {

using plat::input::KeyEvent;
namespace vk = plat::input::vk;

namespace {

// Longest text accepted between braces; a longer group ends the whole sequence.
constexpr size_t kMaxGroup = 299;
constexpr size_t kMaxTitle = 300;

// A nonzero ch is typed as a character, with whatever shift keys the layout needs; otherwise vk is
// pressed directly. This lets signs with a meaning of their own, such as "+" or "{", be typed by
// name.
struct NameEntry {
    const char* name;
    uint8_t vk;
    char ch;
};

// Sorted by name; F1..F16 and NUMPAD0..9 are computed.
constexpr NameEntry kNames[] = {
    {"ADD", 0x6B, 0},      {"APPS", 0x5D, 0},   {"AT", 0, '@'},         {"BACKSPACE", 0x08, 0},
    {"BKSP", 0x08, 0},     {"BREAK", 0x03, 0},  {"BS", 0x08, 0},        {"CAPSLOCK", 0x14, 0},
    {"CARET", 0, '^'},     {"CLEAR", 0x0C, 0},  {"DECIMAL", 0x6E, 0},   {"DEL", 0x2E, 0},
    {"DELETE", 0x2E, 0},   {"DIVIDE", 0x6F, 0}, {"DOWN", 0x28, 0},      {"END", 0x23, 0},
    {"ENTER", 0x0D, 0},    {"ESC", 0x1B, 0},    {"ESCAPE", 0x1B, 0},    {"HELP", 0x2F, 0},
    {"HOME", 0x24, 0},     {"INS", 0x2D, 0},    {"LEFT", 0x25, 0},      {"LEFTBRACE", 0, '{'},
    {"LEFTPAREN", 0, '('}, {"LWIN", 0x5B, 0},   {"MULTIPLY", 0x6A, 0},  {"NUMLOCK", 0x90, 0},
    {"PERCENT", 0, '%'},   {"PGDN", 0x22, 0},   {"PGUP", 0x21, 0},      {"PLUS", 0, '+'},
    {"PRTSC", 0x2A, 0},    {"RIGHT", 0x27, 0},  {"RIGHTBRACE", 0, '}'}, {"RIGHTPAREN", 0, ')'},
    {"RWIN", 0x5C, 0},     {"SCROLL", 0x91, 0}, {"SEPARATOR", 0x6C, 0}, {"SNAPSHOT", 0x2C, 0},
    {"SUBTRACT", 0x6D, 0}, {"TAB", 0x09, 0},    {"TILDE", 0, '~'},      {"UP", 0x26, 0},
    {"WIN", 0x5B, 0},
};

// The decimal number at the start of text (blanks skipped), 0 for none.
int32_t Number(std::string_view text) { return LeadingNumber32(text, 10, true); }

}  // namespace

// Case does not matter. The computed names count up from a base code: "f10" becomes 0x70 + 10 - 1
// = 0x79. An unknown name gives nullopt.
std::optional<NamedKey> LookUpKeyName(const std::string& name) {
    const std::string upper = AsciiUpper(name);
    for (int i = 1; i <= 16; ++i)
        if (upper == "F" + std::to_string(i)) return NamedKey{static_cast<uint8_t>(0x70 + i - 1), 0};
    for (int i = 0; i <= 9; ++i)
        if (upper == "NUMPAD" + std::to_string(i)) return NamedKey{static_cast<uint8_t>(0x60 + i), 0};
    for (const NameEntry& e : kNames)
        if (upper == e.name) return NamedKey{e.vk, e.ch};
    return std::nullopt;
}

bool IsExtendedKey(uint8_t v) { return (v >= 0x21 && v <= 0x28) || v == 0x2D || v == 0x2E; }

void KeySender::Down(uint8_t v) {
    // NumLock goes with the extended flag, as its own scan code asks.
    m_s.keyboard.Send(KeyEvent{v, true, IsExtendedKey(v) || v == vk::kNumLock});
}

void KeySender::Up(uint8_t v) { m_s.keyboard.Send(KeyEvent{v, false, IsExtendedKey(v) || v == vk::kNumLock}); }

// The one-shot delay replaces the default for a single press and is cleared before the wait. With
// a default of 20 and a one-shot of 100, the first press waits 100 ms and the next 20 ms.
void KeySender::Press(KeySendState& st, uint8_t v) {
    const int delay = st.oneShotDelayMs != 0 ? st.oneShotDelayMs : st.defaultDelayMs;
    st.oneShotDelayMs = 0;
    if (delay > 0) plat::processClock().SleepMs(delay);
    Down(v);
    Up(v);
}

// Bits of shifts: 1 Shift, 2 Control, 4 Alt. They are held only around this press and are not
// noted in the state, so ReleaseHeld does not release them again.
void KeySender::PressWithShifts(KeySendState& st, uint8_t v, int shifts) {
    if (shifts & 1) Down(vk::kShift);
    if (shifts & 2) Down(vk::kControl);
    if (shifts & 4) Down(vk::kMenu);
    Press(st, v);
    if (shifts & 1) Up(vk::kShift);
    if (shifts & 2) Up(vk::kControl);
    if (shifts & 4) Up(vk::kMenu);
}

void KeySender::PressChar(KeySendState& st, char c) {
    const int16_t scan = plat::input::VkKeyScanUs(c);
    if (scan < 0) return;  // the layout has no key for it
    // The low byte is the key and the high byte the shift bits: 0x0141 presses key 0x41 with
    // Shift.
    PressWithShifts(st, static_cast<uint8_t>(scan & 0xFF), (scan >> 8) & 0x7);
}

void KeySender::ReleaseHeld(KeySendState& st) {
    if (st.shift) Up(vk::kShift);
    if (st.ctrl) Up(vk::kControl);
    if (st.alt) Up(vk::kMenu);
    if (st.win) Up(vk::kLeftWin);
    // Clearing the flags keeps a later call from sending a second release for the same key.
    st.shift = st.ctrl = st.alt = st.win = false;
}

// Inside parentheses modifiers stay down, so "+(ab)" types both letters with Shift, while "+ab"
// shifts only the first.
void KeySender::AfterKey(KeySendState& st) {
    if (!st.inGroup) ReleaseHeld(st);
}

void KeySender::BraceGroup(KeySendState& st, const std::string& g) {
    if (StartsWithNoCase(g, "VKEY")) {
        const int32_t n = Number(std::string_view(g).substr(4));
        // The number is packed like a layout lookup: "VKEY 321" is 0x141, key 0x41 with Shift.
        // 65535 is the "no key" value and presses nothing.
        if (n != 65535) PressWithShifts(st, static_cast<uint8_t>(n & 0xFF), (n >> 8) & 0x7);
        AfterKey(st);
        return;
    }
    if (StartsWithNoCase(g, "BEEP")) {
        const std::string rest = g.size() > 5 ? g.substr(5) : std::string();
        const size_t blank = rest.find(' ');
        // Both numbers are required: "BEEP 1000 200" passes 1000 and 200, while "BEEP 1000" has no
        // second blank and stays silent.
        if (blank != std::string::npos) m_s.beep.Beep(Number(rest), Number(std::string_view(rest).substr(blank + 1)));
        return;
    }
    if (StartsWithNoCase(g, "APPACTIVATE")) {
        // Skips the 11 letters of the word and one separator; the rest is the title.
        ActivateWindowByTitle(g.size() > 12 ? g.substr(12) : std::string());
        return;
    }
    if (StartsWithNoCase(g, "DELAY")) {
        // "DELAY=50" changes the default for all later presses, while "DELAY 50" affects only the
        // next one. A one-shot of 0 leaves the default in force.
        if (g.size() > 5 && g[5] == '=')
            st.defaultDelayMs = Number(std::string_view(g).substr(6));
        else
            st.oneShotDelayMs = g.size() > 5 ? Number(std::string_view(g).substr(5)) : 0;
        return;
    }
    const size_t blank = g.find(' ');
    const std::string name = g.substr(0, blank);
    int count = 1;
    // "TAB 3" presses Tab three times. A blank without a number after it gives 0, hence no press.
    if (blank != std::string::npos) count = static_cast<uint16_t>(Number(std::string_view(g).substr(blank + 1)));
    if (const auto key = LookUpKeyName(name)) {
        for (int i = 0; i < count; ++i) {
            if (key->ch)
                PressChar(st, key->ch);
            else
                Press(st, key->vk);
        }
        // Modifiers are released after the last repeat, so they apply to every one. An unknown
        // name skips this and leaves them down for the next key.
        AfterKey(st);
    }
}

// Returns 1 at the end of the text, 0 when a brace group is too long; keys sent before that point
// stay sent. The modifier flags start afresh, but the delays in st carry over from earlier calls.
int KeySender::SendKeySequence(KeySendState& st, const std::string& text) {
    st.inGroup = false;
    st.shift = st.ctrl = st.alt = st.win = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '+':
            Down(vk::kShift);
            st.shift = true;
            break;
        case '^':
            Down(vk::kControl);
            st.ctrl = true;
            break;
        case '%':
            Down(vk::kMenu);
            st.alt = true;
            break;
        case '@':
            Down(vk::kLeftWin);
            st.win = true;
            break;
        case '(': st.inGroup = true; break;
        case ')':
            st.inGroup = false;
            ReleaseHeld(st);
            break;
        case '~':
            // Sent without Press, so no delay applies and a pending one-shot delay waits for a
            // later key.
            Down(vk::kReturn);
            Up(vk::kReturn);
            AfterKey(st);
            break;
        case '{': {
            const size_t end = text.find('}', i + 1);
            // Without a closing brace the rest of the text is the group, and the loop ends after
            // it.
            const size_t stop = end == std::string::npos ? text.size() : end;
            if (stop - (i + 1) > kMaxGroup) {
                // Released before leaving early, or a modifier would stay pressed on the desktop.
                ReleaseHeld(st);
                return 0;
            }
            BraceGroup(st, text.substr(i + 1, stop - (i + 1)));
            i = stop;  // the closing brace (or the end)
            break;
        }
        default:
            PressChar(st, c);
            AfterKey(st);
            break;
        }
    }
    // Covers a text that ends with a modifier sign or an unclosed parenthesis.
    ReleaseHeld(st);
    st.inGroup = false;
    return 1;
}

// An exact title wins over a partial one, wherever it stands in the list; the partial search looks
// only at the first 300 characters of each window's title. Returns 0 when there is no window list
// or no match.
int KeySender::ActivateWindowByTitle(const std::string& title, uint64_t* found) {
    if (!m_s.windows) return 0;
    const std::vector<plat::input::TopWindow> windows = m_s.windows->List();
    auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.title == title; });
    if (it == windows.end())
        it = std::find_if(windows.begin(), windows.end(),
                          [&](const auto& w) { return w.title.substr(0, kMaxTitle).find(title) != std::string::npos; });
    if (it == windows.end()) return 0;
    if (found) *found = it->id;
    m_s.windows->Activate(it->id);
    plat::processClock().SleepMs(10);
    plat::processClock().SleepMs(10);
    // The click lands 10 pixels inside the window's top left corner, after 20 ms for the
    // activation to take effect.
    if (m_s.clickAtPixel) m_s.clickAtPixel(it->left + 10, it->top + 10);
    return 1;
}

}  // namespace fennick
