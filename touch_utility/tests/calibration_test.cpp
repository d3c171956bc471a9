// The four-point calibration headless: the binding of the device-access
// library (a fake, and the built library itself), the capture of the
// touches on the four targets, the window's targets, circles and countdown,
// and the library's steps before the capture and after the last target.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "touch_utility/Calibration.h"
#include "touch_utility/CalibrationWnd.h"
#include "touch_utility/tests/fake_device_api.h"
#include "touch_utility/tests/parts_rig.h"

namespace {

using namespace fennick;
using namespace fennick::testing;

// ---------------------------------------------------------------------------
// Binding

class DeviceApiBinding : public ::testing::Test {
protected:
    // The fake device is reached through a global, so each test starts by resetting what the
    // previous one recorded.
    DeviceApiBinding() {
        Fake() = FakeDevice{};
        plat::SetPrompts(&prompts);
    }
    ~DeviceApiBinding() override { plat::SetPrompts(nullptr); }
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& b : prompts.boxes()) out.push_back(b.text);
        return out;
    }
    plat::ScriptedPrompts prompts;
    FakeLibraryLoader loader;
    OptionData opt;
};

// Follows one binding through its life: bind, refused second bind, release, and a bind for another
// system. The refused attempt must not disturb the library already loaded.
TEST_F(DeviceApiBinding, BindsByAbsolutePathAndReleasesEverything) {
    DeviceApi api(loader, "/opt/fennick");
    ASSERT_EQ(api.BindDeviceApi(opt, OsClass::Win8), 1);
    EXPECT_EQ(loader.paths, std::vector<std::string>{"/opt/fennick/libKVX431X_S_2010.so"});
    EXPECT_TRUE(api.bound());
    EXPECT_EQ(Fake().calls,
              (std::vector<std::string>{"Init(0)", "set_firmwareId(0)", "set_hardwareId(0)", "set_serialNo(0)"}));
    // A second bind is refused; the first stays.
    EXPECT_EQ(api.BindDeviceApi(opt, OsClass::Win8), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ERROR: API is not null !!"});

    api.ReleaseDeviceApi();
    EXPECT_FALSE(api.bound());
    EXPECT_EQ(loader.closes, 1);
    EXPECT_EQ(Fake().calls.back(), "ReleaseDevice()");
    // The entries point into the library, so they are cleared when it is unloaded.
    EXPECT_EQ(api.calls().Init, nullptr);
    EXPECT_EQ(api.calls().PFlashOperation, nullptr);
    // XP and Win7 take the older build.
    ASSERT_EQ(api.BindDeviceApi(opt, OsClass::XP), 1);
    EXPECT_EQ(loader.paths.back(), "/opt/fennick/libKVX431X_S_2008.so");
}

// Goes through the refusals in turn. The option bit 0x400 refuses without a box and before any
// load; the system without a class, the failed load and the missing entry each add one box,
// compared together at the end.
TEST_F(DeviceApiBinding, Refusals) {
    DeviceApi api(loader, "/opt/fennick");
    opt.Option = 0x400;
    EXPECT_EQ(api.BindDeviceApi(opt, OsClass::Win8), 0);
    EXPECT_TRUE(prompts.boxes().empty());
    EXPECT_TRUE(loader.paths.empty());
    opt.Option = 0;

    EXPECT_EQ(api.BindDeviceApi(opt, OsClass::None), 0);
    loader.available = false;
    // Win7 takes the 2008 build, which is the name expected in the failure message.
    EXPECT_EQ(api.BindDeviceApi(opt, OsClass::Win7), 0);
    loader.available = true;
    // A missing entry: its number; the library is unloaded, so the next
    // bind is not refused as "not null".
    loader.missing = {"PanelShift_Cal"};
    EXPECT_EQ(api.BindDeviceApi(opt, OsClass::Win8), 0);
    EXPECT_FALSE(api.bound());
    // One close, from the library with the missing entry; the load that failed before it had
    // nothing to close.
    EXPECT_EQ(loader.closes, 1);
    loader.missing.clear();
    EXPECT_EQ(api.BindDeviceApi(opt, OsClass::Win8), 1);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"", "ERROR: Open DLL libKVX431X_S_2008.so fail !!",
                                                 "ERROR: Load DLL(180) is fail !!"}));
}

