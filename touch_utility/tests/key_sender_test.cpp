// The key sender against a recording keyboard on the virtual clock: the
// notation's modifiers, groups, named keys, repeat counts, delays and
// failures; window activation by title against a scripted window list;
// and, under Xvfb, a sequence typed through XTest arriving as X key events.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/input/KernelBeep.h"
#include "platform/tests/XvfbServer.h"
#include "touch_utility/KeySender.h"

using namespace fennick;
using plat::input::KeyEvent;

namespace {

// Expected events in short form: D is a press and U a release of the same virtual key, with ext
// marking an extended key.
KeyEvent D(uint8_t vk, bool ext = false) { return {vk, true, ext}; }
KeyEvent U(uint8_t vk, bool ext = false) { return {vk, false, ext}; }

class ScriptedWindows : public plat::input::WindowList {
public:
    std::vector<plat::input::TopWindow> List() override { return windows; }
    // Succeeds for any id, even one not in the list, so a test has to check activated to see which
    // window was chosen.
    bool Activate(uint64_t id) override {
        activated.push_back(id);
        return true;
    }
    std::vector<plat::input::TopWindow> windows;
    std::vector<uint64_t> activated;
};

// The sender holds references to the recorders and the window list, so they are declared before it
// and destroyed after it. The scoped clock likewise follows the clock it installs.
class Keys : public ::testing::Test {
protected:
    // Each call starts with an empty recording and a new KeySendState, so a default delay set by
    // one text cannot reach the next. The beep, window and click records are not cleared and add
    // up over a test.
    std::vector<KeyEvent> Send(const std::string& text, int* result = nullptr) {
        keyboard.Clear();
        KeySendState st;
        const int r = sender.SendKeySequence(st, text);
        if (result) *result = r;
        return keyboard.events();
    }

    plat::VirtualClock clock;
    plat::ScopedClock scoped{clock};
    plat::input::RecordingKeyboard keyboard;
    plat::input::RecordingKernelBeep beep;
    ScriptedWindows windows;
    std::vector<std::pair<int, int>> clicks;
    KeySender sender{KeySenderServices{keyboard, beep, &windows, [this](int x, int y) { clicks.push_back({x, y}); }}};
};

TEST_F(Keys, NotationTable) {
    // Windows virtual-key codes. Letters and digits use their ASCII codes, which is why the table
    // can write D('C'); function keys count up from 0x70, so F16 is 0x70 + 15 = 0x7F.
    constexpr uint8_t kShift = 0x10, kCtrl = 0x11, kAlt = 0x12, kWin = 0x5B;
    struct Case {
        const char* text;
        std::vector<KeyEvent> events;
    } cases[] = {
        {"@c", {D(kWin), D('C'), U('C'), U(kWin)}},
        {"+(ab)", {D(kShift), D('A'), U('A'), D('B'), U('B'), U(kShift)}},
        {"+ab", {D(kShift), D('A'), U('A'), U(kShift), D('B'), U('B')}},
        {"^%{DEL}", {D(kCtrl), D(kAlt), D(0x2E, true), U(0x2E, true), U(kCtrl), U(kAlt)}},
        {"A!", {D(kShift), D('A'), U('A'), U(kShift), D(kShift), D('1'), U('1'), U(kShift)}},
        {"~", {D(0x0D), U(0x0D)}},
        {"{F1}{F16}", {D(0x70), U(0x70), D(0x7F), U(0x7F)}},
        {"{enter 3}", {D(0x0D), U(0x0D), D(0x0D), U(0x0D), D(0x0D), U(0x0D)}},
        {"{LEFT}", {D(0x25, true), U(0x25, true)}},
        {"{NUMLOCK}", {D(0x90, true), U(0x90, true)}},
        {"{PLUS}{AT}", {D(kShift), D(0xBB), U(0xBB), U(kShift), D(kShift), D('2'), U('2'), U(kShift)}},
        {"{XYZ}", {}},
        // 0x341: Shift and Ctrl around A; 65535 sends nothing.
        {"{VKEY 833}{VKEY 65535}", {D(kShift), D(kCtrl), D('A'), U('A'), U(kShift), U(kCtrl)}},
        // Without a closing brace the group runs to the end of the text.
        {"{TAB", {D(0x09), U(0x09)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a value the sender is not expected to return, so a result that was never
        // filled in cannot pass for success.
        int result = -1;
        EXPECT_EQ(Send(c.text, &result), c.events);
        // Even {XYZ}, which sends nothing, counts as success: an unknown name is skipped, not an
        // error.
        EXPECT_EQ(result, 1);
    }
}

TEST_F(Keys, AGroupOfThreeHundredCharactersFailsAndReleasesTheModifiers) {
    int result = -1;
    EXPECT_EQ(Send("+{" + std::string(299, 'x') + "}", &result), (std::vector<KeyEvent>{D(0x10), U(0x10)}));
    EXPECT_EQ(result, 1);  // 299 characters: an unknown name, nothing sent
    // One character more is a failure that ends the sequence: the final "a" is never typed, yet
    // Shift still comes up, so no modifier is left held.
    EXPECT_EQ(Send("+{" + std::string(300, 'x') + "}a", &result), (std::vector<KeyEvent>{D(0x10), U(0x10)}));
    EXPECT_EQ(result, 0);
}

TEST_F(Keys, DefaultDelayBeforeEveryKeyOneShotBeforeTheNext) {
    const auto times = [&](const std::string& text) {
        keyboard.Clear();
        KeySendState st;
        // The virtual clock keeps running from one call to the next, so times are taken relative
        // to this start.
        const int64_t start = clock.SteadyMs();
        sender.SendKeySequence(st, text);
        std::vector<int64_t> downs;
        // Only presses count; a release would add a second time for the same key.
        for (const auto& e : keyboard.entries())
            if (e.event.down) downs.push_back(e.atMs - start);
        return downs;
    };
    // With "=" the delay precedes each key, giving 50 and then 50 + 50 = 100. With a space it is
    // used up by the first key, so "b" follows at 50 as well.
    EXPECT_EQ(times("{DELAY=50}ab"), (std::vector<int64_t>{50, 100}));
    EXPECT_EQ(times("{DELAY 50}ab"), (std::vector<int64_t>{50, 50}));
    // Modifiers and Enter are not delayed.
    EXPECT_EQ(times("{DELAY=50}+~"), (std::vector<int64_t>{0, 0}));
}

TEST_F(Keys, BeepAndWindowActivation) {
    // Beeps produce no key events, and the one without a duration is dropped, so a single entry is
    // expected below.
    EXPECT_TRUE(Send("{BEEP 800 100}{BEEP 900}").empty());
    EXPECT_EQ(beep.entries(), (std::vector<plat::input::RecordingKernelBeep::Entry>{{800, 100}}));

    windows.windows = {{1, "Tablet PC Settings x", 100, 200}, {2, "Tablet PC", 300, 400}, {3, "Notes", 0, 0}};
    uint64_t found = 0;
    // The exact title wins over an earlier one that only contains it.
    EXPECT_EQ(sender.ActivateWindowByTitle("Tablet PC", &found), 1);
    EXPECT_EQ(found, 2u);
    // The click lands 10 pixels right of and below the window's listed position: 300 + 10 and 400
    // + 10.
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{310, 410}}));
    EXPECT_EQ(sender.ActivateWindowByTitle("Settings", &found), 1);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(sender.ActivateWindowByTitle("tablet"), 0);  // case counts
    Send("{APPACTIVATE Notes}");
    // The failed "tablet" search left no entry, and {APPACTIVATE} went through the same window
    // list as the direct calls.
    EXPECT_EQ(windows.activated, (std::vector<uint64_t>{2, 1, 3}));
}

