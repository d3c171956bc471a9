#pragma once
// The password dialog of the editor windows, in its four layouts: the
// comment form (documents: prompt, password, comment), the plain form
// (password only), the unlock form (password, with or without the
// "Change the password" link) and the compact layout of setTitle. Ok ends
// it with OK, Cancel and Escape with Cancel, the link with Yes. Enter
// presses Ok except while an editable comment box has the focus, where it
// starts a new line.
//
// getPassword() hands out only the password's digest; the password text
// itself (getPasswordText) is for callers that keep it scrambled, never
// for a log.
#include <string>

#include <QDialog>

#include "platform/Prompts.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class PasswordForm : public QDialog {
    Q_OBJECT
public:
    // The dialog result of the "Change the password" link.
    static constexpr int kResultYes = 6;

    // The comment form: prompt text, comment shown (read-only when asked).
    PasswordForm(const std::string& text, const std::string& comment, bool commentReadOnly, QWidget* parent = nullptr);
    // The plain form.
    explicit PasswordForm(QWidget* parent = nullptr);
    // The unlock form: prompt text; the link only when the password may be
    // changed.
    PasswordForm(const std::string& text, bool passwordModifiable, QWidget* parent = nullptr);

    // The compact layout: password box and Ok only; a maxLength above 0
    // limits the password box to that many characters.
    void setTitle(const std::string& text, int maxLength);

    // The digest of the text now in the password box (throws
    // plat::SettingsError when the salt setting is missing).
    std::string getPassword() const;
    // The text the password box held when Ok was pressed; empty before.
    const std::string& getPasswordText() const { return m_passwordText; }
    std::string getComment() const;
    void clearPassword();

    // OK, Cancel or Yes from a finished dialog's result.
    static plat::Answer AnswerOf(int result);

    // The controls, for the window's owner and tests.
    QLabel* prompt() const { return m_prompt; }
    QLineEdit* passwordBox() const { return m_password; }
    QPlainTextEdit* commentBox() const { return m_comment; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* changeLink() const { return m_link; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildBase();
    // Window size of the layouts (the frame takes 6 x 8 of it).
    void SetWindowSize(int width, int height);
    void HideComment();
    void ButtonsAt(int y);

    QLabel* m_prompt = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_commentLabel = nullptr;
    QPlainTextEdit* m_comment = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_link = nullptr;
    std::string m_passwordText;
};
