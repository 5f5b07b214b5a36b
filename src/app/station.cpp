#include "app/station.h"

#include "alarms/report.h"
#include "alarms/snapshot.h"
#include "config/checksettings.h"
#include "text/number.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTime>

#include <cstdio>
#include <unistd.h>

namespace app {

QString FaultText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

Station::Station(StationView& view, QDir workDir, config::SettingsStore store)
    : m_view(view), m_workDir(std::move(workDir)), m_store(std::move(store)),
      m_traceState(!qEnvironmentVariableIsEmpty("LORK_TRACE_STATE")) {
    // A full disk shows one error box per run of failed records, and the
    // calls go on.
    m_log.SetFailureHandler([this](const QString& message) { FaultLater(FaultText(message)); });
}

Station::~Station() {
    if (m_reader)
        m_reader->Stop();
}

void Station::FormCreate() {
    QStringList failures;
    KeepPreviousLog(failures);
    m_log.Create(m_workDir); // throws: the rest of the creation is skipped
    for (const QString& failure : failures)
        m_log.ReportFailure(failure);
    alarms::EnsureReportFile(m_workDir);
    // The attention flash, the history and the sensor bars join here with the
    // main window's full layout.
    m_view.InitMainFrame();
    SetModeCaption(QStringLiteral("Запуск"));

    m_reader = std::make_unique<serial::TCOMDaemon>(
        m_port, m_state.ReceiveEnabled, this,
        [this](int count) { Guarded([&] { OnRxData(m_reader->RxBuffer().data(), count); }); });
    m_reader->Start();

    m_view.ShowMainWindow();
    m_state.RunMode = modem::Mode::StartUp;
    m_state.ModemStep = modem::Step::Idle;
    m_state.LinkWatchdog = kStartDelayTicks;
    m_state.SelectedExchange = 0;
}

void Station::KeepPreviousLog(QStringList& failures) {
    const QString log = m_workDir.filePath(QString::fromUtf8(alarms::kEventLogFile));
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
    if (!QFile::rename(log, kept))
        failures << QStringLiteral("Ошибка ввода-вывода: не удалось сохранить %1 как %2")
                        .arg(QString::fromUtf8(alarms::kEventLogFile), kept);
}

void Station::FormDestroy() {
    m_state.ReceiveEnabled = false;
    m_log.Close();
    m_journal.Close();
    // The reader is stopped and waited for (one read time-out at most) before
    // the port closes, so no read runs on a descriptor that is gone.
    if (m_reader)
        m_reader->Stop();
    m_port.PortSetDtr(false);
    m_port.PortClose();
}

bool Station::CheckSettings() {
    const bool ok = config::CheckSettings(m_config, m_store, m_port, m_workDir);
    alarms::EnsureReportFile(m_workDir);
    return ok;
}

bool Station::StartupCheck() {
    if (CheckSettings())
        return true;
    m_view.ShowError(QString::fromUtf8(kSettingsFailedText));
    m_view.ShowSettingsDialog();
    return CheckSettings();
}

void Station::ConfigAction() {
    m_state.ReceiveEnabled = false;
    m_view.ShowSettingsDialog();
    m_state.ReceiveEnabled = true;
}

QStringList Station::SettingsPorts() {
    m_port.PortList();
    return config::OfferedPorts(m_port.PortNames(), m_config.Port);
}

std::optional<config::ConfigControl> Station::ConfirmSettings(const config::ConfigChoice& choice) {
    const std::optional<config::ConfigRefusal> refusal =
        config::ConfirmSettings(m_config, m_store, m_port, choice);
    if (!refusal)
        return std::nullopt;
    m_view.ShowError(refusal->message);
    return refusal->focus;
}

bool Station::StartupScan() {
    ScanExchanges();
    if (ExchangeCount() == 0) {
        m_view.ShowError(QString::fromUtf8(kNoExchangesText));
        return false;
    }
    RemoveSnapshotLeftovers();
    RestoreMessages();
    return true;
}

void Station::RemoveSnapshotLeftovers() {
    // A snapshot is written to ".Sensor.dat.<hex>" beside it and renamed; a
    // crash between the two leaves that file behind.
    static const QRegularExpression leftover(
        QStringLiteral("^\\.%1\\.[0-9a-f]{1,8}$")
            .arg(QRegularExpression::escape(QString::fromUtf8(alarms::kSnapshotFile))));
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

void Station::RestoreMessages() {
    alarms::JournalContents contents;
    try {
        m_journal.Open(m_workDir, contents);
    } catch (const std::exception& e) {
        m_log.ReportFailure(QString::fromUtf8(e.what()));
    }
    if (!contents.damage.isEmpty()) {
        const QString text =
            QStringLiteral("Журнал сообщений %1 поврежден (%2)")
                .arg(QString::fromUtf8(alarms::kJournalFile), contents.damage) +
            (contents.movedTo.isEmpty() ? QString()
                                        : QStringLiteral(", сохранен как ") + contents.movedTo) +
            QStringLiteral(". Восстановлено сообщений: %1; сверьте с %2")
                .arg(contents.kept.size())
                .arg(alarms::ReportPath(m_workDir));
        LogEvent(text);
        FaultLater(FaultText(text));
    }
    if (contents.tornTail)
        LogEvent(QStringLiteral("Журнал сообщений: последняя запись не дописана, пропущена"));
    if (contents.kept.isEmpty())
        return;
    QList<alarms::HistoryEntry> entries;
    for (alarms::JournalEntry& kept : contents.kept) {
        alarms::HistoryEntry entry = kept.entry;
        entry.exchange = -1; // an exchange no longer in the register keeps its stored name
        for (int i = 0; i < ExchangeCount(); ++i)
            if (m_register.ExchangeTable[static_cast<std::size_t>(i)].Serial == kept.serial)
                entry.exchange = i;
        entry.site = kept.site;
        entry.serial = kept.serial;
        entries.append(entry);
    }
    m_history.Restore(entries);
    LogEvent(QStringLiteral("Восстановлено сообщений: %1").arg(entries.size()));
    m_panels.SetPictBase(m_config.Pict);
    ShowStoredMessage(entries.last());
    m_view.SetCounter(alarms::CounterText(m_history.MessageCount(), m_history.ReceivedCount()));
    m_view.ApplyLayout();
}

void Station::ScanExchanges() {
    m_register.ScanExchanges(
        m_workDir, [this](const QString& text) { m_view.ShowError(text); },
        [this](const QString& line) { LogEvent(line); });
}

void Station::LogEvent(const QString& line) {
    if (m_log.IsOpen())
        m_log.LogLine(line); // a failure goes to the log's own failure report
}

void Station::MainTimerTimer() {
    RunState& s = m_state;
    // A negative count keeps falling, but never past the lowest value.
    if (s.StepCountdown != 0 && s.StepCountdown != INT32_MIN)
        --s.StepCountdown;
    if (s.LinkWatchdog != 0 && s.LinkWatchdog != INT32_MIN)
        --s.LinkWatchdog;
    if (m_port.IsOpen() && m_port.FailedReads() >= kLineLostReads)
        LineLost();
    if (s.RunMode == modem::Mode::ResumePending && s.LinkWatchdog == 0) {
        m_port.PortOpen(m_config.Port);
        if (!m_port.IsOpen()) { // not there (yet): tried again a little later
            s.LinkWatchdog = kReopenDelayTicks;
            return;
        }
        if (m_lineLost)
            m_log.LogLine(QStringLiteral("Порт модема открыт снова: ") + m_config.Port);
        m_port.PortSetup(text::ReadDecimal(m_config.Speed).value_or(config::kFallbackSpeed),
                         serial::Parity::None);
        SetModeCaption(QStringLiteral("Запуск"));
        m_port.PortWrite("AT\r");
        s.RunMode = modem::Mode::StartUp;
        s.LinkWatchdog = kStartDelayTicks;
    }
    if (m_port.PortHandle() > 0)
        m_modem.ModemTick();
}

void Station::LineLost() {
    SetModeCaption(QStringLiteral("Ошибка"));
    if (!m_lineLost)
        m_log.LogLine(QStringLiteral("Порт модема недоступен: ") + m_config.Port);
    m_lineLost = true;
    m_state.ReceiveEnabled = false;
    m_port.PortSetDtr(false);
    m_port.PortClose();
    m_view.HideStatus(); // a call under way is lost with the line
    m_state.ModemStep = modem::Step::Idle;
    m_state.RunMode = modem::Mode::ResumePending;
    m_state.LinkWatchdog = kReopenDelayTicks;
    m_state.ModemReplyText.clear();
}

void Station::PreparationFailed() {
    // A port reopened after a lost line that has brought no byte since need
    // not be the modem: its name may have led elsewhere at the reopening (a
    // link not yet re-pointed, whose terminal number another program has
    // taken meanwhile). It is given up and opened by its name again, as a
    // lost line is; the dialogue's own retries would stay on it for good.
    if (m_lineLost)
        LineLost();
}

void Station::ModemNotAnswering() {
    m_log.LogLine(QStringLiteral("Модем не отвечает"));
}

void Station::OnRunControl(int lParam) {
    switch (lParam) {
    case static_cast<int>(RunControl::Pause):
        m_view.TrayNotify(Balloon{QStringLiteral("Работа приостановлена")},
                          Hint{QStringLiteral("ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО")});
        SetModeCaption(QStringLiteral("Приостановлено"));
        m_state.ReceiveEnabled = false;
        m_port.PortSetDtr(false); // the modem drops any call
        m_port.PortClose();
        m_state.ModemStep = modem::Step::Idle;
        m_state.RunMode = modem::Mode::Idle;
        m_state.ModemReplyText.clear();
        m_view.SetConfigActionVisible(false);
        m_view.HideMainWindow();
        break;
    case static_cast<int>(RunControl::Resume):
        m_view.TrayNotify(Balloon{QStringLiteral("Работа возобновляется")},
                          Hint{QStringLiteral("ЛОРК Сигнализация")});
        SetModeCaption(QStringLiteral("Восстановление"));
        m_state.RunMode = modem::Mode::ResumePending;
        m_state.LinkWatchdog = kStartDelayTicks;
        m_view.SetConfigActionVisible(true);
        m_view.ShowMainWindow();
        break;
    case static_cast<int>(RunControl::Show):
        m_view.ShowMainWindow();
        break;
    default:
        break;
    }
}

void Station::OnRxData(const char* buffer, int count) {
    m_state.ReceiveEnabled = false;
    // Reception is switched on again even when the link code's handling of a
    // byte fails; otherwise one failed write would end all reading for good.
    struct Reenable {
        std::atomic<bool>& flag;
        ~Reenable() { flag = true; }
    } reenable{m_state.ReceiveEnabled};

    const QByteArray block = count > 0 ? QByteArray(buffer, count) : QByteArray();
    if (count > 0)
        m_lineLost = false;
    m_state.AppendReply(block);
    if (m_state.ModemStep == modem::Step::LinkActive)
        m_link.ReceiveBytes(block);
}

void Station::ExitAction() {
    m_state.CloseAllowed = true;
    m_view.CloseMainWindow();
}

void Station::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        FaultLater(FaultText(QString::fromUtf8(e.what())));
    }
}

