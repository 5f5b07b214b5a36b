#include "alarms/desk.h"

#include "alarms/report.h"
#include "alarms/snapshot.h"
#include "config/checksettings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

namespace alarms {

AlarmDesk::AlarmDesk(const config::TMainConfig& config, const config::ExchangeRegister& reg,
                     QDir workDir, DeskView& view)
    : m_config(config), m_register(reg), m_workDir(std::move(workDir)), m_view(view) {
    // The log's own writes failing and going through again are records too.
    m_log.SetWriteStateHandler([this](bool failing, const QString& message) {
        Publish(RecordEvent(failing ? RecordChange::Failed : RecordChange::Written, message));
    });
}

bool AlarmDesk::Publish(Event event) {
    if (!event.time.isValid())
        event.time = QDateTime::currentDateTime();
    event.seq = ++m_seq;
    event.station = m_stationName;
    // Counted across restarts in the database, with the transaction the
    // event is written in; before the database is open (the register scan)
    // the run's own count stands in, marked so it cannot repeat a stored one.
    // The number and every outbox's entry are one transaction: one flush,
    // or none within a frame's own, whose commit makes them durable with it.
    // Should a sink throw, the transaction still ends.
    const bool inDb = Db().IsOpen();
    const bool ownTransaction = inDb && !Db().InTransaction();
    struct Transaction {
        StationDb* db = nullptr;
        text::Reason Commit() { return std::exchange(db, nullptr)->CommitReason(); }
        ~Transaction() {
            if (db)
                db->Commit();
        }
    } transaction;
    if (inDb) {
        Db().Begin();
        transaction.db = &Db();
    }
    qint64 number = 0;
    if (inDb) {
        try {
            number = Db().NextEventNumber();
        } catch (const std::exception& e) {
            m_log.ReportFailure(e);
        }
    }
    event.id = number > 0 ? QStringLiteral("%1:%2").arg(m_stationName).arg(number)
                          : QStringLiteral("%1:%2-%3")
                                .arg(m_stationName)
                                .arg(QDateTime::currentSecsSinceEpoch())
                                .arg(event.seq);
    bool kept = true;
    for (EventSink* sink : std::vector<EventSink*>(m_sinks))
        kept = sink->Take(event) && kept;
    if (inDb) {
        // Within a frame's transaction its own commit tells of a failure.
        if (const text::Reason failed = transaction.Commit(); !failed.IsEmpty()) {
            if (ownTransaction)
                m_log.ReportFailure(failed.LogText(), failed.ScreenText());
            kept = false;
        }
    }
    return kept;
}

void AlarmDesk::Subscribe(EventSink& sink) {
    if (std::find(m_sinks.begin(), m_sinks.end(), &sink) == m_sinks.end())
        m_sinks.push_back(&sink);
}

void AlarmDesk::Unsubscribe(EventSink& sink) {
    m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), &sink), m_sinks.end());
}

void AlarmDesk::SetNotify(const config::NotifySettings& notify) {
    m_reminders.SetMinutes(config::ReminderMinutes(notify.Reminder));
}

void AlarmDesk::RecordState(const QString& record, const std::optional<QString>& failure) {
    if (failure) {
        if (!m_failingRecords.contains(record)) {
            m_failingRecords.insert(record);
            Publish(RecordEvent(RecordChange::Failed, *failure));
        }
    } else if (m_failingRecords.remove(record)) {
        Publish(RecordEvent(RecordChange::Written, record));
    }
}

bool AlarmDesk::PublishAlarm(int line) {
    const HistoryEntry& entry = m_history.Last();
    return Publish(AlarmEvent(m_register.ExchangeTable[static_cast<std::size_t>(entry.exchange)],
                              entry.sensorWord, entry.changeWord, entry.since.isEmpty(),
                              entry.received, line));
}

