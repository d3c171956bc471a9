/*
 * Answers message boxes and file dialogs without a screen, and holds the process-wide choice of
 * who answers them. Callers reach the current service through prompts(), which falls back to
 * AutoPrompts until SetPrompts installs another. Both implementations here take unscripted answers
 * from DefaultAnswer, which picks by the button order of ButtonAnswers. ScriptedPrompts guards its
 * queues and records with one mutex.
 */
#include "platform/Prompts.h"

#include "platform/Files.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace plat {

// The request keeps its default buttons, and the virtual MessageBox call lets the installed
// implementation answer it.
Answer Prompts::Show(const std::string& text, const std::string& caption, Icon icon) {
    MessageBoxRequest r;
    r.caption = caption;
    r.text = text;
    r.icon = icon;
    return MessageBox(r);
}

std::vector<Answer> ButtonAnswers(Buttons b) {
    switch (b) {
    case Buttons::Ok: return {Answer::Ok};
    case Buttons::OkCancel: return {Answer::Ok, Answer::Cancel};
    case Buttons::YesNo: return {Answer::Yes, Answer::No};
    case Buttons::YesNoCancel: return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::RetryCancel: return {Answer::Retry, Answer::Cancel};
    case Buttons::AbortRetryIgnore: return {Answer::Abort, Answer::Retry, Answer::Ignore};
    }
    // Reached only for a value outside the enumeration; it keeps the list from being empty, which
    // DefaultAnswer relies on when it calls front().
    return {Answer::Ok};
}

Answer DefaultAnswer(const MessageBoxRequest& r) {
    std::vector<Answer> answers = ButtonAnswers(r.buttons);
    // With YesNo, index 1 gives No, while 2 or -1 falls back to Yes.
    if (r.defaultButton < 0 || static_cast<size_t>(r.defaultButton) >= answers.size()) return answers.front();
    return answers[static_cast<size_t>(r.defaultButton)];
}

const char* AnswerName(Answer a) {
    switch (a) {
    case Answer::None: return "None";
    case Answer::Ok: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Retry: return "Retry";
    case Answer::Abort: return "Abort";
    case Answer::Ignore: return "Ignore";
    }
    return "None";
}

bool HasDisplay() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    // Only the leading characters are compared, so a platform name followed by options matches
    // too. This test wins over a display that is set.
    if (qpa && (std::strncmp(qpa, "offscreen", 9) == 0 || std::strncmp(qpa, "minimal", 7) == 0)) return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x && *x) || (w && *w);
}

namespace {

// One write of the whole line to standard error; a closed stream loses it.
void ToStderr(const std::string& line) { WriteFd(STDERR_FILENO, line); }

}  // namespace

Answer AutoPrompts::MessageBox(const MessageBoxRequest& r) {
    Answer a = DefaultAnswer(r);
    ToStderr(r.caption + ": " + r.text + " [" + AnswerName(a) + "]\n");
    return a;
}

std::string AutoPrompts::OpenFile(const FileDialogRequest& r) {
    ToStderr(r.title + ": Cancel\n");
    return std::string();
}

// OpenFile is virtual, so a subclass that overrides it changes the save dialog as well.
std::string AutoPrompts::SaveFile(const FileDialogRequest& r) { return OpenFile(r); }

void ScriptedPrompts::QueueAnswer(Answer a) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(a);
}

void ScriptedPrompts::QueueFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.push_back(path);
}

Answer ScriptedPrompts::MessageBox(const MessageBoxRequest& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before the answer is chosen, so boxes answered by default are in the record too.
    m_boxes.push_back(r);
    if (m_answers.empty()) return DefaultAnswer(r);
    // A queued answer is not checked against the buttons of the box: a queued Yes is returned even
    // for a box with OK only.
    Answer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

std::string ScriptedPrompts::OpenFile(const FileDialogRequest& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dialogs.push_back(r);
    if (m_files.empty()) return std::string();
    std::string f = m_files.front();
    m_files.pop_front();
    return f;
}

// Open and save dialogs draw from one queue of paths and share one record, so a script must queue
// paths in the order of the calls.
std::string ScriptedPrompts::SaveFile(const FileDialogRequest& r) { return OpenFile(r); }

// Returns a copy made under the lock, so the caller can walk it while other threads add boxes.
std::vector<MessageBoxRequest> ScriptedPrompts::boxes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

std::vector<FileDialogRequest> ScriptedPrompts::dialogs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dialogs;
}

// Captions are not searched. An empty needle matches as soon as one box is recorded.
bool ScriptedPrompts::Saw(const std::string& needle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const MessageBoxRequest& b : m_boxes)
        if (b.text.find(needle) != std::string::npos) return true;
    return false;
}

namespace {
std::atomic<Prompts*> g_prompts{nullptr};
}

Prompts& prompts() {
    if (Prompts* p = g_prompts.load()) return *p;
    static AutoPrompts automatic;
    return automatic;
}

// The pointer is not owned: the object must stay alive while it is installed or in use through
// prompts(). Passing nullptr brings back the automatic answers.
void SetPrompts(Prompts* p) { g_prompts.store(p); }

}  // namespace plat
