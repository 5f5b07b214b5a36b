#pragma once
// The modem dialogue: a step machine advanced once per 200 ms tick. It
// prepares the modem (hang-up by dropping DTR, reset, initialisation), waits
// for a call, answers it, waits for the connect text and hands the line to the
// exchange link; a watchdog closes whatever makes no progress for 30 s.
//
// Each tick: (1) ring detection, (2) watchdog, (3) the action of the current
// step, so that a step just set to 9 by (1) or (2) runs in the same tick.
// Modem texts are found as substrings of ModemReplyText (case-sensitive); an
// empty text is never found.

#include "config/mainconfig.h"
#include "modem/runstate.h"
#include "serial/line.h"

#include <QString>

namespace modem {

inline constexpr qint32 kWatchdogTicks = 150; // 30 s without progress

// What the dialogue asks of the rest of the station.
class DialogueHost {
  public:
    virtual ~DialogueHost() = default;
    virtual void SetModeCaption(const QString& caption) = 0;
    // A call while idle: the tray balloon "Получен вызов" and the main window shown.
    virtual void AnnounceCall() = 0;
    // The ring sound, when the settings ask for it.
    virtual void RingAlert() = 0;
    // The exchange link takes the line (it sets ModemStep to 8).
    virtual void LinkStart() = 0;
    // The link is resynchronising: a zero byte every 2 s while in step 8.
    virtual bool ResyncPending() const = 0;
};

// The ConnectTime text as ticks: whole seconds times 5; a text that is not a
// whole number counts as the default 30 s.
qint32 ConnectTicks(const QString& connectTime);

class ModemDialogue {
  public:
    ModemDialogue(RunState& state, const config::TMainConfig& config, serial::Line& port,
                  DialogueHost& host)
        : m_state(state), m_config(config), m_port(port), m_host(host) {}

    void ModemTick();

    bool RingSeen = false;

  private:
    bool ReplyContains(const QString& text) const;
    void Send(const QString& command);
    void Goto(Step step) { m_state.ModemStep = step; }
    void ModemFailure();

    RunState& m_state;
    const config::TMainConfig& m_config;
    serial::Line& m_port;
    DialogueHost& m_host;
};

} // namespace modem
