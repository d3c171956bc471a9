// The windowed program: tray icon, hidden dialog, the tray menu's Exit, a
// tap that reaches the pointer (recorder, and XTest under Xvfb), and the
// program Fennick itself as a single instance.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/qt/WindowsFonts.h"
#include "platform/tests/XvfbServer.h"
#include "touch_utility/qt/GlidraDlg.h"
#include "touch_utility/qt/TrayIcon.h"
#include "touch_utility/tests/lifecycle_controller.h"

using namespace fennick;
using fennick::testing::Lines;
using fennick::testing::OneContact;

namespace {

// Exercises the icon class alone, with no dialog. addCount tells how often the icon was really put
// up, so it exposes a repeated or a missing add that visible() would hide.
TEST(TrayIcon, VisibilityTipAndNotifications) {
    CTrayIcon tray;
    EXPECT_EQ(tray.tipText(), "Fennick");
    EXPECT_EQ(tray.SetVisible(false), 1);  // already so
    EXPECT_EQ(tray.addCount(), 0);
    tray.SetVisible(true);
    EXPECT_TRUE(tray.visible());
    EXPECT_EQ(tray.addCount(), 1);
    EXPECT_EQ(tray.SetVisible(true), 1);
    EXPECT_EQ(tray.addCount(), 1);

    // A tip of 200 characters goes in and exactly kMaxTipLength are expected back: a long tip is
    // cut, not refused.
    tray.SetTipText(QString(200, 'x'));
    EXPECT_EQ(tray.native().toolTip().size(), CTrayIcon::kMaxTipLength);

    // The notification area came back: the icon is put up again, only when shown.
    tray.OnTrayCreated();
    EXPECT_EQ(tray.addCount(), 2);
    // While the icon is hidden, the return of the notification area must not put it up, so the
    // count stays at 2.
    tray.SetVisible(false);
    tray.OnTrayCreated();
    EXPECT_EQ(tray.addCount(), 2);

    // Both handlers write into this one list, so it shows the order of their calls as well as
    // their arguments.
    std::vector<std::string> calls;
    struct Target : TrayNotificationTarget {
        std::vector<std::string>* calls;
        int OnTrayNotification(CTrayIcon&, int mouse) override {
            calls->push_back("object " + std::to_string(mouse));
            // The two handlers return different numbers, 7 here and 3 in the callback, so the
            // result of Notify tells whose answer it passed on.
            return 7;
        }
    } target;
    target.calls = &calls;
    tray.SetCallback([&](CTrayIcon&, int mouse) {
        calls.push_back("callback " + std::to_string(mouse));
        return 3;
    });
    tray.SetCallbackObject(&target);
    EXPECT_EQ(tray.Notify(kTrayRightUp), 7);
    // With both set, the callback runs first and the object second, and the object's 7 is the
    // result. 517 is the value of kTrayRightUp.
    EXPECT_EQ(calls, (std::vector<std::string>{"callback 517", "object 517"}));
    // Removing the object leaves the callback in place, and its 3 becomes the result again.
    tray.SetCallbackObject(nullptr);
    EXPECT_EQ(tray.Notify(kTrayLeftUp), 3);
}

// The dialog against a controller on the fixture bus, mapped in Fennick.ini.
class Dialog : public ::testing::Test, public fennick::testing::Rig {
protected:
    // The settings must be on disk before a dialog is built. TouchDown=2 is press and drag, which
    // the tap tests rely on when they expect the left button to stay down during a contact.
    Dialog() { WriteIni("", "TouchDown=2\r\n"); }
    // The dialog works with the tray icon and the services of Rig, so it is destroyed before
    // either of them.
    ~Dialog() override { dlg.reset(); }
    CoreServices Services() { return {timers, session, notifier, touch, parts, parts}; }
    void Start() {
        dlg = std::make_unique<CGlidraDlg>(Services(), tray);
        dlg->Start();
    }

    CTrayIcon tray;
    std::unique_ptr<CGlidraDlg> dlg;
};

// Uses its own start instead of Start(), because show() has to be tried between construction and
// dlg->Start().
TEST_F(Dialog, StaysHiddenUntilAskedThenHidesAgain) {
    dlg = std::make_unique<CGlidraDlg>(Services(), tray);
    dlg->show();
    EXPECT_FALSE(dlg->isVisible()) << "nobody asked for the dialog yet";
    dlg->Start();
    EXPECT_TRUE(tray.visible());
    EXPECT_EQ(Take(), Lines{"C0:1"});
    // The outcome depends on the desktop: with a notification area the dialog stays hidden until a
    // left click on the icon. Both branches must leave it visible for the checks below.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(dlg->isVisible());
        tray.Notify(kTrayLeftUp);
    }
    // Without a notification area the dialog shows at once.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->core().showAllowed());

