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
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/tests/XvfbServer.h"
#include "touch_utility/qt/GlidraDlg.h"
#include "touch_utility/qt/TrayIcon.h"
#include "touch_utility/tests/lifecycle_controller.h"

using namespace fennick;
using fennick::testing::Lines;
using fennick::testing::OneContact;

namespace {

TEST(TrayIcon, VisibilityTipAndNotifications) {
    CTrayIcon tray;
    EXPECT_EQ(tray.tipText(), "Fennick");
    EXPECT_EQ(tray.SetVisible(false), 1);   // already so
    EXPECT_EQ(tray.addCount(), 0);
    tray.SetVisible(true);
    EXPECT_TRUE(tray.visible());
    EXPECT_EQ(tray.addCount(), 1);
    EXPECT_EQ(tray.SetVisible(true), 1);
    EXPECT_EQ(tray.addCount(), 1);

    tray.SetTipText(QString(200, 'x'));
    EXPECT_EQ(tray.native().toolTip().size(), CTrayIcon::kMaxTipLength);

    // The notification area came back: the icon is put up again, only when shown.
    tray.OnTrayCreated();
    EXPECT_EQ(tray.addCount(), 2);
    tray.SetVisible(false);
    tray.OnTrayCreated();
    EXPECT_EQ(tray.addCount(), 2);

    std::vector<std::string> calls;
    struct Target : TrayNotificationTarget {
        std::vector<std::string>* calls;
        int OnTrayNotification(CTrayIcon&, int mouse) override {
            calls->push_back("object " + std::to_string(mouse));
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
    EXPECT_EQ(calls, (std::vector<std::string>{"callback 517", "object 517"}));
    tray.SetCallbackObject(nullptr);
    EXPECT_EQ(tray.Notify(kTrayLeftUp), 3);
}

// The dialog against a controller on the fixture bus, mapped in Fennick.ini.
class Dialog : public ::testing::Test, public fennick::testing::Rig {
protected:
    Dialog() { WriteIni("", "TouchDown=2\r\n"); }
    ~Dialog() override { dlg.reset(); }
    CoreServices Services() { return {timers, session, notifier, touch, parts, parts}; }
    void Start() {
        dlg = std::make_unique<CGlidraDlg>(Services(), tray);
        dlg->Start();
    }

    CTrayIcon tray;
    std::unique_ptr<CGlidraDlg> dlg;
};

TEST_F(Dialog, StaysHiddenUntilAskedThenHidesAgain) {
    dlg = std::make_unique<CGlidraDlg>(Services(), tray);
    dlg->show();
    EXPECT_FALSE(dlg->isVisible()) << "nobody asked for the dialog yet";
    dlg->Start();
    EXPECT_TRUE(tray.visible());
    EXPECT_EQ(Take(), Lines{"C0:1"});
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(dlg->isVisible());
        tray.Notify(kTrayLeftUp);
    }
    // Without a notification area the dialog shows at once.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->core().showAllowed());

    dlg->reject();   // Esc
    EXPECT_FALSE(dlg->ended());
    EXPECT_TRUE(!dlg->isVisible() || dlg->isMinimized());
    EXPECT_TRUE(plat::IniFile::Load(IniPath()).Get("Mouse", "Speed").has_value()) << "saved";
    tray.Notify(kTrayLeftUp);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isMinimized());

    dlg->core().state().MappingBusy = true;
    dlg->close();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->ended());
}

TEST_F(Dialog, ExitFromTheTrayMenuEndsTheProgramInOrder) {
    Start();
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
    EXPECT_EQ(Take(), Lines{"C0:21"});
    EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(Dialog, ATapMovesAndClicksThePointer) {
    Start();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Deliver(OneContact(true, 16384, 8192));
    EXPECT_EQ(pointer.position(), (plat::input::PixelPoint{screen.width() / 2, screen.height() / 4}));
    EXPECT_TRUE(pointer.leftDown());
    Deliver(OneContact(false, 16384, 8192));
    EXPECT_FALSE(pointer.leftDown());
}

TEST_F(Dialog, ATapLandsOnTheXServerThroughXTest) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    plattest::XvfbServer server(std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24");
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    std::unique_ptr<plat::input::PixelPointer> xtest = plat::input::MakeXTestPointer(server.display());
    ASSERT_TRUE(xtest);
    plat::input::SetPointer(xtest.get());
    Start();
    Deliver(OneContact(true, 8192, 16384));
    plattest::XvfbServer::PointerState s = server.QueryPointer();
    EXPECT_EQ(s.x, screen.width() / 4);
    EXPECT_EQ(s.y, screen.height() / 2);
    EXPECT_TRUE(s.left) << "press and drag holds the left button";
    Deliver(OneContact(true, 9000, 16384));
    EXPECT_EQ(server.QueryPointer().x, 9000 * 2 * screen.width() / 65536);
    Deliver(OneContact(false, 9000, 16384));
    EXPECT_FALSE(server.QueryPointer().left);
    dlg.reset();
    plat::input::SetPointer(&pointer);
}

// The program itself: a second instance ends at once and silently; a
// termination signal ends the first in order (its settings saved).
TEST(FennickProgram, SecondInstanceEndsSilentlyAndTermEndsInOrder) {
    fennick::testing::ScratchCwd dir;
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
            _exit(127);
        }
        return pid;
    };
    auto waitFor = [](pid_t pid, int ms) {
        int status = -1;
        for (int i = 0; i < ms / 10; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    };
    const std::string lock = dir.path() + "/Ostrel-Fennick.lock";
    pid_t first = spawn(dir.path() + "/first.txt");
    // The first instance runs once it holds the lock.
    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
        int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            held = flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (!held) flock(fd, LOCK_UN);
            close(fd);
        }
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(held) << "the first instance did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    pid_t second = spawn(dir.path() + "/second.txt");
    int status = waitFor(second, 10000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(plat::ReadFile(dir.path() + "/second.txt").value_or("?"), "");
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first instance runs on";

    kill(first, SIGTERM);
    status = waitFor(first, 10000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(plat::FileExists(dir.path() + "/Fennick.ini"));
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);   // no test needs a real display
    QApplication app(argc, argv);
    QApplication::setWindowIcon(FennickIcon());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
