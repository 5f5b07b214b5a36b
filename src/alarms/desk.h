#pragma once
// The alarm desk: what the station keeps of the alarms. It owns the message
// history and the sensor panels, the event log, the report file, the
// snapshots of the exchanges and the message journal, and the sounds. A line
// hands it each status frame it took; the desk makes the message, writes the
// frame's records, makes them durable and answers whether they are on record:
// only then does the line send its 'S'.
//
// One way to report a failure: every record that cannot be written goes to
// the event log's ReportFailure (a line in the log when it can, and one box
// per run of failures through the log's failure handler). A message is never
// dropped for its records: a snapshot or report that cannot be written is
// reported once the message is in the history and on show.
//
// Events (event.h): the desk is their one publisher. It publishes the alarms
// it takes, the messages the operator deletes, its records failing and
// written again, and the reminders of kept messages; the station publishes
// what happens to the lines, the destinations and itself through Publish.
// Every sink that subscribed takes each event. A frame's message, its
// journal record and the outbox entries of its alarm are written in one
// transaction of the station's database, committed before the 'S'.
//
// The window follows the messages a moment later through DeskView: a
// message's records and its 'S' never wait for layout and painting.

#include "alarms/datetimetext.h"
#include "alarms/deskview.h"
#include "alarms/eventlogsink.h"
#include "alarms/history.h"
#include "alarms/journal.h"
#include "alarms/notify.h"
#include "alarms/records.h"
#include "alarms/sensorpanels.h"
#include "alarms/sound.h"
#include "alarms/stationdb.h"
#include "config/exchanges.h"
#include "config/mainconfig.h"

#include <QDir>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <optional>

namespace alarms {

// How long the station's end waits for the events its destinations still
// owe.
inline constexpr std::chrono::seconds kNotifyFinish{5};

// A status frame a line took from a unit in the register.
struct TakenFrame {
    int exchange = 0;        // register index of the unit that sent it
    quint32 sensorWord = 0;  // its sensor word
    bool newMessage = false; // it makes a message (in a call, and not a repeat)
    QString logBlock;        // the frame's lines for the event log
    int line = 1;            // the modem line it came on, from 1
};

// What became of a taken frame.
struct FrameRecorded {
    bool messageKept = false; // its message is in the journal (false without one)
    bool recorded = false;    // its records are written and durable: the 'S' may go
};

class AlarmDesk : public QObject {
    Q_OBJECT
  public:
    AlarmDesk(const config::TMainConfig& config, const config::ExchangeRegister& reg, QDir workDir,
              DeskView& view);

    // The previous run's event log moved to the archive, a new one made (an
    // IoError when it cannot be: the start ends), the report file made when
    // missing.
    void Open();
    void Close();

    // After the register scan: temporary snapshot files a crash left are
    // removed, and the messages of the journal come back, the last on show.
    void Restore();

    // A frame's records, in this order: its message (sound, panels, report,
    // snapshot, history, journal), its block in the event log, its snapshot
    // when no message wrote it, and the sync of the frame's files.
    FrameRecorded RecordFrame(const TakenFrame& frame);
    // A message of exchange `exchange`: panels, report, snapshot, history and
    // journal. False when the journal could not take it.
    bool AddMessage(quint32 sensorWord, int exchange);
    // A random message through the whole path, its records made durable.
    void TestMessage();

    // The ring of an incoming call, when the settings ask for it.
    void RingAlert();
    void StopSound();
    // The sound stopped and its loading waited for (see SoundPlayer::Settle):
    // at the end, before the parts that events may still reach are gone.
    void SettleSound();

    // The history's actions: GoToMessage shows stored entry `index`;
    // DeleteCurrent deletes the entry on show.
    void GoToMessage(int index);
    void DeleteCurrent();

    // A line for the event log, once it is open (the register scan can run
    // before).
    void LogEvent(const QString& line);

