#pragma once
// The progress bar and console pane of a job as the test program and its
// items see them. The owner hands one view to the program (DefProgress);
// the engine and the items call it only on the UI thread (they hand every
// call over through plat::dispatcher() and wait), so an implementation may
// touch widgets directly.
//
// Implementations: QtJobView (test_program/qt/, a QProgressBar and a
// read-only text pane), RecordingJobView (tests: records every call and
// whether it came on the UI thread) and the null view used while no view
// was handed in.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tp {

class JobView {
public:
    virtual ~JobView() = default;
    // Step size and maximum of the bar; value 0.
    virtual void ResetProgress(int32_t step, int32_t max) = 0;
    // Advance the bar by one step (never past the maximum) and redraw.
    virtual void StepProgress() = 0;
    // Value set to the maximum.
    virtual void FillProgress() = 0;
    // The pane shows text (the whole text, replacing what it showed).
    virtual void SetText(const std::string& text) = 0;
};

// A view that shows nothing.
JobView& NullJobView();

// The bar's arithmetic, shared by the views: the value after one step.
int32_t SteppedValue(int32_t value, int32_t step, int32_t max);

// Records every call (tests). Thread-safe; a call made off the UI thread of
// plat::dispatcher() is counted in offUiThreadCalls.
class RecordingJobView : public JobView {
public:
    struct Call {
        enum Kind { Reset, Step, Fill, Text } kind;
        int32_t a = 0, b = 0;
        std::string text;
    };

    void ResetProgress(int32_t step, int32_t max) override;
    void StepProgress() override;
    void FillProgress() override;
    void SetText(const std::string& text) override;

    std::vector<Call> calls();
    std::string text();
    int32_t value();
    int32_t maximum();
    int offUiThreadCalls();

private:
    void Record(Call c);
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::string m_text;
    int32_t m_step = 1, m_max = 100, m_value = 0;
    int m_offUi = 0;
};

}  // namespace tp
