#pragma once
// The station builds and wires its parts: the settings, the exchange
// register, the modem line, the alarm desk and the window's view, and runs
// what the operator and run control ask of them (start-up, pause, resume,
// show, the settings dialog, the end). The line tells it what happens on the
// line (LineHost); boxes that would wait for the operator are posted from
// there and opened once that handling has returned.

#include "alarms/desk.h"
#include "app/forwarding.h"
#include "app/runcontrol.h"
#include "app/stationview.h"
#include "channel/modemline.h"
#include "config/exchanges.h"
#include "config/mainconfig.h"
#include "config/settingsdialog.h"
#include "modem/tickclock.h"

#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace app {

// The lines of --check (the window has its own words for them).
inline constexpr const char* kSettingsFailedText =
    "Недопустимый параметр конфигурации, нажмите \"Готово\" в диалоге настройки для "
    "уточнения деталей";
inline constexpr const char* kNoExchangesText = "Не найдены АТС";

// The text of the standard error box for an error that escaped a handler: a
// full stop is appended unless the text ends in one or in a character coded
// below it.
QString FaultText(const QString& message);

// What the settings dialog asks of the station: the settings on show, the
// ports to offer and the confirm.
class SettingsSite {
  public:
    virtual ~SettingsSite() = default;
    virtual const config::TMainConfig& MainConfig() const = 0;
    // The system's ports and the configured one (see config::OfferedPorts).
    virtual QStringList SettingsPorts() = 0;
    // "Готово" (see config::ConfirmSettings), the port reopened by the line.
    // A refusal is shown in the error box; the control to focus is returned.
    // Nothing when the settings were saved.
    virtual std::optional<config::ConfigControl>
    ConfirmSettings(const config::ConfigChoice& choice) = 0;
    // Every line's settings, the first line's first.
    virtual std::vector<config::TMainConfig> LineSettings() const = 0;
    // "Готово" with one choice per line (one to config::kMaxLines): lines
    // beyond them are closed, new ones opened, every line's port reopened,
    // then config::ConfirmLines. A refusal is shown in the error box and
    // returned (its line and control to focus); nothing when saved.
    virtual std::optional<config::ConfigRefusal>
    ConfirmLines(std::span<const config::ConfigChoice> choices) = 0;
    // The notification command and the reminder period (group "Оповещение").
    virtual config::NotifySettings NotifySettings() const = 0;
    // Takes them over and saves them; the message of the refusal when the
    // file could not be written (nothing is shown), nothing when saved.
    virtual std::optional<QString> ConfirmNotify(const config::NotifySettings& notify) = 0;
    // "Проверить": one test event for `command` (as typed, not yet saved),
    // run in the background; each line of its outcome goes to `outcome` and
    // to the event log.
    virtual void TestNotify(const QString& command,
                            std::function<void(const QString&)> outcome) = 0;
};

class Station : public QObject, public SettingsSite, public deliver::StationFacts {
    Q_OBJECT
  public:
    Station(StationView& view, QDir workDir, config::SettingsStore store);
    ~Station() override;

    // Main window created: event log, report file, the line started.
    // Throws alarms::IoError when the event log cannot be created.
    void FormCreate();
    // Main window destroyed: the line stopped, the records closed.
    void FormDestroy();

    // Start-up steps after the windows exist. The settings check, with the
    // error message and the settings dialog after a first failure; false when
    // the second check fails too.
    bool StartupCheck();
    // A start nobody watches (at login): when the only line's port does not
    // open at the start, it is shown failed and tried again every few
    // seconds (an adapter that appears after the login) instead of failing
    // the settings check. With several lines that holds whenever another
    // line's port opens.
    void KeepTryingMissingPort(bool on) { m_keepTryingPort = on; }
    // Scans the exchanges; false, after "Не найдены АТС", when there are none.
    // Then the desk restores the messages kept when the station last ended
    // (or crashed).
    bool StartupScan();

    // One 200 ms tick, for every line.
    void MainTimerTimer();
    // The tick's timer (the window's): from now on started only for the
    // next tick a line needs (see modem::TickClock), stopped while no line
    // has a tick's work, and planned again after each tick, each block of
    // received bytes and each call of the station into its lines (a pause,
    // a resume, new settings ...).
    void DriveTick(QTimer& timer);
    // WM_RUN_CONTROL: pause, resume, show; other values do nothing.
    void OnRunControl(int lParam);

    bool FormCloseQuery() const { return m_closeAllowed; }
    void ExitAction();

    // Runs a handler; an error that escapes it goes to the standard error box
    // and the rest of the handler is skipped.
    void Guarded(const std::function<void()>& handler);

    // The settings action: reception is off on every line while the settings
    // dialog is open.
    void ConfigAction();

