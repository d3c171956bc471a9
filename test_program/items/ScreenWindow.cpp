/*
 * Keeps one full-screen window per device in dev.m_FullScreen and replaces it only when it is
 * missing or disposed.
 */
#include "test_program/items/ScreenWindow.h"

#include "controller/BrisvaneDevice.h"
#include "test_program/views/FullScreen.h"

namespace screenwin {

FullScreen& Ensure(BrisvaneDevice& dev, int width, int height, bool lines, int thickness) {
    // For a window that is reused, the width, height, lines and thickness given here are ignored.
    if (!dev.m_FullScreen || dev.m_FullScreen->IsDisposed())
        dev.m_FullScreen = std::make_shared<FullScreen>(width, height, lines, thickness);
    return *dev.m_FullScreen;
}

FullScreen& ShowCleared(BrisvaneDevice& dev, int width, int height, bool lines, int thickness) {
    FullScreen& fs = Ensure(dev, width, height, lines, thickness);
    fs.Show();
    fs.BringToFront();
    fs.clearScreen();
    return fs;
}

}  // namespace screenwin
