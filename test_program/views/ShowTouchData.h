#pragma once
// The live touch data view of the touch-panel item: every 100 ms it reads
// the latest touches and sensor image of the device, shows the active area
// in grey or in the jet colour map, lists up to ten touches and their time
// stamps, and computes minimum, maximum, mean and deviation over the area,
// optionally of the 16-frame temporal average or deviation. In its
// measuring use it closes itself at a time-out or once the statistics meet
// its limits; the caller reads the results afterwards.
//
// ShowTouchData holds the behaviour and the texts of its fields; the
// window is a TouchDataWindow made by the installed factory (the Qt form
// of test_program/qt/ in the windowed program, a headless window otherwise). Every
// operation runs on the UI thread; the timer tick is Tick().
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/Touches.h"
#include "test_program/measure/FrameMeasure.h"
#include "test_program/measure/TouchStats.h"
#include "test_program/views/Canvas.h"

class BrisvaneDevice;
class ShowTouchData;

namespace views {

class TouchDataWindow {
public:
    virtual ~TouchDataWindow() = default;
    // The image panel's drawing surface.
    virtual Canvas& canvas() = 0;
    // Shows the window and returns once it is closed; meanwhile the owner's
    // Tick runs every ShowTouchData::kTickMs.
    virtual void ShowModal() = 0;
    virtual void Close() = 0;
    virtual bool IsMinimized() const = 0;
    virtual void SetClientSize(int width, int height) = 0;
    // Shows the owner's field texts and what was drawn on the canvas.
    virtual void Refresh() = 0;
};

using TouchDataWindowFactory = std::function<std::unique_ptr<TouchDataWindow>(ShowTouchData& owner)>;
// The factory every new view uses; an empty one restores the headless
// window.
void SetTouchDataWindowFactory(TouchDataWindowFactory factory);

// The headless window: a recording canvas of the image panel's size; its
// modal loop sleeps on the process clock and ticks until it is closed.
class HeadlessTouchDataWindow : public TouchDataWindow {
public:
    explicit HeadlessTouchDataWindow(ShowTouchData& owner);
    Canvas& canvas() override { return m_canvas; }
    void ShowModal() override;
    void Close() override { closed = true; }
    bool IsMinimized() const override { return minimized; }
    void SetClientSize(int width, int height) override { size = {0, 0, width, height}; }
    void Refresh() override { ++refreshes; }

    RecordingCanvas& recording() { return m_canvas; }
    bool closed = false, minimized = false;
    Rect size;
    int ticks = 0, refreshes = 0;

private:
    ShowTouchData& m_owner;
    RecordingCanvas m_canvas;
};

}  // namespace views

class ShowTouchData {
public:
    static constexpr int64_t kTickMs = 100;
    static constexpr int kClientWidth = 1009, kClientHeight = 521;
    static constexpr views::Rect kImagePanel{280, 12, 712, 489};
    // A frame size for an empty parameter table.
    static constexpr uint16_t kDefaultWidth = 48, kDefaultHeight = 32;

    explicit ShowTouchData(BrisvaneDevice* device);
    ~ShowTouchData();
    ShowTouchData(const ShowTouchData&) = delete;
    ShowTouchData& operator=(const ShowTouchData&) = delete;

    // ---- Settings of the caller (before PreSetEnv) ----
    bool m_Display = false;
    int32_t m_ShowType = 0;  // 0 latest frame, 1 mean of 16, 2 deviation of 16
    int32_t m_JetColor = 0;
    int32_t m_ShowData = 0, m_ShowRange = 0;  // kept for the caller
    int32_t m_TimeoutExit = 0;                // seconds; above 0 enables self-closing
    int32_t m_Max_Limit = 0, m_Min_Limit = 0, m_Avg_Limit = 0, m_StdDev_Limit = 0;
    int32_t m_Gaussian_Mode = 0;

    // ---- Results ----
    uint16_t m_reg_max = 0, m_reg_min = 0;
    uint32_t m_reg_mean = 0, m_reg_std = 0;
    std::array<uint32_t, 10> m_finger_X{}, m_finger_Y{}, m_finger_X_End{}, m_finger_Y_End{};
    uint32_t m_TimeStamp16_End = 0, m_TimeStamp32_End = 0, m_TimeStampSec_End = 0;

    // ---- Operations ----
    // Statistics fields shown, start time now, FIFO cleared, closed flag
    // off, timer on; buffers made again after PreClrEnv.
    void PreSetEnv();
    // Timer off; buffers, touches and bitmap released.
    void PreClrEnv();
    void InitBuffers();
    // Shows the window modally until it closes (UI thread).
    void ShowDialog();
    // The window's client size (280 x 150 for the statistics only).
    void SetClientSize(int width, int height);
    // Marks closed and closes the window.
    void Close();
    bool IsClosed() const { return m_closed; }
    bool TimerRunning() const { return m_timer; }
    // The timer tick.
    void Tick();
    void update_singlestage_tab();
    // Columns, rows and frame size: "Phy_X0", "Phy_X1", "Phy_Y0", "Phy_Y1"
    // below firmware 0x13221066, else "Phy_X1", "Phy_Xn", "Phy_Y1", "Phy_Yn".
    void MOD_GetPhyParams(uint16_t& firstCS, uint16_t& lastCS, uint16_t& firstCD, uint16_t& lastCD,
                          uint16_t& frameWidth, uint16_t& frameHeight);
    uint16_t MOD_GetUInt16(int32_t Index);
    void Dispose(bool disposing);

    // ---- What the window shows ----
    struct Fields {
        // "Max.", "Min.", "Avg.", "Std. Dev."
        std::array<std::string, 4> stats{"---", "---", "---", "---"};
        bool statsVisible = false;
        // X and Y coordinates of rows "NO.  1" .. "NO. 10".
        std::array<std::string, 10> x{}, y{};
        std::string ts16, ts32, tsSec;
    };
    const Fields& fields() const { return m_fields; }
    // The displayed image (captImg) and the last area.
    const std::vector<uint16_t>& displayed() const { return captImg; }
    const measure::ActiveArea& area() const { return m_area; }
    views::Rect destination() const { return m_dest; }
    views::TouchDataWindow* window() { return m_window.get(); }
    bool BuffersReady() const { return m_buffers; }

private:
    bool CloseByLimits() const;
    void DrawImage();
    void ShowTouches();

    BrisvaneDevice* m_BrisvaneDevice;
    std::unique_ptr<views::TouchDataWindow> m_window;
    Fields m_fields;

    bool m_buffers = false;
    bool m_timer = false;
    bool m_closed = false;
    int64_t m_start = 0;
    uint16_t m_width = kDefaultWidth, m_height = kDefaultHeight;
    size_t m_frameSize = 0;
    measure::ActiveArea m_area;
    std::vector<uint16_t> touchImg, captImg;
    std::unique_ptr<measure::FrameFifo> inputImgFifo;
    std::vector<uint32_t> avgImg, stdImg;
    std::unique_ptr<TouchesContainer> m_Touches;
    views::Bitmap m_bitmap;
    views::Rect m_dest;
    measure::StampClock m_stamps;
};
