#pragma once
// The station's main-thread state and its handlers: creation and destruction
// of the main window, the 200 ms tick, pause / resume / show, the hand-over of
// received bytes and the close permission. The windows call these handlers;
// the station tells them what to show through StationView.

#include "alarms/datetimetext.h"
#include "alarms/history.h"
#include "alarms/journal.h"
#include "alarms/records.h"
#include "alarms/sensorpanels.h"
#include "alarms/sound.h"
#include "app/runcontrol.h"
#include "app/stationview.h"
#include "config/exchanges.h"
#include "config/mainconfig.h"
#include "config/settingsdialog.h"
#include "exlink/exchangelink.h"
#include "modem/modemdialogue.h"
#include "modem/runstate.h"
#include "serial/comdaemon.h"
#include "serial/serialport.h"

#include <QByteArray>
#include <QDir>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace app {

inline constexpr const char* kAppTitle = "ЛОРК Сигнализация";
inline constexpr const char* kMainCaption = "ЛОРК Cигнализация"; // Latin C in the second word
inline constexpr const char* kSettingsFailedText =
    "Недопустимый параметр конфигурации, нажмите \"Готово\" в диалоге настройки для "
    "уточнения деталей";
inline constexpr const char* kNoExchangesText = "Не найдены АТС";
// From creation or resume to modem start-up.
inline constexpr qint32 kStartDelayTicks = modem::Ticks(std::chrono::seconds(2));
// A port whose reads fail this many times in a row (about a second) is taken
// for a dead line: it is closed and tried again every kReopenDelayTicks.
inline constexpr int kLineLostReads = 10;
inline constexpr qint32 kReopenDelayTicks = modem::Ticks(std::chrono::seconds(3));

using modem::RunState;

// The text of the standard error box for an error that escaped a handler: a
// full stop is appended unless the text ends in one or in a character coded
// below it.
QString FaultText(const QString& message);

class Station : public QObject, public modem::DialogueHost, public exlink::LinkHost {
    Q_OBJECT
  public:
    Station(StationView& view, QDir workDir, config::SettingsStore store);
    ~Station() override;

    // Main window created: event log, report file, run state, reader thread.
    // Throws alarms::IoError when the event log cannot be created.
    void FormCreate();
    // Main window destroyed: reader stopped, port closed, event log closed.
    void FormDestroy();

    // Start-up steps after the windows exist. The settings check, with the
    // error message and the settings dialog after a first failure; false when
    // the second check fails too.
    bool StartupCheck();
    // Scans the exchanges; false, after "Не найдены АТС", when there are none.
    // Then the messages kept when the station last ended (or crashed) come
    // back from the journal, and temporary snapshot files a crash left are
    // removed.
    bool StartupScan();

    // One 200 ms tick.
    void MainTimerTimer();
    // WM_RUN_CONTROL: pause, resume, show; other values do nothing.
    void OnRunControl(int lParam);
    // WM_RX_DATA: `count` bytes at the start of `buffer` (-1 after a failed read).
    void OnRxData(const char* buffer, int count);

    bool FormCloseQuery() const { return m_state.CloseAllowed; }
    void ExitAction();

    // Runs a handler; an error that escapes it goes to the standard error box
    // and the rest of the handler is skipped.
    void Guarded(const std::function<void()>& handler);

    // The settings action: reception is off while the settings dialog is open.
    void ConfigAction();
    // The settings dialog's port list: the system's ports and the configured
    // one (see config::OfferedPorts).
    QStringList SettingsPorts();
    // The settings dialog's "Готово" (see config::ConfirmSettings) on the
    // station's settings and port. A refusal is shown in the error box; the
    // control to focus is returned. Nothing when the settings were saved.
    std::optional<config::ConfigControl> ConfirmSettings(const config::ConfigChoice& choice);

    // modem::DialogueHost
    void SetModeCaption(const QString& caption) override;
    void AnnounceCall() override;
    void RingAlert() override;
    void LinkStart() override;
    bool ResyncPending() const override;
    void ModemNotAnswering() override;
    void PreparationFailed() override;