QList<KeptMessage> AlarmDesk::KeptMessages() const {
    QList<KeptMessage> kept;
    const QList<HistoryEntry>& entries = m_history.HistoryList();
    for (qsizetype i = 0; i < entries.size() && i < m_receivedAt.size(); ++i)
        kept.append({m_receivedAt[i], entries[i].received, entries[i].site, entries[i].serial});
    return kept;
}

void AlarmDesk::Open() {
    std::vector<IoFailure> failures;
    KeepPreviousLog(failures);
    m_log.Create(m_workDir); // throws: the rest of the opening is skipped
    for (const IoFailure& failure : failures)
        m_log.ReportFailure(failure);
    EnsureReportFile(m_workDir);
}

void AlarmDesk::Close() {
    SettleSound();
    m_log.Close();
    m_journal.Close();
}

void AlarmDesk::Restore() {
    RemoveSnapshotLeftovers();
    RestoreMessages();
}

void AlarmDesk::LogEvent(const QString& line) {
    if (m_log.IsOpen())
        m_log.LogLine(line); // a failure goes to the log's own failure report
}

QString AlarmDesk::CounterNow() const {
    return CounterText(m_history.MessageCount(), m_history.ReceivedCount());
}

bool AlarmDesk::AddMessage(quint32 sensorWord, int exchange) {
    return Add(sensorWord, exchange, 0).kept;
}

FrameRecorded AlarmDesk::RecordFrame(const TakenFrame& frame) {
    FrameRecorded result;
    Added added;
    // The message's journal record and its alarm's outbox entries, in one
    // transaction of the database: committed below, before the 'S'.
    const bool inDb = Db().IsOpen();
    if (inDb)
        Db().Begin();
    bool published = true;
    if (frame.newMessage) {
        if (AlarmRule(AutoAnswerText(m_config.AutoAnswer), SignalSoundText(m_config.SignalSound)))
            m_sound.PlayAlert(SoundFile(m_config.Signal2File), LoopText(m_config.Sound));
        added = Add(frame.sensorWord, frame.exchange, frame.line);
        result.messageKept = added.kept;
        published = PublishAlarm(frame.line);
    }

    // The unit hears its 'S' only once the frame is on record (its lines in
    // the event log and its snapshot, with the message's report, snapshot and
    // journal record before them) and that record is durable: without the
    // 'S' it calls again, so neither a full disk nor a crash loses an alarm.
    // A record that fails is reported and the rest goes on all the same.
    //
    // The frame's lines go into the log in one write, the snapshot is left to
    // the same sync, and SyncRecords makes the frame's own files durable (the
    // first sync commits the file system's journal for all of them).
    bool recorded = m_log.LogWrite(frame.logBlock) && (!frame.newMessage || added.kept);
    const QString folder = m_workDir.filePath(
        m_register.ExchangeTable[static_cast<std::size_t>(frame.exchange)].Folder);
    if (frame.newMessage) {
        recorded = recorded && added.snapshot; // its failure is reported already
    } else {
        try {
            WriteSnapshot(folder, frame.sensorWord, DateTimeText(Now()), SnapshotSync::WithRecords);
            RecordState(folder, {});
        } catch (const IoError& e) {
            recorded = false;
            m_log.ReportFailure(e);
            RecordState(folder, QString::fromUtf8(e.what()));
        }
    }
    if (inDb) {
        // The one flush of the database: the message and its outbox entries
        // are durable together, or neither is and the unit calls again.
        if (const text::Reason why = Db().CommitReason(); !why.IsEmpty()) {
            recorded = false;
            result.messageKept = false;
            const IoFailure failure{IoStep::Write, QString::fromUtf8(kDatabaseFile), why, {}};
            m_log.ReportFailure(failure);
            RecordState(QString::fromUtf8(kDatabaseFile), failure.LogText());
        }
    }
    recorded = recorded && published;
    if (recorded) {
        const QString sync = QStringLiteral("sync");
        if (const QString why = SyncRecords(m_workDir, folder); !why.isEmpty()) {
            recorded = false;
            const IoFailure failure{IoStep::Write, QString::fromUtf8(kEventLogFile), why, {}};
            m_log.ReportFailure(failure);
            RecordState(sync, failure.LogText());
        } else {
            RecordState(sync, {});
        }
    }
    result.recorded = recorded;
    return result;
}