TEST(KeysOnX, ASequenceArrivesAsKeyEventsAndAWindowIsFoundByTitle) {
    plattest::XvfbServer x("640x480x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_TRUE(d);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    XStoreName(d, w, "Fennick key target");
    XSelectInput(d, w, KeyPressMask | ExposureMask);
    XMapWindow(d, w);
    // The server must have mapped the window before it can take the focus; X reports an error for
    // a focus window that is not viewable.
    XSync(d, False);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);

    std::unique_ptr<plat::input::Keyboard> keyboard = plat::input::MakeXTestKeyboard(x.display());
    ASSERT_TRUE(keyboard);
    std::unique_ptr<plat::input::WindowList> list = plat::input::MakeX11WindowList(x.display());
    ASSERT_TRUE(list);
    plat::input::RecordingKernelBeep beep;
    // No click callback is given here, so activation has to work without one.
    KeySender sender(KeySenderServices{*keyboard, beep, list.get(), nullptr});
    uint64_t found = 0;
    EXPECT_EQ(sender.ActivateWindowByTitle("key target", &found), 1);
    EXPECT_EQ(found, w);
    // Sets the focus again after the activation, so that the typed keys go to this window whatever
    // the activation did to it.
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);

    KeySendState st;
    ASSERT_EQ(sender.SendKeySequence(st, "Hi{ENTER}"), 1);
    // The presses as the window sees them: key syms with the shift state.
    std::vector<std::string> seen;
    // Real time, because the X server is a separate process. On a timeout the comparison below
    // shows which keys did arrive.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < 3 && std::chrono::steady_clock::now() < end) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != KeyPress) continue;
            char text[8] = {};
            KeySym sym = 0;
            XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
            // The Shift press is an event of its own. Its effect is still tested, since
            // XLookupString applies the shift state and returns "H" rather than "h".
            if (sym == XK_Shift_L) continue;
            seen.push_back(sym == XK_Return ? "Return" : text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"H", "i", "Return"}));
    XCloseDisplay(d);
}

}  // namespace
