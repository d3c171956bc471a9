/*
 * Builds one full set of controls and turns it into the different layouts by hiding, moving and
 * resizing. Each constructor runs BuildBase first and then adjusts the result; setTitle reshapes a
 * finished form once more. The dialog ends through accept, reject or done(kResultYes), and
 * AnswerOf turns that number into the answer for the caller. Ok also copies the typed text into
 * m_passwordText, whereas getPassword and getComment read their boxes at the time of the call.
 */
#include "editors/qt/PasswordForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "editors/qt/FormLook.h"
#include "parameter_window/PasswordDigest.h"

namespace {

// Layout sizes are given with the frame: 208 x 204 less 6 x 8 leaves 202 x 196, the size BuildBase
// starts from.
constexpr int kFrameWidth = 6;
constexpr int kFrameHeight = 8;

// Password boxes show "*" for each character.
void MaskWithStars(QLineEdit* box) {
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet("lineedit-password-character: 42");
}

}  // namespace

PasswordForm::PasswordForm(const std::string& text, const std::string& comment, bool commentReadOnly, QWidget* parent)
    : QDialog(parent) {
    BuildBase();
    m_prompt->setText(QString::fromStdString(text));
    m_prompt->adjustSize();
    m_comment->setPlainText(QString::fromStdString(comment));
    m_comment->setReadOnly(commentReadOnly);
    SetWindowSize(208, 204);
}

PasswordForm::PasswordForm(QWidget* parent) : QDialog(parent) {
    BuildBase();
    HideComment();
    SetWindowSize(208, 154);
    ButtonsAt(66);
}

// With the comment hidden the buttons move up to 66. The link needs a line below them, at 101, so
// the window is 154 high with it and 130 without.
PasswordForm::PasswordForm(const std::string& text, bool passwordModifiable, QWidget* parent) : QDialog(parent) {
    BuildBase();
    m_prompt->setText(QString::fromStdString(text));
    m_prompt->adjustSize();
    HideComment();
    ButtonsAt(66);
    if (passwordModifiable) {
        SetWindowSize(208, 154);
        m_link->move(16, 101);
        m_link->setVisible(true);
    } else {
        SetWindowSize(208, 130);
    }
}

// Makes the controls of all layouts, so the accessors never return null, even for a control that
// the chosen layout hides.
void PasswordForm::BuildBase() {
    setWindowTitle("Password needed");
    editors_qt::FixedForm(this, 202, 196);

    m_prompt = new QLabel("Please enter password", this);
    m_prompt->move(12, 7);
    m_prompt->adjustSize();
    m_passwordLabel = new QLabel("Password:", this);
    m_passwordLabel->move(12, 31);
    m_passwordLabel->adjustSize();
    m_password = new QLineEdit(this);
    m_password->setGeometry(74, 28, 114, 20);
    MaskWithStars(m_password);
    m_commentLabel = new QLabel("Comment (optionnal):", this);
    m_commentLabel->move(12, 56);
    m_commentLabel->adjustSize();
    m_comment = new QPlainTextEdit(this);
    m_comment->setGeometry(17, 72, 170, 55);
    m_comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on instead of typing a tab into the comment.
    m_comment->setTabChangesFocus(true);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setAutoDefault(false);
    m_ok = new QPushButton("Ok", this);
    m_ok->setDefault(true);
    ButtonsAt(137);
    // The label needs an anchor to emit linkActivated; the target "change" is not looked at.
    m_link = new QLabel("<a href=\"change\">Change the password</a>", this);
    m_link->move(16, 172);
    m_link->adjustSize();
    m_link->setVisible(false);

    // Copied only here, so a form left by Cancel, Escape or the link has an empty getPasswordText,
    // whatever was typed.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_passwordText = m_password->text().toStdString();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_link, &QLabel::linkActivated, this, [this] { done(kResultYes); });
    m_password->setFocus();
}

void PasswordForm::SetWindowSize(int width, int height) { setFixedSize(width - kFrameWidth, height - kFrameHeight); }

void PasswordForm::HideComment() {
    m_commentLabel->setVisible(false);
    m_comment->setVisible(false);
}

void PasswordForm::ButtonsAt(int y) {
    m_cancel->setGeometry(16, y, 75, 23);
    m_ok->setGeometry(113, y, 75, 23);
}

// Meant for a form that already hides its comment, since the comment controls and the window size
// are left as they are. Cancel is only hidden, so Escape still ends the dialog with Cancel. A
// maxLength of 0 or less keeps the box's present limit.
void PasswordForm::setTitle(const std::string& text, int maxLength) {
    m_passwordLabel->setVisible(false);
    m_cancel->setVisible(false);
    m_password->setGeometry(30, 36, 140, 20);
    m_prompt->move(37, 9);
    m_prompt->setText(QString::fromStdString(text));
    m_prompt->adjustSize();
    m_ok->move(63, 74);
    setWindowTitle("Password");
    if (maxLength > 0) m_password->setMaxLength(maxLength);
}

std::string PasswordForm::getPassword() const { return pwd::PasswordDigest(m_password->text().toStdString()); }

std::string PasswordForm::getComment() const { return m_comment->toPlainText().toStdString(); }

void PasswordForm::clearPassword() { m_password->clear(); }

// Results other than Accepted and kResultYes count as Cancel, among them the 0 of a rejected
// dialog.
plat::Answer PasswordForm::AnswerOf(int result) {
    if (result == QDialog::Accepted) return plat::Answer::Ok;
    if (result == kResultYes) return plat::Answer::Yes;
    return plat::Answer::Cancel;
}

void PasswordForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    editors_qt::CentreOnScreen(this);
    m_password->setFocus();
}
