#pragma once
// What the parameter editor asks of its windowing side: the password
// dialog, the please-wait window and the clipboard. The Qt editor window
// supplies them with its dialogs; tests use the scripted services, which
// answer from a queue and record every request.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Prompts.h"

namespace peditor {

// The two layouts of the password dialog the parameter editor shows.
enum class PasswordLayout {
    Comment,  // prompt, password and comment (documents)
    Unlock,   // prompt and password, with the "Change the password" link when offered
};

struct PasswordRequest {
    PasswordLayout layout = PasswordLayout::Comment;
    std::string text;
    std::string comment;
    bool commentReadOnly = false;
    bool passwordModifiable = false;
};

// How the dialog ended, the digest of the password it held (never the
// password itself) and its comment.
struct PasswordReply {
    plat::Answer answer = plat::Answer::Cancel;
    std::string digest;
    std::string comment;
};

// The please-wait window while it is open; closed when destroyed.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void Configure(int value, int step, int maximum) = 0;
    // New status text, redrawn at once.
    virtual void SetStatus(const std::string& text) = 0;
    virtual void PerformStep() = 0;
};

class EditorServices {
public:
    virtual ~EditorServices() = default;
    // A modal password dialog. The digest needs the salt setting: a missing
    // one throws plat::SettingsError.
    virtual PasswordReply AskPassword(const PasswordRequest& request) = 0;
    // The please-wait window, shown modeless.
    virtual std::unique_ptr<ProgressWindow> OpenPleaseWait() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
};

// Services for tests: password answers from a queue (Cancel when it is
// empty), the progress window's calls as lines ("open", "configure 0 1 6",
// "status Reading...", "step", "close"), the clipboard as a text.
class ScriptedEditorServices : public EditorServices {
public:
    // The dialog ends with answer, holding password and comment.
    void QueuePassword(plat::Answer answer, const std::string& password, const std::string& comment = "");

    PasswordReply AskPassword(const PasswordRequest& request) override;
    std::unique_ptr<ProgressWindow> OpenPleaseWait() override;
    void SetClipboardText(const std::string& text) override { clipboard = text; }

    std::vector<PasswordRequest> requests;
    std::vector<std::string> progress;
    std::string clipboard;
    // Called on every progress step with its number in the window (a test
    // may act on the controller then).
    std::function<void(int step)> onStep;

private:
    struct Queued {
        plat::Answer answer;
        std::string password;
        std::string comment;
    };
    std::deque<Queued> m_queue;
    int m_steps = 0;
};

}  // namespace peditor
