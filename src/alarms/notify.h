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
// Fields of every event: event (the kind), time (ISO 8601 with the offset
// from UTC), seq (counted from 1 for every event posted in this run, the
// events left out in an overflow included, so a gap shows them), text (one
// line for people, in Russian). Then by kind:
//
//   alarm          exchange serial folder line received sensor_word
//                  change_word first_report alarm_now alarm_max changed
//   refused        reason (unknown-serial, wrong-password, bad-frames)
//                  serial (empty when the caller gave none) line
//   abandoned      line detail
//   line-lost, line-back, modem-silent, modem-back
//                  line port
//   record-failed, record-written
//                  message
//   started, ended workdir
//   reminder       exchange serial received minutes
//   dropped        count
//   test           (none)
//
// sensor_word and change_word are 8 hexadecimal digits; alarm_now, alarm_max
// and changed are the numbers of the sensors in alarm now, in "Макс" alarm,
// and changed since the exchange's report before, separated by blanks (empty
// when none; no change on a first report).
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

// One sensor of an alarm event.
struct NotifySensor {
    int number = 0; // 1..16
    QString name;
    bool now = false;     // in alarm now
    bool max = false;     // its "Макс" state is alarm
    bool changed = false; // changed since the exchange's report before

    friend bool operator==(const NotifySensor&, const NotifySensor&) = default;
};

struct NotifyEvent {
    QString kind;    // "alarm", "refused" ... (see above)
    QDateTime time;  // when it was made
    quint64 seq = 0; // given by Notifier::Post
    // The fields after event, time and seq, in the order they go out; names
    // in lower_snake case.
    QList<std::pair<QString, QString>> fields;
    QList<NotifySensor> sensors; // an alarm's 16 sensors, empty otherwise

    // The text of field `name` (event, time and seq included); empty when the
    // event has none.
    QString Field(const QString& name) const;
    void Add(const QString& name, const QString& value) { fields.append({name, value}); }

    // The JSON object of the standard input, without the line end.
    QByteArray Json() const;
    // The variables of the environment: "LORK_EVENT" .. in order, the
    // sensors' last.
    QList<std::pair<QString, QString>> Variables() const;
};

// An alarm taken from exchange `exchange`: bit n-1 of `sensorWord` is sensor
// n's present state, bit n+15 its "Макс" state, a set bit alarm; bit n-1 of
// `changeWord` marks sensor n changed, unless this is the exchange's first
// report (nothing changed then). `received` is the receipt time as the window
// shows it; `line` the modem line it came on (1 ..).
NotifyEvent AlarmEvent(const config::TPasport& exchange, quint32 sensorWord, quint32 changeWord,
                       bool firstReport, const QString& received, int line);

enum class RefuseReason { UnknownSerial, WrongPassword, BadFrames };
// A caller refused; `serial` the number it gave, when it gave one.
NotifyEvent RefusedEvent(RefuseReason reason, std::optional<qint32> serial, int line);
// A call given up before a message was taken; `detail` says why, for people
// (may be empty).
NotifyEvent AbandonedEvent(int line, const QString& detail = {});

enum class LineChange { LineLost, LineBack, ModemSilent, ModemBack };
NotifyEvent LineEvent(LineChange change, const QString& port, int line);

enum class RecordChange { Failed, Written };
// A record that could not be written, or is written again; `message` says
// which and why, as the event log has it.
NotifyEvent RecordEvent(RecordChange change, const QString& message);

enum class StationChange { Started, Ended };
NotifyEvent StationEvent(StationChange change, const QString& workDir);

// A message of exchange `site` (unit `serial`) received at `received` (as the
// window shows it) and kept `minutesKept` minutes, not deleted yet.
NotifyEvent ReminderEvent(const QString& site, qint32 serial, const QString& received,
                          int minutesKept);
// `count` events left out while the queue was full.
NotifyEvent DroppedEvent(qint64 count);
// The settings dialog's "Проверить".
NotifyEvent TestEvent();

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
    const QString& Program() const { return m_program; }
    const QStringList& Arguments() const { return m_arguments; }

    // Queues `event` (its seq is given here) and returns at once; it is run
    // from the event loop. Nothing happens while notifications are off.
    void Post(NotifyEvent event);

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

  private:
    struct Job;
    void StartSoon();
    void StartWaiting();
    void Start(NotifyEvent event);
    void StartFailed(Job& job);
    void Ended(Job& job, int exitCode, bool crashed);
    void Retire(Job& job);
    void KillAll();
    void Log(const NotifyEvent& event, const QString& what) const;
    QProcessEnvironment Environment(const NotifyEvent& event) const;

    LogSink m_logLine;
    NotifyLimits m_limits;
    QString m_program;
    QStringList m_arguments;
    std::deque<NotifyEvent> m_queue;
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
    using PostEvent = std::function<void(NotifyEvent)>;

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
