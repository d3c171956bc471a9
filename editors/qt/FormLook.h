#pragma once
// The look the editor's small dialogs share: the window font, a fixed
// client area with a single border and no minimise or maximise box, and a
// place in the middle of the screen.
#include <QFont>

class QWidget;

namespace editors_qt {

// "Microsoft Sans Serif" at the given size (8.25 pt by default).
QFont FormFont(double points = 8.25);
// Font, fixed client size and the fixed border's window flags.
void FixedForm(QWidget* w, int clientWidth, int clientHeight);
// Centre the window on the screen it is on.
void CentreOnScreen(QWidget* w);

}  // namespace editors_qt
