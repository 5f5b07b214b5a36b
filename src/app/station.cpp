#include "app/station.h"

#include "alarms/report.h"
#include "alarms/snapshot.h"
#include "config/checksettings.h"
#include "text/number.h"

#include <QRandomGenerator>
#include <QTime>

#include <cstdio>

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
    m_log.SetFailureHandler(
        [this](const QString& message) { m_view.ShowFault(FaultText(message)); });
}

Station::~Station() {
    if (m_reader)
        m_reader->Stop();
}

void Station::FormCreate() {
    m_log.Create(m_workDir); // throws: the rest of the creation is skipped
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

void Station::FormDestroy() {
    m_state.ReceiveEnabled = false;
    m_log.Close();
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
    if (ExchangeCount() > 0)
        return true;
    m_view.ShowError(QString::fromUtf8(kNoExchangesText));
    return false;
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
        m_view.ShowFault(FaultText(QString::fromUtf8(e.what())));
    }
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

void Station::ShowStatus(const QString& text, int seconds) {
    m_view.ShowStatus(text, seconds);
}

void Station::HideStatus() {
    m_view.HideStatus();
}

void Station::ShowError(const QString& text) {
    m_view.ShowError(text);
}

void Station::AddMessage(quint32 sensorWord, int exchange) {
    // 1. The call closes one second after its message.
    m_state.LinkWatchdog = modem::Ticks(std::chrono::seconds(1));
    // 2, 3. The panels, with the picture pair of the settings.
    m_panels.SetPictBase(m_config.Pict);
    m_panels.ShowSensors(sensorWord, exchange, m_register);
    m_view.ShowPanels(m_panels);

    // An alarm is never dropped for its records: a snapshot that cannot be
    // read or rewritten (a full disk, a read-only folder) is reported once the
    // message is in the history and on show, and the message goes on.
    QStringList failures;
    const QString folder =
        m_workDir.filePath(m_register.ExchangeTable[static_cast<std::size_t>(exchange)].Folder);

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
    const QString report =
        alarms::ReportText(sensorWord, exchange, previous, m_register, alarms::DateTimeText(Now()));
    try {
        alarms::AppendReport(m_workDir, report);
    } catch (const std::exception& e) {
        failures << QString::fromUtf8(e.what());
    }
    m_view.AppendMemo(report);

    // 7. The new snapshot.
    try {
        // Made durable with the rest of the message's records: by the link
        // before its 'S', or below for a test message.
        alarms::WriteSnapshot(folder, sensorWord, alarms::DateTimeText(Now()),
                              alarms::SnapshotSync::WithRecords);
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
    m_view.ShowPanels(m_panels);

    // 10, 11. The captions.
    const QString received = alarms::DateTimeText(Now());
    SetMessageCaptions(exchange, alarms::NewReceiptLine(received, previous.since));

    // 12 to 15. The entry, the counters and the layout.
    m_history.Add(received, sensorWord, exchange, previous);
    m_view.SetCounter(alarms::CounterText(m_history.MessageCount(), m_history.ReceivedCount()));
    m_view.ApplyLayout();

    for (const QString& failure : failures)
        m_log.ReportFailure(failure); // into the event log, and one box per run
}

void Station::SetMessageCaptions(int exchange, const QString& receipt) {
    m_shownExchange = m_register.ExchangeTable[static_cast<std::size_t>(exchange)].Site;
    m_view.SetMessageCaptions(m_shownExchange, receipt);
}

void Station::ShowStoredMessage(const alarms::HistoryEntry& entry) {
    m_panels.ShowSensors(entry.sensorWord, entry.exchange, m_register);
    if (!entry.since.isEmpty())
        m_panels.MarkChanges(entry.changeWord);
    else
        m_panels.ClearChanges();
    m_view.ShowPanels(m_panels);
    SetMessageCaptions(entry.exchange, alarms::StoredReceiptLine(entry.received, entry.since));
}

void Station::GoToMessage(int index) {
    if (const auto entry = m_history.GoToMessage(index))
        ShowStoredMessage(*entry);
}

void Station::DeleteAction() {
    const auto next = m_history.DeleteCurrent();
    m_view.SetCounter(alarms::CounterText(m_history.MessageCount(), m_history.ReceivedCount()));
    if (next)
        ShowStoredMessage(*next);
    else
        m_view.ApplyLayout();
}

void Station::TestAction() {
    if (ExchangeCount() == 0)
        return;
    m_view.AppendMemo(QStringLiteral("----- Тестовое сообщение -----"));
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
