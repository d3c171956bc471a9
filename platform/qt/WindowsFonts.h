#pragma once
// The windows ask for the fonts of the system they were laid out on
// ("Microsoft Sans Serif", "MS Shell Dlg", "Arial", ...), at fixed control
// sizes. Linux has none of them, and the default replacement is wider, so
// texts would be cut at their controls' edges. These names are mapped to an
// installed family of the same character widths (Liberation Sans, from the
// fonts-liberation2 package, or Arimo), which keeps every text within the
// geometry it was given.
#include <QFont>
#include <QStringList>

namespace plat::qt {

// The Windows families the windows use.
QStringList WindowsFontFamilies();
// The installed families each of them is replaced with, best first.
QStringList WindowsFontReplacements();

// Registers the replacements with Qt's font matching for every Windows
// family. Call once at start, before the first window (also before the
// QApplication).
void InstallWindowsFontSubstitutes();

// "Microsoft Sans Serif" at the given size (8.25 pt, the forms' default).
QFont FormFont(double points = 8.25);

// The configuration tool's windows: the substitutes, and FormFont() as the
// application's font, which every control has unless it sets its own.
// Call after the QApplication is made.
void UseFormFonts();

}  // namespace plat::qt