void AlarmDesk::RingAlert() {
    if (RingRule(SignalSoundText(m_config.SignalSound)))
        m_sound.PlayAlert(SoundFile(m_config.SignalFile), LoopText(QStringLiteral("0")));
}

void AlarmDesk::SettleSound() {
    m_sound.Settle();
}

void AlarmDesk::StopSound() {
    m_sound.StopSound();
}

void AlarmDesk::KeepPreviousLog(std::vector<IoFailure>& failures) {
    const QString log = m_workDir.filePath(QString::fromUtf8(kEventLogFile));
    const QFileInfo info(log);
    // A file of the station's own user; anything else in its place (a
    // link, a folder, a log left by another account) is left to the log's
    // creation, which says what is wrong.
    if (!info.isFile() || info.isSymLink() || info.size() == 0 || info.ownerId() != ::geteuid())
        return;
    // Named after the last write of that run, so a crashed run's log is found
    // by when it ended.
    const QString archive = m_workDir.filePath(QString::fromUtf8(config::kWorkingDirs[0]));
    m_workDir.mkpath(archive);
    const QString base = archive + QStringLiteral("/LORKAlarmLog-") +
                         info.lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = base + QStringLiteral(".txt");
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = base + QStringLiteral("-%1.txt").arg(n);
    IoFailure failure{IoStep::Save, QString::fromUtf8(kEventLogFile), {}, kept};
    if (!QFile::rename(log, kept)) {
        failures.push_back(failure);
        return;
    }
    // The move made durable: the archive first, then the folder the log
    // left, so that a power cut at any moment finds the log in one of the
    // two, never in neither.
    int error = SyncToDisk(config::FolderPathBytes(archive), O_DIRECTORY);
    if (error == 0)
        error = SyncToDisk(config::FolderPathBytes(m_workDir.path()), O_DIRECTORY);
    if (error != 0) {
        failure.why = QString::fromLocal8Bit(std::strerror(error));
        failures.push_back(failure);
    }
}

void AlarmDesk::RemoveSnapshotLeftovers() {
    // A snapshot is written to ".Sensor.dat.<hex>" beside it and renamed; a
    // crash between the two leaves that file behind.
    static const QRegularExpression leftover(
        QStringLiteral("^\\.%1\\.[0-9a-f]{1,8}$")
            .arg(QRegularExpression::escape(QString::fromUtf8(kSnapshotFile))));
    for (const config::TPasport& p : m_register.ExchangeTable) {
        const QDir folder(m_workDir.filePath(p.Folder));
        const QStringList names =
            folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
        for (const QString& name : names) {
            if (!leftover.match(name).hasMatch())
                continue;
            if (QFile::remove(folder.filePath(name)))
                LogEvent(QStringLiteral("Удален временный файл %1").arg(folder.filePath(name)));
        }
    }
}

