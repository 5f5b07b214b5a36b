#include "channel/linecontrol.h"

#include "config/checksettings.h"
#include "text/number.h"

#include <QTime>

#include <cstdio>
#include <utility>

namespace channel {

LineControl::LineControl(modem::RunState& state, const config::TMainConfig& config,
                         const config::ExchangeRegister& reg, serial::Port& port,
                         alarms::EventLog& log, LineHost& host)
    : m_state(state), m_config(config), m_port(port), m_log(log), m_host(host),
      m_modem(state, config, port, *this), m_link(state, reg, port, log, *this),
      m_traceState(!qEnvironmentVariableIsEmpty("LORK_TRACE_STATE")) {}

void LineControl::Start() {
    SetMode(modem::LineMode::Starting);
    m_state.RunMode = modem::Mode::StartUp;
    m_state.ModemStep = modem::Step::Idle;
    m_state.LinkWatchdog = kStartDelayTicks;
    m_state.SelectedExchange = 0;
}

void LineControl::SetUpPort() {
    m_port.PortSetup(config::PortSpeed(m_config.Speed), serial::Parity::None);
}

bool LineControl::OpenPort() {
    bool ok = true;
    if (m_config.Port != QString::fromUtf8(config::kNoPort)) {
        m_port.PortOpen(m_config.Port);
        ok = m_port.PortHandle() > 0;
    }
    SetUpPort();
    if (!m_port.IsSimulated())
        m_port.PortWrite("AT\r");
    if (ok)
        PortBack();
    return ok;
}

void LineControl::PortBack() {
    // A lost line opened again by the settings (the check at the start, the
    // dialog's confirm): it is back.
    if (std::exchange(m_lineLost, false))
        m_host.LineChanged(alarms::LineChange::LineBack);
}

bool LineControl::ReopenPort() {
    m_port.PortClose();
    m_port.PortOpen(m_config.Port);
    SetUpPort();
    if (m_port.PortHandle() <= 0)
        return false;
    m_port.PortWrite("AT\r");
    PortBack();
    return true;
}

QStringList LineControl::SystemPorts() {
    m_port.PortList();
    return m_port.PortNames();
}

void LineControl::Tick() {
    modem::RunState& s = m_state;
    s.CountDown();
    if (m_port.IsOpen() && m_port.FailedReads() >= kLineLostReads)
        LineLost();
    if (s.RunMode == modem::Mode::ResumePending && s.LinkWatchdog == 0) {
        m_port.PortOpen(m_config.Port);
        if (!m_port.IsOpen()) { // not there (yet): tried again a little later
            s.LinkWatchdog = kReopenDelayTicks;
            return;
        }
        if (m_lineLost) // its line in the event log comes with the event
            m_host.LineChanged(alarms::LineChange::LineBack);
        m_port.PortSetup(text::ReadDecimal(m_config.Speed).value_or(config::kFallbackSpeed),
                         serial::Parity::None);
        SetMode(modem::LineMode::Starting);
        m_port.PortWrite("AT\r");
        s.RunMode = modem::Mode::StartUp;
        s.LinkWatchdog = kStartDelayTicks;
    }
    if (m_port.PortHandle() > 0)
        m_modem.ModemTick();
    CheckCallEnd();
}

std::optional<qint32> LineControl::TicksToWork() const {
    const modem::RunState& s = m_state;
    // Failed reads are counted by the tick (a lost line); a run mode other
    // than idle, or a step other than Idle, has countdowns or polls.
    if (s.RunMode != modem::Mode::Idle || s.ModemStep != modem::Step::Idle || m_inCall ||
        (m_port.IsOpen() && m_port.FailedReads() > 0))
        return 1;
    if (m_port.PortHandle() <= 0)
        return std::nullopt; // the dialogue does not run on a closed port
    if (!m_modem.Resting())
        return 1;
    return m_modem.TicksToCheck();
}

void LineControl::SkipTicks(qint32 ticks) {
    m_state.CountDown(ticks);
    if (m_port.PortHandle() > 0)
        m_modem.RestTicksPassed(ticks);
}

void LineControl::AnnounceCall() {
    m_inCall = true;
    m_linkStarted = m_frameTaken = m_refused = false;
    m_host.AnnounceCall();
}

void LineControl::LinkStart() {
    m_linkStarted = true;
    m_link.LinkStart();
}

alarms::FrameRecorded LineControl::RecordFrame(const alarms::TakenFrame& frame) {
    m_frameTaken = true;
    return m_host.RecordFrame(frame);
}

void LineControl::CallerRefused(alarms::RefuseReason reason, std::optional<qint32> serial) {
    m_refused = true;
    m_host.CallerRefused(reason, serial);
}

void LineControl::CheckCallEnd() {
    if (!m_inCall || m_state.RunMode == modem::Mode::Call)
        return;
    m_inCall = false;
    if (!m_frameTaken && !m_refused)
        m_host.CallAbandoned(m_linkStarted ? alarms::AbandonReason::NoStatusFrame
                                           : alarms::AbandonReason::NoConnection);
}

void LineControl::LineLost() {
    SetMode(modem::LineMode::Failed);
    if (!m_lineLost) // its line in the event log comes with the event
        m_host.LineChanged(alarms::LineChange::LineLost);
    m_lineLost = true;
    m_state.ReceiveEnabled = false;
    m_port.PortSetDtr(false);
    m_port.PortClose();
    m_host.HideStatus(); // a call under way is lost with the line
    m_state.ModemStep = modem::Step::Idle;
    m_state.RunMode = modem::Mode::ResumePending;
    m_state.LinkWatchdog = kReopenDelayTicks;
    m_state.ModemReplyText.clear();
}

void LineControl::PreparationFailed() {
    // A port reopened after a lost line that has brought no byte since need
    // not be the modem: its name may have led elsewhere at the reopening (a
    // link not yet re-pointed, whose terminal number another program has
    // taken meanwhile). It is given up and opened by its name again, as a
    // lost line is; the dialogue's own retries would stay on it for good.
    if (m_lineLost)
        LineLost();
    else if (!std::exchange(m_modemSilent, true))
        m_host.LineChanged(alarms::LineChange::ModemSilent);
}

void LineControl::LogLine(const QString& line) {
    m_log.LogLine(m_link.LogTag + line);
}

void LineControl::SetLogTag(const QString& tag) {
    m_link.LogTag = tag;
}

void LineControl::PortFailed() {
    LineLost();
}

void LineControl::ModemNotAnswering() {
    LogLine(QStringLiteral("Модем не отвечает"));
    if (!std::exchange(m_modemSilent, true))
        m_host.LineChanged(alarms::LineChange::ModemSilent);
}

void LineControl::Pause() {
    SetMode(modem::LineMode::Paused);
    m_state.ReceiveEnabled = false;
    m_port.PortSetDtr(false); // the modem drops any call
    m_port.PortClose();
    m_state.ModemStep = modem::Step::Idle;
    m_state.RunMode = modem::Mode::Idle;
    m_state.ModemReplyText.clear();
}

void LineControl::Resume() {
    SetMode(modem::LineMode::Recovering);
    m_state.RunMode = modem::Mode::ResumePending;
    m_state.LinkWatchdog = kStartDelayTicks;
}

void LineControl::SetReceiving(bool on) {
    m_state.ReceiveEnabled = on;
}

void LineControl::Receive(const char* buffer, int count) {
    m_state.ReceiveEnabled = false;
    // Reception is switched on again even when the link's handling of a
    // byte fails; otherwise one failed write would end all reading for good.
    struct Reenable {
        std::atomic<bool>& flag;
        ~Reenable() { flag = true; }
    } reenable{m_state.ReceiveEnabled};

    const QByteArray block = count > 0 ? QByteArray(buffer, count) : QByteArray();
    if (count > 0)
        m_lineLost = false;
    m_state.AppendReply(block);
    if (m_state.ModemStep == modem::Step::LinkActive)
        m_link.ReceiveBytes(block);
}

void LineControl::SetMode(modem::LineMode mode) {
    if (m_traceState) {
        std::fprintf(
            stderr, "%s state %s\n",
            QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8().constData(),
            modem::LineModeWord(mode).toUtf8().constData());
        std::fflush(stderr);
    }
    m_mode = mode;
    m_host.SetMode(mode);
    if (mode == modem::LineMode::Waiting && std::exchange(m_modemSilent, false))
        m_host.LineChanged(alarms::LineChange::ModemBack);
}

} // namespace channel
