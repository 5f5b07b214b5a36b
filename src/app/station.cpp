#include "app/station.h"

#include "config/checksettings.h"

#include <QMetaObject>

namespace app {

QString FaultText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

Station::Station(StationView& view, QDir workDir, config::SettingsStore store)
    : m_view(view), m_workDir(std::move(workDir)), m_store(std::move(store)) {
    // A full disk shows one error box per run of failed records, and the
    // calls go on.
    m_desk.Log().SetFailureHandler(
        [this](const QString& message) { FaultLater(FaultText(message)); });
}

Station::~Station() = default;

void Station::FormCreate() {
    m_desk.Open(); // throws: the rest of the creation is skipped
    // The attention flash, the history and the sensor bars join here with the
    // main window's full layout.
    m_view.InitMainFrame();
    m_line.Start();
    m_view.ShowMainWindow();
}

void Station::FormDestroy() {
    m_line.Stop();
    m_desk.Close();
}

bool Station::CheckSettings() {
    bool ok = config::CheckSettings(m_config, m_store, m_workDir);
    ok = m_line.OpenPort() && ok;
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
    m_line.SetReceiving(false);
    m_view.ShowSettingsDialog();
    m_line.SetReceiving(true);
}

QStringList Station::SettingsPorts() {
    return config::OfferedPorts(m_line.SystemPorts(), m_config.Port);
}

std::optional<config::ConfigControl> Station::ConfirmSettings(const config::ConfigChoice& choice) {
    config::TakePort(m_config, choice);
    std::optional<config::ConfigRefusal> refusal =
        m_line.ReopenPort() ? config::ConfirmSettings(m_config, m_store, choice)
                            : config::ConfigRefusal{QString::fromUtf8(config::kPortRefusedText),
                                                    config::ConfigControl::PortComboBox};
    if (!refusal)
        return std::nullopt;
    m_view.ShowError(refusal->message);
    return refusal->focus;
}

bool Station::StartupScan() {
    m_register.ScanExchanges(
        m_workDir, [this](const QString& text) { m_view.ShowError(text); },
        [this](const QString& line) { m_desk.LogEvent(line); });
    if (m_register.ExchangeCount() == 0) {
        m_view.ShowError(QString::fromUtf8(kNoExchangesText));
        return false;
    }
    m_desk.Restore();
    return true;
}

void Station::OnRunControl(int lParam) {
    switch (lParam) {
    case static_cast<int>(RunControl::Pause):
        m_view.TrayNotify(Balloon{QStringLiteral("Работа приостановлена")},
                          Hint{QStringLiteral("ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО")});
        m_line.Pause();
        m_view.SetConfigActionVisible(false);
        m_view.HideMainWindow();
        break;
    case static_cast<int>(RunControl::Resume):
        m_view.TrayNotify(Balloon{QStringLiteral("Работа возобновляется")},
                          Hint{QStringLiteral("ЛОРК Сигнализация")});
        m_line.Resume();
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
    m_view.TrayBalloon(Balloon{QStringLiteral("Получен вызов")});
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

QString Station::StateLine() const {
    const alarms::MessageHistory& history = m_desk.History();
    return QStringLiteral("%1\tRunMode=%2\twindow=%3\tport=%4\tmessages=%5\treceived=%6\tshown=%7")
        .arg(m_line.ModeCaption())
        .arg(static_cast<int>(m_line.State().RunMode))
        .arg(WindowOnScreenWord(m_view.MainWindowOnScreen()))
        .arg(m_line.Port().PortHandle() > 0 ? QStringLiteral("open") : QStringLiteral("closed"))
        .arg(history.MessageCount())
        .arg(history.ReceivedCount())
        .arg(m_desk.ShownExchange());
}

} // namespace app
