#pragma once
// The panel-shift item: measures how the touch panel is shifted, scaled and
// rotated against the display and turns it into the controller's affine
// calibration (A00..A11 in fixed point with 0x4000 = 1.0, B0 and B1 in
// logical units), checks the shift against the limits, writes it to the
// working configuration and stores it in the parameter flash.
//
//   0   Measure Spots          targets touched on the item's own window
//                              (layout from the option text: 3, 5 or 9)
//   1   Measure Edge Corner    the four corner corrections of the edge
//   3+  Panel Shift            window, fitted without asking
//   2   Inverse Edge Corner    the stored calibration turned back into
//                              corner corrections (console and log only)
//
// Touch samples arrive through CatchTouch on the UI thread while the worker
// waits on the process clock: a mutex guards the sample ring, the counter
// is atomic.
//
// The spot modes draw on a target window of the item's own, not the
// device's shared one. The edge-corner mode shows a PSEdgeForm (views/)
// and copies its eight values before the window goes. The fit, inverse,
// fixed point and bounds are in measure/PanelShiftMath.h, which the
// device-access library shares.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "test_program/TestItem.h"
#include "test_program/measure/PanelShiftMath.h"

class FullScreen;
class PSEdgeForm;
class usbHidCommunication;

class PanelShift : public TestItem {
public:
    static constexpr uint16_t kNbOfTouchPerSpot = 150;

    explicit PanelShift(const tp::ItemInit& init);
    PanelShift(const PanelShift& source);
    ~PanelShift() override;

    void SetupDesc(uint32_t SubType);
    // Keeps the primary screen's size for the item's own target window.
    void PrepareEnv(WindowHandle panel, WindowHandle form, int32_t width, int32_t height) override;
    void Execute() override;
    void Dispose(bool disposing) override;
    using TestItem::Dispose;

    // 100 pass, 999 fail.
    int MeasureSpot();
    int InverseEdge();
    // The touch channel's new-data handler.
    void CatchTouch(usbHidCommunication* sender);

    WindowHandle get_WindowHandle() const { return m_WindowHandle; }
    void set_WindowHandle(WindowHandle h) { m_WindowHandle = h; }
    float get_A00() const { return m_A00; }
    float get_A01() const { return m_A01; }
    float get_A10() const { return m_A10; }
    float get_A11() const { return m_A11; }
    int16_t get_B0() const { return m_B0; }
    int16_t get_B1() const { return m_B1; }
    float get_Angle() const { return m_Angle; }
    const std::vector<measure::LogicalPoint>& get_AveragedXY() const { return m_AveragedXY; }
    // The item's target window while a spot measurement runs.
    std::shared_ptr<FullScreen> get_FullScreen() const { return m_FullScreen; }

    // The targets of a layout, in measuring order (4 and above: the corners).
    static std::vector<measure::LogicalPoint> Targets(int layout);

private:
    void ReadOptions();
    // The panel size in whole millimetres (with the 2 mm enlargement when
    // enlarged); false when a size parameter is missing or 0.
    bool ReadPanelSize(bool enlarged);
    // The six calibration values into the working configuration (named
    // rows and the configuration image below firmware 0x25000000, headed
    // parameters 78..83 otherwise).
    bool WriteCalibration(const std::array<int16_t, 6>& q);
    void startSequence(uint16_t spot);
    void stopSequence();
    bool computeCoefficients();
    void AskAfterTarget(uint16_t spot, uint16_t received);
    void StoreInPFlash();
    void Lines(const std::vector<std::string>& lines);

    WindowHandle m_WindowHandle = 0;
    int m_ScreenWidth = 1024, m_ScreenHeight = 768;
    std::vector<measure::LogicalPoint> m_TargetedXY;
    std::vector<measure::LogicalPoint> m_ReceivedXY;  // guarded by m_ringMutex
    std::mutex m_ringMutex;
    std::vector<measure::LogicalPoint> m_AveragedXY;
    float m_A00 = 1, m_A01 = 0, m_A10 = 0, m_A11 = 1;
    int16_t m_B0 = 0, m_B1 = 0;
    float m_Angle = 0;
    std::atomic<uint16_t> m_TouchesReceived{0};
    uint16_t m_SpotIndex = 0;
    uint16_t m_NbOfTouchPerSpot = kNbOfTouchPerSpot;
    uint32_t m_PrepareTime = 0;
    int m_Layout = 0;
    std::string m_PointTxtFile = "0";
    bool m_Exp2mm = false;
    std::shared_ptr<FullScreen> m_FullScreen;
    std::unique_ptr<PSEdgeForm> m_PSEdgeForm;
    // The corrections of the edge window, copied when it was released:
    // DX0, DY0, ... DX3, DY3.
    std::array<float, 8> m_EdgeValues{};
    bool m_EdgeCanceled = false;
    std::atomic<bool> m_SequenceFinished{false}, m_TestCanceled{false};
    int m_TP_Width = 0, m_TP_Height = 0;
    int m_escToken = 0;
};
