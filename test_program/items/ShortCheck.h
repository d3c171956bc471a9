#pragma once
// The short check: averages N raw frames like the open/short item and
// compares neighbours. Sub-type 0 checks the steps between adjacent CS
// column averages against limits in percent of a reference step found in
// the data, with eleven controller parameters switched to test values for
// the measurement (and written back at every way out); sub-type 1 checks
// third-order differences along the CD rows against a fixed limit. An
// optional matrix view shows the failing pairs until Esc.
//
// The arithmetic (reference step, row differences) is in
// measure/FrameMeasure.h. A failed frame read or an active area outside the
// frame fails the item with its image-error code.
#include <memory>
#include <string>
#include <vector>

#include "test_program/TestItem.h"
#include "test_program/items/MatrixWindow.h"
#include "test_program/measure/FrameMeasure.h"

class ShortCheck : public TestItem {
public:
    explicit ShortCheck(const tp::ItemInit& init);
    ShortCheck(const ShortCheck& source);

    void SetupDesc(uint32_t SubType);
    void PrepareEnv(WindowHandle panel, WindowHandle form, int32_t width, int32_t height) override;
    void Execute() override;
    void Dispose(bool disposing) override;
    using TestItem::Dispose;
    void show_matrix();
    void close_matrix();

    // true: saves the eleven parameters and writes their test values; false:
    // writes the saved values back. Both through the controller's
    // configuration image; false (with its code) when a step failed.
    bool Setup5Params(bool DebugValue);

    // The eleven parameters in the order they are written, with their test
    // values.
    struct TestParameter {
        const char* name;
        int32_t value;
    };
    static const std::vector<TestParameter>& TestParameters();
    const std::vector<int32_t>& get_SavedParameters() const { return m_Saved; }
    // The sample-line percentage of the last run (10 .. 100).
    int get_SampleChannel() const { return m_SampleChannel; }
    const matrixwin::DrawingState& get_DrawingState() const { return m_Drawing; }

private:
    struct PairFailure {
        int index, number;
        bool below;
    };
    void AddLine(const std::string& line);
    void DrawMatrix(FullScreen& fs);
    // The sub-type 0 test: false when the sample line is too low (3009).
    bool TestColumns(const measure::AreaStats& s, int sampleLine, int logAll);
    void TestRows(const measure::AreaStats& s, int logAll);

    int m_ChannelMode = 0;
    int m_ShowMatrix = 0;
    int m_SampleChannel = 90;
    int m_SaveData2Log = 0;
    // The saved values, in the order of TestParameters(): m_TEST0,
    // m_DAQ_CONF10, m_DAQ_CONF14, m_DAQ_CONF15, m_DAQ_CONF13, m_CD_CHNSEL0..5.
    std::vector<int32_t> m_Saved;
    matrixwin::DrawingState m_Drawing;
    measure::ActiveArea m_Area;
    std::vector<PairFailure> m_Failures;
    std::shared_ptr<FullScreen> m_Matrix;
};