void Station::FaultLater(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { m_view.ShowFault(text); }, Qt::QueuedConnection);
}

void Station::ErrorLater(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { m_view.ShowError(text); }, Qt::QueuedConnection);
}

void Station::AnnounceCall() {
    m_view.TrayBalloon(Balloon{QStringLiteral("Получен вызов")});
    m_view.ShowMainWindow();
}

void Station::PlayAlert(const alarms::SoundFile& file, const alarms::LoopText& loopText) {
    m_sound.PlayAlert(file, loopText);
}

void Station::RingAlert() {
    if (alarms::RingRule(alarms::SignalSoundText(m_config.SignalSound)))
        PlayAlert(alarms::SoundFile(m_config.SignalFile), alarms::LoopText(QStringLiteral("0")));
}

void Station::StopSound() {
    m_sound.StopSound();
}

void Station::LinkStart() {
    m_link.LinkStart();
}

bool Station::ResyncPending() const {
    return m_link.ResyncPending;
}

// The status pop-up follows the link a moment later, in order: showing or
// hiding a window waits for the display, and a frame's 'S' must not.
void Station::ShowStatus(const QString& text, int seconds) {
    QMetaObject::invokeMethod(
        this, [this, text, seconds] { m_view.ShowStatus(text, seconds); }, Qt::QueuedConnection);
}

