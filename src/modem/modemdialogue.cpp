#include "modem/modemdialogue.h"

#include "text/cp1251.h"
#include "text/number.h"

#include <algorithm>
#include <optional>

namespace modem {

namespace {

// The waits of the step table.
constexpr auto kOkWait = 2s;               // for the modem's OK after reset and after init
constexpr auto kInitDelay = 1s;            // from the reset's OK to the init command
constexpr auto kDecideDelay = 2s;          // from the init's OK to the decision
constexpr auto kRingPoll = 400ms;          // a call without a fresh ring looks again
constexpr auto kLinkStartDelay = 2s;       // from the connect text to the link start
constexpr auto kDtrOff = 1s;               // the hang-up: DTR off this long
constexpr auto kAfterLineOn = 2s;          // DTR on again: this long before the reset
constexpr auto kConnectTimeFallback = 30s; // a ConnectTime that is not a whole number

// How long the answered modem may take to report the connect text.
// Held within a day either way, where it is read: a negative wait never runs
// out (the watchdog ends the call), and a wait of -999999999 s would have made
// the tick count past the lowest value a counter holds.
constexpr auto kConnectTimeLimit = std::chrono::seconds(24 * 3600);

std::chrono::seconds ConnectWait(const QString& connectTime) {
    const std::optional<qint32> seconds = text::ReadDecimal(connectTime);
    if (!seconds)
        return kConnectTimeFallback;
    return std::clamp(std::chrono::seconds(*seconds), -kConnectTimeLimit, kConnectTimeLimit);
}

} // namespace

bool ModemDialogue::ReplyContains(const QString& text) const {
    return !text.isEmpty() && m_state.ModemReplyText.contains(text::ToCp1251(text));
}

void ModemDialogue::Send(const QString& command) {
    m_port.PortWrite(text::ToCp1251(command) + '\r');
}

void ModemDialogue::MoveTo(Step step, std::chrono::milliseconds countdown, Watchdog watchdog) {
    m_state.ModemStep = step;
    m_state.StepCountdown = Ticks(countdown);
    if (watchdog == Watchdog::Rearm)
        m_state.LinkWatchdog = kWatchdogTicks;
}

void ModemDialogue::ModemFailure() {
    // RunMode stays: the hang-up goes on to a new reset, about every 5 s.
    m_host.SetMode(LineMode::Failed);
    Goto(Step::HangUp);
    m_host.PreparationFailed();
}

void ModemDialogue::ModemTick() {
    DetectRing();
    RunWatchdog();
    RunStep();
}

void ModemDialogue::DetectRing() {
    if (!ReplyContains(m_config.Ring))
        return;
    RingSeen = true;
    // Only the ring goes: an OK that came in the same tick still answers the
    // command it belongs to.
    m_state.ModemReplyText.replace(text::ToCp1251(m_config.Ring), QByteArray());
    if (m_state.RunMode != Mode::Idle)
        return; // starting or busy: the ring only counts for answering
    m_host.AnnounceCall();
    m_host.SetMode(LineMode::CallReceived);
    m_host.RingAlert();
    m_state.RunMode = Mode::Call;
    Goto(Step::HangUp);
    m_state.LinkWatchdog = kWatchdogTicks;
}

void ModemDialogue::RunWatchdog() {
    if (m_state.LinkWatchdog != 0)
        return;
    switch (m_state.RunMode) {
    case Mode::StartUp: // the preparation starts, or starts over
        Goto(Step::HangUp);
        m_state.ReceiveEnabled = true;
        m_state.LinkWatchdog = kWatchdogTicks;
        break;
    case Mode::Call: // the call is closed; idle after the hang-up
        m_host.SetMode(LineMode::LinkBroken);
        Goto(Step::HangUp);
        m_state.RunMode = Mode::Idle;
        m_state.LinkWatchdog = kWatchdogTicks;
        break;
    case Mode::Idle:
    case Mode::ResumePending:
        break;
    }
}

void ModemDialogue::CheckRestingModem() {
    RunState& s = m_state;
    const QByteArray ok = text::ToCp1251(m_config.OK);
    if (!m_checkAnswerDue) {
        if (++m_restTicks < Ticks(kIdleCheckPeriod))
            return;
        // Only an OK that comes after this "AT" counts; what else is there (the
        // start of a ring, say) stays.
        if (!ok.isEmpty())
            s.ModemReplyText.replace(ok, QByteArray());
        Send(QStringLiteral("AT"));
        m_checkAnswerDue = true;
        s.StepCountdown = Ticks(kIdleCheckWait);
    } else if (ReplyContains(m_config.OK)) {
        s.ModemReplyText.remove(0, s.ModemReplyText.indexOf(ok) + ok.size());
        m_checkAnswerDue = false;
        m_restTicks = 0;
    } else if (s.StepCountdown == 0) {
        m_checkAnswerDue = false;
        m_restTicks = 0;
        m_host.SetMode(LineMode::Failed);
        m_host.ModemNotAnswering();
        s.RunMode = Mode::StartUp; // prepared again, retried until it answers
        Goto(Step::HangUp);
        s.LinkWatchdog = kWatchdogTicks;
    }
}

bool ModemDialogue::Resting() const {
    return m_state.RunMode == Mode::Idle && m_state.ModemStep == Step::Idle && !m_checkAnswerDue &&
           !ReplyContains(m_config.Ring);
}

qint32 ModemDialogue::TicksToCheck() const {
    // The tick that brings m_restTicks to the period sends the check.
    return std::max(1, Ticks(kIdleCheckPeriod) - m_restTicks);
}

void ModemDialogue::RestTicksPassed(qint32 ticks) {
    m_restTicks = int(std::clamp<qint64>(qint64(m_restTicks) + std::max(ticks, 0), 0,
                                         Ticks(kIdleCheckPeriod) - 1));
}

void ModemDialogue::RunStep() {
    RunState& s = m_state;
    if (s.ModemStep != Step::Idle || s.RunMode != Mode::Idle) {
        m_restTicks = 0; // the check counts from the start of the rest
        m_checkAnswerDue = false;
    }
    switch (s.ModemStep) {
    case Step::Idle:
        if (s.RunMode == Mode::Idle)
            CheckRestingModem();
        break;
    case Step::Reset:
        if (s.StepCountdown == 0) {
            m_host.SetMode(LineMode::Resetting);
            Send(m_config.Reset);
            s.ModemReplyText.clear(); // nothing from before the reset counts as its OK
            MoveTo(Step::WaitResetOk, kOkWait, Watchdog::Rearm);
        }
        break;
    case Step::WaitResetOk:
        if (s.StepCountdown == 0) {
            ModemFailure();
        } else if (ReplyContains(m_config.OK)) {
            s.ModemReplyText.clear();
            MoveTo(Step::Init, kInitDelay, Watchdog::Rearm);
        }
        break;
    case Step::Init:
        if (s.StepCountdown == 0) {
            m_host.SetMode(LineMode::Initialising);
            Send(m_config.Init);
            MoveTo(Step::WaitInitOk, kOkWait, Watchdog::Keep);
        }
        break;
    case Step::WaitInitOk:
        if (s.StepCountdown == 0) {
            ModemFailure();
        } else if (ReplyContains(m_config.OK)) {
            s.ModemReplyText.clear();
            RingSeen = false; // only a ring after the modem is ready counts
            MoveTo(Step::Decide, kDecideDelay, Watchdog::Rearm);
        }
        break;
    case Step::Decide:
        if (s.StepCountdown != 0)
            break;
        if (s.RunMode == Mode::StartUp) {
            s.RunMode = Mode::Idle; // preparation done; one more hang-up, then idle
            Goto(Step::HangUp);
        } else if (s.RunMode == Mode::Call && RingSeen) {
            m_host.SetMode(LineMode::Answering);
            Send(m_config.Answer);
            MoveTo(Step::WaitConnect, ConnectWait(m_config.ConnectTime), Watchdog::Rearm);
        } else if (s.RunMode == Mode::Call) {
            s.StepCountdown = Ticks(kRingPoll);
        }
        break;
    case Step::WaitConnect:
        if (s.StepCountdown == 0) {
            s.RunMode = Mode::Idle; // the call is given up
            Goto(Step::HangUp);
        } else if (ReplyContains(m_config.Connect)) {
            m_host.SetMode(LineMode::LinkStarting);
            s.ModemReplyText.clear();
            MoveTo(Step::Connected, kLinkStartDelay, Watchdog::Keep);
        }
        break;
    case Step::Connected:
        if (s.StepCountdown == 0 && s.RunMode == Mode::Call) {
            m_host.LinkStart(); // moves to LinkActive
            s.LinkWatchdog = kWatchdogTicks;
        }
        break;
    case Step::LinkActive:
        if (m_host.ResyncPending() && s.StepCountdown == 0) {
            m_port.PortWrite(QByteArray(1, '\0'));
            s.StepCountdown = Ticks(kResyncBytePeriod);
        }
        break;
    case Step::HangUp:
        m_host.SetMode(LineMode::HangingUp);
        m_port.PortSetDtr(false);
        MoveTo(Step::LineOn, kDtrOff, Watchdog::Rearm);
        break;
    case Step::LineOn:
        if (s.StepCountdown == 0) {
            m_host.SetMode(LineMode::LineOn);
            m_port.PortSetDtr(true);
            const bool rest = s.RunMode == Mode::Idle;
            if (rest)
                m_host.SetMode(LineMode::Waiting);
            MoveTo(rest ? Step::Idle : Step::Reset, kAfterLineOn, Watchdog::Rearm);
        }
        break;
    }
}

} // namespace modem
