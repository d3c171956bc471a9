/*
 * Answers the parameter editor's requests from prepared data and keeps a record that a test can
 * compare. Password replies leave a queue in the order they were added, and the request is stored
 * before the queue is looked at. A progress window writes its calls as lines into the shared log
 * and counts steps in the services object, so that object must outlive the window.
 */
#include "editors/EditorServices.h"

#include "parameter_window/PasswordDigest.h"

namespace peditor {

namespace {

class RecordedProgress : public ProgressWindow {
public:
    RecordedProgress(std::vector<std::string>& log, const std::function<void(int)>& onStep, int& steps)
        : m_log(log), m_onStep(onStep), m_steps(steps) {
        m_log.push_back("open");
    }
    ~RecordedProgress() override { m_log.push_back("close"); }
    void Configure(int value, int step, int maximum) override {
        m_log.push_back("configure " + std::to_string(value) + " " + std::to_string(step) + " " +
                        std::to_string(maximum));
    }
    void SetStatus(const std::string& text) override { m_log.push_back("status " + text); }
    void PerformStep() override {
        m_log.push_back("step");
        ++m_steps;
        if (m_onStep) m_onStep(m_steps);
    }

private:
    std::vector<std::string>& m_log;
    const std::function<void(int)>& m_onStep;
    int& m_steps;
};

}  // namespace

void ScriptedEditorServices::QueuePassword(plat::Answer answer, const std::string& password,
                                           const std::string& comment) {
    m_queue.push_back({answer, password, comment});
}

PasswordReply ScriptedEditorServices::AskPassword(const PasswordRequest& request) {
    requests.push_back(request);
    PasswordReply reply;
    reply.comment = request.comment;
    // An empty queue gives the default reply, Cancel without a digest, but with the request's
    // comment already in it.
    if (m_queue.empty()) return reply;
    Queued q = m_queue.front();
    m_queue.pop_front();
    reply.answer = q.answer;
    reply.digest = pwd::PasswordDigest(q.password);
    // A read-only comment or an empty queued one leaves the request's own comment in the reply.
    if (!request.commentReadOnly && !q.comment.empty()) reply.comment = q.comment;
    return reply;
}

std::unique_ptr<ProgressWindow> ScriptedEditorServices::OpenPleaseWait() {
    // Numbering restarts with each window, so onStep gets 1 on its first step.
    m_steps = 0;
    return std::make_unique<RecordedProgress>(progress, onStep, m_steps);
}

}  // namespace peditor