void Station::HideStatus() {
    QMetaObject::invokeMethod(
        this, [this] { m_view.HideStatus(); }, Qt::QueuedConnection);
}

void Station::ShowError(const QString& text) {
    ErrorLater(text);
}

bool Station::AddMessage(quint32 sensorWord, int exchange) {
    // 1. The call closes one second after its message.
    m_state.LinkWatchdog = modem::Ticks(std::chrono::seconds(1));
    // 2, 3. The panels, with the picture pair of the settings.
    m_panels.SetPictBase(m_config.Pict);
    m_panels.ShowSensors(sensorWord, exchange, m_register);

    // An alarm is never dropped for its records: a snapshot that cannot be
    // read or rewritten (a full disk, a read-only folder) is reported once the
    // message is in the history and on show, and the message goes on.
    QStringList failures;
    bool kept = true; // the message is in the journal, to come back after a crash
    const config::TPasport& passport = m_register.ExchangeTable[static_cast<std::size_t>(exchange)];
    const QString folder = m_workDir.filePath(passport.Folder);

    // 4. What the exchange reported last time; damage goes to the event log.
    alarms::SensorSnapshot previous;
    try {
        previous = alarms::ReadSnapshot(folder, [this](const QString& damage) {
            if (m_log.IsOpen())
                m_log.LogLine(damage);
        });
    } catch (const std::exception& e) {
        failures << QString::fromUtf8(e.what());
    }

    // 5, 6. The report, to the report file and the memo.
    const QString received = alarms::DateTimeText(Now());
    const QString report = alarms::ReportText(sensorWord, exchange, previous, m_register, received);
    try {
        alarms::AppendReport(m_workDir, report);
    } catch (const std::exception& e) {
        failures << QString::fromUtf8(e.what());
    }
    m_memoPending << report;

    // 7. The new snapshot.
    try {
        // Made durable with the rest of the message's records: by the link
        // before its 'S', or below for a test message.
        alarms::WriteSnapshot(folder, sensorWord, received, alarms::SnapshotSync::WithRecords);
    } catch (const std::exception& e) {
        failures << QString::fromUtf8(e.what());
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
    alarms::HistoryEntry& entry = m_history.Last();
    entry.site = passport.Site;
    entry.serial = passport.Serial;
    try {
        m_journal.Added({entry, passport.Serial, passport.Site});
    } catch (const std::exception& e) {
        kept = false;
        failures << QString::fromUtf8(e.what());
    }

    // 10, 11. The captions; the window follows once the records are done.
    NoteShown(entry, alarms::NewReceiptLine(received, previous.since));
    RefreshViewSoon();

    for (const QString& failure : failures)
        m_log.ReportFailure(failure); // into the event log, and one box per run
    return kept;
}

void Station::RefreshViewSoon() {
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &Station::RefreshView, Qt::QueuedConnection);
}

