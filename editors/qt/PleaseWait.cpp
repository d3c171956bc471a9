/*
 * Shows a line of text over a bar without running an event loop, so the caller keeps working and
 * moves both itself.
 */
#include "editors/qt/PleaseWait.h"

#include <algorithm>

#include <QLabel>
#include <QProgressBar>

#include "editors/qt/FormLook.h"

PleaseWait::PleaseWait(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Please Wait");
    setFont(editors_qt::FormFont());
    resize(177, 74);
    label1 = new QLabel("Please wait...", this);
    label1->move(12, 9);
    label1->adjustSize();
    progressBar1 = new QProgressBar(this);
    progressBar1->setGeometry(15, 36, 145, 23);
    progressBar1->setTextVisible(false);
    setModal(false);
}

void PleaseWait::PerformStep() {
    // QProgressBar ignores values above its maximum, so an uncapped last step would be lost: 95 +
    // 10 of 100 becomes 100.
    progressBar1->setValue(std::min(progressBar1->maximum(), progressBar1->value() + m_step));
}

void PleaseWait::SetStatus(const QString& text) {
    label1->setText(text);
    label1->adjustSize();
    // Painted at once because a busy caller may not return to the event loop soon.
    label1->repaint();
}