    // exlink::LinkHost
    void PlayAlert(const alarms::SoundFile& file, const alarms::LoopText& loopText) override;
    void ShowStatus(const QString& text, int seconds) override;
    void HideStatus() override;
    void ShowError(const QString& text) override;
    bool AddMessage(quint32 sensorWord, int exchange) override;
    QDateTime Now() const override { return m_clock(); }
    void SetClock(alarms::Clock clock) { m_clock = std::move(clock); }

    void StopSound();

    // The message history's actions. GoToMessage shows stored entry `index`
    // (NextAction, PrevAction, FirstAction, LastAction); DeleteAction deletes
    // the entry on show; TestAction feeds a random message through AddMessage.
    void GoToMessage(int index);
    void DeleteAction();
    void TestAction();
    const alarms::MessageHistory& History() const { return m_history; }
    const alarms::SensorPanels& Panels() const { return m_panels; }

    void ScanExchanges();
    int ExchangeCount() const { return m_register.ExchangeCount(); }
    const config::ExchangeRegister& Register() const { return m_register; }

    const QString& ModeCaption() const { return m_modeCaption; }
    // One line for the run-control query: state line, RunMode, window.
    QString StateLine() const;

    const RunState& State() const { return m_state; }
    const config::TMainConfig& MainConfig() const { return m_config; }
    const serial::Port& Port() const { return m_port; }
    const alarms::EventLog& Log() const { return m_log; }
    const QDir& WorkDir() const { return m_workDir; }
    const serial::TCOMDaemon* Reader() const { return m_reader.get(); }

  private:
    // The station's tests arrange run states, settings and ports through it.
    friend struct StationProbe;

    // The settings check of start-up, then the report file: the check makes
    // the working directories, among them the one the report file lives in.
    bool CheckSettings();
    // The port's reads keep failing: the state line and the event log say so,
    // the port is closed and reopened every few seconds.
    void LineLost();

    StationView& m_view;
    QDir m_workDir;
    config::SettingsStore m_store;
    RunState m_state;
    config::TMainConfig m_config;
    serial::Port m_port;
    alarms::EventLog m_log;
    std::unique_ptr<serial::TCOMDaemon> m_reader;
    QString m_modeCaption = QStringLiteral("Состояние");
    config::ExchangeRegister m_register;
    modem::ModemDialogue m_modem{m_state, m_config, m_port, *this};
    exlink::ExchangeLink m_link{m_state, m_config, m_register, m_port, m_log, m_workDir, *this};
    alarms::SoundPlayer m_sound{[this](const QString& line) { LogEvent(line); }};
    alarms::Clock m_clock = alarms::SystemNow;
    bool m_traceState = false;
    bool m_lineLost = false; // since the line was lost, nothing has come from the modem
    alarms::MessageHistory m_history;
    alarms::SensorPanels m_panels;
    QString m_shownExchange; // Pan19 as last set

    void ShowStoredMessage(const alarms::HistoryEntry& entry);
    // The exchange and receipt line of the message on show, for the captions.
    void NoteShown(const alarms::HistoryEntry& entry, const QString& receipt);
    void RemoveSnapshotLeftovers();
    // The messages of the journal back in the history, the last one on show.
    void RestoreMessages();
    // The previous run's event log, moved to the archive folder before a new
    // one is made; failures go to `failures`.
    void KeepPreviousLog(QStringList& failures);

    // The window follows the messages a moment later: a message's records and
    // its 'S' never wait for the window's layout and painting. The memo texts
    // wait here; RefreshView shows the present message, counter and layout.
    void RefreshViewSoon();
    void RefreshView();
    QStringList m_memoPending;
    bool m_refreshPending = false;
    QString m_shownReceipt; // Pan20 as last set

    // Boxes that wait for the operator are never opened inside the handling
    // of received bytes or of the tick: they are posted and opened once that
    // handling has returned, so that the line goes on meanwhile.
    void FaultLater(const QString& text);
    void ErrorLater(const QString& text);

    alarms::MessageJournal m_journal;
    // A line for the event log from the register scan or the sound player,
    // once the log is open (the scan can run before).
    void LogEvent(const QString& line);
};

} // namespace app
