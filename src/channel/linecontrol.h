#pragma once
// One modem line's call: the only writer of its run state. It drives the
// modem dialogue and the exchange link from the tick and from the bytes the
// reader hands over, pauses and resumes the line, reopens a port whose reads
// keep failing (a lost line) and tells its host what happens: the state
// caption, a call, the status pop-up, a status frame to record. The 'S' of a
// frame waits for the host's answer that the frame is on record.
//
// The run state and the port belong to the line that owns this control
// (ModemLine); a test gives its own, as the dialogue's and the link's tests
// do.

#include "alarms/desk.h"
#include "alarms/records.h"
#include "config/exchanges.h"
#include "config/mainconfig.h"
#include "exlink/exchangelink.h"
#include "modem/modemdialogue.h"
#include "modem/runstate.h"
#include "serial/serialport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace channel {

// From creation or resume to modem start-up.
inline constexpr qint32 kStartDelayTicks = modem::Ticks(std::chrono::seconds(2));
// A port whose reads fail this many times in a row (about a second) is taken
// for a dead line: it is closed and tried again every kReopenDelayTicks.
inline constexpr int kLineLostReads = 10;
inline constexpr qint32 kReopenDelayTicks = modem::Ticks(std::chrono::seconds(3));

// What a line tells the rest of the station. Nothing here may wait for the
// operator: it is called inside the handling of received bytes and of the
// tick.
class LineHost {
  public:
    virtual ~LineHost() = default;
    // What the line is doing now.
    virtual void SetMode(modem::LineMode mode) = 0;
    // A call while idle: the tray balloon "Получен вызов" and the main window.
    virtual void AnnounceCall() = 0;
    // The ring sound, when the settings ask for it.
    virtual void RingAlert() = 0;
    // The status pop-up of the call's progress, and the error box of a unit
    // that does not match its passport.
    virtual void ShowNotice(exlink::LinkNotice notice) = 0;
    virtual void HideStatus() = 0;
    virtual void ShowMismatch(exlink::PassportMismatch mismatch) = 0;
    // A status frame to record; its 'S' goes out once it is recorded.
    virtual alarms::FrameRecorded RecordFrame(const alarms::TakenFrame& frame) = 0;
    virtual QDateTime Now() const = 0;
    // For the notifications: the line lost or back, the modem silent or
    // back, a caller refused, a call that ended with no frame taken.
    virtual void LineChanged(alarms::LineChange change) = 0;
    virtual void CallerRefused(alarms::RefuseReason reason, std::optional<qint32> serial) = 0;
    virtual void CallAbandoned(alarms::AbandonReason reason) = 0;
};

class LineControl : private modem::DialogueHost, private exlink::LinkHost {
  public:
    LineControl(modem::RunState& state, const config::TMainConfig& config,
                const config::ExchangeRegister& reg, serial::Port& port, alarms::EventLog& log,
                LineHost& host);

    // The line starts: the modem is prepared two seconds later.
    void Start();
    // One 200 ms tick: the counters, a lost line, a pending resume, the
    // modem dialogue.
    void Tick();
    // The tick this line needs next, counted from the next one (1): later
    // while the line rests and its ticks would only count, until its resting
    // modem's check; nothing while no tick has work until bytes come or the
    // station calls (a paused line). Each call into the line may change it.
    std::optional<qint32> TicksToWork() const;
    // `ticks` ticks that TicksToWork() had left out went by unrun: counted
    // as if they had run.
    void SkipTicks(qint32 ticks);
    // Pause: the call is dropped and the port closed until Resume, which
    // reopens it two seconds later.
    void Pause();
    void Resume();
    // A block handed over by the reader: `count` bytes at the start of
    // `buffer`, -1 after a failed read.
    void Receive(const char* buffer, int count);
    // Reception off and on, while the settings dialog is open.
    void SetReceiving(bool on);

    // The settings check's port: opened (unless there is none), set up and
    // greeted with "AT". False when a port is named and does not open.
    bool OpenPort();
    // The settings dialog's confirm: the port closed, reopened by the
    // record's Port and Speed, set up and greeted. False when it does not
    // open.
    bool ReopenPort();
    // The ports the system lists now.
    QStringList SystemPorts();
    // A port that did not open at the start of a line: shown as failed and
    // tried again every few seconds, as a lost line is.
    void PortFailed();
    // Put before each of this line's lines in the event log: its name on a
    // station with several lines ("Линия 2: "), empty with one.
    void SetLogTag(const QString& tag);

    modem::LineMode Mode() const { return m_mode; }

  private:
    // modem::DialogueHost
    void SetMode(modem::LineMode mode) override;
    void AnnounceCall() override;
    void RingAlert() override { m_host.RingAlert(); }
    void LinkStart() override;
    bool ResyncPending() const override { return m_link.ResyncPending; }
    void ModemNotAnswering() override;
    void PreparationFailed() override;

    // exlink::LinkHost
    void ShowNotice(exlink::LinkNotice notice) override { m_host.ShowNotice(notice); }
    void HideStatus() override { m_host.HideStatus(); }
    void ShowMismatch(exlink::PassportMismatch mismatch) override { m_host.ShowMismatch(mismatch); }
    alarms::FrameRecorded RecordFrame(const alarms::TakenFrame& frame) override;
    void CallerRefused(alarms::RefuseReason reason, std::optional<qint32> serial) override;
    QDateTime Now() const override { return m_host.Now(); }

    // The port's reads keep failing: the caption and the event log say so,
    // the port is closed and reopened every few seconds.
    void LineLost();
    // A port opened by the settings: a lost line is back.
    void PortBack();
    // A port just opened: set up at the record's speed.
    void SetUpPort();
    void LogLine(const QString& line);

    modem::RunState& m_state;
    const config::TMainConfig& m_config;
    serial::Port& m_port;
    alarms::EventLog& m_log;
    LineHost& m_host;
    modem::ModemDialogue m_modem;
    exlink::ExchangeLink m_link;
    modem::LineMode m_mode = modem::LineMode::Unknown;
    bool m_lineLost = false; // since the line was lost, nothing has come from the modem
    bool m_traceState = false;
    bool m_modemSilent = false; // the modem did not answer; back when the line waits again
    // The call under way, for the notifications: whether the link started,
    // a frame was taken or the caller refused.
    bool m_inCall = false;
    bool m_linkStarted = false;
    bool m_frameTaken = false;
    bool m_refused = false;
    // The end of a call (its run mode left Call) with nothing taken.
    void CheckCallEnd();
};

} // namespace channel
