#pragma once
// "Change Password": the old password is checked and a new 8-character
// password taken twice. Ok checks the rules of pwd::CheckPasswordChange and
// reports a refusal ("FAIL") with the dialog staying open; Cancel leaves the
// new password empty.
#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class PasswordEntry : public QDialog {
    Q_OBJECT
public:
    explicit PasswordEntry(QWidget* parent = nullptr);

    void setOldPassword(const std::string& text) { m_oldPassword = text; }
    // The new password after OK; empty otherwise.
    const std::string& getPasswordText() const { return m_newPassword; }

    QLineEdit* oldBox() const { return m_old; }
    QLineEdit* newBox() const { return m_new; }
    QLineEdit* confirmBox() const { return m_confirm; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OnOk();
    void OnCancel();

    QLineEdit* m_old = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    std::string m_oldPassword;
    std::string m_newPassword;
};
