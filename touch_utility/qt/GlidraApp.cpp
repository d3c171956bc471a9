/*
 * Starts the windowed program, runs it and takes it down again. Run builds the platform services
 * as locals, publishes some of them as process-wide pointers, and hands the rest to the parts and
 * the dialog. Termination signals, the end of the session and command packets all reach the dialog
 * while the Qt event loop runs. Order matters: the instance check comes before QApplication, the
 * dialog lives in an inner block so that it dies before the services it uses, and the global
 * pointers are cleared last.
 */
#include "touch_utility/qt/GlidraApp.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>

#include "platform/Dispatcher.h"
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
#include "touch_utility/GlidraParts.h"
#include "touch_utility/SingleInstance.h"
#include "touch_utility/Termination.h"
#include "touch_utility/qt/DbusSessionEvents.h"
#include "touch_utility/qt/GlidraDlg.h"
#include "touch_utility/qt/QtMonitors.h"
#include "touch_utility/qt/QtTonePlayer.h"
#include "touch_utility/qt/QtTimers.h"

namespace fennick {

int CGlidraApp::Run(int argc, char** argv) {
    // From here on a termination signal only marks the pipe; the dialog
    // ends the program in order as soon as its loop sees it.
    const int signalFd = TerminationSignals::Install();
    SingleInstance instance;
    if (!instance.acquired()) return 0;

    QApplication app(argc, argv);
    // The dialog spends most of its life hidden, so closing the last visible window must not stop
    // the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Fennick"));
    QApplication::setWindowIcon(FennickIcon());

    plat::QtDispatcher dispatcher;
    plat::SetDispatcher(&dispatcher);
    plat::QtPrompts prompts;
    plat::SetPrompts(&prompts);

    std::unique_ptr<plat::input::Pointer> pointer = plat::input::MakeSystemPointer();
    // Without a pointer the program still starts and only reports it; the keyboard below is
    // treated the same way.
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
    // Stays 0 when the dialog ends during Start, because exec is then skipped.
    int result = 0;
    {
        CGlidraDlg dlg(CoreServices{timers, session, plat::hid::notifier(), plat::hid::touchSource(), parts, parts},
                       tray);

        std::unique_ptr<QSocketNotifier> signalWatch;
        if (signalFd >= 0) {
            signalWatch = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
            QObject::connect(signalWatch.get(), &QSocketNotifier::activated, &dlg, [&dlg] {
                // Several signals may be waiting in the pipe. Emptying it keeps the notifier from
                // firing again for the same batch.
                while (TerminationSignals::Take() != 0) {}
                dlg.Terminate();
            });
        }
        // The desktop session ends: release before it goes.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &dlg,
                         [&dlg](QSessionManager&) { dlg.core().OnSessionEvent(SessionEvent::SessionEnd); });

        dlg.Start();
        // Command packets of other programs reach the dialog through its
        // queue, one at a time.
        PacketServer packets(DefaultPacketSocketPath(), [&dispatcher, &parts, &dlg](const CommandPacket& p) {
            // The packet is copied into the posted call, which may run after the dialog has ended;
            // hence the check at that moment and not when posting.
            dispatcher.Post([&parts, &dlg, p] {
                if (!dlg.ended()) parts.OnCopyDataCommand(p);
            });
        });
        if (!dlg.ended() && !packets.Start())
            std::fprintf(stderr, "Fennick: command packets cannot be received on %s\n", packets.path().c_str());
        // QCoreApplication::exit has no effect before the loop runs, so entering exec after an
        // early end would wait forever.
        if (!dlg.ended()) result = QApplication::exec();
        // EndDialog has usually made this call already, so ReleaseOnExit must tolerate being
        // called twice.
        dlg.core().ReleaseOnExit();
        // The notifier must stop watching the descriptor before the signal handling is removed.
        signalWatch.reset();
        TerminationSignals::Uninstall();
    }
    // The published pointers refer to locals of this function, so they are cleared in reverse
    // order before those locals are destroyed.
    SetMonitorSource(nullptr);
    plat::input::SetKeyboard(nullptr);
    plat::input::SetEventGrab(nullptr);
    plat::input::SetPointer(nullptr);
    plat::SetPrompts(nullptr);
    plat::SetDispatcher(nullptr);
    return result;
}

}  // namespace fennick
