/*
 * Provides a view that ignores every call, the arithmetic of a progress step, and a view that
 * records calls. The recording view keeps the bar's value, the text and the call list under one
 * mutex. Its public methods take the lock, change the state and then pass the call to Record.
 */
#include "test_program/JobView.h"

#include "platform/Dispatcher.h"

namespace tp {

namespace {

class NullView : public JobView {
public:
    void ResetProgress(int32_t, int32_t) override {}
    void StepProgress() override {}
    void FillProgress() override {}
    void SetText(const std::string&) override {}
};

}  // namespace

JobView& NullJobView() {
    static NullView view;
    return view;
}

int32_t SteppedValue(int32_t value, int32_t step, int32_t max) {
    // Added in 64 bits, so a large step cannot overflow. From 95, a step of 10 with maximum 100
    // gives 100; from 5, a step of -10 gives 0.
    const int64_t next = static_cast<int64_t>(value) + step;
    if (next > max) return max;
    if (next < 0) return 0;
    return static_cast<int32_t>(next);
}

// The caller must already hold m_mutex; locking it here again would deadlock.
void RecordingJobView::Record(Call c) {
    if (!plat::dispatcher().IsUiThread()) ++m_offUi;
    m_calls.push_back(std::move(c));
}

void RecordingJobView::ResetProgress(int32_t step, int32_t max) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_step = step;
    m_max = max;
    m_value = 0;
    Record({Call::Reset, step, max, {}});
}

void RecordingJobView::StepProgress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = SteppedValue(m_value, m_step, m_max);
    // Logs the value after the step, not the step size.
    Record({Call::Step, m_value, 0, {}});
}

void RecordingJobView::FillProgress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = m_max;
    Record({Call::Fill, m_value, 0, {}});
}

void RecordingJobView::SetText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text = text;
    Record({Call::Text, 0, 0, text});
}

std::vector<RecordingJobView::Call> RecordingJobView::calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can read it while other threads go on recording.
    return m_calls;
}

std::string RecordingJobView::text() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

int32_t RecordingJobView::value() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
}

int32_t RecordingJobView::maximum() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_max;
}

int RecordingJobView::offUiThreadCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_offUi;
}

}  // namespace tp
