#pragma once
// The modem dialogue: a step machine advanced once per 200 ms tick. It
// prepares the modem (hang-up by dropping DTR, reset, initialisation), waits
// for a call, answers it, waits for the connect text and hands the line to the
// exchange link; a watchdog closes whatever makes no progress for 30 s.
//
// Each tick: (1) ring detection, (2) watchdog, (3) the action of the current
// step, so that a step just set to HangUp by (1) or (2) runs in the same tick.
// Modem texts are found as substrings of ModemReplyText (case-sensitive); an
// empty text is never found.
//
// While it rests (idle, step Idle) the dialogue asks the modem "AT" every
// kIdleCheckPeriod and expects its OK within kIdleCheckWait, the way modem
// answering programs make sure the modem is still there: a modem switched off
// on a real serial port leaves the reads quiet, not failing. A modem that does
// not answer is a modem failure ("Ошибка"): the host hears of it, and the
// modem is prepared again from the hang-up (RunMode StartUp), retried until it
// answers. The check never runs during a call or a preparation, and a ring
// ends it at once.
//
// Waits are written as durations and kept in the run state as tick counts;
// Ticks() is the one conversion.

#include "config/mainconfig.h"
#include "modem/linemode.h"
#include "modem/runstate.h"
#include "serial/line.h"

#include <QString>

#include <chrono>

namespace modem {

using namespace std::chrono_literals;

// Every step that shows progress re-arms the watchdog to this.
inline constexpr auto kWatchdog = 30s;
inline constexpr qint32 kWatchdogTicks = Ticks(kWatchdog);

// While the link resynchronises, a zero byte this often; the link's commands
// start the same pace.
inline constexpr auto kResyncBytePeriod = 2s;

// The check of a resting modem: this long after the last one (or after the
// dialogue came to rest), "AT"; its OK within the wait.
inline constexpr auto kIdleCheckPeriod = 3min;
inline constexpr auto kIdleCheckWait = 3s;

// What the dialogue asks of the rest of the station.
class DialogueHost {
  public:
    virtual ~DialogueHost() = default;
    virtual void SetMode(LineMode mode) = 0;
    // A call while idle: the tray balloon "Получен вызов" and the main window shown.
    virtual void AnnounceCall() = 0;
    // The ring sound, when the settings ask for it.
    virtual void RingAlert() = 0;
    // The exchange link takes the line (it sets ModemStep to LinkActive).
    virtual void LinkStart() = 0;
    // The link is resynchronising: a zero byte every 2 s while in LinkActive.
    virtual bool ResyncPending() const = 0;
    // The resting modem did not answer its check: it is prepared again.
    virtual void ModemNotAnswering() = 0;
    // A command of the preparation got no OK in time. Called after the
    // dialogue has turned to its hang-up and new reset, so the host may take
    // the line down instead.
    virtual void PreparationFailed() = 0;
};

class ModemDialogue {
  public:
    ModemDialogue(RunState& state, const config::TMainConfig& config, serial::Line& port,
                  DialogueHost& host)
        : m_state(state), m_config(config), m_port(port), m_host(host) {}

    void ModemTick();

    // At rest: idle in step Idle, no check awaiting its answer and no ring in
    // the reply text. Until the check of the resting modem falls due, a tick
    // then only counts; what changes that comes with received bytes or from
    // the station (a pause, a resume, a new start), not from the tick.
    bool Resting() const;
    // At rest: the tick that sends the check, counted from the next one (1).
    qint32 TicksToCheck() const;
    // At rest: `ticks` ticks went by without being run, none of them the
    // check's (fewer than TicksToCheck()); they count as if they had run.
    void RestTicksPassed(qint32 ticks);

    // The ring text has come since the modem last confirmed its initialisation.
    bool RingSeen = false;

  private:
    // Whether a move to the next step also re-arms the watchdog.
    enum class Watchdog : bool { Keep, Rearm };

    void DetectRing();
    void RunWatchdog();
    void RunStep();
    // Step Idle while idle: the occasional check of the modem.
    void CheckRestingModem();

    bool ReplyContains(const QString& text) const;
    void Send(const QString& command);
    void ModemFailure();
    void Goto(Step step) { m_state.ModemStep = step; }
    // One row of the step table: the next step, its countdown and the watchdog.
    void MoveTo(Step step, std::chrono::milliseconds countdown, Watchdog watchdog);

    RunState& m_state;
    const config::TMainConfig& m_config;
    serial::Line& m_port;
    DialogueHost& m_host;

    int m_restTicks = 0;           // ticks at rest since the last check
    bool m_checkAnswerDue = false; // "AT" sent, its OK awaited (StepCountdown)
};

} // namespace modem
