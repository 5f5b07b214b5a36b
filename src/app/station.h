#pragma once
// The station's main-thread state and its handlers: creation and destruction
// of the main window, the 200 ms tick, pause / resume / show, the hand-over of
// received bytes and the close permission. The windows call these handlers;
// the station tells them what to show through StationView.
//
// Run state (a tick is 200 ms, so 5 ticks are one second):
//   RunMode        0 idle, 2 resume pending, 4 modem start-up, 5 call in progress
//   ModemStep      step of the modem dialogue; 8 = data link active
//   StepCountdown, LinkWatchdog   counted down to 0 by the tick; a negative
//                  value keeps falling (only a negative setting makes one)
//   ReceiveEnabled the reader reads the port only while it is true
//   ModemReplyText text from the modem, one character per received byte
//   SelectedExchange  register index whose password goes into command frames

#include "alarm/records.h"
#include "app/stationview.h"
#include "config/exchanges.h"
#include "config/mainconfig.h"
#include "serial/comdaemon.h"
#include "serial/serialport.h"

#include <QByteArray>
#include <QDir>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace app {

// Values of WM_RUN_CONTROL's lParam.
enum class RunControl : int {
    Pause = 0,  // paused: port closed, window hidden
    Resume = 1, // port reopened two seconds later
    Show = 2,   // main window shown
};

inline constexpr const char* kAppTitle = "ЛОРК Сигнализация";
inline constexpr const char* kMainCaption = "ЛОРК Cигнализация"; // Latin C in the second word
inline constexpr const char* kSettingsFailedText =
    "Недопустимый параметр конфигурации, нажмите \"Готово\" в диалоге настройки для "
    "уточнения деталей";
inline constexpr const char* kNoExchangesText = "Не найдены АТС";
inline constexpr int kStartDelayTicks = 10; // 2 s from creation or resume to modem start-up
inline constexpr int kModemTrimAbove = 200; // ModemReplyText longer than this loses ...
inline constexpr int kModemTrimBy = 20;     // ... this many characters per hand-over

struct RunState {
    quint8 RunMode = 0;
    quint8 ModemStep = 0;
    qint32 StepCountdown = 0;
    qint32 LinkWatchdog = 0;
    std::atomic<bool> ReceiveEnabled{false};
    QByteArray ModemReplyText;
    qint32 SelectedExchange = 999;
    bool CloseAllowed = false;
};

// The text of the standard error box for an error that escaped a handler: a
// full stop is appended unless the text ends in one or in a character coded
// below it.
QString FaultText(const QString& message);

class Station : public QObject {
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

    // The joints of the modem dialogue and the frame receiver.
    virtual void ModemTick();
    virtual void ReceiveByte(quint8 byte);

    void ScanExchanges();
    int ExchangeCount() const { return m_register.ExchangeCount(); }
    const config::ExchangeRegister& Register() const { return m_register; }

    void SetModeCaption(const QString& caption);
    const QString& ModeCaption() const { return m_modeCaption; }
    // One line for the run-control query: state line, RunMode, window.
    QString StateLine() const;

    RunState& State() { return m_state; }
    const RunState& State() const { return m_state; }
    config::TMainConfig& MainConfig() { return m_config; }
    serial::Port& Port() { return m_port; }
    alarms::EventLog& Log() { return m_log; }
    const QDir& WorkDir() const { return m_workDir; }
    serial::TCOMDaemon* Reader() const { return m_reader.get(); }

  private:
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
};

} // namespace app