void AlarmDesk::RestoreMessages() {
    JournalContents contents;
    try {
        m_journal.Open(m_workDir, contents);
    } catch (const std::exception& e) {
        m_log.ReportFailure(e);
    }
    if (!contents.damage.IsEmpty()) {
        const QString text =
            QStringLiteral("Журнал сообщений %1 поврежден (%2)")
                .arg(contents.damaged, contents.damage.LogText()) +
            (contents.movedTo.isEmpty() ? QString()
                                        : QStringLiteral(", сохранен как ") + contents.movedTo) +
            QStringLiteral(". Восстановлено сообщений: %1; сверьте с %2")
                .arg(contents.kept.size())
                .arg(ReportPath(m_workDir));
        const QString shown =
            contents.movedTo.isEmpty()
                //: A box at the start: the message journal %1 is damaged (%2 says
                //: how); %3 messages were restored, to be checked against the
                //: report %4.
                ? tr("Журнал сообщений %1 поврежден (%2). Восстановлено сообщений: %3; сверьте с "
                     "%4")
                      .arg(contents.damaged, contents.damage.ScreenText())
                      .arg(contents.kept.size())
                      .arg(ReportPath(m_workDir))
                //: A box at the start: as the text without "сохранен как", the
                //: damaged journal %1 being kept as %3.
                : tr("Журнал сообщений %1 поврежден (%2), сохранен как %3. Восстановлено "
                     "сообщений: %4; сверьте с %5")
                      .arg(contents.damaged, contents.damage.ScreenText(), contents.movedTo)
                      .arg(contents.kept.size())
                      .arg(ReportPath(m_workDir));
        m_log.ReportFailure(text, shown);
    }
    if (contents.tornTail)
        LogEvent(QStringLiteral("Журнал сообщений: последняя запись не дописана, пропущена"));
    if (contents.kept.isEmpty())
        return;
    QList<HistoryEntry> entries;
    for (JournalEntry& kept : contents.kept) {
        HistoryEntry entry = kept.entry;
        entry.exchange = -1; // an exchange no longer in the register keeps its stored name
        for (int i = 0; i < m_register.ExchangeCount(); ++i)
            if (m_register.ExchangeTable[static_cast<std::size_t>(i)].Serial == kept.serial)
                entry.exchange = i;
        entry.site = kept.site;
        entry.serial = kept.serial;
        entry.line = kept.line;
        entries.append(entry);
    }
    m_history.Restore(entries);
    // The memo ("История") as it was: the report of each kept message, made
    // again from what it holds (an exchange gone from the register has none).
    for (const HistoryEntry& entry : entries)
        if (entry.exchange >= 0)
            m_view.AppendMemo(ReportText(entry.sensorWord, entry.exchange,
                                         {entry.sensorWord ^ entry.changeWord, entry.since},
                                         m_register, entry.received));
    // Restored messages count their time kept, for the reminders, from now.
    m_receivedAt = QList<QDateTime>(entries.size(), Now());
    LogEvent(QStringLiteral("Восстановлено сообщений: %1").arg(entries.size()));
    m_panels.SetPictBase(m_config.Pict);
    ShowStoredMessage(entries.last());
    m_view.SetCounter(CounterNow());
    m_view.ApplyLayout();
}

