#pragma once
// A small modeless window that tells the user a slow exchange with the
// controller is under way: one status line and one progress bar, both
// driven by the window's user. It has no logic of its own.
#include <QDialog>

class QLabel;
class QProgressBar;

class PleaseWait : public QDialog {
    Q_OBJECT
public:
    explicit PleaseWait(QWidget* parent = nullptr);

    // The status line and the bar; the user writes and advances them.
    QLabel* label1 = nullptr;
    QProgressBar* progressBar1 = nullptr;

    // The bar's step (what PerformStep adds) and one step forward, never
    // past the maximum.
    void setStep(int step) { m_step = step; }
    int step() const { return m_step; }
    void PerformStep();
    // New status text, redrawn at once.
    void SetStatus(const QString& text);

private:
    int m_step = 10;
};
