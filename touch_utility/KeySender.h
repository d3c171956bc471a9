#pragma once
// The keystroke sender: types a key sequence into whatever window has the
// focus, from a compact notation, and brings a window to the front by its
// title.
//   "+", "^", "%", "@"  Shift, Ctrl, Alt, Windows key held (down only)
//   "(" ... ")"         a group: held modifiers stay down until ")"
//   "~"                 Enter
//   "{NAME n}"          a named key n times, {VKEY n}, {BEEP f d},
//                       {APPACTIVATE title}, {DELAY=n} (every press),
//                       {DELAY n} (the next press only)
//   other characters    their key on a US keyboard, with the shift state
// Outside a group the held modifiers are released after each key.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/input/Keyboard.h"

namespace plat::input {
class KernelBeep;
}

namespace fennick {

struct KeySendState {
    bool inGroup = false;
    bool shift = false, ctrl = false, alt = false, win = false;
    int defaultDelayMs = 0;  // before every delayed key press
    int oneShotDelayMs = 0;  // before the next delayed key press only
};

// The named keys: virtual key, or a character for the entries that stand
// for one ("AT" "@"); case-insensitive. nullopt for an unknown name.
struct NamedKey {
    uint8_t vk = 0;
    char ch = 0;  // not 0: the key of this character
};
std::optional<NamedKey> LookUpKeyName(const std::string& name);

// Keys sent with the extended-key flag: Page Up/Down, End, Home, the
// arrows, Insert and Delete.
bool IsExtendedKey(uint8_t vk);

struct KeySenderServices {
    plat::input::Keyboard& keyboard;
    plat::input::KernelBeep& beep;
    // The desktop's windows; nullptr: no window can be brought forward.
    plat::input::WindowList* windows = nullptr;
    // A left click at a desktop pixel.
    std::function<void(int x, int y)> clickAtPixel;
};

class KeySender {
public:
    explicit KeySender(KeySenderServices s) : m_s(std::move(s)) {}

    // 1 when the text was sent to its end, 0 when a brace group was longer
    // than 299 characters (the held modifiers are released first).
    int SendKeySequence(KeySendState& state, const std::string& text);
    // The first window whose title equals title, else the first whose
    // title (up to 300 characters) contains it: brought to the front and
    // clicked 10 pixels inside its top-left corner. 1 and its id in *found
    // (when given), else 0.
    int ActivateWindowByTitle(const std::string& title, uint64_t* found = nullptr);

private:
    void Down(uint8_t vk);
    void Up(uint8_t vk);
    // Down and up after the pending delay.
    void Press(KeySendState& st, uint8_t vk);
    // A key with the shift state bits (1 Shift, 2 Ctrl, 4 Alt) around it.
    void PressWithShifts(KeySendState& st, uint8_t vk, int shifts);
    void PressChar(KeySendState& st, char c);
    void ReleaseHeld(KeySendState& st);
    void AfterKey(KeySendState& st);
    void BraceGroup(KeySendState& st, const std::string& group);

    KeySenderServices m_s;
};

}  // namespace fennick
