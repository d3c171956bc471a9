#pragma once
// The "Draw Test": the operator draws with one or more fingers on the
// device's shared full-screen window and every touching contact is painted
// as dots or strokes, one colour per contact id. A timed test counts the
// most fingers that touched at once, compares the count with LowLimit and
// then asks the operator whether the drawing was good; a free test lets
// the operator draw until Esc.
//
// The touches reach the touch channel through the touch feed
// (items/TouchFeed.h). Reading them and drawing run on the UI thread, the
// thread the reports are delivered on, while the worker waits. A report is
// taken only when the channel's new-data flag says one arrived
// (isActive(true)), so none is decoded twice; the stroke geometry is in
// views/TouchStrokes.h.
#include <array>
#include <memory>
#include <string>

#include "controller/Touches.h"
#include "test_program/TestItem.h"
#include "test_program/views/Canvas.h"

class FullScreen;

class DrawBar : public TestItem {
public:
    explicit DrawBar(const tp::ItemInit& init);
    DrawBar(const DrawBar& source);

    void SetupDesc(uint32_t SubType);
    void PrepareEnv(WindowHandle BarTouches, WindowHandle myForm, int32_t p_ScreenW, int32_t p_ScreenH) override;
    void Execute() override;
    void Dispose(bool disposing) override;
    using TestItem::Dispose;

    // Shows, clears and titles the shared full-screen window (a disposed or
    // missing one is made anew).
    void open_touches(bool FreeTest);
    // Closes the window unless it is already disposed.
    void close_touches();
    // On the UI thread: reads the latest touch report, when a new one
    // arrived, and paints its contacts. The argument is not used.
    void update_touches_tab(WindowHandle BarTouches);

    WindowHandle get_WindowHandle() const { return m_WindowHandle; }
    void set_WindowHandle(WindowHandle h) { m_WindowHandle = h; }
    WindowHandle get_BarTouches() const { return m_BarTouches; }
    void set_BarTouches(WindowHandle h) { m_BarTouches = h; }

    int get_FingerCount() const { return m_FingerCount; }
    int get_DrawType() const { return m_DrawType; }
    bool get_FreeTest() const { return m_FreeTest; }

    int PaintThickness = 3;
    bool PaintLines = true;

    // The worker looks at the window this often while the drawing lasts.
    static constexpr int64_t kPollMs = 10;

private:
    // The option text: draw type, free-test flag, paint thickness.
    void ReadOptions();
    std::shared_ptr<FullScreen> Window();

    WindowHandle m_WindowHandle = 0;
    WindowHandle m_BarTouches = 0;
    int m_DrawType = 0;
    bool m_FreeTest = false;
    int m_FingerCount = 0;
    int realcount = 0;
    std::unique_ptr<TouchesContainer> m_Touches, m_prevTouches;
    int ScreenWidth = 0, ScreenHeight = 0;
    int touchWindowWidth = 0, touchWindowHeight = 0;
    std::array<views::Color, 10> myBasicColors{}, myColors{};
};
