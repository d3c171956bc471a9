/*
 * Translates characters to Windows virtual keys and virtual keys to Linux key codes, and holds the
 * process-wide keyboard. A character goes through VkKeyScanUs, whose low byte is the virtual key
 * that LinuxKeyOfVirtualKey accepts. keyboard() returns the backend given to SetKeyboard, or a
 * null one whose Send returns false. The recorder stores events with their times under a mutex.
 */
#include "platform/input/Keyboard.h"

#include <linux/input-event-codes.h>

#include <atomic>

#include "platform/Clock.h"

namespace plat::input {

// Letters and digits are computed, since their virtual keys equal the ASCII codes of the capitals
// and digits: 'a' gives 0x41, 'A' gives 0x141. The rest comes from the table, where '!' gives
// 0x131. Only the Shift bit is ever set here.
int16_t VkKeyScanUs(char c) {
    constexpr int16_t kShifted = 0x100;
    if (c >= 'a' && c <= 'z') return static_cast<int16_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<int16_t>(kShifted | c);
    if (c >= '0' && c <= '9') return c;
    struct Key {
        char c;
        int16_t scan;
    };
    static constexpr Key kKeys[] = {
        {' ', 0x20},
        {'\t', 0x09},
        {'\r', 0x0D},
        {'\b', 0x08},
        {'\x1b', 0x1B},
        {';', 0xBA},
        {'=', 0xBB},
        {',', 0xBC},
        {'-', 0xBD},
        {'.', 0xBE},
        {'/', 0xBF},
        {'`', 0xC0},
        {'[', 0xDB},
        {'\\', 0xDC},
        {']', 0xDD},
        {'\'', 0xDE},
        {')', kShifted | '0'},
        {'!', kShifted | '1'},
        {'@', kShifted | '2'},
        {'#', kShifted | '3'},
        {'$', kShifted | '4'},
        {'%', kShifted | '5'},
        {'^', kShifted | '6'},
        {'&', kShifted | '7'},
        {'*', kShifted | '8'},
        {'(', kShifted | '9'},
        {':', kShifted | 0xBA},
        {'+', kShifted | 0xBB},
        {'<', kShifted | 0xBC},
        {'_', kShifted | 0xBD},
        {'>', kShifted | 0xBE},
        {'?', kShifted | 0xBF},
        {'~', kShifted | 0xC0},
        {'{', kShifted | 0xDB},
        {'|', kShifted | 0xDC},
        {'}', kShifted | 0xDD},
        {'"', kShifted | 0xDE},
    };
    for (const Key& k : kKeys)
        if (k.c == c) return k.scan;
    // Also reached by '\n' and by non-ASCII bytes. Test for -1 before splitting the value: its low
    // byte would read as virtual key 0xFF.
    return -1;
}

uint16_t LinuxKeyOfVirtualKey(uint8_t v) {
    if (v >= 'A' && v <= 'Z') {
        // Linux numbers letter keys by their place on the keyboard, not by the alphabet (KEY_A is
        // 30, KEY_B is 48), so adding an offset to KEY_A would give wrong keys.
        static constexpr uint16_t kLetters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                                  KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                                  KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        return kLetters[v - 'A'];
    }
    // KEY_1 to KEY_9 are consecutive, but KEY_0 follows KEY_9, hence its own case: '3' gives KEY_1
    // + 2, which is KEY_3.
    if (v >= '1' && v <= '9') return static_cast<uint16_t>(KEY_1 + (v - '1'));
    if (v == '0') return KEY_0;
    if (v >= 0x70 && v <= 0x7B) {  // F1 .. F12
        // The codes jump between KEY_F10 (68) and KEY_F11 (87), which rules out plain arithmetic.
        static constexpr uint16_t kF[12] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,  KEY_F5,  KEY_F6,
                                            KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
        return kF[v - 0x70];
    }
    // F13 to F16 are consecutive in both numberings: 0x7F gives KEY_F13 + 3, KEY_F16.
    if (v >= 0x7C && v <= 0x7F) return static_cast<uint16_t>(KEY_F13 + (v - 0x7C));
    if (v >= 0x60 && v <= 0x69) {  // numeric pad 0 .. 9
        // Keypad codes follow the pad's rows, starting at 7, so they need a table too.
        static constexpr uint16_t kPad[10] = {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4,
                                              KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9};
        return kPad[v - 0x60];
    }
    switch (v) {
    case 0x03: return KEY_PAUSE;
    case 0x08: return KEY_BACKSPACE;
    case 0x09: return KEY_TAB;
    case 0x0C: return KEY_CLEAR;
    case 0x0D: return KEY_ENTER;
    // Shift, Ctrl and Alt arrive here without a side and become the left-hand keys.
    case 0x10: return KEY_LEFTSHIFT;
    case 0x11: return KEY_LEFTCTRL;
    case 0x12: return KEY_LEFTALT;
    case 0x14: return KEY_CAPSLOCK;
    case 0x1B: return KEY_ESC;
    case 0x20: return KEY_SPACE;
    case 0x21: return KEY_PAGEUP;
    case 0x22: return KEY_PAGEDOWN;
    case 0x23: return KEY_END;
    case 0x24: return KEY_HOME;
    case 0x25: return KEY_LEFT;
    case 0x26: return KEY_UP;
    case 0x27: return KEY_RIGHT;
    case 0x28: return KEY_DOWN;
    case 0x2A: return KEY_PRINT;
    // Linux reports the Print Screen key as KEY_SYSRQ; KEY_PRINT belongs to the separate print key
    // 0x2A.
    case 0x2C: return KEY_SYSRQ;
    case 0x2D: return KEY_INSERT;
    case 0x2E: return KEY_DELETE;
    case 0x2F: return KEY_HELP;
    case 0x5B: return KEY_LEFTMETA;
    case 0x5C: return KEY_RIGHTMETA;
    case 0x5D: return KEY_COMPOSE;
    case 0x6A: return KEY_KPASTERISK;
    case 0x6B: return KEY_KPPLUS;
    case 0x6C: return KEY_KPCOMMA;
    case 0x6D: return KEY_KPMINUS;
    case 0x6E: return KEY_KPDOT;
    case 0x6F: return KEY_KPSLASH;
    case 0x90: return KEY_NUMLOCK;
    case 0x91: return KEY_SCROLLLOCK;
    case 0xBA: return KEY_SEMICOLON;
    case 0xBB: return KEY_EQUAL;
    case 0xBC: return KEY_COMMA;
    case 0xBD: return KEY_MINUS;
    case 0xBE: return KEY_DOT;
    case 0xBF: return KEY_SLASH;
    case 0xC0: return KEY_GRAVE;
    case 0xDB: return KEY_LEFTBRACE;
    case 0xDC: return KEY_BACKSLASH;
    case 0xDD: return KEY_RIGHTBRACE;
    case 0xDE: return KEY_APOSTROPHE;
    // 0 is KEY_RESERVED, which stands for no real key, so it can serve as "none".
    default: return 0;
    }
}

bool RecordingKeyboard::Send(const KeyEvent& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The time is read under the lock, so entries are stored in the order of their time stamps.
    m_entries.push_back({e, plat::processClock().SteadyMs()});
    return true;
}

std::vector<RecordingKeyboard::Entry> RecordingKeyboard::entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

std::vector<KeyEvent> RecordingKeyboard::events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<KeyEvent> out;
    for (const Entry& e : m_entries) out.push_back(e.event);
    return out;
}

void RecordingKeyboard::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

std::unique_ptr<Keyboard> MakeSystemKeyboard() {
    // XTest is tried only if uinput yields nothing, and then on the default display. The caller
    // owns the result; SetKeyboard takes a bare pointer and does not keep it alive.
    if (auto k = MakeUinputKeyboard()) return k;
    return MakeXTestKeyboard();
}

namespace {
NullKeyboard g_null;
std::atomic<Keyboard*> g_keyboard{nullptr};
}  // namespace

Keyboard& keyboard() {
    // A single load, so the pointer tested is the one dereferenced even if SetKeyboard runs
    // meanwhile.
    Keyboard* k = g_keyboard.load();
    return k ? *k : g_null;
}

void SetKeyboard(Keyboard* k) { g_keyboard.store(k); }

}  // namespace plat::input
