/*
 * Fills Qt's substitution table from two lists of family names, then sets an application font
 * whose name is looked up through it.
 */
#include "platform/qt/WindowsFonts.h"

#include <QApplication>

namespace plat::qt {

QStringList WindowsFontFamilies() {
    return {"Microsoft Sans Serif", "MS Sans Serif", "MS Shell Dlg", "Arial"};
}

QStringList WindowsFontReplacements() { return {"Liberation Sans", "Arimo"}; }

void InstallWindowsFontSubstitutes() {
    const QStringList replacements = WindowsFontReplacements();
    for (const QString& family : WindowsFontFamilies()) {
        // Replacing, not adding: a second call leaves the same list.
        QFont::removeSubstitutions(family);
        // List order is the order of preference: Liberation Sans is tried before Arimo.
        QFont::insertSubstitutions(family, replacements);
    }
}

void UseFormFonts() {
    InstallWindowsFontSubstitutes();
    QApplication::setFont(FormFont());
}

QFont FormFont(double points) {
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    // The size stays fractional; setPointSize takes an int and would turn 8.25 into 8.
    f.setPointSizeF(points);
    return f;
}

}  // namespace plat::qt
