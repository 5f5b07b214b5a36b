#pragma once
// Notifications: a command of the site's choice (setting "Команда" of group
// "Оповещение") is run once for every event of the station: an alarm taken, a
// caller refused, a call abandoned, a line or modem lost and back, a record
// that could not be written and written again, the station started and
// ended, a kept message not deleted for a while. The command learns of the
// event in two ways at once:
//
//   - its environment: every field as LORK_<NAME> (the field's name in upper
//     case), and for an alarm LORK_SENSOR_<n>_NAME, _NOW, _MAX and _CHANGED
//     of each sensor n = 1..16 ("1" alarm or changed, "0" not). Variables
//     beginning with LORK_ that the station itself was started with are not
//     passed on;
//   - its standard input: one JSON object on one line (UTF-8), then the end
//     of the input. Every field is a string under its own name; an alarm also
//     has "sensors", an array of 16 objects {"number": n, "name": text,
//     "now": bool, "max": bool, "changed": bool}.
//
// The fields of the events are in event.h.
//
// The command is never run through a shell: the setting is split into a
// program and its arguments as QProcess::splitCommand splits it (blanks part
// the words, double quotes group them) and the program is started with
// those arguments, so no text of a unit or a passport ever stands in a
// command line.
//
// The runner never holds up the line or the window: Post() queues the event
// and returns, and the commands run in the background through the event
// loop, at most `parallel` at once (one by default: the events then reach the
// site strictly in the order they were posted; with more, they are started in
// that order but may end in another). Each command runs in a session of its
// own and is killed with everything it started when it outlives its time
// limit; what it leaves running when it ends is killed too, even a process
// that left its session or its process group (while a command runs, the
// program is a child subreaper, so such a process stays the program's
// descendant; see Leftovers in notify.cpp). The queue is bounded: what comes while
// it is full is left out and counted, and once there is room again one "dropped" event says how
// many. How each command ended goes to the event log (through the log sink): its exit status with
// the first lines of its standard error, a time limit reached, a command that cannot be started
// (once for a run of such events, not once for each). Its standard output is discarded.

#include "alarms/datetimetext.h"
#include "alarms/event.h"
#include "config/exchanges.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QProcess;

namespace alarms {

struct NotifyLimits {
    int parallel = 1;      // commands at once
    qsizetype queue = 500; // events waiting to be run
    std::chrono::milliseconds timeLimit = std::chrono::seconds(10);
    int errorLines = 3; // lines of standard error in the event log
};

class Notifier : public QObject {
    Q_OBJECT
  public:
    // One line for the event log.
    using LogSink = std::function<void(const QString&)>;

    explicit Notifier(LogSink logLine, NotifyLimits limits = {}, QObject* parent = nullptr);
    // Kills what still runs (see Finish for a station that ends).
    ~Notifier() override;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // The setting "Команда". Empty (or only blanks): notifications are off and
    // the events waiting are given up (the event log says how many). A new
    // command runs from the next event on; those running go on.
    void SetCommand(const QString& command);
    bool Enabled() const { return !m_program.isEmpty(); }
    // How each command ended, also in the language of the screen: the same
    // lines as the event log's about a command (and its standard error's
    // first lines as they are), for a window that shows them (the settings
    // dialog's test). None by default.
    void SetScreenLines(LogSink screenLine) { m_screenLine = std::move(screenLine); }
    const QString& Program() const { return m_program; }
    const QStringList& Arguments() const { return m_arguments; }

    // Queues `event` (its seq is given here unless it has one) and returns at once; it is run
    // from the event loop. Nothing happens while notifications are off.
    void Post(Event event);

    // Nothing waits and nothing runs.
    bool IsIdle() const { return m_queue.empty() && m_running.empty() && m_dropped == 0; }
    qsizetype Waiting() const { return static_cast<qsizetype>(m_queue.size()); }
    int Running() const { return static_cast<int>(m_running.size()); }

    // The station's end: runs the event loop (no user input) until every
    // event posted has gone out or `limit` has passed, then kills what
    // still runs and gives up what waits, both said in the event log.
    void Finish(std::chrono::milliseconds limit);

  Q_SIGNALS:
    // The last command ended and nothing waits.
    void Idle();
    // The command of event `seq` ended: `confirmed` when it exited with
    // status 0; a command that could not start, was killed at its time limit
    // or exited otherwise did not confirm it.
    void CommandEnded(quint64 seq, bool confirmed);

  private:
    struct Job;
    void StartSoon();
    void StartWaiting();
    void Start(Event event);
    void StartFailed(Job& job);
    void Ended(Job& job, int exitCode, bool crashed);
    void Retire(Job& job);
    void KillAll();
    // The command's end `what` in the event log; `shown` the same in the
    // language of the screen (for m_screenLine).
    void Log(const Event& event, const QString& what, const QString& shown) const;
    QProcessEnvironment Environment(const Event& event) const;

    LogSink m_logLine;
    LogSink m_screenLine;
    NotifyLimits m_limits;
    QString m_program;
    QStringList m_arguments;
    std::deque<Event> m_queue;
    std::vector<std::unique_ptr<Job>> m_running;
    quint64 m_seq = 0;
    qint64 m_dropped = 0;        // left out since the queue was last full
    bool m_startFailing = false; // the last command could not be started
    bool m_startPending = false;
};

// A kept message as the reminders see it.
struct KeptMessage {
    QDateTime receivedAt; // when it was received
    QString received;     // the same as the window shows it
    QString site;
    qint32 serial = 0;
};

// Reminders of kept messages (setting "Напоминание", in minutes): a message
// kept N minutes is reminded of then, and again every N minutes while it is
// kept (at N, 2N, 3N ... minutes since its receipt). The kept messages are
// looked at twice a minute (and by CheckNow); a check that comes after more
// than one of those moments has passed for a message (the station was busy,
// the clock jumped) reminds of it once.
class Reminders : public QObject {
    Q_OBJECT
  public:
    using KeptList = std::function<QList<KeptMessage>()>;
    using PostEvent = std::function<void(Event)>;

    Reminders(KeptList kept, PostEvent post, Clock clock = SystemNow, QObject* parent = nullptr);

    // 0 (or less): off. The moments passed before this call are not reminded.
    void SetMinutes(int minutes);
    int Minutes() const { return m_minutes; }

    // Posts the reminders whose moment has come since the last check.
    void CheckNow();

  private:
    KeptList m_kept;
    PostEvent m_post;
    Clock m_clock;
    int m_minutes = 0;
    QDateTime m_lastCheck;
    QTimer* m_timer;
};

} // namespace alarms
