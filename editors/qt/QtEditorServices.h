#pragma once
// The parameter editor's services on screen: the password dialog
// (PasswordForm), the please-wait window (PleaseWait) and the system
// clipboard.
#include "editors/EditorServices.h"

class QWidget;

namespace editors_qt {

class QtEditorServices : public peditor::EditorServices {
public:
    // parent: the window the dialogs belong to (may be null).
    explicit QtEditorServices(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }

    peditor::PasswordReply AskPassword(const peditor::PasswordRequest& request) override;
    std::unique_ptr<peditor::ProgressWindow> OpenPleaseWait() override;
    void SetClipboardText(const std::string& text) override;

private:
    QWidget* m_parent;
};

}  // namespace editors_qt
