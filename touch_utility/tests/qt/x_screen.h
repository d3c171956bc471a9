#pragma once
// What an X server shows, for the tests that run the real program under
// Xvfb: the whole screen as an image, and whether a top-level window of a
// title is mapped. (Xlib stays out of this header: its macros clash with
// ordinary names.)
#include <QImage>

#include <string>

namespace fennick::testing {

// The root window's pixels; a null image when the display cannot be read.
QImage GrabScreen(const std::string& display);
// A viewable top-level window titled exactly title.
bool WindowShown(const std::string& display, const std::string& title);
// Saves a screenshot as name (a PNG) next to the test program.
void SaveShot(const QImage& shot, const std::string& name);

}  // namespace fennick::testing