    // SettingsSite
    const config::TMainConfig& MainConfig() const override { return m_config; }
    QStringList SettingsPorts() override;
    std::optional<config::ConfigControl>
    ConfirmSettings(const config::ConfigChoice& choice) override;
    std::vector<config::TMainConfig> LineSettings() const override;
    std::optional<config::ConfigRefusal>
    ConfirmLines(std::span<const config::ConfigChoice> choices) override;
    config::NotifySettings NotifySettings() const override { return m_notify; }
    std::optional<QString> ConfirmNotify(const config::NotifySettings& notify) override;
    void TestNotify(const QString& command, std::function<void(const QString&)> outcome) override;

    alarms::AlarmDesk& Desk() { return m_desk; }
    const alarms::AlarmDesk& Desk() const { return m_desk; }
    // The first line, and line `index` (0 for the first) of LineCount().
    const channel::ModemLine& Line() const { return Line(0); }
    const channel::ModemLine& Line(int index) const;
    int LineCount() const { return int(m_lines.size()); }
    // Some line is in a call (the settings dialog would cut it).
    bool AnyLineInCall() const;
    // Lines whose port is lost or whose modem is silent now.
    int FailedLines() const;
    // What a line tells the station, as the line tells it.
    channel::LineHost& HostOf(int index);
    const config::ExchangeRegister& Register() const { return m_register; }
    const QDir& WorkDir() const { return m_workDir; }

    // One line for the run-control query: state line, RunMode, window.
    QString StateLine() const;

    // The destinations of the events (the command, the broker).
    Forwarding& Forward() { return *m_forwarding; }

    // deliver::StationFacts: what the broker's retained topics say.
    QJsonObject Status() const override;
    QList<qint32> ExchangeSerials() const override;
    QJsonObject Exchange(qint32 serial) const override;

  private:
    // One modem line with its settings and what it tells the station.
    class LineSlot;
    friend class LineSlot;

    // What a line tells, from line `index`.
    void SetLineMode(int index, modem::LineMode mode);
    // The lines' states to the window: the state line with one, every
    // line's indicator with several.
    void ShowLines();
    QString TrayHintNow() const;
    void AnnounceCall();
    void ShowStatus(const QString& text, int seconds);
    void HideStatus();
    void ShowError(const QString& text);
    // The lines made or closed to number `count`, the new ones started; each
    // line's event-log lines named when there are several.
    void MatchLines(int count);
    // The settings of line `index`: the first line's are the station's own.
    config::TMainConfig& ConfigOf(int index);

    // The tick's timer set for the next tick the lines need, or stopped.
    void PlanTick();
    // The ticks left out whose boundaries have passed are counted in, before
    // a call changes what a line does (a pause, a resume, new settings): they
    // went by before it.
    void CatchUpTicks();
    // Held around each call of the station into its lines: the ticks passed
    // are counted in first, the tick is planned again at the end.
    class LinesTouched {
      public:
        explicit LinesTouched(Station& station) : m_station(station) { station.CatchUpTicks(); }
        ~LinesTouched() { m_station.PlanTick(); }
        LinesTouched(const LinesTouched&) = delete;
        LinesTouched& operator=(const LinesTouched&) = delete;

      private:
        Station& m_station;
    };

    // The settings check of start-up, then the report file: the check makes
    // the working directories, among them the one the report file lives in.
    bool CheckSettings();
    // Boxes that wait for the operator are never opened inside the handling
    // of received bytes or of the tick: they are posted and opened once that
    // handling has returned, so that the line goes on meanwhile.
    void FaultLater(const QString& text);

    StationView& m_view;
    QDir m_workDir;
    QDateTime m_startTime = QDateTime::currentDateTime(); // told in the status
    config::SettingsStore m_store;
    config::TMainConfig m_config;
    config::ExchangeRegister m_register;
    alarms::AlarmDesk m_desk{m_config, m_register, m_workDir, m_view};
    std::vector<std::unique_ptr<LineSlot>> m_lines;
    bool m_started = false;      // FormCreate has started the lines
    bool m_running = false;      // the start-up is done: the station has said it started
    bool m_closeAllowed = false; // "Выход" or an end signal: the start-up goes no further
    bool m_keepTryingPort = false;
    bool m_paused = false; // the run-control's pause
    config::NotifySettings m_notify;
    config::MqttSettings m_mqtt;
    config::SnmpSettings m_snmp;
    std::unique_ptr<alarms::Notifier> m_testNotifier; // "Проверить"'s own
    std::unique_ptr<Forwarding> m_forwarding;
    QTimer* m_tickTimer = nullptr; // from DriveTick until FormDestroy
    std::optional<modem::TickClock> m_tickClock;
    qint64 m_nextTick = 0; // the tick the timer is set for
};

} // namespace app