// dlopen with one symbol hidden and the unloads counted.
class HidingLoader : public DlLibraryLoader {
public:
    // Reports the hidden name as missing and passes every other lookup on to the real library.
    void* Symbol(void* library, const char* name) override {
        return hidden == name ? nullptr : DlLibraryLoader::Symbol(library, name);
    }
    void Close(void* library) override {
        ++closes;
        DlLibraryLoader::Close(library);
    }
    std::string hidden;
    int closes = 0;
};

// Binds the real library for both builds and checks each table entry by its symbol, then hides one
// symbol to see the refusal against a real load.
TEST_F(DeviceApiBinding, TheBuiltLibraryResolvesEveryEntry) {
#ifndef KVX_DEVICE_API_DIR
    GTEST_SKIP() << "the device-access library is not part of this build";
#else
    HidingLoader real;
    DeviceApi api(real, KVX_DEVICE_API_DIR);
    ASSERT_EQ(api.BindDeviceApi(opt, OsClass::Win8), 1) << ::testing::PrintToString(Boxes());
    for (const DeviceApiEntry& e : kDeviceApiTable) {
        // RTLD_NOLOAD returns a handle only when the library is already loaded, so this looks into
        // the one that api has bound. It also adds a reference, which the dlclose below gives
        // back.
        void* lib = dlopen((std::string(KVX_DEVICE_API_DIR) + "/libKVX431X_S_2010.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(lib, nullptr);
        EXPECT_NE(dlsym(lib, e.symbol), nullptr) << e.label;
        dlclose(lib);
    }
    EXPECT_EQ(api.calls().CheckModel(), 1);  // a session, no controller
    api.ReleaseDeviceApi();
    EXPECT_EQ(real.closes, 1);

    ASSERT_EQ(api.BindDeviceApi(opt, OsClass::Win7), 1) << ::testing::PrintToString(Boxes());
    api.ReleaseDeviceApi();
    real.hidden = "get_LastCD";
    EXPECT_EQ(api.BindDeviceApi(opt, OsClass::Win8), 0);
    // Two releases and the unload after the failed bind make three.
    EXPECT_EQ(real.closes, 3);
    // The number in the message belongs to the hidden entry, get_LastCD.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ERROR: Load DLL(115) is fail !!"});
#endif
}

// ---------------------------------------------------------------------------
// Capture, window and the library's steps

struct Ellipse {
    DrawRect r;
    Rgb c;
};

// Stands in for the screen and keeps what Paint draws, in order, so tests can compare positions
// and colours.
class RecordingCalCanvas : public CalibrationCanvas {
public:
    void FillRect(const DrawRect& r, Rgb c) override { fills.push_back({r, c}); }
    void Ellipse(const DrawRect& r, Rgb fill) override { ellipses.push_back({r, fill}); }
    // Fixed at 20 pixels a character and 30 high, so centred positions can be worked out without a
    // font.
    TextExtent MeasureText(const std::string& text) override { return {static_cast<int>(text.size()) * 20, 30}; }
    void Text(int left, int top, const std::string& text, Rgb, Rgb) override { texts.push_back({left, top, text}); }
    int Count(Rgb c) const {
        int n = 0;
        for (const auto& e : ellipses) n += e.c == c;
        return n;
    }
    struct TextAt {
        int left, top;
        std::string text;
    };
    std::vector<std::pair<DrawRect, Rgb>> fills;
    // The leading :: is needed because the method Ellipse hides the struct of that name inside
    // this class.
    std::vector<::Ellipse> ellipses;
    std::vector<TextAt> texts;
};

// A window surface without a window. It keeps the areas to be redrawn instead of painting them,
// and counts itself in and out through alive, so a test can tell that closing the window also
// destroyed its surface.
class RecordingCalSurface : public CalibrationSurface {
public:
    RecordingCalSurface(const MonitorRect& r, CalibrationSurfaceClient& c, int* alive)
        : rect(r), client(c), m_alive(alive) {
        ++*m_alive;
    }
    ~RecordingCalSurface() override { --*m_alive; }
    int ClientWidth() const override { return rect.width; }
    int ClientHeight() const override { return rect.height; }
    void Invalidate(const DrawRect& r) override { invalidated.push_back(r); }
    void BringToTop() override { ++tops; }
    MonitorRect rect;
    CalibrationSurfaceClient& client;
    std::vector<DrawRect> invalidated;
    int tops = 0;

private:
    int* m_alive;
};

// Panel units of a pixel of a monitor size pixels wide, so that the
// capture's (v x size) >> 15 gives the pixel back.
int Panel(int pixel, int size) { return (pixel * 32768 + size - 1) / size; }

class CalibrationTest : public ::testing::Test, public PartsRig {
protected:
    // Sets up a single 1024 x 768 monitor at the origin and puts the recording surface in place of
    // the real window.
    CalibrationTest() {
        Fake() = FakeDevice{};
        monitors.outputs = {Screen("DP-1", 0, 0, 1024, 768, true)};
        view.makeCalibrationSurface = [this](const MonitorRect& r, CalibrationSurfaceClient& c) {
            auto s = std::make_unique<RecordingCalSurface>(r, c, &surfaces);
            // The window owns the surface, so last may be used only while that window is open.
            last = s.get();
            return s;
        };
    }
    // Monitor0 on a 1024 x 768 monitor mapped to the rig's controller.
    void Open(int option, const std::string& more = "", int records = 1) {
        ASSERT_TRUE(WriteSettings(
            "MultiTouch=0\r\nMultiMonitor=" + std::to_string(records) + "\r\nOption=" + std::to_string(option) +
                "\r\nPrimaryCX=1024\r\nPrimaryCY=768\r\n",
            Record(0, 1, 0x101, uniqueId, "Device_Path=" + info.devicePath + "\r\nCX=1024\r\nCY=768\r\n") + more));
        Start();
        // Waits for the version queries, so that none is still running when the test begins.
        glidra.versionQueries().Join();
        Take();
    }
    // The same control opens the calibration window and, pressed again, closes it.
    void Toggle() { core->OnControl(ctl::kCalibration, ControlEvent::Clicked); }
    CDrawPanelShiftWnd* Wnd() { return glidra.calibrationWindow(); }
    CalibrationState& Cal() { return glidra.calibration().state(); }
    // n reports with one contact at window pixel (x, y) of record 0.
    void TouchAt(int x, int y, int n = 1) {
        // Panel rounds up so that the capture's shift lands on the same pixel. For y 40 of 768 it
        // gives 1707, and 1707 x 768 >> 15 is 40; rounded down, 1706 would come back as 39.
        for (int i = 0; i < n; ++i) Deliver(OneContact(true, Panel(x, 1024), Panel(y, 768)));
    }
    void FinishTarget(int k) {
        const CalPoint t = Cal().targets[static_cast<size_t>(k)];
        // 19 reports that are dropped plus 100 samples.
        TouchAt(t.x, t.y, 119);
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& b : prompts.boxes()) out.push_back(b.text);
        return out;
    }

    int surfaces = 0;
    RecordingCalSurface* last = nullptr;
};

// Follows the first target report by report, then the painting after the second and the end of a
// pass without the library. sampleIndex starts at -20 and goes up by one for each report with a
// contact; from 0 on it is the place of the sample just stored.
TEST_F(CalibrationTest, CaptureDropsNineteenReportsThenTakesAHundredSamples) {
    Open(0x2);
    Toggle();
    ASSERT_NE(Wnd(), nullptr);
    EXPECT_TRUE(core->state().CalibrationCapture);
    EXPECT_EQ(last->rect, (MonitorRect{0, 0, 1024, 768}));
    // Targets 40 pixels in from the corners of the 1024 x 768 monitor.
    EXPECT_EQ(Cal().targets, (std::array<CalPoint, 4>{CalPoint{40, 40}, {984, 40}, {40, 728}, {984, 728}}));
    EXPECT_EQ(Cal().targetIndex, 0);
    EXPECT_EQ(Cal().sampleIndex, -20);

    // Reports without contacts and the first 19 with one are not samples.
    Deliver(Report({}));
    TouchAt(40, 40, 19);
    // -20 + 19 is -1, so the report without contacts did not count.
    EXPECT_EQ(Cal().sampleIndex, -1);
    TouchAt(41, 39);
    EXPECT_EQ(Cal().sampleIndex, 0);
    EXPECT_EQ(Cal().samples[0], (CalPoint{41, 39}));
    const size_t soundsBefore = port ? port->entries.size() : 0;
    TouchAt(42, 40, 98);
    // 118 reports with a contact so far make 99 samples, one short of a full target.
    EXPECT_EQ(Cal().targetIndex, 0);
    TouchAt(42, 40);  // the 119th report with a contact
    EXPECT_EQ(Cal().targetIndex, 1);
    // The mean is cut to whole pixels: 4199 / 100 gives 41 and 3999 / 100 gives 39.
    EXPECT_EQ(Cal().received[0], (CalPoint{41, 39}));  // (41 + 99 x 42) / 100, (39 + 99 x 40) / 100
    EXPECT_EQ(Cal().sampleIndex, -20);
    EXPECT_EQ(Cal().countdown, 31);
    EXPECT_GT(port ? port->entries.size() : 0, soundsBefore);  // the buzzer sounded
    // The whole window is redrawn, since both the next target and the circle of the received point
    // are new.
    EXPECT_EQ(last->invalidated.back(), (DrawRect{0, 0, 1024, 768}));
    // The drawing points are left alone by the capture.
    EXPECT_EQ(core->injector().drawPoints().count, 0);

    // After the second target: three green circles, two orange ones.
    FinishTarget(1);
    RecordingCalCanvas canvas;
    Wnd()->Paint(canvas);
    // Two finished targets and the current one are drawn, but a received point exists for the
    // finished two only.
    EXPECT_EQ(canvas.Count(kTargetColour), 3);
    EXPECT_EQ(canvas.Count(kReceivedColour), 2);
    // A circle of radius 20 around the first target at (40, 40).
    EXPECT_EQ(canvas.ellipses[0].r, (DrawRect{20, 20, 60, 60}));
    ASSERT_FALSE(canvas.texts.empty());
    // The countdown shows 30 until the next tick; "30" is 40 x 30 here.
    EXPECT_EQ(canvas.texts.back().text, "30");
    // Centred by the measured extent: (1024 - 40) / 2 is 492 and (768 - 30) / 2 is 369.
    EXPECT_EQ(canvas.texts.back().left, 492);
    EXPECT_EQ(canvas.texts.back().top, 369);
    // Without the library option the pass ends with its message only:
    // nothing is loaded, nothing asked.
    FinishTarget(2);
    FinishTarget(3);
    // The end of the pass runs from the dispatcher, so the message and the closing appear after a
    // pump.
    plat::dispatcher().Pump();
    EXPECT_EQ(Wnd(), nullptr);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Panel calibration done !"});
    // Option 0x2 opens the capture; the library steps need 0x100 as well.
    EXPECT_TRUE(library.paths.empty());
}

// A contact too far from the target is never sampled, so the pass ends through the countdown.
TEST_F(CalibrationTest, AFingerBesideTheTargetTimesOutOnce) {
    Open(0x2);
    Toggle();
    ASSERT_NE(Wnd(), nullptr);
    TouchAt(65, 40, 300);  // 25 pixels to the right
    EXPECT_EQ(Cal().targetIndex, 0);
    // The first 19 reports are counted wherever the finger is. From -1 on a report must lie near
    // the target to be stored, so the other 281 leave the index where it is.
    EXPECT_EQ(Cal().sampleIndex, -1);
    clock.Advance(29000);
    // The display starts at 30 and drops by one a second, so 29 seconds leave 1.
    EXPECT_EQ(Wnd()->countdownText(), "1");
    // A tick redraws just a 100 x 100 square around the centre (512, 384) of the window.
    EXPECT_EQ(last->invalidated.back(), (DrawRect{462, 334, 562, 434}));
    clock.Advance(1000);
    plat::dispatcher().Pump();
    EXPECT_EQ(Wnd(), nullptr);
    EXPECT_EQ(surfaces, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Panel calibration timeout, stop !"});
    // A timeout marks the record as done, unlike a window closed by the user, and takes the
    // capture flag away.
    EXPECT_EQ(opt().Monitor[0].RunFlags & (kRunCalibrationCapture | kRunCalibrationDone), kRunCalibrationDone);
    EXPECT_FALSE(core->state().CalibrationCapture);
    clock.Advance(5000);
    plat::dispatcher().Pump();
    // Five more seconds bring no second box, so the countdown has stopped with the window.
    EXPECT_EQ(prompts.boxes().size(), 1u);
}

// Runs the same checks for both ways of closing by hand, then tries the settings under which the
// window must not open.
TEST_F(CalibrationTest, EscapeAndASecondPressCloseWithoutFinishing) {
    Open(0x2);
    for (bool escape : {true, false}) {
        Toggle();
        ASSERT_NE(Wnd(), nullptr);
        if (escape)
            core->OnEscapeKey();
        else
            Toggle();
        EXPECT_EQ(Wnd(), nullptr);
        EXPECT_EQ(surfaces, 0);
        // Neither flag is left, so the record counts as not calibrated and the next press can open
        // it again.
        EXPECT_EQ(opt().Monitor[0].RunFlags & (kRunCalibrationCapture | kRunCalibrationDone), 0);
        EXPECT_FALSE(core->state().CalibrationCapture);
    }
    // Other modes and options: nothing opens.
    opt().MultiTouch = 1;
    Toggle();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please switch to Glidra mode !"});
    opt().MultiTouch = 0;
    // Without the bit 0x2 the press has no effect on the window.
    opt().Option = 0;
    Toggle();
    EXPECT_EQ(Wnd(), nullptr);
}

// Runs the whole chain with the library: reset of the first controller, capture, fit, flash, and
// then the same for the second record. Option 0x102 joins the capture bit 0x2 with the library bit
// 0x100.
TEST_F(CalibrationTest, LibraryStepsBeforeAndAfterTheCaptureAndTheChainOfRecords) {
    const std::string second = AddController(0x102, "1-2");
    Open(0x102, Record(1, 1, 0x102, second, "CX=1024\r\nCY=768\r\n"), 2);
    // Answers are used in the order of the boxes, so they must be queued before the capture ends.
    prompts.QueueAnswer(plat::Answer::Ok);   // done
    prompts.QueueAnswer(plat::Answer::Yes);  // write to flash
    Toggle();
    ASSERT_NE(Wnd(), nullptr);
    EXPECT_EQ(Wnd()->record(), 0);
    // Open the controller, read its parameters, set the identity calibration.
    const std::string templ = programDir + "/conf/Config-" + std::to_string(0x13302000);
    // The ids appear in decimal: 6699 is 0x1a2b and 257 is 0x101. The matrix values have 14
    // fractional bits, so 16384 is 1.0 and the six writes make the identity. Reading and writing
    // each have their own StartDebug and StopDebug pair, and the device is released before the
    // capture begins.
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"Init(0)",
                                                      "set_firmwareId(0)",
                                                      "set_hardwareId(0)",
                                                      "set_serialNo(0)",
                                                      "setMyUniqueId(" + uniqueId + ")",
                                                      "setMyUsbVid(6699)",
                                                      "setMyUsbPid(257)",
                                                      "setMyUsbPid_DBG(257)",
                                                      "findDevice(0)",
                                                      "WakeUp_Device(0)",
                                                      "readFeatureReport()",
                                                      "LoadXMLS_Conf(" + templ + ",1)",
                                                      "CheckModel()",
                                                      "StartDebug()",
                                                      "rx_usb()",
                                                      "ResizeArrays()",
                                                      "StopDebug()",
                                                      "StartDebug()",
                                                      "MOD_EnableTouch()",
                                                      "set_Params_Value(CALIBRATION_A00,16384)",
                                                      "set_Params_Value(CALIBRATION_A01,0)",
                                                      "set_Params_Value(CALIBRATION_A10,0)",
                                                      "set_Params_Value(CALIBRATION_A11,16384)",
                                                      "set_Params_Value(CALIBRATION_B0,0)",
                                                      "set_Params_Value(CALIBRATION_B1,0)",
                                                      "tx_usb()",
                                                      "StopDebug()",
                                                      "ReleaseDevice()"}));
    // The checks below should see just what is called after the last target.
    Fake().calls.clear();

    for (int k = 0; k < 4; ++k) FinishTarget(k);
    // Before the pump the fourth target is already counted and the window still exists, raised
    // once.
    EXPECT_EQ(Cal().targetIndex, 4);
    EXPECT_EQ(last->tops, 1);
    plat::dispatcher().Pump();
    ASSERT_GE(prompts.boxes().size(), 2u);
    EXPECT_EQ(prompts.boxes()[0].text, "Panel calibration done !");
    EXPECT_EQ(prompts.boxes()[1].text, "Do you want to write to flash ?");
    EXPECT_EQ(prompts.boxes()[1].buttons, plat::Buttons::YesNo);
    // Targets and touches in logical units of the record's monitor.
    EXPECT_EQ(Fake().targeted, (std::vector<std::vector<int32_t>>{
                                   {0, 1280, 1706}, {1, 31488, 1706}, {2, 1280, 31061}, {3, 31488, 31061}}));
    ASSERT_EQ(Fake().received.size(), 4u);
    // The touches were exactly on the target, so the received point converts to the same units as
    // the target itself.
    EXPECT_EQ(Fake().received[0], (std::vector<int32_t>{0, 1280, 1706}));
    EXPECT_EQ(Fake().Calls("PanelShift_Cal"), std::vector<std::string>{"PanelShift_Cal(4,221,125)"});
    // The six results as 16-bit patterns (then the second record's reset).
    const std::vector<std::string> written = Fake().Calls("set_Params_Value");
    // With 14 fractional bits 1.015625 x 16384 is 16640, and 16128 stands for 0.984375. The
    // offsets are plain integers, so -12 is written as 65536 - 12 = 65524.
    EXPECT_EQ(
        std::vector<std::string>(written.begin(), written.begin() + 6),
        (std::vector<std::string>{"set_Params_Value(CALIBRATION_A00,16640)", "set_Params_Value(CALIBRATION_A01,0)",
                                  "set_Params_Value(CALIBRATION_A10,0)", "set_Params_Value(CALIBRATION_A11,16128)",
                                  "set_Params_Value(CALIBRATION_B0,65524)", "set_Params_Value(CALIBRATION_B1,34)"}));
    // 2 erases and 1 writes; the erase has to come first.
    EXPECT_EQ(Fake().Calls("PFlashOperation"), (std::vector<std::string>{"PFlashOperation(2)", "PFlashOperation(1)"}));
    // Flash access is enabled just around these operations. The EnableTouch at the end belongs to
    // the reset of the second record.
    EXPECT_EQ(Fake().Calls("MOD_"),
              (std::vector<std::string>{"MOD_EnableFlash()", "MOD_DisableFlash()", "MOD_EnableTouch()"}));
    // The report gives the value both as a fraction and as its 16-bit pattern, 16640 being 0x4100.
    EXPECT_NE(glidra.calibration().report().find("A00 = 1.015625; A00(hex) = 0x4100 \r\n"), std::string::npos);
    EXPECT_NE(glidra.calibration().report().find("B0 = -12 \r\n"), std::string::npos);
    EXPECT_EQ(opt().Monitor[0].RunFlags & kRunCalibrationDone, kRunCalibrationDone);

    // The second record's window follows; after it nothing more opens.
    ASSERT_NE(Wnd(), nullptr);
    // The first record is marked done, so the chain goes on to record 1 without another press.
    EXPECT_EQ(Wnd()->record(), 1);
    prompts.QueueAnswer(plat::Answer::Ok);
    prompts.QueueAnswer(plat::Answer::No);
    // The second controller's touches on its targets.
    const std::string path = TouchCollection(0x1a2b, 0x102, "1-2").devicePath;
    // TouchAt speaks for the first controller, so the reports are delivered here with the product
    // id and path of the second.
    for (int k = 0; k < 4; ++k) {
        const CalPoint t = Cal().targets[static_cast<size_t>(k)];
        for (int i = 0; i < 119; ++i)
            touch.Deliver({0x1a2b, 0x102, path, OneContact(true, Panel(t.x, 1024), Panel(t.y, 768))});
        // Pumped once for each target, so that the delivered reports are handled before the index
        // is checked.
        plat::dispatcher().Pump();
        EXPECT_EQ(Cal().targetIndex, k + 1);
    }
    plat::dispatcher().Pump();
    EXPECT_EQ(Wnd(), nullptr);
    EXPECT_EQ(opt().Monitor[1].RunFlags & kRunCalibrationDone, kRunCalibrationDone);
    // The two calls are those of the first record, as the list was not cleared in between.
    EXPECT_EQ(Fake().Calls("PFlashOperation").size(), 2u);  // No: nothing more written
}

