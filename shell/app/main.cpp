// Entry point of the configuration tool. With a first argument it runs one
// batch command and exits with status 1; without one it shows the main
// window and exits with 0 when the window closes.
#include "platform/Console.h"
#include "platform/Exit.h"
#include "platform/Prompts.h"
#include "shell/CommandLine.h"
#include "shell/MainForm.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#ifdef KVX_HAVE_GUI
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/QtPrompts.h"
#include "platform/qt/WindowsFonts.h"
#include "shell/qt/MainWindow.h"
#include "test_program/qt/FullScreenWidget.h"
#include "test_program/qt/PSEdgeDialog.h"
#include "test_program/qt/TouchDataDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#endif

#ifndef KVX_TITLE_SUFFIX
#define KVX_TITLE_SUFFIX ""
#endif

namespace {

// A display the user can see: an X11 or Wayland session, or a Qt platform
// chosen explicitly that is not one of the invisible ones.
bool HasDisplay() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    if (set("QT_QPA_PLATFORM")) {
        const std::string platform = std::getenv("QT_QPA_PLATFORM");
        return platform.rfind("offscreen", 0) != 0 && platform.rfind("minimal", 0) != 0;
    }
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Exit requests of deep code (an impossible image size, say). While the
// main window's start-up runs on the main thread, a request unwinds to the
// start-up sequence, which leaves the status for main to return: nothing
// ends the process from inside the constructor. Anywhere else (the window's
// message loop, a worker thread) the process ends at once.
class StartupExit : public plat::ExitService {
public:
    [[noreturn]] void Exit(int status) override {
        if (m_startingUp && std::this_thread::get_id() == m_mainThread) throw plat::ExitRequested(status);
        m_process.Exit(status);
    }
    void SetStartingUp(bool on) { m_startingUp = on; }

private:
    const std::thread::id m_mainThread = std::this_thread::get_id();
    std::atomic<bool> m_startingUp{false};
    plat::ProcessExit m_process;
};

// The main window's core, built with exit requests unwinding to it.
class StartUp {
public:
    StartUp(StartupExit& exit, const BrisvaneGUI::Arguments& args, const BrisvaneGUI::StartupHost& host)
        : m_startingUp(exit), m_form(args, host) {
        exit.SetStartingUp(false);
    }
    BrisvaneGUI::MainForm& form() { return m_form; }

private:
    struct Marker {
        explicit Marker(StartupExit& exit) { exit.SetStartingUp(true); }
    } m_startingUp;  // set before the form is built
    BrisvaneGUI::MainForm m_form;
};

int Finish(int status) {
    plat::console().Flush();
    std::fflush(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    static StartupExit processExit;
    plat::SetExitService(&processExit);

    const BrisvaneGUI::Arguments args = BrisvaneGUI::PadArguments(argc, argv);
    const bool batch = BrisvaneGUI::IsBatch(args);
    BrisvaneGUI::StartupHost host;
    host.titleSuffix = KVX_TITLE_SUFFIX;

#ifdef KVX_HAVE_GUI
    const bool display = HasDisplay();
#else
    const bool display = false;
#endif
    if (!batch && !display) {
        std::fprintf(stderr,
                     "%s: no display is available for the main window.\n"
                     "Run it in a graphical session, or give a batch command:\n"
                     "  %s <file|info> <1|2|3> [sub-flag] [VID PID] [device filter]\n",
                     argv[0], argv[0]);
        return 2;
    }

    // Without a display every message box answers with its default button
    // and reports its text on standard error, so a hidden batch run never
    // waits for an operator.
    static plat::AutoPrompts autoPrompts;
    plat::SetPrompts(&autoPrompts);
    if (!display) {
        StartUp start(processExit, args, host);
        return Finish(start.form().ExitStatus().value_or(1));
    }

#ifdef KVX_HAVE_GUI
    QApplication app(argc, argv);
    plat::qt::UseFormFonts();
    plat::QtDispatcher dispatcher;
    plat::QtPrompts prompts;
    plat::SetDispatcher(&dispatcher);
    plat::SetPrompts(&prompts);
    // The measuring items' full-screen windows and the touch-panel item's
    // views are Qt windows here.
    views::InstallQtFullScreenWindows();
    views::InstallQtTouchViews();
    views::InstallQtPSEdgeWindow();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        host.screenWidth = screen->geometry().width();
        host.screenHeight = screen->geometry().height();
    }

    int status = 0;
    {
        StartUp start(processExit, args, host);
        BrisvaneGUI::MainForm& form = start.form();
        if (form.ExitStatus()) {
            status = *form.ExitStatus();
        } else {
            BrisvaneGUI::MainWindow window(form);
            window.show();
            window.raise();
            app.exec();
            status = 0;
        }
    }
    plat::SetPrompts(&autoPrompts);
    plat::SetDispatcher(nullptr);
    return Finish(status);
#endif
}
