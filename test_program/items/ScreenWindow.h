#pragma once
// The device's shared full-screen window as the touch items open it: made
// anew when missing or disposed, shown, brought to front and cleared. On
// the UI thread.
#include <memory>

class BrisvaneDevice;
class FullScreen;

namespace screenwin {

// The window of the device's slot, made (width x height, lines,
// thickness) when the slot is empty or its window was disposed.
FullScreen& Ensure(BrisvaneDevice& dev, int width, int height, bool lines, int thickness);
// Ensure, then shown, brought to front and cleared.
FullScreen& ShowCleared(BrisvaneDevice& dev, int width, int height, bool lines, int thickness);

}  // namespace screenwin
