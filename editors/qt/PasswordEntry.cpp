/*
 * Lays out three starred password boxes at fixed places and, on Ok, passes their texts with the
 * old password given beforehand to pwd::CheckPasswordChange. The verdict decides which boxes are
 * emptied and whether the dialog ends. An accepted password stays in m_newPassword for the caller,
 * while leaving by rejection empties it, so setOldPassword must come before the dialog is run and
 * getPasswordText after it.
 */
#include "editors/qt/PasswordEntry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "editors/PasswordChange.h"
#include "editors/qt/FormLook.h"
#include "platform/Prompts.h"

namespace {

QLineEdit* PasswordBox(QWidget* parent, int y) {
    auto* box = new QLineEdit(parent);
    box->setGeometry(149, y, 114, 22);
    box->setFont(editors_qt::FormFont(9.75));
    box->setEchoMode(QLineEdit::Password);
    // The style sheet takes a character code; 42 is "*".
    box->setStyleSheet("lineedit-password-character: 42");
    box->setMaxLength(static_cast<int>(pwd::kChangedPasswordLength));
    box->setAlignment(Qt::AlignCenter);
    return box;
}

// A label that ends just before the box it names.
void BoxLabel(QWidget* parent, const char* text, int boxY) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(4, boxY, 141, 22);
}

}  // namespace

PasswordEntry::PasswordEntry(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Change Password");
    editors_qt::FixedForm(this, 292, 197);

    auto* note = new QLabel("* Match 8 characters *", this);
    note->move(150, 9);
    QPalette red = note->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    note->setPalette(red);
    note->adjustSize();

    BoxLabel(this, "Old Password :", 29);
    m_old = PasswordBox(this, 29);
    BoxLabel(this, "New Password :", 64);
    m_new = PasswordBox(this, 64);
    BoxLabel(this, "Confirm New Password :", 100);
    m_confirm = PasswordBox(this, 100);

    m_ok = new QPushButton("Ok", this);
    m_ok->setGeometry(155, 146, 75, 23);
    m_ok->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setGeometry(54, 146, 75, 23);
    // Keeps Enter on Ok even while Cancel has the focus.
    m_cancel->setAutoDefault(false);

    connect(m_ok, &QPushButton::clicked, this, &PasswordEntry::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &PasswordEntry::OnCancel);
    // Escape and the title bar's close button reject the dialog without passing through OnCancel,
    // so the clearing is tied to the signal as well.
    connect(this, &QDialog::rejected, this, [this] { m_newPassword.clear(); });
}

void PasswordEntry::OnOk() {
    std::string accepted;
    switch (pwd::CheckPasswordChange(m_oldPassword, m_old->text().toStdString(), m_new->text().toStdString(),
                                     m_confirm->text().toStdString(), &accepted)) {
    // The two new entries are kept, so only the old password has to be typed again.
    case pwd::PasswordChange::OldWrong:
        plat::prompts().Show("Old password is wrong !!", "FAIL", plat::Icon::Error);
        m_old->clear();
        m_old->setFocus();
        return;
    // The old password has passed by now and stays in its box; both new entries go, since either
    // may hold the mistake.
    case pwd::PasswordChange::EntryWrong:
        plat::prompts().Show("Entry password is wrong !!", "FAIL", plat::Icon::Error);
        m_new->clear();
        m_confirm->clear();
        m_new->setFocus();
        return;
    case pwd::PasswordChange::Accepted:
        // Stored before accept(), whose signals may already lead a listener to read it.
        m_newPassword = accepted;
        accept();
        return;
    }
}

void PasswordEntry::OnCancel() {
    m_newPassword.clear();
    reject();
}

void PasswordEntry::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    editors_qt::CentreOnScreen(this);
    m_old->setFocus();
}