    dlg->reject();  // Esc
    EXPECT_FALSE(dlg->ended());
    // Hidden and minimized are both accepted here; what counts is that Esc puts the dialog away
    // without ending the program.
    EXPECT_TRUE(!dlg->isVisible() || dlg->isMinimized());
    EXPECT_TRUE(plat::IniFile::Load(IniPath()).Get("Mouse", "Speed").has_value()) << "saved";
    tray.Notify(kTrayLeftUp);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isMinimized());

    // While a mapping is in progress a close request must have no effect: the dialog neither hides
    // nor ends.
    dlg->core().state().MappingBusy = true;
    dlg->close();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->ended());
}

TEST_F(Dialog, ExitFromTheTrayMenuEndsTheProgramInOrder) {
    Start();
    // Drops the entries logged during the start, so that the later comparison sees just what the
    // exit sends.
    Take();
    QList<QAction*> items = dlg->trayMenu().actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Fennick");
    EXPECT_EQ(items[1]->text(), "Exit");
    items[1]->trigger();
    EXPECT_FALSE(dlg->ended()) << "the close request is queued";
    QApplication::processEvents();
    EXPECT_TRUE(dlg->ended());
    EXPECT_FALSE(dlg->isVisible());
    // The counterpart of the C0:1 sent at the start; it must be the one entry logged by the exit,
    // and no device handle may stay open after it.
    EXPECT_EQ(Take(), Lines{"C0:21"});
    EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(Dialog, ATapMovesAndClicksThePointer) {
    Start();
    // Panel coordinates span 32768 steps per axis, so 16384 is half the width and 8192 a quarter
    // of the height. On a screen of 800 by 600 the tap lands at (400, 150).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Deliver(OneContact(true, 16384, 8192));
    EXPECT_EQ(pointer.position(), (plat::input::PixelPoint{screen.width() / 2, screen.height() / 4}));
    EXPECT_TRUE(pointer.leftDown());
    Deliver(OneContact(false, 16384, 8192));
    EXPECT_FALSE(pointer.leftDown());
}

TEST_F(Dialog, ATapLandsOnTheXServerThroughXTest) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The expected positions are computed from Qt's primary screen but observed on this server, so
    // both must have the same size.
    plattest::XvfbServer server(std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24");
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    std::unique_ptr<plat::input::PixelPointer> xtest = plat::input::MakeXTestPointer(server.display());
    ASSERT_TRUE(xtest);
    // Replaces the recording pointer of the fixture before the dialog starts. The global keeps a
    // plain pointer to an object owned by this test.
    plat::input::SetPointer(xtest.get());
    Start();
    // The server takes the injected events in its own time: wait for each
    // state the tap should leave.
    plattest::XvfbServer::PointerState s;
    const auto at = [&](int x, int y, bool left) {
        return server.WaitForPointer([&](const auto& p) { return p.x == x && p.y == y && p.left == left; }, 10000, &s);
    };
    Deliver(OneContact(true, 8192, 16384));
    EXPECT_TRUE(at(screen.width() / 4, screen.height() / 2, true))
        << "press and drag holds the left button; pointer at (" << s.x << ", " << s.y << "), left " << s.left;
    Deliver(OneContact(true, 9000, 16384));
    // Multiplying before dividing keeps the fraction until the end: at a width of 800, 9000 * 2 *
    // 800 / 65536 gives 219.
    EXPECT_TRUE(at(9000 * 2 * screen.width() / 65536, screen.height() / 2, true))
        << "pointer at (" << s.x << ", " << s.y << "), left " << s.left;
    Deliver(OneContact(false, 9000, 16384));
    EXPECT_TRUE(at(9000 * 2 * screen.width() / 65536, screen.height() / 2, false))
        << "pointer at (" << s.x << ", " << s.y << "), left " << s.left;
    // The order matters: the dialog goes first, then the fixture's pointer is put back before
    // xtest is destroyed at the end of the scope.
    dlg.reset();
    plat::input::SetPointer(&pointer);
}

// Whether process pid holds a whole-file lock on path, read from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE <pid> <maj>:<min>:<inode> 0 EOF"):
// looking must never take the lock itself, or a program starting at that
// moment would take itself for a second instance and end.
std::optional<bool> HoldsFlock(pid_t pid, const std::string& path) {
    // Three answers are possible: no value when the table cannot be opened, false when the file
    // does not exist yet or the process has no lock on it, and true when a line matches.
    std::ifstream locks("/proc/locks");
    if (!locks) return std::nullopt;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream f(line);
        std::string number, kind, advisory, access, device;
        long owner = 0;
        // Skips lines of other lock kinds. A waiting request has "->" in the place of the kind, so
        // it is not taken for a held lock.
        if (!(f >> number >> kind >> advisory >> access >> owner >> device) || kind != "FLOCK") continue;
        // The inode follows the last colon, in decimal: "08:01:1234" yields "1234", which is
        // compared with st_ino.
        const size_t colon = device.rfind(':');
        if (owner == pid && colon != std::string::npos &&
            device.substr(colon + 1) == std::to_string(static_cast<unsigned long long>(st.st_ino)))
            return true;
    }
    return false;
}

