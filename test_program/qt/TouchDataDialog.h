#pragma once
// The Qt windows of the touch-panel item's views: the touch data view
// (image panel, statistics, touch list and time stamps, ticked by a 100 ms
// timer) and the DX/DY entry dialog. InstallQtTouchViews makes every new
// view use them.
#include <QDialog>

#include <array>

#include "test_program/qt/QImageCanvas.h"
#include "test_program/views/DxDyEntry.h"
#include "test_program/views/ShowTouchData.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace views {

class TouchDataDialog : public QDialog, public TouchDataWindow {
    Q_OBJECT
public:
    explicit TouchDataDialog(ShowTouchData& owner);

    Canvas& canvas() override { return m_canvas; }
    void ShowModal() override;
    void Close() override;
    bool IsMinimized() const override { return isMinimized(); }
    void SetClientSize(int width, int height) override { setFixedSize(width, height); }
    void Refresh() override;

    QLineEdit* statField(int i) const { return m_stats[size_t(i)]; }
    QLineEdit* xField(int i) const { return m_x[size_t(i)]; }
    QLineEdit* yField(int i) const { return m_y[size_t(i)]; }
    QTimer* timer() const { return m_timer; }

private:
    ShowTouchData& m_owner;
    QImageCanvas m_canvas;
    QLabel* m_image = nullptr;
    QTimer* m_timer = nullptr;
    std::array<QLineEdit*, 4> m_stats{};
    std::array<QLineEdit*, 10> m_x{}, m_y{};
    QLineEdit *m_ts16 = nullptr, *m_ts32 = nullptr, *m_tsSec = nullptr;
};

class DxDyEntryDialog : public QDialog, public DxDyEntryWindow {
    Q_OBJECT
public:
    explicit DxDyEntryDialog(DxDyEntry& owner);

    void ShowModal() override { exec(); }
    void Close() override { accept(); }
    void Focus(Field f) override;
    void SetFieldText(Field f, const std::string& text) override;

    QLineEdit* field(Field f) const { return f == Field::DeltaX ? m_dx : m_dy; }
    QPushButton* okButton() const { return m_ok; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    DxDyEntry& m_owner;
    QLineEdit *m_dx = nullptr, *m_dy = nullptr;
    QPushButton* m_ok = nullptr;
};

// Every ShowTouchData and DxDyEntry made from now on shows in these
// windows.
void InstallQtTouchViews();

}  // namespace views