void Station::RefreshView() {
    m_refreshPending = false;
    for (const QString& report : std::exchange(m_memoPending, {}))
        m_view.AppendMemo(report);
    m_view.ShowPanels(m_panels);
    m_view.SetMessageCaptions(m_shownExchange, m_shownReceipt);
    m_view.SetCounter(alarms::CounterText(m_history.MessageCount(), m_history.ReceivedCount()));
    m_view.ApplyLayout();
}

void Station::NoteShown(const alarms::HistoryEntry& entry, const QString& receipt) {
    m_shownExchange = entry.exchange >= 0
                          ? m_register.ExchangeTable[static_cast<std::size_t>(entry.exchange)].Site
                          : entry.site;
    m_shownReceipt = receipt;
}

void Station::ShowStoredMessage(const alarms::HistoryEntry& entry) {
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
                QStringLiteral("Датчик %1").arg(k + 1);
        m_panels.ShowSensors(entry.sensorWord, stored, 0xFFFF, 0);
    }
    if (!entry.since.isEmpty())
        m_panels.MarkChanges(entry.changeWord);
    else
        m_panels.ClearChanges();
    m_view.ShowPanels(m_panels);
    NoteShown(entry, alarms::StoredReceiptLine(entry.received, entry.since));
    m_view.SetMessageCaptions(m_shownExchange, m_shownReceipt);
}

