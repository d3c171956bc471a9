#pragma once
// Message boxes and file dialogs. The Qt implementation shows them on the UI
// thread; Auto answers each box with its default button and each dialog with
// Cancel, reporting the texts on standard error (hidden batch runs never
// hang); Scripted answers from a script and records every text (tests).
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Information, Warning, Error, Question };
enum class Answer { None, Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct MessageBoxRequest {
    std::string caption;
    std::string text;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    // 0 = first button, 1 = second, 2 = third.
    int defaultButton = 0;
};

struct FileDialogRequest {
    std::string title;
    std::string filter;  // e.g. "XML files (*.xml)|*.xml|All files (*.*)|*.*"
    std::string initialDir;
    std::string fileName;
    int filterIndex = 0;  // the filter preselected (0 = first)
};

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual Answer MessageBox(const MessageBoxRequest& r) = 0;
    // Returns the chosen path, or an empty text on Cancel.
    virtual std::string OpenFile(const FileDialogRequest& r) = 0;
    virtual std::string SaveFile(const FileDialogRequest& r) = 0;

    // Shorthand: a box with OK only.
    Answer Show(const std::string& text, const std::string& caption, Icon icon = Icon::None);
};

// The buttons of a box, in order.
std::vector<Answer> ButtonAnswers(Buttons b);
// The button a box answers with when nobody is there to press one (the
// first button when defaultButton is out of range).
Answer DefaultAnswer(const MessageBoxRequest& r);
// "OK", "Cancel", "Yes", ...
const char* AnswerName(Answer a);
// True when a display exists to show boxes on ($DISPLAY or
// $WAYLAND_DISPLAY set, and Qt not asked for the offscreen platform).
bool HasDisplay();

// For batch runs without a display. Each box is reported as one line
// "caption: text [answer]" on standard error, each dialog as
// "title: Cancel"; standard output is never touched.
class AutoPrompts : public Prompts {
public:
    Answer MessageBox(const MessageBoxRequest& r) override;
    std::string OpenFile(const FileDialogRequest& r) override;
    std::string SaveFile(const FileDialogRequest& r) override;
};

// For tests: queued answers (the default answer when the queue is empty)
// and a record of every request.
class ScriptedPrompts : public Prompts {
public:
    void QueueAnswer(Answer a);
    void QueueFile(const std::string& path);  // "" = Cancel
    Answer MessageBox(const MessageBoxRequest& r) override;
    std::string OpenFile(const FileDialogRequest& r) override;
    std::string SaveFile(const FileDialogRequest& r) override;

    std::vector<MessageBoxRequest> boxes();
    std::vector<FileDialogRequest> dialogs();
    // True when some recorded box's text contains needle.
    bool Saw(const std::string& needle);

private:
    std::mutex m_mutex;
    std::deque<Answer> m_answers;
    std::deque<std::string> m_files;
    std::vector<MessageBoxRequest> m_boxes;
    std::vector<FileDialogRequest> m_dialogs;
};

// The process prompt service (AutoPrompts unless the program installed one).
Prompts& prompts();
void SetPrompts(Prompts* p);

}  // namespace plat
