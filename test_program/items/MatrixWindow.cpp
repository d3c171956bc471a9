/*
 * Drives one full-screen window for a worker thread. Prepare records the screen size and puts a
 * hidden window in the device's slot; Show opens that window, or a new one if it is gone, and
 * returns the pointer that RunUntilEsc and Close work on. These three hand their window calls to
 * the UI thread, and RunUntilEsc sleeps and pumps between its looks at the window.
 */
#include "test_program/items/MatrixWindow.h"

#include "controller/BrisvaneDevice.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "test_program/views/FullScreen.h"

namespace matrixwin {

namespace {

void OnUi(const std::function<void()>& fn) { plat::dispatcher().RunAndWait(fn); }

void Pump() { plat::dispatcher().Pump(); }

void Pause(int64_t ms) { plat::processClock().SleepMs(ms); }

}  // namespace

void Prepare(BrisvaneDevice& dev, DrawingState& s, int width, int height) {
    s.ScreenWidth = width;
    s.ScreenHeight = height;
    s.touchWindowWidth = width;
    s.touchWindowHeight = height;
    // Entries 6 and 7 are not assigned below and keep the default colour.
    s.myColors = {};
    s.myColors[0] = views::colors::Blue;
    s.myColors[1] = views::colors::Teal;
    s.myColors[2] = views::colors::HotPink;
    s.myColors[3] = views::colors::Red;
    s.myColors[4] = views::colors::White;
    s.myColors[5] = views::colors::Lime;
    s.myColors[8] = views::colors::Yellow;
    dev.m_FullScreen = std::make_shared<FullScreen>(width, height, true, 3);
}

std::shared_ptr<FullScreen> Show(BrisvaneDevice& dev, DrawingState& s) {
    std::shared_ptr<FullScreen> fs;
    OnUi([&] {
        if (!dev.m_FullScreen || dev.m_FullScreen->IsDisposed())
            dev.m_FullScreen = std::make_shared<FullScreen>(s.ScreenWidth, s.ScreenHeight, true, 3);
        fs = dev.m_FullScreen;
        fs->Show();
        fs->BringToFront();
        fs->clearScreen();
        // The drawing size is read after the window is shown, so later layouts use its real size,
        // not the requested one.
        s.touchWindowWidth = fs->Width();
        s.touchWindowHeight = fs->Height();
        fs->ClearLabels();
    });
    return fs;
}

void Close(const std::shared_ptr<FullScreen>& fs) {
    OnUi([&] {
        if (fs && !fs->IsDisposed()) fs->Close();
    });
}

void RunUntilEsc(const std::shared_ptr<FullScreen>& fs, bool trackPointer, bool drawn,
                 const std::function<void(FullScreen&, views::Point pointer)>& draw) {
    bool redraw = !drawn;
    bool havePointer = false;
    views::Point last;
    // A window the desktop closed ends the view as Esc does.
    auto done = [&] { return fs->m_PressEsc.load() || fs->IsDisposed(); };
    for (;;) {
        Pause(100);
        bool leave = false;
        OnUi([&] {
            if (!fs->IsMinimized() && trackPointer) {
                const views::Point p = fs->PointerPosition();
                // A purely horizontal or vertical move does not redraw: (10,20) to (15,20) leaves
                // y equal, while (10,20) to (15,21) counts. Without havePointer the first reading
                // would be compared with the default position.
                if (havePointer && p.x != last.x && p.y != last.y) redraw = true;
                last = p;
                havePointer = true;
            }
            leave = done();
        });
        Pump();
        if (leave) return;
        if (!redraw) continue;
        Pause(100);
        // Esc may arrive during the second pause, so it is looked at again before the drawing
        // starts.
        OnUi([&] { leave = done(); });
        if (leave) return;
        Pump();
        OnUi([&] {
            fs->clearScreen();
            draw(*fs, last);
            fs->Refresh();
        });
        redraw = false;
    }
}

}  // namespace matrixwin
