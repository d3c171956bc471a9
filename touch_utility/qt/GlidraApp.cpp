#include "touch_utility/qt/GlidraApp.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Dispatcher.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Prompts.h"
#include "platform/hid/HidBus.h"
#include "platform/input/EventGrab.h"
#include "platform/input/Pointer.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/QtPrompts.h"
#include "platform/input/InputMatrix.h"
#include "platform/input/KernelBeep.h"
#include "platform/input/Keyboard.h"
#include "touch_utility/Admin.h"
#include "touch_utility/CommandPackets.h"
#include "touch_utility/EventGuard.h"
#include "touch_utility/GlidraParts.h"
#include "touch_utility/SingleInstance.h"
#include "touch_utility/Termination.h"
#include "touch_utility/qt/DbusSessionEvents.h"
#include "touch_utility/qt/GlidraDlg.h"
#include "touch_utility/qt/QtMonitors.h"
#include "touch_utility/qt/QtTonePlayer.h"
#include "touch_utility/qt/QtTimers.h"

namespace fennick {

namespace {

// What the program needs of its installation before anything else: the
// settings file, and the private temporary folder (the single-instance
// lock, the version query's files). The reason when they cannot be used,
// else "".
std::string InstallationProblem() {
    try {
        (void)plat::settings();
        (void)plat::PrivateTempDir();
    } catch (const plat::SettingsError& e) {
        return e.what();
    }
    return "";
}

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

// The program cannot start: the reason goes to standard error and, on a
// display the user can see, into a message box; nothing has been touched
// yet, so the program just ends with status 1.
int EndAtStart(int argc, char** argv, const std::string& reason) {
    std::fprintf(stderr, "Fennick: %s\n", reason.c_str());
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) return 1;
    QApplication app(argc, argv);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return 1;
    plat::QtPrompts prompts;
    prompts.Show("Fennick cannot start: " + reason, kMessageCaption, plat::Icon::Error);
    return 1;
}

}  // namespace

int CGlidraApp::Run(int argc, char** argv) {
    // From here on a termination signal only marks the pipe; the dialog
    // ends the program in order as soon as its loop sees it.
    const int signalFd = TerminationSignals::Install();
    if (const std::string problem = InstallationProblem(); !problem.empty()) {
        TerminationSignals::Uninstall();
        return EndAtStart(argc, argv, problem);
    }
    SingleInstance instance;
    if (!instance.acquired()) return 0;

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Fennick"));
    QApplication::setWindowIcon(FennickIcon());

    plat::QtDispatcher dispatcher;
    plat::SetDispatcher(&dispatcher);
    plat::QtPrompts prompts;
    plat::SetPrompts(&prompts);

    std::unique_ptr<plat::input::Pointer> pointer = plat::input::MakeSystemPointer();
    if (pointer)
        plat::input::SetPointer(pointer.get());
    else
        std::fputs("Fennick: no pointer injection available (neither /dev/uinput nor XTest)\n", stderr);
    plat::input::LinuxEventGrab grab;
    plat::input::SetEventGrab(&grab);
    std::unique_ptr<plat::input::Keyboard> keyboard = plat::input::MakeSystemKeyboard();
    if (keyboard)
        plat::input::SetKeyboard(keyboard.get());
    else
        std::fputs("Fennick: no key injection available (neither /dev/uinput nor XTest)\n", stderr);
    std::unique_ptr<plat::input::WindowList> windows = plat::input::MakeX11WindowList();

    DbusSessionEvents session;
    QtTimers timers;
    QtMonitors monitors;
    SetMonitorSource(&monitors);
    QtTonePlayer tone;
    plat::input::PcSpeakerBeep kernelBeep;
    plat::input::XInputMatrix inputMatrix;
    GlidraParts parts(PartsServices{BeepServices{tone, kernelBeep, [] { return OpenDevPort(PortDevicePath()); }},
                                    inputMatrix, [] { return IsUserAdmin(); }, "/sys", windows.get()});
    CTrayIcon tray;
    int result = 0;
    {
        CGlidraDlg dlg(CoreServices{timers, session, plat::hid::notifier(), plat::hid::touchSource(), parts, parts},
                       tray);

        std::unique_ptr<QSocketNotifier> signalWatch;
        if (signalFd >= 0) {
            signalWatch = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
            QObject::connect(signalWatch.get(), &QSocketNotifier::activated, &dlg, [&dlg] {
                while (TerminationSignals::Take() != 0) {}
                dlg.Terminate();
            });
        }
        // The desktop session ends: release before it goes.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &dlg,
                         [&dlg](QSessionManager&) { dlg.core().OnSessionEvent(SessionEvent::SessionEnd); });

        // A failure of the start-up ends the program in order: the
        // controllers are handed back before it ends.
        if (!Guarded("start-up", [&dlg] { dlg.Start(); })) {
            result = 1;
            dlg.EndDialog(1);
        }
        // Command packets of other programs reach the dialog through its
        // queue, one at a time; the server reads no more while its packets
        // wait there.
        PacketServer packets(DefaultPacketSocketPath(),
                             [&dispatcher, &parts, &dlg](const CommandPacket& p, PacketTicket ticket) {
                                 dispatcher.Post([&parts, &dlg, p, ticket = std::move(ticket)] {
                                     if (!dlg.ended()) Guarded("command packet", [&] { parts.OnCopyDataCommand(p); });
                                 });
                             });
        if (!dlg.ended() && !packets.Start())
            std::fprintf(stderr, "Fennick: command packets cannot be received on %s\n", packets.path().c_str());
        if (!dlg.ended()) result = QApplication::exec();
        dlg.core().ReleaseOnExit();
        signalWatch.reset();
        TerminationSignals::Uninstall();
    }
    SetMonitorSource(nullptr);
    plat::input::SetKeyboard(nullptr);
    plat::input::SetEventGrab(nullptr);
    plat::input::SetPointer(nullptr);
    plat::SetPrompts(nullptr);
    plat::SetDispatcher(nullptr);
    return result;
}

}  // namespace fennick
