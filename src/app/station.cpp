#include "app/station.h"

#include "app/captions.h"

#include "alarms/snapshot.h"
#include "config/checksettings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QMetaObject>

#include <algorithm>

namespace app {

QString FaultText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

// One line: its settings (the station's own for the first line), the line,
// and the host that tells the station which line speaks.
class Station::LineSlot : public channel::LineHost {
  public:
    LineSlot(Station& station, int index)
        : m_station(station), m_index(index),
          line(index == 0 ? station.m_config : config, station.m_register, station.m_desk.Log(),
               *this, [&station](const QString& text) { station.FaultLater(FaultText(text)); }) {
        // Received bytes wake the tick (a ring on a resting line).
        QObject::connect(&line, &channel::ModemLine::Received, &station, &Station::PlanTick);
    }

    void SetMode(modem::LineMode mode) override { m_station.SetLineMode(m_index, mode); }
    void AnnounceCall() override { m_station.AnnounceCall(); }
    void RingAlert() override { m_station.m_desk.RingAlert(); }
    void ShowNotice(exlink::LinkNotice notice) override {
        const NoticeText shown = Notice(notice);
        // With several lines the pop-up says which line's call it is.
        m_station.ShowStatus(
            (m_station.LineCount() > 1 ? LineNoticePrefix(m_index + 1) : QString()) + shown.text,
            shown.seconds);
    }
    void HideStatus() override { m_station.HideStatus(); }
    void ShowMismatch(exlink::PassportMismatch mismatch) override {
        m_station.ShowError(MismatchText(mismatch));
    }
    alarms::FrameRecorded RecordFrame(const alarms::TakenFrame& frame) override {
        alarms::TakenFrame onLine = frame;
        onLine.line = m_index + 1;
        const alarms::FrameRecorded recorded = m_station.m_desk.RecordFrame(onLine);
        // The broker's view of the exchange follows a moment later.
        if (frame.exchange >= 0 && frame.exchange < m_station.m_register.ExchangeCount())
            m_station.m_forwarding->ExchangeChanged(
                m_station.m_register.ExchangeTable[std::size_t(frame.exchange)].Serial);
        return recorded;
    }
    QDateTime Now() const override { return m_station.m_desk.Now(); }
    void LineChanged(alarms::LineChange change) override {
        switch (change) {
        case alarms::LineChange::LineLost:
            portLost = true;
            break;
        case alarms::LineChange::LineBack:
            portLost = false;
            break;
        case alarms::LineChange::ModemSilent:
            modemSilent = true;
            break;
        case alarms::LineChange::ModemBack:
            modemSilent = false;
            break;
        }
        const QString port = m_station.ConfigOf(m_index).Port;
        m_station.m_desk.Publish(alarms::LineEvent(change, port, m_index + 1));
        m_station.m_forwarding->StatusChanged();
        m_station.ShowLines();
        m_station.m_view.TrayNotify(Balloon{LineChangeBalloon(change, m_index + 1, port)},
                                    Hint{m_station.TrayHintNow()});
    }
    bool Failed() const { return portLost || modemSilent; }
    void CallerRefused(alarms::RefuseReason reason, std::optional<qint32> serial) override {
        m_station.m_desk.Publish(alarms::RefusedEvent(reason, serial, m_index + 1));
    }
    void CallAbandoned(alarms::AbandonReason reason) override {
        m_station.m_desk.Publish(alarms::AbandonedEvent(m_index + 1, reason));
    }

  private:
    Station& m_station;
    int m_index;

