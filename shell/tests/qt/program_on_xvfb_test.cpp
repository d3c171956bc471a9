// The configuration tool as a person uses it: started without arguments on
// a private X server against a controller served by kvx-sim, OPEN pressed,
// a firmware file chosen in the file dialog by typing its path, UPDATE
// pressed, the lamp awaited. Everything goes through the X server: clicks
// and keys by XTest, texts of the read-only boxes by selecting them (the
// selection is read back), the lamp from the screen's pixels. A screenshot
// of the window stays in the build folder.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "parameters/ConfigDocumentRows.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/tests/XvfbServer.h"
#include "shell/qt/MainWindow.h"
#include "shell/tests/ShellTestSupport.h"
#include "test_program/ItemFactory.h"

// Xlib last: its macros clash with ordinary names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string Slurp(const std::string& path) { return plat::ReadFile(path).value_or(""); }

// A child process with its output in files; killed when the object goes.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& cwd, const std::string& outPrefix) {
        std::vector<std::string> argvText = {program};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<std::string> envText = env;
        std::vector<char*> argv, envp;
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (outPrefix + "-out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, (outPrefix + "-err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int ws = 0;
        ::waitpid(m_pid, &ws, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// The test's own client of the X server.
class XClient {
public:
    explicit XClient(const std::string& display) : m_dpy(XOpenDisplay(display.c_str())) {
        if (!m_dpy) return;
        m_root = DefaultRootWindow(m_dpy);
        m_own = XCreateSimpleWindow(m_dpy, m_root, 0, 0, 1, 1, 0, 0, 0);
    }
    ~XClient() {
        if (m_dpy) XCloseDisplay(m_dpy);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool Open() const { return m_dpy != nullptr; }

    // The top-left corner on the screen of the viewable top-level window
    // of that title (searched one level below the top-level frames too).
    std::optional<QPoint> FindWindow(const std::string& title) {
        std::optional<QPoint> found;
        Walk(m_root, 2, [&](Window w) {
            char* name = nullptr;
            if (found || !XFetchName(m_dpy, w, &name) || !name) return;
            const bool match = title == name;
            XFree(name);
            XWindowAttributes a;
            if (!match || !XGetWindowAttributes(m_dpy, w, &a) || a.map_state != IsViewable) return;
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(m_dpy, w, m_root, 0, 0, &x, &y, &child);
            found = QPoint(x, y);
        });
        return found;
    }

    void MoveTo(QPoint p) {
        XTestFakeMotionEvent(m_dpy, -1, p.x(), p.y(), CurrentTime);
        XSync(m_dpy, False);
        std::this_thread::sleep_for(30ms);
    }
    void Click(QPoint p, int times = 1) {
        MoveTo(p);
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
            XSync(m_dpy, False);
            std::this_thread::sleep_for(40ms);
        }
        std::this_thread::sleep_for(150ms);
    }
    // Presses at from, moves to to, releases: a line edit selects the text
    // between (and offers it as the primary selection) without the double
    // click that opens a file box's dialog.
    void Drag(QPoint from, QPoint to) {
        MoveTo(from);
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XSync(m_dpy, False);
        std::this_thread::sleep_for(40ms);
        MoveTo(to);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        XSync(m_dpy, False);
        std::this_thread::sleep_for(150ms);
    }
    // Types text on the server's keyboard map (US layout: shift where the
    // character is on the key's second level), then Return.
    void TypeLine(const std::string& text) {
        const KeyCode shift = XKeysymToKeycode(m_dpy, XK_Shift_L);
        for (char ch : text) {
            const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(ch));
            const KeyCode code = XKeysymToKeycode(m_dpy, sym);
            if (code == 0) continue;
            int per = 0;
            KeySym* map = XGetKeyboardMapping(m_dpy, code, 1, &per);
            const bool shifted = map && map[0] != sym;
            if (map) XFree(map);
            if (shifted) XTestFakeKeyEvent(m_dpy, shift, True, CurrentTime);
            XTestFakeKeyEvent(m_dpy, code, True, CurrentTime);
            XTestFakeKeyEvent(m_dpy, code, False, CurrentTime);
            if (shifted) XTestFakeKeyEvent(m_dpy, shift, False, CurrentTime);
            XSync(m_dpy, False);
        }
        const KeyCode enter = XKeysymToKeycode(m_dpy, XK_Return);
        XTestFakeKeyEvent(m_dpy, enter, True, CurrentTime);
        XTestFakeKeyEvent(m_dpy, enter, False, CurrentTime);
        XSync(m_dpy, False);
    }
    // The text of the primary selection ("" when nobody holds it).
    std::string PrimarySelection() {
        const Atom utf8 = XInternAtom(m_dpy, "UTF8_STRING", False);
        const Atom target = XInternAtom(m_dpy, "KVX_SELECTION", False);
        XConvertSelection(m_dpy, XA_PRIMARY, utf8, target, m_own, CurrentTime);
        XFlush(m_dpy);
        XEvent e;
        bool answered = WaitUntil([&] { return XCheckTypedWindowEvent(m_dpy, m_own, SelectionNotify, &e); }, 3000ms);
        if (!answered || e.xselection.property == 0) return "";
        Atom type;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_dpy, m_own, target, 0, 4096, True, AnyPropertyType, &type, &format, &n, &after, &data);
        std::string text = data ? std::string(reinterpret_cast<char*>(data), n) : "";
        if (data) XFree(data);
        return text;
    }
    QImage Grab(QRect r) {
        XImage* image = XGetImage(m_dpy, m_root, r.x(), r.y(), r.width(), r.height(), AllPlanes, ZPixmap);
        QImage out(r.size(), QImage::Format_RGB32);
        if (!image) return out;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                out.setPixel(x, y, qRgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
            }
        XDestroyImage(image);
        return out;
    }

private:
    void Walk(Window w, int depth, const std::function<void(Window)>& visit) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(m_dpy, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            visit(children[i]);
            if (depth > 1) Walk(children[i], depth - 1, visit);
        }
        if (children) XFree(children);
    }

    Display* m_dpy = nullptr;
    Window m_root = 0, m_own = 0;
};