void Station::GoToMessage(int index) {
    if (const auto entry = m_history.GoToMessage(index))
        ShowStoredMessage(*entry);
}

void Station::DeleteAction() {
    const int index = m_history.CurrentMessage();
    const int before = m_history.MessageCount();
    const auto next = m_history.DeleteCurrent();
    if (m_history.MessageCount() < before) {
        try {
            m_journal.Deleted(index);
            if (const QString why = m_journal.Sync(); !why.isEmpty())
                m_log.ReportFailure(
                    QStringLiteral("Ошибка ввода-вывода: не удалось записать %1: %2")
                        .arg(QString::fromUtf8(alarms::kJournalFile), why));
            // Nothing kept: the journal starts again empty rather than grow
            // with every message and its deletion.
            if (m_history.MessageCount() == 0) {
                alarms::JournalContents contents;
                m_journal.Open(m_workDir, contents);
            }
        } catch (const std::exception& e) {
            m_log.ReportFailure(QString::fromUtf8(e.what()));
        }
    }
    m_view.SetCounter(alarms::CounterText(m_history.MessageCount(), m_history.ReceivedCount()));
    if (next)
        ShowStoredMessage(*next);
    else
        m_view.ApplyLayout();
}

void Station::TestAction() {
    if (ExchangeCount() == 0)
        return;
    m_memoPending << QStringLiteral("----- Тестовое сообщение -----");
    // The exchange is drawn first, then a word below 2^31.
    QRandomGenerator& random = *QRandomGenerator::global();
    const int exchange = static_cast<int>(random.bounded(ExchangeCount()));
    const quint32 word = random.bounded(2147483647u);
    AddMessage(word, exchange);
    alarms::SyncRecords(
        m_workDir,
        m_workDir.filePath(m_register.ExchangeTable[static_cast<std::size_t>(exchange)].Folder));
}

void Station::SetModeCaption(const QString& caption) {
    if (m_traceState) {
        std::fprintf(
            stderr, "%s state %s\n",
            QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8().constData(),
            caption.toUtf8().constData());
        std::fflush(stderr);
    }
    m_modeCaption = caption;
    m_view.SetModeCaption(caption);
}

QString Station::StateLine() const {
    return QStringLiteral("%1\tRunMode=%2\twindow=%3\tport=%4\tmessages=%5\treceived=%6\tshown=%7")
        .arg(m_modeCaption)
        .arg(static_cast<int>(m_state.RunMode))
        .arg(WindowOnScreenWord(m_view.MainWindowOnScreen()))
        .arg(m_port.PortHandle() > 0 ? QStringLiteral("open") : QStringLiteral("closed"))
        .arg(m_history.MessageCount())
        .arg(m_history.ReceivedCount())
        .arg(m_history.MessageCount() > 0 ? m_shownExchange : QString());
}

} // namespace app