// Each part sets one fault in the fake, runs a pass or just its opening, and leaves the window
// closed for the next.
TEST_F(CalibrationTest, FailuresOfTheLibrarySteps) {
    Open(0x102);
    // A rejected controller is closed again; the capture still runs.
    Fake().hash = 0;
    Toggle();
    ASSERT_NE(Wnd(), nullptr);
    // The controller is turned down before its template is loaded or a parameter is set, which the
    // two empty lists below confirm.
    EXPECT_EQ(Fake().Calls("closeDevice"), std::vector<std::string>{"closeDevice()"});
    EXPECT_TRUE(Fake().Calls("LoadXMLS_Conf").empty());
    EXPECT_TRUE(Fake().Calls("set_Params_Value").empty());
    Toggle();

    // No parameters read: two attempts. A reset that is not sent still
    // stops the debug interface.
    Fake() = FakeDevice{};
    Fake().rx = 0;
    // With rx 0 no parameters arrive, and with tx 0 the reset is not sent.
    Fake().tx = 0;
    Toggle();
    // Each attempt looks for the device anew, so two searches mean two attempts.
    EXPECT_EQ(Fake().Calls("findDevice").size(), 2u);
    // The last three calls show the order of the clean-up: the debug interface is stopped before
    // the device is released, although the send failed.
    const std::vector<std::string> tail(Fake().calls.end() - 3, Fake().calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"tx_usb()", "StopDebug()", "ReleaseDevice()"}));
    Toggle();

    // An erase error is said and skips the write; a fit other than 1 asks nothing.
    Fake() = FakeDevice{};
    // The fake returns this as the result of the erase, and it reappears as the error code in the
    // message.
    Fake().erase = 3;
    prompts.QueueAnswer(plat::Answer::Ok);
    prompts.QueueAnswer(plat::Answer::Yes);
    Toggle();
    for (int k = 0; k < 4; ++k) FinishTarget(k);
    plat::dispatcher().Pump();
    // The user agreed to the write, but with the erase failed operation 1 must not follow.
    EXPECT_EQ(Fake().Calls("PFlashOperation"), std::vector<std::string>{"PFlashOperation(2)"});
    EXPECT_EQ(prompts.boxes().back().text, "Warning: Error in erasing the parameters in plash.\r\nError code = 3\r\n");

    // The boxes of the earlier parts are still in the list, so the new ones are counted from here.
    const size_t boxes = prompts.boxes().size();
    Fake() = FakeDevice{};
    Fake().fit = 2;
    // The previous pass closed its own window at the end, so this press opens a new one.
    Toggle();
    for (int k = 0; k < 4; ++k) FinishTarget(k);
    plat::dispatcher().Pump();
    EXPECT_EQ(prompts.boxes().size(), boxes + 1);  // "Panel calibration done !" only
    EXPECT_TRUE(Fake().Calls("PFlashOperation").empty());
}

