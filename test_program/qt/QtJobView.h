#pragma once
// The job view of the windows: a progress bar and a read-only text pane.
// The test program calls it only on the GUI thread.
#include "test_program/JobView.h"

#include <QPointer>

class QProgressBar;
class QTextEdit;

namespace views {

class QtJobView : public tp::JobView {
public:
    // The pane is made read-only; both widgets stay the caller's.
    QtJobView(QProgressBar* bar, QTextEdit* pane);

    void ResetProgress(int32_t step, int32_t max) override;
    void StepProgress() override;
    void FillProgress() override;
    void SetText(const std::string& text) override;

private:
    QPointer<QProgressBar> m_bar;
    QPointer<QTextEdit> m_pane;
    int32_t m_step = 1;
};

}  // namespace views