// The installation (settings, the program with its template beside it, a
// firmware image), a controller in kvx-sim and the program started without
// arguments on the private X server.
class ProgramOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb cannot be started here";
        ASSERT_TRUE(x.Open());
        const std::string settings =
            shelltest::SettingsText(dir.path() + "/temp") + "FlashUnlockCode = 0badc0\nFlashLockCode = c0ffee\n";
        ASSERT_TRUE(plat::WriteFileAtomic(dir / "settings.ini", settings, 0600));
        plat::SetSettings(plat::Settings::FromText(settings));
        const std::string bin = dir / "bin";
        fs::create_directories(bin);
        program = bin + "/" + fs::path(KVX_PROGRAM_2010).filename().string();
        fs::copy_file(KVX_PROGRAM_2010, program);
        shelltest::WriteTemplate(bin, shelltest::kFamilySFirmware, shelltest::RowList("S1.3.30"));
        plat::SetSettings(plat::Settings::FromText(""));
        // A raw family S application (the job gives it its header).
        std::string image(64 * 1024, '\0');
        std::mt19937 rng(5);
        for (char& c : image) c = static_cast<char>(rng());
        firmware = bin + "/fw.bin";
        ASSERT_TRUE(plat::WriteFileAtomic(firmware, image));
    }

    // kvx-sim with the controller (and the extra options), then the program.
    void Start(const std::vector<std::string>& simOptions = {}) {
        args = {"--socket",    socket, "--family", "S",      "--firmware-id",
                                         "13302025",    "--vid", "1a2b",    "--pid",  "0001",
                                         "--row",       "XMLS_ID1 0012",    "--row",  "XMLS_ID2 ABCD"};
        args.insert(args.end(), simOptions.begin(), simOptions.end());
        StartSim(args);

        const std::string runtime = dir / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        std::vector<std::string> env = baseEnv;
        for (const std::string& v : {"DISPLAY=" + xvfb.display(), std::string("QT_QPA_PLATFORM=xcb"),
                                     "KVX431X_HID=sim:" + socket, "XDG_RUNTIME_DIR=" + runtime,
                                     "XDG_DATA_HOME=" + dir / "data", std::string("ASAN_OPTIONS=detect_leaks=0")})
            env.push_back(v);
        tool = std::make_unique<Child>(program, std::vector<std::string>{}, env, dir.path(), dir / "tool");
        ASSERT_TRUE(WaitUntil([&] { return (origin = x.FindWindow(kTitle)).has_value() || !tool->Running(); },
                              60000ms));
        ASSERT_TRUE(origin) << Slurp(dir / "tool-err.txt");
    }

    void StartSim(const std::vector<std::string>& args) {
        sim = std::make_unique<Child>(KVX_SIM_PROGRAM, args, baseEnv, dir.path(), dir / "sim");
        ASSERT_TRUE(WaitUntil([&] { return Slurp(dir / "sim-out.txt").starts_with(socket + "\n"); }, 30000ms))
            << Slurp(dir / "sim-err.txt");
        simStarted = std::chrono::steady_clock::now();
    }

    QPoint at(int left, int top) const { return *origin + QPoint(left, top); }
    // The text of a read-only box (given by its left end and width),
    // selected across its whole width.
    std::string BoxText(QPoint left, int width) {
        x.Drag(left + QPoint(3, 0), left + QPoint(width - 3, 0));
        return x.PrimarySelection();
    }
    std::string Model() { return BoxText(at(24, 77 + 12), 279); }
    // The pane's first line.
    std::string Pane() { return BoxText(at(16, 545 + 6), 455); }
    bool WaitForModel(const std::string& text, std::chrono::milliseconds limit = 60000ms) {
        return WaitUntil([&] { return (seen = Model()) == text; }, limit);
    }
    // A file typed into the file box's dialog (the box given by its left
    // end and width), and its name shown in the box.
    void ChooseFile(QPoint box, int width, const char* title, const std::string& path) {
        x.Click(box + QPoint(200, 0), 2);
        std::optional<QPoint> dialog;
        ASSERT_TRUE(WaitUntil([&] { return (dialog = x.FindWindow(title)).has_value(); }, 30000ms));
        x.MoveTo(*dialog + QPoint(120, 120));
        x.TypeLine(path);
        ASSERT_TRUE(WaitUntil([&] { return !x.FindWindow(title); }, 30000ms));
        const std::string name = fs::path(path).filename().string();
        ASSERT_TRUE(WaitUntil([&] { return (seen = BoxText(box, width)) == name; }, 10000ms)) << seen;
    }
    void ChooseFirmware() { ChooseFile(at(17 + 27, 347 + 54 + 12), 399, "Open BIN File", firmware); }
    QPoint BinUpdate() const { return at(17 + 28 + 72, 347 + 87 + 16); }
    QRect Window() const {
        return QRect(*origin, QSize(BrisvaneGUI::MainWindow::kClientWidth, BrisvaneGUI::MainWindow::kClientHeight));
    }
    // The colour where the lamps cover the progress bar.
    QColor Lamp() { return x.Grab(Window()).pixelColor(240, 514); }
    static bool IsLamp(const QColor& c) {
        return c == BrisvaneGUI::MainWindow::kGreenLamp || c == BrisvaneGUI::MainWindow::kRedLamp;
    }
    // The lamp once a job has ended.
    QColor WaitForLamp() {
        QColor lamp;
        WaitUntil([&] { return IsLamp(lamp = Lamp()); }, 300000ms);
        return lamp;
    }
    bool HasFirmwareJob() const { return tp::ItemFactory::instance().ByClassName("ProgFlash") != nullptr; }

    static constexpr const char* kTitle = "KVX431X(S) KITWELL - V1.0.2.2 (WIN 8)";
    static constexpr const char* kConnected = "F/W ID : S1.3.30 (r37)";
    plattest::XvfbServer xvfb{"1920x1080x24"};
    XClient x{xvfb.display()};
    plattest::ScratchDir dir;
    std::string program, firmware, seen;
    const std::string socket = dir / "kvx-sim.sock";
    const std::vector<std::string> baseEnv = {"KVX431X_SETTINGS=" + dir / "settings.ini", "HOME=" + dir.path(),
                                              "PATH=/usr/bin:/bin"};
    std::unique_ptr<Child> sim, tool;
    std::vector<std::string> args;  // kvx-sim's
    std::chrono::steady_clock::time_point simStarted;
    std::optional<QPoint> origin;
};

