/*
 * Carries out the editor's requests with real windows, all owned by m_parent. A password request
 * becomes one modal PasswordForm whose outcome is copied into a plain reply before the form is
 * destroyed. A progress request returns an object that keeps its window open for as long as it
 * lives.
 */
#include "editors/qt/QtEditorServices.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>

#include "editors/qt/PasswordForm.h"
#include "editors/qt/PleaseWait.h"

namespace editors_qt {

namespace {

class QtProgress : public peditor::ProgressWindow {
public:
    explicit QtProgress(QWidget* parent) : m_window(new PleaseWait(parent)) {
        m_window->show();
        // Gets the window painted before the caller starts its slow work.
        QApplication::processEvents();
    }
    // Must run before the parent window is destroyed, as the parent would delete the PleaseWait
    // itself.
    ~QtProgress() override {
        m_window->close();
        delete m_window;
    }
    void Configure(int value, int step, int maximum) override {
        // The range comes first because the bar ignores a value outside it: 150 is lost while the
        // maximum is still 100.
        m_window->progressBar1->setRange(0, maximum);
        m_window->progressBar1->setValue(value);
        m_window->setStep(step);
    }
    void SetStatus(const std::string& text) override { m_window->SetStatus(QString::fromStdString(text)); }
    void PerformStep() override { m_window->PerformStep(); }

private:
    PleaseWait* m_window;
};

}  // namespace

peditor::PasswordReply QtEditorServices::AskPassword(const peditor::PasswordRequest& request) {
    std::unique_ptr<PasswordForm> form;
    if (request.layout == peditor::PasswordLayout::Comment)
        form = std::make_unique<PasswordForm>(request.text, request.comment, request.commentReadOnly, m_parent);
    else
        form = std::make_unique<PasswordForm>(request.text, request.passwordModifiable, m_parent);
    peditor::PasswordReply reply;
    reply.answer = PasswordForm::AnswerOf(form->exec());
    // Filled for any answer, so the caller must look at the answer first.
    reply.comment = form->getComment();
    // The digest needs the salt; only a confirmed password is digested.
    if (reply.answer == plat::Answer::Ok) reply.digest = form->getPassword();
    return reply;
}

std::unique_ptr<peditor::ProgressWindow> QtEditorServices::OpenPleaseWait() {
    return std::make_unique<QtProgress>(m_parent);
}

void QtEditorServices::SetClipboardText(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace editors_qt
