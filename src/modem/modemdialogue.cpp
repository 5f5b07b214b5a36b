#include "modem/modemdialogue.h"

#include "text/cp1251.h"
#include "text/number.h"

namespace modem {

qint32 ConnectTicks(const QString& connectTime) {
    const qint64 seconds = text::ReadDecimal(connectTime).value_or(30);
    return static_cast<qint32>(std::clamp<qint64>(seconds * 5, INT32_MIN, INT32_MAX));
}

bool ModemDialogue::ReplyContains(const QString& text) const {
    return !text.isEmpty() && m_state.ModemReplyText.contains(text::ToCp1251(text));
}

void ModemDialogue::Send(const QString& command) { m_port.PortWrite(text::ToCp1251(command) + '\r'); }

void ModemDialogue::ModemFailure() {
    // RunMode stays: the hang-up goes on to a new reset, about every 5 s.
    m_host.SetModeCaption(QStringLiteral("Ошибка"));
    Goto(Step::HangUp);
}

void ModemDialogue::ModemTick() {
    RunState& s = m_state;

    // 1. Ring detection.
    if (ReplyContains(m_config.Ring)) {
        RingSeen = true;
        s.ModemReplyText.clear();
        if (s.RunMode == Mode::Idle) {
            m_host.AnnounceCall();
            m_host.SetModeCaption(QStringLiteral("Получен вызов"));
            m_host.RingAlert();
            s.RunMode = Mode::Call;
            Goto(Step::HangUp);
            s.LinkWatchdog = kWatchdogTicks;
        }
    }

    // 2. Watchdog.
    if (s.RunMode == Mode::StartUp && s.LinkWatchdog == 0) {
        Goto(Step::HangUp);
        s.ReceiveEnabled = true;
        s.LinkWatchdog = kWatchdogTicks;
    } else if (s.RunMode == Mode::Call && s.LinkWatchdog == 0) {
        m_host.SetModeCaption(QStringLiteral("Разрыв связи"));
        Goto(Step::HangUp);
        s.RunMode = Mode::Idle;
        s.LinkWatchdog = kWatchdogTicks;
    }

    // 3. The action of the present step.
    switch (s.ModemStep) {
    case Step::Idle:
        break;
    case Step::Reset:
        if (s.StepCountdown == 0) {
            m_host.SetModeCaption(QStringLiteral("Сброс"));
            Send(m_config.Reset);
            s.ModemReplyText.clear();
            Goto(Step::WaitResetOk);
            s.StepCountdown = 10;
            s.LinkWatchdog = kWatchdogTicks;
        }
        break;
    case Step::WaitResetOk:
        if (s.StepCountdown == 0) {
            ModemFailure();
        } else if (ReplyContains(m_config.OK)) {
            s.ModemReplyText.clear();
            Goto(Step::Init);
            s.StepCountdown = 5;
            s.LinkWatchdog = kWatchdogTicks;
        }
        break;
    case Step::Init:
        if (s.StepCountdown == 0) {
            m_host.SetModeCaption(QStringLiteral("Инициализация"));
            Send(m_config.Init);
            Goto(Step::WaitInitOk);
            s.StepCountdown = 10;
        }
        break;
    case Step::WaitInitOk:
        if (s.StepCountdown == 0) {
            ModemFailure();
        } else if (ReplyContains(m_config.OK)) {
            s.ModemReplyText.clear();
            RingSeen = false; // only a ring after the modem is ready counts
            Goto(Step::Decide);
            s.StepCountdown = 10;
            s.LinkWatchdog = kWatchdogTicks;
        }
        break;
    case Step::Decide:
        if (s.StepCountdown != 0)
            break;
        if (s.RunMode == Mode::StartUp) {
            s.RunMode = Mode::Idle; // preparation done; one more hang-up, then idle
            Goto(Step::HangUp);
        } else if (s.RunMode == Mode::Call && RingSeen) {
            m_host.SetModeCaption(QStringLiteral("Ответ"));
            s.StepCountdown = ConnectTicks(m_config.ConnectTime);
            Send(m_config.Answer);
            Goto(Step::WaitConnect);
            s.LinkWatchdog = kWatchdogTicks;
        } else if (s.RunMode == Mode::Call) {
            s.StepCountdown = 2; // look again in 0.4 s
        }
        break;
    case Step::WaitConnect:
        if (s.StepCountdown == 0) {
            s.RunMode = Mode::Idle; // the call is given up
            Goto(Step::HangUp);
        } else if (ReplyContains(m_config.Connect)) {
            m_host.SetModeCaption(QStringLiteral("Старт"));
            s.ModemReplyText.clear();
            Goto(Step::Connected);
            s.StepCountdown = 10;
        }
        break;
    case Step::Connected:
        if (s.StepCountdown == 0 && s.RunMode == Mode::Call) {
            m_host.LinkStart();
            s.LinkWatchdog = kWatchdogTicks;
        }
        break;
    case Step::LinkActive:
        if (m_host.ResyncPending() && s.StepCountdown == 0) {
            m_port.PortWrite(QByteArray(1, '\0'));
            s.StepCountdown = 10;
        }
        break;
    case Step::HangUp:
        m_host.SetModeCaption(QStringLiteral("Выкл"));
        m_port.PortSetDtr(false);
        Goto(Step::LineOn);
        s.StepCountdown = 5;
        s.LinkWatchdog = kWatchdogTicks;
        break;
    case Step::LineOn:
        if (s.StepCountdown == 0) {
            m_host.SetModeCaption(QStringLiteral("Вкл"));
            m_port.PortSetDtr(true);
            if (s.RunMode != Mode::Idle) {
                Goto(Step::Reset);
            } else {
                m_host.SetModeCaption(QStringLiteral("Ожидание сообщений"));
                Goto(Step::Idle);
            }
            s.StepCountdown = 10;
            s.LinkWatchdog = kWatchdogTicks;
        }
        break;
    }
}

} // namespace modem
