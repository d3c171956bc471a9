// The password dialogs on screen: the layouts of PasswordForm, its results
// and Enter handling, and the "Change Password" dialog's checks. Each
// layout is saved as a screenshot in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "editors/qt/PasswordEntry.h"
#include "editors/qt/PasswordForm.h"
#include "editors/tests/qt/EditorQtTestSupport.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"

namespace {

// The password dialogs run with real widgets, while the settings and the message boxes are
// replaced for the length of each test. PasswordForm is checked for the layout each way of
// building it gives, then for the answer it returns when run modally. PasswordEntry is shown
// without exec() and driven by button clicks, and the messages it raises are read back from the
// scripted prompts.
class PasswordDialogs : public testing::Test {
protected:
    void SetUp() override {
        // Set before the test body builds a dialog, so that each test starts from the same
        // settings.
        plat::SetSettings(plat::Settings::FromText("PasswordSalt = zenopax7391\n"));
        plat::SetPrompts(&prompts);
    }
    void TearDown() override {
        // The pointer is withdrawn while prompts still exists. The fixture's members are destroyed
        // after TearDown, and the global would otherwise be left dangling.
        plat::SetPrompts(nullptr);
        plat::SetSettings(plat::Settings::FromText(""));
    }
    plat::ScriptedPrompts prompts;
};

// One expected layout. A form is made by a factory because a QDialog can't be copied into a table,
// and because each form is then built inside the loop under its own trace. The name serves as both
// the trace text and the screenshot's file name.
struct Layout {
    const char* name;
    std::function<std::unique_ptr<PasswordForm>()> make;
    QSize client;
    bool comment, cancel, link;
    QPoint ok;
};

TEST_F(PasswordDialogs, Layouts) {
    // The two unlock rows differ only in the last constructor argument: true shows the change link
    // in a form 146 high, false hides it and gives 122.
    const Layout layouts[] = {
        {"password_comment",
         [] {
             return std::make_unique<PasswordForm>("Define a password to protect the file.", "GUI Version 1.4.12",
                                                   false);
         },
         {202, 196},
         true,
         true,
         false,
         {113, 137}},
        {"password_plain", [] { return std::make_unique<PasswordForm>(); }, {202, 146}, false, true, false, {113, 66}},
        {"password_unlock_change",
         [] { return std::make_unique<PasswordForm>("Load full set of parameters.", true); },
         {202, 146},
         false,
         true,
         true,
         {113, 66}},
        {"password_unlock",
         [] { return std::make_unique<PasswordForm>("Load full set of parameters.", false); },
         {202, 122},
         false,
         true,
         false,
         {113, 66}},
        {"password_compact",
         [] {
             auto f = std::make_unique<PasswordForm>();
             // This call turns the plain form into the compact one: Cancel disappears and Ok moves
             // from (113, 66) to (63, 74). The 8 becomes the password box's maximum length.
             f->setTitle("Enter the program password", 8);
             return f;
         },
         {202, 146},
         false,
         false,
         false,
         {63, 74}},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        auto form = l.make();
        form->show();
        QApplication::processEvents();
        EXPECT_EQ(form->size(), l.client);
        // isVisible() is false for a child whose window is not showing, so these checks need the
        // show() above.
        EXPECT_EQ(form->commentBox()->isVisible(), l.comment);
        EXPECT_EQ(form->cancelButton()->isVisible(), l.cancel);
        EXPECT_EQ(form->changeLink()->isVisible(), l.link);
        EXPECT_EQ(form->okButton()->pos(), l.ok);
        EXPECT_EQ(form->passwordBox()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(editors_test::SaveScreenshot(*form, l.name));
        form->close();
    }
    // These two forms are never shown: titles, texts and the compact geometry must be in place
    // after the constructor and setTitle alone.
    PasswordForm compact;
    compact.setTitle("Enter the program password", 8);
    EXPECT_EQ(compact.windowTitle(), "Password");
    EXPECT_EQ(compact.passwordBox()->maxLength(), 8);
    EXPECT_EQ(compact.passwordBox()->geometry(), QRect(30, 36, 140, 20));
    PasswordForm comment("Enter the password of XMLS file", "a comment", true);
    EXPECT_EQ(comment.windowTitle(), "Password needed");
    EXPECT_TRUE(comment.commentBox()->isReadOnly());
    EXPECT_EQ(comment.getComment(), "a comment");
    EXPECT_EQ(comment.prompt()->text(), "Enter the password of XMLS file");
}

// exec() blocks until the dialog closes, so the user's part is queued with WhenDialogShows
// beforehand and runs inside the dialog's own event loop. Each callback has to end the dialog, or
// exec() would not return. AnswerOf then turns the exec() result into a plat::Answer.
TEST_F(PasswordDialogs, ResultsAndDigest) {
    // Ok by Enter from the password box: OK, the text taken, the digest of it.
    {
        PasswordForm form("Load full set of parameters.", true);
        EXPECT_EQ(form.getPasswordText(), "");
        editors_test::WhenDialogShows([](QDialog* d) {
            // The cast is unchecked and holds because the form run by exec() below is the active
            // modal dialog.
            auto* f = static_cast<PasswordForm*>(d);
            QTest::keyClicks(f->passwordBox(), "abc");
            QTest::keyClick(f->passwordBox(), Qt::Key_Return);
        });
        EXPECT_EQ(PasswordForm::AnswerOf(form.exec()), plat::Answer::Ok);
        EXPECT_EQ(form.getPasswordText(), "abc");
        EXPECT_EQ(form.getPassword(), "f3636a04f8c906691ce6b618c2a682295b171878");
        form.clearPassword();
        EXPECT_EQ(form.passwordBox()->text(), "");
    }
    // Escape: Cancel, nothing taken.
    {
        PasswordForm form;
        editors_test::WhenDialogShows([](QDialog* d) {
            auto* f = static_cast<PasswordForm*>(d);
            QTest::keyClicks(f->passwordBox(), "abc");
            QTest::keyClick(f->passwordBox(), Qt::Key_Escape);
        });
        EXPECT_EQ(PasswordForm::AnswerOf(form.exec()), plat::Answer::Cancel);
        // "abc" was typed, yet the result is empty: the text is taken on acceptance, not read live
        // from the box.
        EXPECT_EQ(form.getPasswordText(), "");
    }
    // The change link: Yes.
    {
        PasswordForm form("Load full set of parameters.", true);
        // Emitting the label's signal directly avoids having to find the link's position for a
        // mouse click.
        editors_test::WhenDialogShows(
            [](QDialog* d) { emit static_cast<PasswordForm*>(d)->changeLink()->linkActivated("change"); });
        EXPECT_EQ(PasswordForm::AnswerOf(form.exec()), plat::Answer::Yes);
    }
    // Enter in an editable comment starts a new line; the dialog stays.
    {
        PasswordForm form("Define a password to protect the file.", "line one", false);
        editors_test::WhenDialogShows([](QDialog* d) {
            auto* f = static_cast<PasswordForm*>(d);
            f->commentBox()->setFocus();
            // Without this move the typing could land ahead of "line one" instead of after it.
            f->commentBox()->moveCursor(QTextCursor::End);
            QTest::keyClick(f->commentBox(), Qt::Key_Return);
            QTest::keyClicks(f->commentBox(), "line two");
            // Checked within the callback, since the form is closed after exec() in any case.
            EXPECT_TRUE(f->isVisible());
            f->okButton()->click();
        });
        EXPECT_EQ(PasswordForm::AnswerOf(form.exec()), plat::Answer::Ok);
        EXPECT_EQ(form.getComment(), "line one\nline two");
    }
}

// One dialog is taken through its checks in order: the old password, then the match of the new
// texts, then acceptance. A refusal leaves it open, so each step goes on from the boxes as the
// last one left them. The recorded messages add up over the steps, hence index 0 and then 1.
TEST_F(PasswordDialogs, ChangePassword) {
    PasswordEntry entry;
    entry.setOldPassword("Abcd1234");
    entry.show();
    QApplication::processEvents();
    EXPECT_EQ(entry.windowTitle(), "Change Password");
    EXPECT_EQ(entry.size(), QSize(292, 197));
    EXPECT_EQ(entry.oldBox()->maxLength(), 8);
    EXPECT_TRUE(editors_test::SaveScreenshot(entry, "password_change"));

    // A wrong old password: reported, the old box emptied, still open.
    entry.oldBox()->setText("Abcd123");
    // The new texts match here, so only the old password, one character short, can cause the
    // refusal.
    entry.newBox()->setText("Wxyz9876");
    entry.confirmBox()->setText("Wxyz9876");
    entry.okButton()->click();
    // ASSERT stops the test here, as indexing an empty list below would be out of range.
    ASSERT_EQ(prompts.boxes().size(), 1u);
    EXPECT_EQ(prompts.boxes()[0].text, "Old password is wrong !!");
    EXPECT_EQ(prompts.boxes()[0].caption, "FAIL");
    EXPECT_EQ(prompts.boxes()[0].icon, plat::Icon::Error);
    EXPECT_EQ(entry.oldBox()->text(), "");
    EXPECT_EQ(entry.newBox()->text(), "Wxyz9876");
    EXPECT_TRUE(entry.isVisible());

    // Differing new texts: reported, both emptied.
    entry.oldBox()->setText("Abcd1234");
    // Only the case of the first letter differs from the text still in the new box, so the
    // comparison must be case-sensitive.
    entry.confirmBox()->setText("wxyz9876");
    entry.okButton()->click();
    ASSERT_EQ(prompts.boxes().size(), 2u);
    EXPECT_EQ(prompts.boxes()[1].text, "Entry password is wrong !!");
    EXPECT_EQ(entry.newBox()->text(), "");
    EXPECT_EQ(entry.confirmBox()->text(), "");
    EXPECT_EQ(entry.oldBox()->text(), "Abcd1234");
    EXPECT_EQ(entry.getPasswordText(), "");

    // The old box kept its correct text, so only the emptied pair is filled again.
    entry.newBox()->setText("Wxyz9876");
    entry.confirmBox()->setText("Wxyz9876");
    entry.okButton()->click();
    EXPECT_EQ(entry.result(), QDialog::Accepted);
    EXPECT_EQ(entry.getPasswordText(), "Wxyz9876");

    // A fresh dialog is needed, as the first has been accepted and holds a new password.
    PasswordEntry cancelled;
    cancelled.setOldPassword("Abcd1234");
    cancelled.show();
    cancelled.cancelButton()->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.getPasswordText(), "");
}

}  // namespace