  public:
    config::TMainConfig config; // a further line's settings
    channel::ModemLine line;
    // Since its last LineChanged: its port lost, its modem silent.
    bool portLost = false;
    bool modemSilent = false;
};

Station::Station(StationView& view, QDir workDir, config::SettingsStore store)
    : m_view(view), m_workDir(std::move(workDir)), m_store(std::move(store)) {
    // A full disk shows one error box per run of failed records, and the
    // calls go on.
    m_desk.Log().SetFailureHandler(
        [this](const QString& message) { FaultLater(FaultText(message)); });
    m_lines.push_back(std::make_unique<LineSlot>(*this, 0));
    m_forwarding = std::make_unique<Forwarding>(m_desk, m_view, *this);
}

Station::~Station() {
    // While every part still stands: waiting for a sample still loading runs
    // the event loop, and the window's idle update asks the lines.
    m_desk.SettleSound();
}

const channel::ModemLine& Station::Line(int index) const {
    return m_lines.at(std::size_t(index))->line;
}

channel::LineHost& Station::HostOf(int index) {
    return *m_lines.at(std::size_t(index));
}

config::TMainConfig& Station::ConfigOf(int index) {
    return index == 0 ? m_config : m_lines.at(std::size_t(index))->config;
}

void Station::FormCreate() {
    const LinesTouched touched(*this);
    m_desk.Open(); // throws: the rest of the creation is skipped
    // The attention flash, the history and the sensor bars join here with the
    // main window's full layout.
    m_view.InitMainFrame();
    for (const auto& slot : m_lines)
        slot->line.Start();
    m_started = true;
    m_view.ShowMainWindow();
}

void Station::FormDestroy() {
    m_tickTimer = nullptr; // the window stops it
    for (const auto& slot : m_lines)
        slot->line.Stop();
    if (m_started && m_running)
        m_desk.Publish(
            alarms::StationEvent(alarms::StationChange::Ended, m_workDir.absolutePath()));
    m_started = m_running = false;
    // What the destinations still owe (the station's end among them) goes
    // out first, for a few seconds at most; the rest waits in the outboxes.
    m_forwarding->Finish(alarms::kNotifyFinish);
    m_desk.Close();
}

void Station::MainTimerTimer() {
    if (m_tickClock) {
        // The tick the timer was set for, or an earlier one when the station
        // is ticked before it: the ticks left out only counted.
        const auto now = std::chrono::steady_clock::now();
        const qint64 tick = std::min(m_nextTick, m_tickClock->Reached(now));
        if (const qint32 left = m_tickClock->Run(tick, now); left > 0)
            for (const auto& slot : m_lines)
                slot->line.SkipTicks(left);
    }
    for (const auto& slot : m_lines)
        slot->line.Tick();
    PlanTick();
}

void Station::DriveTick(QTimer& timer) {
    m_tickTimer = &timer;
    m_tickClock.emplace(std::chrono::steady_clock::now());
    // A precise timer is never early, so a tick never runs before its
    // boundary; the grid is kept by TickClock, not by the timer's period.
    timer.setTimerType(Qt::PreciseTimer);
    PlanTick();
}

void Station::CatchUpTicks() {
    if (!m_tickClock)
        return;
    qint64 upTo = m_tickClock->Reached(std::chrono::steady_clock::now());
    if (m_tickTimer && m_tickTimer->isActive())
        upTo = std::min(upTo, m_nextTick - 1); // the tick set for is run, not passed
    if (const qint32 left = m_tickClock->Pass(upTo); left > 0)
        for (const auto& slot : m_lines)
            slot->line.SkipTicks(left);
}

void Station::PlanTick() {
    if (!m_tickTimer || !m_tickClock)
        return;
    std::optional<qint32> soonest;
    for (const auto& slot : m_lines)
        if (const std::optional<qint32> ticks = slot->line.TicksToWork())
            soonest = std::min(soonest.value_or(*ticks), *ticks);
    if (!soonest) {
        m_tickTimer->stop();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const qint64 tick = m_tickClock->Plan(*soonest, now);
    if (m_tickTimer->isActive() && tick == m_nextTick)
        return;
    m_nextTick = tick;
    m_tickTimer->start(m_tickClock->Until(tick, now));
}

void Station::MatchLines(int count) {
    const LinesTouched touched(*this);
    count = std::clamp(count, 1, config::kMaxLines);
    const bool changed = int(m_lines.size()) != count;
    while (int(m_lines.size()) > count) {
        m_lines.back()->line.Stop();
        m_lines.pop_back();
    }
    while (int(m_lines.size()) < count) {
        m_lines.push_back(std::make_unique<LineSlot>(*this, int(m_lines.size())));
        m_lines.back()->config = m_config;
        if (m_started)
            m_lines.back()->line.Start();
    }
    for (int i = 0; i < count; ++i) {
        const QString tag = count > 1 ? QStringLiteral("Линия %1: ").arg(i + 1) : QString();
        m_lines[std::size_t(i)]->line.SetLogTag(tag);
        m_desk.LogSink().SetLineTag(i + 1, tag);
    }
    m_desk.SetSeveralLines(count > 1);
    if (changed)
        ShowLines();
}

bool Station::CheckSettings() {
    const LinesTouched touched(*this);
    bool ok = config::CheckSettings(m_config, m_store, m_workDir);
    m_notify = m_store.LoadNotify();
    m_desk.SetNotify(m_notify);
    m_mqtt = m_store.LoadMqtt();
    m_snmp = m_store.LoadSnmp();
    m_desk.SetStationName(config::StationName(m_mqtt));
    std::vector<config::TMainConfig> further = m_store.LoadLines(m_config);
    for (config::TMainConfig& line : further) {
        line.Port = config::NormalisePort(line.Port);
        if (!config::TextFaults(line).empty())
            ok = false;
    }
    MatchLines(int(further.size()) + 1);
    // A line whose port does not open is shown as failed and tried again
    // while the others answer (a USB adapter renumbered after a power cut).
    // Only when no line's port opens does the check fail, unless nobody
    // watches the start.
    const bool firstOpen = m_lines.front()->line.OpenPort();
    bool anyOpen = firstOpen;
    for (std::size_t i = 1; i < m_lines.size(); ++i) {
        m_lines[i]->config = further[i - 1];
        if (m_lines[i]->line.OpenPort())
            anyOpen = true;
        else
            m_lines[i]->line.PortFailed();
    }
    if (!firstOpen) {
        if (anyOpen || m_keepTryingPort)
            m_lines.front()->line.PortFailed();
        else
            ok = false;
    }
    alarms::EnsureReportFile(m_workDir);
    return ok;
}

bool Station::StartupCheck() {
    // The further lines' groups that cannot work, once per start (the check
    // may run twice).
    for (const QString& line : config::LineFaultLog(m_store))
        m_desk.LogEvent(line);
    if (CheckSettings())
        return true;
    m_view.ShowError(tr("Недопустимый параметр конфигурации, нажмите \"Готово\" в диалоге "
                        "настройки для уточнения деталей"));
    if (m_closeAllowed) // ended while the box was open
        return false;
    m_view.ShowSettingsDialog();
    return !m_closeAllowed && CheckSettings();
}

void Station::ConfigAction() {
    const LinesTouched touched(*this);
    for (const auto& slot : m_lines)
        slot->line.SetReceiving(false);
    m_view.ShowSettingsDialog();
    for (const auto& slot : m_lines)
        slot->line.SetReceiving(true);
}

QStringList Station::SettingsPorts() {
    QStringList ports = m_lines.front()->line.SystemPorts();
    for (int i = 0; i < LineCount(); ++i)
        ports = config::OfferedPorts(ports, ConfigOf(i).Port);
    return ports;
}

std::vector<config::TMainConfig> Station::LineSettings() const {
    std::vector<config::TMainConfig> lines{m_config};
    for (std::size_t i = 1; i < m_lines.size(); ++i)
        lines.push_back(m_lines[i]->config);
    return lines;
}

std::optional<config::ConfigControl> Station::ConfirmSettings(const config::ConfigChoice& choice) {
    const LinesTouched touched(*this);
    // The first line's settings; the further lines keep theirs.
    std::vector<config::ConfigChoice> choices{choice};
    for (int i = 1; i < LineCount(); ++i) {
        config::ConfigChoice kept;
        kept.Port = ConfigOf(i).Port;
        kept.Speed = ConfigOf(i).Speed;
        for (const config::ModemEditRule& rule : config::ModemEditRules())
            kept.Text(rule.id) = ConfigOf(i).*rule.field;
        choices.push_back(kept);
    }
    if (const std::optional<config::ConfigRefusal> refusal = ConfirmLines(choices))
        return refusal->focus;
    return std::nullopt;
}

std::optional<config::ConfigRefusal>
Station::ConfirmLines(std::span<const config::ConfigChoice> choices) {
    const LinesTouched touched(*this);
    std::optional<config::ConfigRefusal> refusal;
    if (choices.empty() || int(choices.size()) > config::kMaxLines)
        return refusal;
    const std::vector<config::TMainConfig> before = LineSettings();
    MatchLines(int(choices.size()));
    std::vector<config::TMainConfig*> lines;
    for (int i = 0; i < LineCount() && !refusal; ++i) {
        config::TMainConfig& line = ConfigOf(i);
        lines.push_back(&line);
        config::TakePort(line, choices[std::size_t(i)]);
        if (!m_lines[std::size_t(i)]->line.ReopenPort())
            refusal = config::ConfigRefusal{config::PortRefusedText(),
                                            config::ConfigControl::PortComboBox, i};
    }
    if (!refusal)
        refusal = config::ConfirmLines(lines, m_store, choices);
    if (refusal) {
        // A refused confirm changes no line's number: lines it added are
        // closed again, lines it removed come back as they were.
        const int kept = std::min(LineCount(), int(before.size()));
        MatchLines(int(before.size()));
        for (int i = kept; i < LineCount(); ++i) {
            m_lines[std::size_t(i)]->config = before[std::size_t(i)];
            if (!m_lines[std::size_t(i)]->line.OpenPort())
                m_lines[std::size_t(i)]->line.PortFailed();
        }
        m_view.ShowError(refusal->message);
    }
    return refusal;
}

std::optional<QString> Station::ConfirmNotify(const config::NotifySettings& notify) {
    if (!m_store.SaveNotify(notify))
        return tr("Настройки не записаны в файл %1").arg(m_store.Path());
    m_notify = notify;
    m_desk.SetNotify(m_notify);
    if (m_running)
        m_forwarding->Configure(m_notify, m_mqtt, m_snmp, m_store.OutboxBound());
    return std::nullopt;
}

void Station::TestNotify(const QString& command, std::function<void(const QString&)> outcome) {
    // A notifier of its own, so that the test neither waits behind the
    // station's events nor changes its command.
    m_testNotifier =
        std::make_unique<alarms::Notifier>([this](const QString& line) { m_desk.LogEvent(line); });
    // The dialog shows how the command ended in the language of the screen.
    if (outcome)
        m_testNotifier->SetScreenLines(std::move(outcome));
    m_testNotifier->SetCommand(command);
    m_testNotifier->Post(alarms::TestEvent());
}

bool Station::StartupScan() {
    m_register.ScanExchanges(
        m_workDir,
        [this](const QString& text) {
            if (!m_closeAllowed) // no more boxes once the station ends
                m_view.ShowError(text);
        },
        [this](const QString& line) { m_desk.LogEvent(line); });
    if (m_closeAllowed)
        return false;
    if (m_register.ExchangeCount() == 0) {
        m_view.ShowError(tr("Не найдены АТС")); // --check has its own line
        return false;
    }
    m_desk.Restore();
    // The destinations once the database is open: a backlog of the last run
    // goes out before the start is told.
    if (m_store.KeepPasswordPrivate())
        m_desk.LogEvent(QStringLiteral("Файл настроек %1 содержит пароль: доступ к нему оставлен "
                                       "только владельцу")
                            .arg(m_store.Path()));
    m_forwarding->Configure(m_notify, m_mqtt, m_snmp, m_store.OutboxBound());
    m_running = true;
    m_desk.Publish(alarms::StationEvent(alarms::StationChange::Started, m_workDir.absolutePath()));
    return true;
}

void Station::OnRunControl(int lParam) {
    const LinesTouched touched(*this);
    switch (lParam) {
    case static_cast<int>(RunControl::Pause):
        m_paused = true;
        m_view.TrayNotify(Balloon{tr("Работа приостановлена")}, Hint{TrayHintNow()});
        for (const auto& slot : m_lines)
            slot->line.Pause();
        m_view.SetConfigActionVisible(false);
        m_view.HideMainWindow();
        break;
    case static_cast<int>(RunControl::Resume):
        m_paused = false;
        m_view.TrayNotify(Balloon{tr("Работа возобновляется")}, Hint{TrayHintNow()});
        for (const auto& slot : m_lines)
            slot->line.Resume();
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

void Station::ExitAction() {
    m_closeAllowed = true;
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

void Station::AnnounceCall() {
    m_view.TrayBalloon(Balloon{tr("Получен вызов")});
    m_view.ShowMainWindow();
}

// The status pop-up follows the line a moment later, in order: showing or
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
    QMetaObject::invokeMethod(
        this, [this, text] { m_view.ShowError(text); }, Qt::QueuedConnection);
}

bool Station::AnyLineInCall() const {
    for (int i = 0; i < LineCount(); ++i)
        if (Line(i).State().RunMode == modem::Mode::Call)
            return true;
    return false;
}

void Station::SetLineMode(int, modem::LineMode) {
    m_forwarding->StatusChanged();
    ShowLines();
}

void Station::ShowLines() {
    if (m_lines.size() == 1) {
        m_view.SetLineIndicators({});
        m_view.SetModeCaption(ModeCaption(Line().Mode()));
        return;
    }
    // Several lines: each line's state by its number, a failed one marked.
    QList<LineIndicator> lines;
    for (int i = 0; i < LineCount(); ++i)
        lines.append({i + 1, ModeCaption(Line(i).Mode()), m_lines[std::size_t(i)]->Failed(),
                      ConfigOf(i).Port});
    m_view.SetLineIndicators(lines);
}

int Station::FailedLines() const {
    return int(std::count_if(m_lines.begin(), m_lines.end(),
                             [](const auto& slot) { return slot->Failed(); }));
}

QString Station::TrayHintNow() const {
    return TrayHint(m_paused, FailedLines());
}

namespace {

QString PortWord(const channel::ModemLine& line) {
    return line.Port().PortHandle() > 0 ? QStringLiteral("open") : QStringLiteral("closed");
}

} // namespace

QString Station::StateLine() const {
    const alarms::MessageHistory& history = m_desk.History();
    QString state =
        QStringLiteral("%1\tRunMode=%2\twindow=%3\tport=%4\tmessages=%5\treceived=%6\tshown=%7")
            .arg(modem::LineModeWord(Line().Mode()))
            .arg(static_cast<int>(Line().State().RunMode))
            .arg(WindowOnScreenWord(m_view.MainWindowOnScreen()))
            .arg(PortWord(Line()))
            .arg(history.MessageCount())
            .arg(history.ReceivedCount())
            .arg(m_desk.ShownExchange());
    // With several lines, every line's caption and port at the end.
    if (m_lines.size() > 1)
        for (int i = 0; i < LineCount(); ++i)
            state += QStringLiteral("\tline%1=%2,%3")
                         .arg(i + 1)
                         .arg(modem::LineModeWord(Line(i).Mode()), PortWord(Line(i)));
    if (const QString destinations = m_forwarding->StateFields(); !destinations.isEmpty())
        state += u'\t' + destinations;
    return state;
}

namespace {

// `when` in ISO form with the local offset ("2027-01-03T21:05:00+03:00").
QString IsoTime(const QDateTime& when) {
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace

QJsonObject Station::Status() const {
    QJsonArray lines;
    for (int i = 0; i < LineCount(); ++i)
        lines.append(QJsonObject{
            {QStringLiteral("line"), i + 1},
            {QStringLiteral("state"), modem::LineModeWord(Line(i).Mode())},
            {QStringLiteral("port"), i == 0 ? m_config.Port : m_lines[std::size_t(i)]->config.Port},
            {QStringLiteral("open"), Line(i).Port().PortHandle() > 0},
        });
    QJsonArray destinations;
    for (const Forwarding::DestinationState& state : m_forwarding->States())
        destinations.append(QJsonObject{
            {QStringLiteral("name"), state.name},
            {QStringLiteral("up"), state.up},
            {QStringLiteral("queued"), state.queued},
        });
    return QJsonObject{
        {QStringLiteral("station"), m_desk.StationName()},
        {QStringLiteral("lines"), lines},
        {QStringLiteral("messages"), m_desk.History().MessageCount()},
        {QStringLiteral("destinations"), destinations},
        {QStringLiteral("time"), IsoTime(QDateTime::currentDateTime())},
        {QStringLiteral("started"), IsoTime(m_startTime)},
    };
}

QList<qint32> Station::ExchangeSerials() const {
    QList<qint32> serials;
    for (const config::TPasport& p : m_register.ExchangeTable)
        serials << p.Serial;
    return serials;
}

QJsonObject Station::Exchange(qint32 serial) const {
    for (const config::TPasport& p : m_register.ExchangeTable) {
        if (p.Serial != serial)
            continue;
        const alarms::SensorSnapshot last =
            alarms::ReadSnapshot(m_workDir.filePath(p.Folder), [](const QString&) {});
        int kept = 0;
        for (const alarms::HistoryEntry& entry : m_desk.History().HistoryList())
            if (entry.serial == serial)
                ++kept;
        // The snapshot is written at every report: its time is the last one's
        // (the text it holds is in the system's format and without a zone).
        const QFileInfo snapshot(QFile::decodeName(
            config::FolderPathBytes(m_workDir.filePath(p.Folder)) + '/' + alarms::kSnapshotFile));
        QJsonArray names;
        for (const QString& name : p.SensorNames)
            names.append(name);
        return QJsonObject{
            {QStringLiteral("serial"), serial},
            {QStringLiteral("site"), p.Site},
            {QStringLiteral("folder"), config::ShownFolder(p.Folder)},
            {QStringLiteral("sensor_word"),
             last.since.isEmpty()
                 ? QString()
                 : QStringLiteral("%1").arg(last.word, 8, 16, QLatin1Char('0')).toUpper()},
            {QStringLiteral("received"), last.since},
            {QStringLiteral("reported"),
             last.since.isEmpty() ? QString() : IsoTime(snapshot.lastModified())},
            {QStringLiteral("sensors"), names},
            {QStringLiteral("kept"), kept},
        };
    }
    return QJsonObject{{QStringLiteral("serial"), serial}};
}

} // namespace app