    // The event to every sink, in the order of subscription, with its time
    // (when it has none), its seq, its id and the station's name. False when
    // a sink could not keep it (see EventSink).
    bool Publish(Event event);
    // `sink` takes every event published from now on, until Unsubscribe.
    void Subscribe(EventSink& sink);
    void Unsubscribe(EventSink& sink);
    // The station's name in the events' ids (default: the host's name).
    void SetStationName(const QString& name) { m_stationName = name; }
    // A station with several lines: a message's caption names its line.
    void SetSeveralLines(bool several) { m_severalLines = several; }
    const QString& StationName() const { return m_stationName; }
    // The event log's sink (the first subscriber): the tags of the lines.
    EventLogSink& LogSink() { return m_logSink; }
    // The reminder period of the settings.
    void SetNotify(const config::NotifySettings& notify);
    // The station's database: the kept messages and the outboxes.
    StationDb& Db() { return m_journal.Db(); }

    EventLog& Log() { return m_log; }
    const EventLog& Log() const { return m_log; }
    const MessageHistory& History() const { return m_history; }
    const SensorPanels& Panels() const { return m_panels; }
    const SoundPlayer& Sound() const { return m_sound; }
    // The exchange of the message on show (Pan19), empty with none kept.
    QString ShownExchange() const {
        return m_history.MessageCount() > 0 ? m_shownExchange : QString();
    }

    QDateTime Now() const { return m_clock(); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }

  private:
    struct Added {
        bool kept = true;     // in the journal
        bool snapshot = true; // the exchange's snapshot is written
    };
    Added Add(quint32 sensorWord, int exchange, int line);
    void ShowStoredMessage(const HistoryEntry& entry);
    // The exchange and receipt line of the message on show, for the captions.
    void NoteShown(const HistoryEntry& entry, const QString& receipt);
    void RemoveSnapshotLeftovers();
    void RestoreMessages();
    void KeepPreviousLog(std::vector<IoFailure>& failures);
    void RefreshViewSoon();
    void RefreshView();
    QString CounterNow() const;
    // Record `record` (a file, a folder, "sync") went well (no failure) or
    // failed: the first failure and the first success after it are notified.
    void RecordState(const QString& record, const std::optional<QString>& failure);
    // The message just taken, to the notification command.
    bool PublishAlarm(int line);
    QList<KeptMessage> KeptMessages() const;

    const config::TMainConfig& m_config;
    const config::ExchangeRegister& m_register;
    QDir m_workDir;
    DeskView& m_view;
    EventLog m_log;
    MessageJournal m_journal;
    MessageHistory m_history;
    SensorPanels m_panels;
    SoundPlayer m_sound{[this](const QString& line) { LogEvent(line); }};
    Clock m_clock = SystemNow;
    QString m_shownExchange; // the exchange of Pan19 as last set
    int m_shownLine = 0;     // and the line its message came on
    // Pan19: the exchange, and with several lines the line ("Южная, линия 2").
    QString ShownCaption() const {
        return m_severalLines && m_shownLine > 0
                   //: The exchange of the message on show (%1) and the line it came
                   //: on (%2).
                   ? tr("%1, линия %2").arg(m_shownExchange, QString::number(m_shownLine))
                   : m_shownExchange;
    }
    QString m_shownReceipt; // Pan20 as last set
    QStringList m_memoPending;
    bool m_refreshPending = false;
    QList<QDateTime> m_receivedAt; // of each message in the history, for the reminders
    // The most messages kept since memory was last given back (DeleteCurrent).
    int m_keptAtRelease = 0;
    // A run of deletions that has emptied the history or halved it gives
    // its memory back: the lists shrunk, the database's page cache and the
    // allocator's free pages returned to the system.
    void ReleaseAfterDeletions();
    QSet<QString> m_failingRecords;
    EventLogSink m_logSink{m_log};
    std::vector<EventSink*> m_sinks{&m_logSink};
    QString m_stationName;
    bool m_severalLines = false;
    quint64 m_seq = 0; // events published in this run
    Reminders m_reminders{[this] { return KeptMessages(); },
                          [this](Event event) { Publish(std::move(event)); },
                          [this] { return Now(); }};
};

} // namespace alarms