AlarmDesk::Added AlarmDesk::Add(quint32 sensorWord, int exchange, int line) {
    // 2, 3. The panels, with the picture pair of the settings.
    m_panels.SetPictBase(m_config.Pict);
    m_panels.ShowSensors(sensorWord, exchange, m_register);

    // An alarm is never dropped for its records: a snapshot that cannot be
    // read or rewritten (a full disk, a read-only folder) is reported once the
    // message is in the history and on show, and the message goes on.
    // Each as the event log's line and the box's text.
    QList<std::pair<QString, QString>> failures;
    Added added; // in the journal, to come back after a crash; its snapshot written
    const config::TPasport& passport = m_register.ExchangeTable[static_cast<std::size_t>(exchange)];
    const QString folder = m_workDir.filePath(passport.Folder);

    // 4. What the exchange reported last time; damage goes to the event log.
    SensorSnapshot previous;
    try {
        previous = ReadSnapshot(folder, [this](const QString& damage) {
            if (m_log.IsOpen())
                m_log.LogLine(damage);
        });
    } catch (const std::exception& e) {
        failures.append({QString::fromUtf8(e.what()), ShownText(e)});
        RecordState(folder, failures.back().first);
    }

    // 5, 6. The report, to the report file and the memo.
    const QString received = DateTimeText(Now());
    const QString report = ReportText(sensorWord, exchange, previous, m_register, received);
    try {
        AppendReport(m_workDir, report);
        RecordState(QString::fromUtf8(kReportFile), {});
    } catch (const std::exception& e) {
        failures.append({QString::fromUtf8(e.what()), ShownText(e)});
        RecordState(QString::fromUtf8(kReportFile), failures.back().first);
    }
    m_memoPending << report;

    // 7. The new snapshot.
    try {
        // Made durable with the rest of the message's records: by the link
        // before its 'S', or below for a test message.
        WriteSnapshot(folder, sensorWord, received, SnapshotSync::WithRecords);
        RecordState(folder, {});
    } catch (const std::exception& e) {
        added.snapshot = false;
        failures.append({QString::fromUtf8(e.what()), ShownText(e)});
        RecordState(folder, failures.back().first);
    }

    // 8, 9. What changed since the last report. A first report of the
    // exchange (no snapshot time) marks nothing and clears the column, as its
    // stored view does, rather than keeping the marks of the message shown
    // before.
    const quint32 changeWord = sensorWord ^ previous.word;
    if (!previous.since.isEmpty())
        m_panels.MarkChanges(changeWord);
    else
        m_panels.ClearChanges();

    // 12 to 15. The entry, the journal, the counters.
    m_history.Add(received, sensorWord, exchange, previous);
    HistoryEntry& entry = m_history.Last();
    entry.site = passport.Site;
    entry.serial = passport.Serial;
    entry.line = line;
    m_receivedAt.append(Now());
    try {
        JournalEntry kept{entry, passport.Serial, passport.Site};
        kept.line = line;
        m_journal.Added(kept);
        RecordState(QString::fromUtf8(kDatabaseFile), {});
    } catch (const std::exception& e) {
        added.kept = false;
        failures.append({QString::fromUtf8(e.what()), ShownText(e)});
        RecordState(QString::fromUtf8(kDatabaseFile), failures.back().first);
    }

    // 10, 11. The captions; the window follows once the records are done.
    NoteShown(entry, NewReceiptLine(received, previous.since));
    RefreshViewSoon();

    for (const auto& [line, shown] : failures)
        m_log.ReportFailure(line, shown); // into the event log, and one box per run
    return added;
}

void AlarmDesk::RefreshViewSoon() {
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &AlarmDesk::RefreshView, Qt::QueuedConnection);
}

void AlarmDesk::RefreshView() {
    m_refreshPending = false;
    for (const QString& report : std::exchange(m_memoPending, {}))
        m_view.AppendMemo(report);
    m_view.ShowPanels(m_panels);
    m_view.SetMessageCaptions(ShownCaption(), m_shownReceipt);
    m_view.SetCounter(CounterNow());
    m_view.ApplyLayout();
}

void AlarmDesk::NoteShown(const HistoryEntry& entry, const QString& receipt) {
    m_shownExchange = entry.exchange >= 0
                          ? m_register.ExchangeTable[static_cast<std::size_t>(entry.exchange)].Site
                          : entry.site;
    m_shownLine = entry.line;
    m_shownReceipt = receipt;
}

void AlarmDesk::ShowStoredMessage(const HistoryEntry& entry) {
    if (entry.exchange >= 0) {
        m_panels.ShowSensors(entry.sensorWord, entry.exchange, m_register);
    } else {
        // An exchange gone from the register: its sensors under their usual
        // names, all counted in use, so that none of its alarms is hidden.
        config::TPasport stored;
        stored.Site = entry.site;
        stored.Serial = entry.serial;
        stored.SensorNames = config::DefaultSensorNames();
        // Its passport is gone with the names it gave sensors 6 to 16.
        for (int k = 5; k < config::kSensorCount; ++k)
            stored.SensorNames[static_cast<std::size_t>(k)] =
                //: The name shown for sensor %1 of an exchange no longer
                //: in the register.
                tr("Датчик %1").arg(k + 1);
        m_panels.ShowSensors(entry.sensorWord, stored, 0xFFFF, 0);
    }
    if (!entry.since.isEmpty())
        m_panels.MarkChanges(entry.changeWord);
    else
        m_panels.ClearChanges();
    m_view.ShowPanels(m_panels);
    NoteShown(entry, StoredReceiptLine(entry.received, entry.since));
    m_view.SetMessageCaptions(ShownCaption(), m_shownReceipt);
}

