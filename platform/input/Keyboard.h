#pragma once
// Key injection, in place of the system's keyboard input: key-down and
// key-up events named by their virtual-key codes (the Windows values), the
// extended-key flag carried along. Each backend turns the codes into keys
// of its own:
// - uinput: a virtual keyboard through /dev/uinput (Linux key codes);
// - XTest: the XTest extension of an X server (key syms of the server's
//   keyboard map), the fallback on X11;
// - RecordingKeyboard: records every event with the process clock's time
//   (tests).
// The process keyboard drops everything until the program installs one.
// Also the top-level windows of the desktop by title, for bringing one to
// the front.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat::input {

// Virtual-key codes used by name.
namespace vk {
inline constexpr uint8_t kShift = 0x10;
inline constexpr uint8_t kControl = 0x11;
inline constexpr uint8_t kMenu = 0x12;  // Alt
inline constexpr uint8_t kReturn = 0x0D;
inline constexpr uint8_t kLeftWin = 0x5B;
inline constexpr uint8_t kNumLock = 0x90;
}  // namespace vk

struct KeyEvent {
    uint8_t vk = 0;
    bool down = true;
    bool extended = false;
    bool operator==(const KeyEvent&) const = default;
};

// The key of a character on a US keyboard: the virtual key in the low byte,
// the shift state in the high byte (bit 0 Shift, bit 1 Ctrl, bit 2 Alt);
// -1 for a character the layout cannot produce.
int16_t VkKeyScanUs(char c);

// The Linux key code (KEY_*) of a virtual key, 0 for none.
uint16_t LinuxKeyOfVirtualKey(uint8_t vk);

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // False when the system refused the event or the key has no counterpart.
    virtual bool Send(const KeyEvent& e) = 0;
    virtual std::string Name() const = 0;
};

class RecordingKeyboard : public Keyboard {
public:
    struct Entry {
        KeyEvent event;
        int64_t atMs = 0;  // plat::processClock().SteadyMs() when sent
    };
    bool Send(const KeyEvent& e) override;
    std::string Name() const override { return "recorder"; }
    std::vector<Entry> entries() const;
    std::vector<KeyEvent> events() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

class NullKeyboard : public Keyboard {
public:
    bool Send(const KeyEvent&) override { return false; }
    std::string Name() const override { return "none"; }
};

// A virtual keyboard through /dev/uinput; nullptr when it cannot be made.
std::unique_ptr<Keyboard> MakeUinputKeyboard();
// The XTest extension of the X display named (empty: $DISPLAY); nullptr
// when it cannot be opened or has no XTest.
std::unique_ptr<Keyboard> MakeXTestKeyboard(const std::string& display = "");
// uinput, then XTest; nullptr when neither works.
std::unique_ptr<Keyboard> MakeSystemKeyboard();

Keyboard& keyboard();
void SetKeyboard(Keyboard* k);

// The desktop's top-level windows.
struct TopWindow {
    uint64_t id = 0;
    std::string title;
    int left = 0, top = 0;  // top-left corner in desktop pixels
};
class WindowList {
public:
    virtual ~WindowList() = default;
    // The managed top-level windows in the window manager's order.
    virtual std::vector<TopWindow> List() = 0;
    // Ask the window manager to restore, raise and focus the window.
    virtual bool Activate(uint64_t id) = 0;
};
// The window manager's client list of an X display (empty: $DISPLAY), with
// its active-window request; nullptr without a display.
std::unique_ptr<WindowList> MakeX11WindowList(const std::string& display = "");

}  // namespace plat::input
