#pragma once
// The failure-matrix window of the open/short and short-check items: the
// drawing state PrepareEnv sets, opening the device's shared full-screen
// window, the loop that keeps the matrix up until Esc and closing it.
// Every window operation runs on the UI thread (plat::dispatcher()) while
// the item's worker waits; the worker's own waits are pauses on the process
// clock.
#include <array>
#include <functional>
#include <memory>

#include "test_program/views/Canvas.h"

class BrisvaneDevice;
class FullScreen;

namespace matrixwin {

struct DrawingState {
    int ScreenWidth = 0, ScreenHeight = 0;
    // The drawing size: the window's once the matrix is shown.
    int touchWindowWidth = 0, touchWindowHeight = 0;
    // 0 Blue, 1 Teal, 2 HotPink, 3 Red, 4 White, 5 Lime, 8 Yellow.
    std::array<views::Color, 9> myColors{};
};

// On the UI thread: keeps the screen size, fills the brush table and puts
// a new hidden window of that size (lines on, thickness 3) into the
// device's slot, replacing the previous one.
void Prepare(BrisvaneDevice& dev, DrawingState& s, int width, int height);

// Opens the matrix: a disposed or missing window is made anew, then shown,
// brought to front and cleared, its label grid cleared; the drawing size
// becomes the window's. Returns the window.
std::shared_ptr<FullScreen> Show(BrisvaneDevice& dev, DrawingState& s);
// Closes the window unless it is already disposed.
void Close(const std::shared_ptr<FullScreen>& fs);

// Keeps the matrix up until the window reports Esc (or is gone): every
// 100 ms it looks at the window (not while it is minimized) and pumps.
// draw(fs, pointer) clears and draws the whole matrix on the UI thread; it
// runs at the first pass and, with trackPointer, whenever both coordinates of
// the pointer changed since the last look. drawn: the matrix is already on
// the window, nothing is drawn.
void RunUntilEsc(const std::shared_ptr<FullScreen>& fs, bool trackPointer, bool drawn,
                 const std::function<void(FullScreen&, views::Point pointer)>& draw);

}  // namespace matrixwin