// The program itself: a second instance ends at once and silently; a
// termination signal ends the first in order (its settings saved).
TEST(FennickProgram, SecondInstanceEndsSilentlyAndTermEndsInOrder) {
    fennick::testing::ScratchCwd dir;
    std::vector<pid_t> running;
    // Kills and collects the children still listed, also when an ASSERT leaves the test early.
    // Being declared after running, it is destroyed while that list still exists.
    struct Reaper {
        std::vector<pid_t>& pids;
        ~Reaper() {
            for (pid_t p : pids) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        }
    } reaper{running};
    auto spawn = [&](const std::string& out) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("KVX431X_HID", "none", 1);
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execl(FENNICK_EXE, "Fennick", static_cast<char*>(nullptr));
            // Reached when exec fails. _exit ends the forked child without running the test
            // program's exit handlers; 127 then shows up as its status.
            _exit(127);
        }
        if (pid > 0) running.push_back(pid);
        return pid;
    };
    // Exit status, -1 when the process did not end within ms of real time.
    auto waitFor = [&](pid_t pid, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = -1;
        // waitpid returns 0 while the child runs. The result is the raw wait status, so callers
        // need WIFEXITED and WEXITSTATUS.
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A collected pid leaves the list, since the system may give its number to another process
        // that Reaper must not kill. After a timeout it stays listed.
        std::erase(running, pid);
        return status;
    };
    const std::string lock = dir.path() + "/Ostrel-Fennick.lock";
    // The negation tests whether there is an answer at all, not whether the lock is held: a plain
    // false, expected here as nothing has started, lets the test go on.
    if (!HoldsFlock(getpid(), lock)) GTEST_SKIP() << "/proc/locks cannot be read";
    pid_t first = spawn(dir.path() + "/first.txt");
    ASSERT_GT(first, 0);
    // The first instance runs once it holds the lock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Also stops as soon as the child has ended, so a failed start is reported at once with its
    // output instead of after 30 seconds.
    while (!HoldsFlock(first, lock).value_or(false) && waitpid(first, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(HoldsFlock(first, lock).value_or(false))
        << "the first instance did not start: " << plat::ReadFile(dir.path() + "/first.txt").value_or("");

    pid_t second = spawn(dir.path() + "/second.txt");
    ASSERT_GT(second, 0);
    int status = waitFor(second, 20000);
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The fallback "?" keeps a missing output file from passing as empty output.
    EXPECT_EQ(plat::ReadFile(dir.path() + "/second.txt").value_or("?"), "");
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first instance runs on";

    kill(first, SIGTERM);
    status = waitFor(first, 20000);
    // WIFEXITED is false for a process killed by the signal itself, so this proves that SIGTERM
    // was handled and led to a regular exit.
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The test never writes this file, so its presence shows that the program saved its settings.
    EXPECT_TRUE(plat::FileExists(dir.path() + "/Fennick.ini"));
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // no test needs a real display
    QApplication app(argc, argv);
    plat::qt::InstallWindowsFontSubstitutes();
    QApplication::setWindowIcon(FennickIcon());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