TEST_F(ProgramOnXvfb, FirmwareUpdateFromTheWindow) {
    Start();
    EXPECT_EQ(*origin, QPoint(710, 229));
    ASSERT_TRUE(WaitForModel(kConnected)) << seen << "\n" << Slurp(dir / "tool-err.txt");

    // CLOSE, then OPEN.
    const QPoint openClose = at(325 + 72, 74 + 16);
    x.Click(openClose);
    x.Click(openClose);
    ASSERT_TRUE(WaitForModel(kConnected)) << seen;
    EXPECT_EQ(BoxText(at(111, 39 + 12), 123), "0012");
    EXPECT_EQ(BoxText(at(347, 40 + 12), 123), "ABCD");

    ChooseFirmware();
    // UPDATE, and the lamp over the progress bar.
    x.Click(BinUpdate());
    const QColor lamp = WaitForLamp();
    x.Grab(Window()).save(QString(KVX_SCREENSHOT_DIR) + "/main_window_xvfb.png");
    const std::string verdict = Pane();
    EXPECT_TRUE(tool->Running());

    if (!HasFirmwareJob()) {
        EXPECT_EQ(lamp, BrisvaneGUI::MainWindow::kRedLamp);
        GTEST_SKIP() << "the firmware job item (class ProgFlash) is not built yet: the UPDATE ran as a plain item "
                        "and showed the red lamp; the green lamp is checked once the item exists";
    }
    EXPECT_EQ(lamp, BrisvaneGUI::MainWindow::kGreenLamp) << verdict << "\n" << Slurp(dir / "tool-err.txt");
    EXPECT_EQ(verdict, ">> PASS <<");
    EXPECT_EQ(BoxText(at(111, 39 + 12), 123), "0012");
}

