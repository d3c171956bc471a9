#pragma once
// The edge-corner dialog of the panel-shift item as a Qt dialog: eight
// corner fields around a sketch of the panel, "Cancel" and "Write To
// Flash". The behaviour is PSEdgeForm's; the dialog only binds to it.
#include <QDialog>
#include <array>

#include "test_program/views/PSEdgeForm.h"

class QLineEdit;
class QPushButton;

namespace views {

class PSEdgeDialog : public QDialog, public PSEdgeWindow {
    Q_OBJECT
public:
    explicit PSEdgeDialog(PSEdgeForm& owner);

    void ShowModal() override { exec(); }
    void Close() override { done(owner().get_DialogResult() == PSEdgeForm::Result::OK ? Accepted : Rejected); }
    void SetFieldText(int field, const std::string& text) override;
    void Focus(int field) override;

    QLineEdit* field(int i) const { return m_fields[size_t(i)]; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* writeButton() const { return m_write; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void reject() override;

private:
    PSEdgeForm& owner() const { return m_owner; }

    PSEdgeForm& m_owner;
    std::array<QLineEdit*, PSEdgeForm::kFields> m_fields{};
    QPushButton *m_cancel = nullptr, *m_write = nullptr;
};

// Every PSEdgeForm made from now on shows in this dialog.
void InstallQtPSEdgeWindow();

}  // namespace views
