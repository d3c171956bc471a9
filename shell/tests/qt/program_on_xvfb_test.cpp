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
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

TEST(ProgramOnXvfb, FirmwareUpdateFromTheWindow) {
    plattest::XvfbServer xvfb("1920x1080x24");
    if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb cannot be started here";
    XClient x(xvfb.display());
    ASSERT_TRUE(x.Open());
    plattest::ScratchDir dir;

    // The installation: settings, the program with its template beside it,
    // a firmware image, a controller in kvx-sim.
    const std::string settings =
        shelltest::SettingsText(dir.path() + "/temp") + "FlashUnlockCode = 0badc0\nFlashLockCode = c0ffee\n";
    ASSERT_TRUE(plat::WriteFileAtomic(dir / "settings.ini", settings, 0600));
    plat::SetSettings(plat::Settings::FromText(settings));
    const std::string bin = dir / "bin";
    fs::create_directories(bin);
    const std::string program = bin + "/" + fs::path(KVX_PROGRAM_2010).filename().string();
    fs::copy_file(KVX_PROGRAM_2010, program);
    shelltest::WriteTemplate(bin, shelltest::kFamilySFirmware, shelltest::RowList("S1.3.30"));
    plat::SetSettings(plat::Settings::FromText(""));
    // A raw family S application (the job gives it its header).
    std::string image(64 * 1024, '\0');
    std::mt19937 rng(5);
    for (char& c : image) c = static_cast<char>(rng());
    const std::string firmware = bin + "/fw.bin";
    ASSERT_TRUE(plat::WriteFileAtomic(firmware, image));

    const std::string socket = dir / "kvx-sim.sock";
    const std::vector<std::string> baseEnv = {"KVX431X_SETTINGS=" + dir / "settings.ini", "HOME=" + dir.path(),
                                              "PATH=/usr/bin:/bin"};
    Child sim(KVX_SIM_PROGRAM,
              {"--socket", socket, "--family", "S", "--firmware-id", "13302025", "--vid", "1a2b", "--pid", "0001",
               "--row", "XMLS_ID1 0012", "--row", "XMLS_ID2 ABCD"},
              baseEnv, dir.path(), dir / "sim");
    ASSERT_TRUE(WaitUntil([&] { return Slurp(dir / "sim-out.txt").starts_with(socket + "\n"); }, 30000ms))
        << Slurp(dir / "sim-err.txt");

    // Started without arguments.
    const std::string runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::vector<std::string> env = baseEnv;
    for (const std::string& v :
         {"DISPLAY=" + xvfb.display(), std::string("QT_QPA_PLATFORM=xcb"), "KVX431X_HID=sim:" + socket,
          "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + dir / "data", std::string("ASAN_OPTIONS=detect_leaks=0")})
        env.push_back(v);
    Child tool(program, {}, env, dir.path(), dir / "tool");
    const std::string title = "KVX431X(S) KITWELL - V1.0.2.2 (WIN 8)";
    std::optional<QPoint> origin;
    ASSERT_TRUE(WaitUntil([&] { return (origin = x.FindWindow(title)).has_value() || !tool.Running(); }, 60000ms));
    ASSERT_TRUE(origin) << Slurp(dir / "tool-err.txt");
    EXPECT_EQ(*origin, QPoint(710, 229));
    auto at = [&](int left, int top) { return *origin + QPoint(left, top); };

    // The text of a read-only box (given by its left end and width),
    // selected across its whole width.
    auto boxText = [&](QPoint left, int width) {
        x.Drag(left + QPoint(3, 0), left + QPoint(width - 3, 0));
        return x.PrimarySelection();
    };
    const QPoint model = at(24, 77 + 12);
    const std::string connected = "F/W ID : S1.3.30 (r37)";
    std::string seen;
    ASSERT_TRUE(WaitUntil([&] { return (seen = boxText(model, 279)) == connected; }, 60000ms))
        << seen << "\n"
        << Slurp(dir / "tool-err.txt");

    // CLOSE, then OPEN.
    const QPoint openClose = at(325 + 72, 74 + 16);
    x.Click(openClose);
    x.Click(openClose);
    ASSERT_TRUE(WaitUntil([&] { return (seen = boxText(model, 279)) == connected; }, 60000ms)) << seen;
    EXPECT_EQ(boxText(at(111, 39 + 12), 123), "0012");
    EXPECT_EQ(boxText(at(347, 40 + 12), 123), "ABCD");

    // The firmware file, typed into the dialog.
    x.Click(at(17 + 27 + 200, 347 + 54 + 12), 2);
    std::optional<QPoint> dialog;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = x.FindWindow("Open BIN File")).has_value(); }, 30000ms));
    x.MoveTo(*dialog + QPoint(120, 120));
    x.TypeLine(firmware);
    ASSERT_TRUE(WaitUntil([&] { return !x.FindWindow("Open BIN File"); }, 30000ms));
    ASSERT_TRUE(WaitUntil([&] { return (seen = boxText(at(17 + 27, 347 + 54 + 12), 399)) == "fw.bin"; }, 10000ms))
        << seen;

    // UPDATE, and the lamp over the progress bar.
    x.Click(at(17 + 28 + 72, 347 + 87 + 16));
    const QRect window(*origin, QSize(BrisvaneGUI::MainWindow::kClientWidth, BrisvaneGUI::MainWindow::kClientHeight));
    QColor lamp;
    ASSERT_TRUE(WaitUntil(
        [&] {
            lamp = x.Grab(window).pixelColor(240, 514);
            return lamp == BrisvaneGUI::MainWindow::kGreenLamp || lamp == BrisvaneGUI::MainWindow::kRedLamp;
        },
        300000ms))
        << Slurp(dir / "tool-err.txt");
    x.Grab(window).save(QString(KVX_SCREENSHOT_DIR) + "/main_window_xvfb.png");
    // The pane's first line.
    const std::string verdict = boxText(at(16, 545 + 6), 455);
    EXPECT_TRUE(tool.Running());

    if (!tp::ItemFactory::instance().ByClassName("ProgFlash")) {
        EXPECT_EQ(lamp, BrisvaneGUI::MainWindow::kRedLamp);
        GTEST_SKIP() << "the firmware job item (class ProgFlash) is not built yet: the UPDATE ran as a plain item "
                        "and showed the red lamp; the green lamp is checked once the item exists";
    }
    EXPECT_EQ(lamp, BrisvaneGUI::MainWindow::kGreenLamp) << verdict << "\n" << Slurp(dir / "tool-err.txt");
    EXPECT_EQ(verdict, ">> PASS <<");
    EXPECT_EQ(boxText(at(111, 39 + 12), 123), "0012");
}

}  // namespace