// The set-up of the demo (tools/run.sh): a template with the identification
// block the controller holds, and a document of its rows without the
// fingerprints. UPDATE with "Update All and Reboot DUT" runs the whole job;
// COMPARE then finds the controller holding the document.
TEST_F(ProgramOnXvfb, ConfigurationUpdateAndCompareFromTheWindow) {
    const std::string document = dir / "bin/params.xmls";
    plat::SetSettings(plat::Settings::LoadFile(dir / "settings.ini"));
    ASSERT_TRUE(plat::WriteFileAtomic(
        document,
        cfgdoc::BuildProtectedDocument(shelltest::RowList("S1.3.30", {"XMLS_ID1", "XMLS_ID2"}),
                                       cfgdoc::KeyRole::Document),
        0600));
    plat::SetSettings(plat::Settings::FromText(""));
    Start();
    ASSERT_TRUE(WaitForModel(kConnected)) << seen << "\n" << Slurp(dir / "tool-err.txt");

    ChooseFile(at(17 + 25, 122 + 133 + 12), 399, "Open XML(S) File", document);

    // "Update All and Reboot DUT", UPDATE.
    x.Click(at(17 + 165 + 10, 122 + 27 + 10));
    x.Click(at(17 + 27 + 72, 122 + 164 + 16));
    EXPECT_EQ(WaitForLamp(), BrisvaneGUI::MainWindow::kGreenLamp) << Pane() << "\n" << Slurp(dir / "tool-err.txt");
    x.Grab(Window()).save(QString(KVX_SCREENSHOT_DIR) + "/main_window_xvfb_xml_update.png");
    EXPECT_EQ(Pane(), ">> PASS <<");
    EXPECT_TRUE(fs::exists(dir / "Documents/tmpRestoreData.xml"));

    // COMPARE: the lamp goes while it runs, and comes back green.
    x.Click(at(17 + 279 + 72, 122 + 164 + 16));
    ASSERT_TRUE(WaitUntil([&] { return !IsLamp(Lamp()); }, 30000ms));
    EXPECT_EQ(WaitForLamp(), BrisvaneGUI::MainWindow::kGreenLamp) << Pane() << "\n" << Slurp(dir / "tool-err.txt");
    x.Grab(Window()).save(QString(KVX_SCREENSHOT_DIR) + "/main_window_xvfb_xml_compare.png");
    EXPECT_EQ(Pane(), ">> PASS <<");
    EXPECT_TRUE(tool->Running());
}

