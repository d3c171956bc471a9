#pragma once
// The touch-panel item: seven sub-modes chosen by the sub-type.
//
//   0  Calibration        auto-calibration on, restart, auto-calibration off
//   1  Show Touch Data    the touch data view (touches, image, statistics)
//   2  Get X/Y Value      read-out of the active area and calibration values
//   3  Show Gaussian      noise statistics of the view against limits
//   4  DX/DY Manual       an entered panel shift stored as the offsets
//   5  Show Ref Image     statistics of the reference image
//   6+ Save Raw Data      N frames into a CSV file of the program folder
//
// Calibration and DX/DY change the controller's parameters and store them
// in its parameter flash with one store-and-verify procedure
// (TouchPanel_Calibration.cpp). The views and the calibration screen run
// on the UI thread; the item waits on the worker. The views are headless
// models with a window interface (views/ShowTouchData.h, views/DxDyEntry.h)
// that InstallQtTouchViews (qt/TouchDataDialog.h) makes Qt dialogs; the
// calibration numbers are in measure/Calibration.h.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_program/TestItem.h"
#include "test_program/views/Canvas.h"

class DxDyEntry;
class FullScreen;
class ShowTouchData;

class TouchPanel : public TestItem {
public:
    explicit TouchPanel(const tp::ItemInit& init);
    TouchPanel(const TouchPanel& source);
    ~TouchPanel() override;

    void SetupDesc(uint32_t SubType);
    void PrepareEnv(WindowHandle BarTouches, WindowHandle myForm, int32_t p_ScreenW, int32_t p_ScreenH) override;
    void Execute() override;
    void Dispose(bool disposing) override;
    using TestItem::Dispose;

    // ---- Sub-modes: 100 pass, 999 fail ----
    int Calibration();
    int ShowTouchInfo();
    int GetXYData();
    int ShowGaussian();
    int DXDY_Manual();
    int ShowRefImage();
    int SaveRawData();

    // ---- Calibration and DX/DY ----
    // 1 auto-calibration on, 0 off, any other the feedback setting.
    int Ctrl_AutoCal(int CtrlStatus);
    int Ctrl_DxDy(int16_t InDx, int16_t InDy);
    bool Check_DXDY_Model();
    // The calibration screen on the shared full-screen window.
    void open_window();
    void close_window();

    WindowHandle get_WindowHandle() const { return m_WindowHandle; }
    void set_WindowHandle(WindowHandle h) { m_WindowHandle = h; }
    // The views (made by PrepareEnv, or by the sub-mode when missing).
    ShowTouchData* get_ShowTouchData() { return ShowTouchData_wnd.get(); }
    DxDyEntry* get_DxDyEntry() { return DxDyEntry_wnd.get(); }

    // The name of the raw-data file for the image source (0, 1 or 8) at the
    // local time now: prefix + image word + date + "_" + time + ".csv".
    std::string RawDataFileName(int source) const;
    // The text of the raw-data file for frames of an area.
    static std::string RawDataText(const std::vector<std::vector<uint16_t>>& frames, int x1, int xn, int y1, int yn,
                                   int frameW);

private:
    // Shows the touch data view modally with the settings set by setup (on
    // the UI thread), then releases its buffers.
    void RunView(const std::function<void(ShowTouchData&)>& setup);
    // The statistics lines for the bits of LowLimit.
    void StatisticsLines();
    void Lines(const std::vector<std::string>& lines);

    // The store-and-verify procedure of Ctrl_AutoCal and Ctrl_DxDy.
    struct StoreCodes;
    int StoreAndVerify(const StoreCodes& codes, const std::vector<std::string>& names,
                       const std::function<std::vector<std::string>(const std::vector<int32_t>&)>& newValues,
                       const std::function<bool(const std::vector<int32_t>&)>& check);
    // The calibration screen: "Calibrating ..." and, below it, second (with
    // its colour red), on a cleared window; false when the window is gone.
    bool DrawCalibrationScreen(const char* second);
    std::shared_ptr<FullScreen> CalibrationWindow();

    WindowHandle m_WindowHandle = 0;
    std::unique_ptr<ShowTouchData> ShowTouchData_wnd;
    std::unique_ptr<DxDyEntry> DxDyEntry_wnd;
    int ScreenWidth = 0, ScreenHeight = 0;
    int touchWindowWidth = 0, touchWindowHeight = 0;
    views::Color myColorYellow{}, myColorRed{};
    bool showmessage = false;
};
