// The main window's procedure: raw input to the touch channel, connection
// and disconnection on device changes, and the answers of the reboot
// handshake (shell/RebootHandshake.h); the reconnect request of a job's
// reset wait.
#include "shell/MainForm.h"

#include "platform/Clock.h"
#include "test_program/ProcessState.h"

#include <utility>

namespace BrisvaneGUI {

void MainForm::WndProc(const Message& m) {
    if (!m_BrisvaneDevice) return;
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    HandshakeSituation s;
    s.jobRunning = g_ProcessGoing;
    s.cell = dev.get_RebootDevice();
    s.touchAttached = dev.m_HidTouch.isDeviceAttached();
    s.vid = dev.m_Parameters.getMyUsbVid();
    s.pid = dev.m_Parameters.getMyUsbPid();
    const HandshakeStep step = DecideHandshake(m, s);
    KeepDeviceChangeOfJob(m, s);

    if (step.handRawInput && m.RawInput) dev.m_HidTouch.GetIF0Data(m.RawInput.get());
    if (step.armed) {
        // The item may have moved the cell on since it was read (re-armed,
        // or given up and reset it): then this message is not its answer.
        int32_t expected = s.cell;
        if (!dev.exchange_RebootDevice(expected, REBOOT_BUSY)) return;
        g_Input_RebootDevice = s.cell;
        // The handshake connects and disconnects from here on: what the job
        // left unanswered before is out of date.
        m_removalDuringJob.reset();
        m_arrivalDuringJob.reset();
    }

    int32_t answer = step.answer;
    switch (step.action) {
    case HandshakeAction::Connect:
        for (int i = 0; i < 4; ++i) {
            updateModelStatus(2);
            plat::processClock().SleepMs(100);
        }
        if (!CheckDeviceConnect()) {
            dev.DSP_Stopped = true;
            updateModelStatus(0);
            StartAlgo.Text = "OPEN";
            answer = step.answerOnFailure;
        }
        break;
    case HandshakeAction::Disconnect:
        updateModelStatus(1);
        DeviceDisconnect();
        break;
    case HandshakeAction::None: break;
    }
    if (step.answers) g_Output_RebootDevice = answer;

    if (step.armed) {
        // Written only over the busy mark: a cell the item or a successful
        // connection has set meanwhile keeps its newer value.
        int32_t busy = REBOOT_BUSY;
        dev.exchange_RebootDevice(busy, g_Output_RebootDevice);
        if (OnHandshakeAnswer) OnHandshakeAnswer(answer);
    }
}

void MainForm::KeepDeviceChangeOfJob(const Message& m, const HandshakeSituation& s) {
    switch (DeferDuringJob(m, s)) {
    case DeferredChange::Removal:
        // The channels stay open on a node that is gone; the job goes on
        // with them and fails or ends by itself.
        m_removalDuringJob = m;
        m_arrivalDuringJob.reset();
        break;
    case DeferredChange::Arrival:
        if (m_removalDuringJob && !m_arrivalDuringJob) m_arrivalDuringJob = m;
        break;
    case DeferredChange::None: break;
    }
}

void MainForm::ActOnDeviceChangesOfJob() {
    const std::optional<Message> removal = std::exchange(m_removalDuringJob, std::nullopt);
    const std::optional<Message> arrival = std::exchange(m_arrivalDuringJob, std::nullopt);
    if (!removal || JobRunning()) return;
    // As outside a job: "Closing ..." and the disconnection, then for a
    // controller that came back "Opening ..." and the whole connection.
    WndProc(*removal);
    if (arrival) WndProc(*arrival);
}

bool MainForm::JobRunning() const { return g_ProcessGoing || (m_TestProgram && m_TestProgram->IsRunning()); }

void MainForm::CatchMonitorReset(TestProgram* sender) {
    if (HandOverToUi([this, sender] { CatchMonitorReset(sender); })) return;
    // The request was posted: by the time it runs the item may have had its
    // answer and reset the cell. Only a wait still going on reconnects.
    if (!m_BrisvaneDevice) return;
    const int32_t cell = m_BrisvaneDevice->get_RebootDevice();
    if (cell == REBOOT_WAIT_ARRIVAL || cell == REBOOT_RECONNECT_FAILED) CheckDeviceConnect();
}

void MainForm::StartHandshakeTicker() {
    if (!m_handshakeTicker) {
        m_handshakeTicker = std::make_unique<HandshakeTicker>(
            [this] {
                if (!g_ProcessGoing || !m_BrisvaneDevice) return false;
                const int32_t cell = m_BrisvaneDevice->get_RebootDevice();
                return cell == REBOOT_WAIT_REMOVAL || cell == REBOOT_WAIT_ARRIVAL;
            },
            [this] {
                Message tick;
                tick.Msg = WM_TIMER;
                WndProc(tick);
            });
    }
    m_handshakeTicker->Start();
}

void MainForm::StopHandshakeTicker() {
    if (m_handshakeTicker) m_handshakeTicker->Stop();
}

}  // namespace BrisvaneGUI
