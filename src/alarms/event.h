#pragma once
// The station's events: everything that happens that anybody beyond the
// station's own records may want to know. Each is one typed value (its kind,
// when it happened, its fields) made by one of the functions below, and each
// has one publisher, the alarm desk, which gives it its id and hands it to
// every sink that subscribed (EventSink): the event log, the window, the
// site's command and the network destinations, each behind its outbox.
//
// Fields of every event: event (the kind's name), time (ISO 8601 with the
// offset from UTC), seq (counted from 1 for every event published in this
// run), id (the station's name and its counter of events, kept across
// restarts: "<station>:<n>", so a receiver can drop a repeat), station (the
// station's name), text (one line for people, in Russian). Then by kind:
//
//   alarm          exchange serial folder line received sensor_word
//                  change_word first_report alarm_now alarm_max changed
//   deleted        exchange serial received kept (messages kept after it)
//   refused        reason (unknown-serial, wrong-password, bad-frames)
//                  serial (empty when the caller gave none) line
//   abandoned      line detail
//   line-lost, line-back, modem-silent, modem-back
//                  line port
//   record-failed, record-written
//                  message
//   started, ended workdir
//   reminder       exchange serial received minutes
//   destination-down, destination-back
//                  destination queued detail
//   dropped        count destination
//   test           (none)
//
// sensor_word and change_word are 8 hexadecimal digits; alarm_now, alarm_max
// and changed are the numbers of the sensors in alarm now, in "Макс" alarm,
// and changed since the exchange's report before, separated by blanks (empty
// when none; no change on a first report). An alarm also carries its 16
// sensors (see NotifySensor).

#include "config/exchanges.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace alarms {

enum class EventKind {
    Alarm,
    Deleted,
    Refused,
    Abandoned,
    LineLost,
    LineBack,
    ModemSilent,
    ModemBack,
    RecordFailed,
    RecordWritten,
    Started,
    Ended,
    Reminder,
    DestinationDown,
    DestinationBack,
    Dropped,
    Test,
};

// "alarm", "line-lost" ...: the kind's name in the event's fields.
QString KindName(EventKind kind);
std::optional<EventKind> KindFromName(const QString& name);

// One sensor of an alarm event.
struct NotifySensor {
    int number = 0; // 1..16
    QString name;
    bool now = false;     // in alarm now
    bool max = false;     // its "Макс" state is alarm
    bool changed = false; // changed since the exchange's report before

    friend bool operator==(const NotifySensor&, const NotifySensor&) = default;
};

struct Event {
    EventKind kind = EventKind::Test;
    QDateTime time;  // when it happened
    quint64 seq = 0; // given by the publisher
    QString id;      // given by the publisher
    QString station; // given by the publisher
    // The fields after event, time, seq, id and station, in the order they
    // go out; names in lower_snake case.
    QList<std::pair<QString, QString>> fields;
    QList<NotifySensor> sensors; // an alarm's 16 sensors, empty otherwise

    // The text of field `name` (event, time, seq, id and station included);
    // empty when the event has none.
    QString Field(const QString& name) const;
    void Add(const QString& name, const QString& value) { fields.append({name, value}); }
    // The line of the event (its field "line"), 0 without one.
    int Line() const { return Field(QStringLiteral("line")).toInt(); }

    // The event as one JSON object on one line (UTF-8), without the line end;
    // id and station only when given.
    QByteArray Json() const;
    // The event back from Json(); nothing when `json` is not one.
    static std::optional<Event> FromJson(const QByteArray& json);
    // The variables of the environment: "LORK_EVENT" .. in order, the
    // sensors' last.
    QList<std::pair<QString, QString>> Variables() const;
};

// A subscriber of the publisher. Take is called for every event, in the
// order they were published, within the handling that published it (a
// frame's alarm before its 'S'): a sink that needs the display or the
// network queues the event and returns. False when the sink could not keep
// the event (an outbox that could not be written): a frame's records then
// count as not written and its 'S' is withheld.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual bool Take(const Event& event) = 0;
};

// An alarm taken from exchange `exchange`: bit n-1 of `sensorWord` is sensor
// n's present state, bit n+15 its "Макс" state, a set bit alarm; bit n-1 of
// `changeWord` marks sensor n changed, unless this is the exchange's first
// report (nothing changed then). `received` is the receipt time as the window
// shows it; `line` the modem line it came on (1 ..).
Event AlarmEvent(const config::TPasport& exchange, quint32 sensorWord, quint32 changeWord,
                 bool firstReport, const QString& received, int line);

// The operator deleted the message of exchange `site` (unit `serial`)
// received at `received`; `kept` messages are left.
Event DeletedEvent(const QString& site, qint32 serial, const QString& received, int kept);

enum class RefuseReason { UnknownSerial, WrongPassword, BadFrames };
// A caller refused; `serial` the number it gave, when it gave one.
Event RefusedEvent(RefuseReason reason, std::optional<qint32> serial, int line);
// Why a call was given up before a message was taken: no connection was
// made, or no status frame came over it.
enum class AbandonReason { NoConnection, NoStatusFrame };
// A call given up before a message was taken; its detail field says why.
Event AbandonedEvent(int line, AbandonReason reason);

enum class LineChange { LineLost, LineBack, ModemSilent, ModemBack };
Event LineEvent(LineChange change, const QString& port, int line);

enum class RecordChange { Failed, Written };
// A record that could not be written, or is written again; `message` says
// which and why, as the event log has it.
Event RecordEvent(RecordChange change, const QString& message);

enum class StationChange { Started, Ended };
Event StationEvent(StationChange change, const QString& workDir);

// A message of exchange `site` (unit `serial`) received at `received` (as the
// window shows it) and kept `minutesKept` minutes, not deleted yet.
Event ReminderEvent(const QString& site, qint32 serial, const QString& received, int minutesKept);

// Destination `name` ("command", "mqtt") has confirmed nothing for a while
// with `queued` events waiting (`down`), or confirms again; `detail` says
// why it is down, for people (may be empty).
Event DestinationEvent(bool down, const QString& name, qint64 queued, const QString& detail = {});

// `count` events of destination `destination` left out at its outbox's bound.
Event DroppedEvent(qint64 count, const QString& destination = {});
// The settings dialog's "Проверить".
Event TestEvent();

} // namespace alarms