// A template is named by the decimal form of the firmware number. The search tries the number
// itself, then lower ones, and ends at the number with its low 12 bits cleared.
TEST(CalibrationTemplates, FallBackToTheRevisionFloor) {
    OptionData opt;
    AppState state;
    FakeLibraryLoader loader;
    std::set<std::string> present;
    // The file check looks into present by reference, so each case can swap the files without a
    // new Calibration.
    Calibration cal(opt, state,
                    {loader, "/p", nullptr, [&present](const std::string& p) { return present.count(p) > 0; }});
    // 321921061 in decimal, 37 above the floor 0x13302000, which is 321921024.
    const uint32_t f = 0x13302025;
    struct Case {
        std::set<std::string> files;
        std::string chosen;
    };
    const Case cases[] = {
        {{"/p/conf/Config-321921061"}, "/p/conf/Config-321921061"},                              // its own
        {{"/p/conf/Config-321921054", "/p/conf/Config-321921044"}, "/p/conf/Config-321921054"},  // the nearest below
        {{}, "/p/conf/Config-321921024"},  // f & ~0xFFF, unchecked
    };
    for (const Case& c : cases) {
        present = c.files;
        // In the second case both files lie below the number, and 321921054 wins over 321921044 as
        // the closer one.
        EXPECT_EQ(cal.TemplateFor(f), c.chosen);
    }
}

}  // namespace