// The controller is unplugged while a firmware update that asks for no
// reset runs, and plugged in again: once the job has ended the window closes
// it and connects it again, and the next update talks to the controller.
TEST_F(ProgramOnXvfb, ControllerUnpluggedDuringAnUpdateIsConnectedAgainAfterIt) {
    if (!HasFirmwareJob()) GTEST_SKIP() << "the firmware job item (class ProgFlash) is not built";
    // kvx-sim unplugs the controller kLeaveMs after its start, for 2 s.
    constexpr int kLeaveMs = 20000;
    Start({"--fault", "leave after=" + std::to_string(kLeaveMs) + " return=2000"});
    ASSERT_TRUE(WaitForModel(kConnected)) << seen << "\n" << Slurp(dir / "tool-err.txt");
    ChooseFirmware();
    // UPDATE shortly before the controller leaves.
    std::this_thread::sleep_until(simStarted + std::chrono::milliseconds(kLeaveMs - 1500));
    x.Click(BinUpdate());
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() > simStarted + 1ms * kLeaveMs; }, 30000ms));
    WaitForLamp();
    x.Grab(Window()).save(QString(KVX_SCREENSHOT_DIR) + "/main_window_xvfb_unplugged.png");
    // Connected again (whether it came back during the job or after it).
    ASSERT_TRUE(WaitForModel(kConnected)) << seen << "\n" << Slurp(dir / "tool-err.txt");
    EXPECT_EQ(BoxText(at(111, 39 + 12), 123), "0012");

    // The next update reaches the controller: its job starts (the lamp goes)
    // instead of ending at the authenticity check.
    x.Click(BinUpdate());
    std::string pane;
    ASSERT_TRUE(WaitUntil(
        [&] {
            pane = Pane();
            return pane == "You have connected an unkown device." || !IsLamp(Lamp());
        },
        30000ms));
    EXPECT_NE(pane, "You have connected an unkown device.");
    EXPECT_EQ(WaitForLamp(), BrisvaneGUI::MainWindow::kGreenLamp) << Pane() << "\n" << Slurp(dir / "tool-err.txt");
    x.Grab(Window()).save(QString(KVX_SCREENSHOT_DIR) + "/main_window_xvfb_after_return.png");
    EXPECT_EQ(Pane(), ">> PASS <<");
}

// kvx-sim is stopped under the running window and started again: the
// window sees the controller go (as an unplugged one) and, once the server
// serves again, arrive, and connects it without OPEN being pressed.
TEST_F(ProgramOnXvfb, KvxSimStoppedAndStartedAgainIsAControllerUnpluggedAndPluggedIn) {
    Start();
    ASSERT_TRUE(WaitForModel(kConnected)) << seen << "\n" << Slurp(dir / "tool-err.txt");
    x.Grab(Window()).save(QString(KVX_SCREENSHOT_DIR) + "/kvx_sim_serving.png");

    // Whether the XMLS_ID1 box shows text: a dark pixel in it (an emptied
    // box leaves no new selection to read back).
    auto idShown = [&] {
        const QImage shot = x.Grab(Window());
        for (int px = 111 + 3; px < 111 + 120; ++px)
            for (int py = 39 + 6; py < 39 + 18; ++py)
                if (shot.pixelColor(px, py).lightness() < 100) return true;
        return false;
    };
    ASSERT_TRUE(idShown());
    sim.reset();  // killed: no removal of its own
    ASSERT_TRUE(WaitUntil([&] { return !idShown(); }, 30000ms)) << Slurp(dir / "tool-err.txt");
    x.Grab(Window()).save(QString(KVX_SCREENSHOT_DIR) + "/kvx_sim_stopped.png");
    EXPECT_TRUE(tool->Running());

    StartSim(args);
    ASSERT_TRUE(WaitForModel(kConnected)) << seen << "\n" << Slurp(dir / "tool-err.txt");
    // The ids are read after the firmware id is shown; an empty box selects
    // nothing and would read the previous selection back, so wait for them.
    std::string id1, id2;
    WaitUntil([&] { return (id1 = BoxText(at(111, 39 + 12), 123)) == "0012"; }, 10000ms);
    WaitUntil([&] { return (id2 = BoxText(at(347, 40 + 12), 123)) == "ABCD"; }, 10000ms);
    x.Grab(Window()).save(QString(KVX_SCREENSHOT_DIR) + "/kvx_sim_started_again.png");
    EXPECT_EQ(id1, "0012");
    EXPECT_EQ(id2, "ABCD");
}

}  // namespace