void AlarmDesk::GoToMessage(int index) {
    if (const auto entry = m_history.GoToMessage(index))
        ShowStoredMessage(*entry);
}

void AlarmDesk::DeleteCurrent() {
    const int index = m_history.CurrentMessage();
    const int before = m_history.MessageCount();
    std::optional<HistoryEntry> deleted;
    if (index >= 0 && index < m_history.HistoryList().size())
        deleted = m_history.HistoryList()[index];
    const auto next = m_history.DeleteCurrent();
    if (m_history.MessageCount() < before) {
        if (index >= 0 && index < m_receivedAt.size())
            m_receivedAt.removeAt(index);
        if (deleted) {
            const QString site =
                deleted->exchange >= 0
                    ? m_register.ExchangeTable[static_cast<std::size_t>(deleted->exchange)].Site
                    : deleted->site;
            Publish(
                DeletedEvent(site, deleted->serial, deleted->received, m_history.MessageCount()));
        }
        try {
            m_journal.Deleted(index);
            if (const text::Reason why = m_journal.Sync(); !why.IsEmpty())
                m_log.ReportFailure(
                    IoFailure{IoStep::Write, QString::fromUtf8(kDatabaseFile), why, {}});
        } catch (const std::exception& e) {
            m_log.ReportFailure(e);
        }
    }
    m_view.SetCounter(CounterNow());
    if (next)
        ShowStoredMessage(*next);
    else
        m_view.ApplyLayout();
    m_keptAtRelease = std::max(m_keptAtRelease, before);
    if (m_history.MessageCount() <= m_keptAtRelease / 2)
        ReleaseAfterDeletions();
}

namespace {
constexpr auto kTrimAgainAfter = std::chrono::seconds(1);
} // namespace

void AlarmDesk::ReleaseAfterDeletions() {
    m_keptAtRelease = m_history.MessageCount();
    m_history.Shrink();
    m_receivedAt.squeeze();
    m_journal.ReleaseMemory();
#ifdef __GLIBC__
    // The heap's free pages back to the system, not only its top: what the
    // deleted messages' reports, captions and events took lies all over it.
    // Once more a moment later, when the window has drawn itself anew and
    // what it let go of is free too.
    malloc_trim(0);
    QTimer::singleShot(kTrimAgainAfter, [] { malloc_trim(0); });
#endif
}

void AlarmDesk::TestMessage() {
    if (m_register.ExchangeCount() == 0)
        return;
    //: The memo's line before the report of a test message.
    m_memoPending << tr("----- Тестовое сообщение -----");
    // The exchange is drawn first, then a word below 2^31.
    QRandomGenerator& random = *QRandomGenerator::global();
    const int exchange = static_cast<int>(random.bounded(m_register.ExchangeCount()));
    const quint32 word = random.bounded(2147483647u);
    const bool inDb = Db().IsOpen();
    if (inDb)
        Db().Begin();
    AddMessage(word, exchange);
    PublishAlarm(0); // line 0: no line, the operator's test
    if (inDb)
        if (const text::Reason why = Db().CommitReason(); !why.IsEmpty())
            m_log.ReportFailure(
                IoFailure{IoStep::Write, QString::fromUtf8(kDatabaseFile), why, {}});
    SyncRecords(
        m_workDir,
        m_workDir.filePath(m_register.ExchangeTable[static_cast<std::size_t>(exchange)].Folder));
}

} // namespace alarms
