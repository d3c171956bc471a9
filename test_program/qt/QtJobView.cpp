/*
 * Shows job progress and text in two widgets held by QPointer, which turns null when a widget is
 * destroyed, so calls for a missing widget do nothing.
 */
#include "test_program/qt/QtJobView.h"

#include <QProgressBar>
#include <QString>
#include <QTextEdit>

namespace views {

QtJobView::QtJobView(QProgressBar* bar, QTextEdit* pane) : m_bar(bar), m_pane(pane) {
    if (m_pane) m_pane->setReadOnly(true);
}

void QtJobView::ResetProgress(int32_t step, int32_t max) {
    m_step = step;
    if (!m_bar) return;
    m_bar->setRange(0, max);
    m_bar->setValue(0);
}

void QtJobView::StepProgress() {
    if (!m_bar) return;
    m_bar->setValue(tp::SteppedValue(m_bar->value(), m_step, m_bar->maximum()));
    // Paints at once, so the step shows even while the GUI thread is busy.
    m_bar->repaint();
}

void QtJobView::FillProgress() {
    if (m_bar) m_bar->setValue(m_bar->maximum());
}

void QtJobView::SetText(const std::string& text) {
    if (!m_pane) return;
    m_pane->setPlainText(QString::fromStdString(text));
    m_pane->repaint();
}

}  // namespace views
