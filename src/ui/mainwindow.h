#pragma once
// The main window TVeltraForm: caption bar and menu bar, the state line as the
// last menu item, the attention frame with the sensor display and the memo,
// the tray icon, the 200 ms main tick and the one-second attention flash. It
// only shows what the station tells it and forwards what the operator asks
// for.
//
// Menus (no accelerator letters):
//   "Работа"      ConfigAction, HelpAction "Справка" (the manual's start);
//                 ExitAction
//   "История"     Show1 "Показывать сообщения" (a check item), Clear1
//                 "Очистить" (ClearAction)
//   "Сообщение"   PrevAction, NextAction, FirstAction, LastAction; DeleteAction
//   "Свернуть"    ToTray, a command of the bar itself: hides the window
//   ModeMI        the state line
// ShowAction, HideAction and TestAction (Ctrl+Shift+F12) are on no menu;
// TestAction belongs to the window itself, so its key works while the menus
// are disabled.
//
// Which of them are enabled is decided by app::MainActionListUpdate, applied
// each time the application goes idle.
//
// F1 opens the operator's manual at the topic of the focus (ui/help.h), in
// this window, the settings dialog and the modem catalogue.

#include "app/mainrules.h"
#include "app/stationview.h"
#include "ui/help.h"

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace app {
class Station;
}

namespace ui {

class AttentionFrame;
class TConfigDlg;
class TMyStatusForm;

class TVeltraForm : public QMainWindow, public app::StationView {
    Q_OBJECT
  public:
    explicit TVeltraForm(QWidget* parent = nullptr);
    ~TVeltraForm() override;

    // The station whose handlers this window calls, and the status pop-up.
    void Attach(app::Station& station, TMyStatusForm& status);
    void StartMainTimer();

    QAction* ConfigAction() const { return m_configAction; }
    // The settings dialog, made when it is first needed (most starts never
    // open it) and then reused.
    TConfigDlg& ConfigDlg() const;
    QAction* ExitAction() const { return m_exitAction; }
    QAction* HelpAction() const { return m_helpAction; }
    // Where F1 and "Справка" send the manual's URL, here and in the settings
    // dialog (the desktop's browser unless set).
    void SetHelpOpener(HelpOpener open);
    QAction* ModeMI() const { return m_modeMI; }
    QSystemTrayIcon& TrayIcon1() { return m_trayIcon; }
    QTimer& MainTimer() { return m_mainTimer; }
    QTimer& AttTimer() { return m_attTimer; }
    AttentionFrame& AttPanel() const { return *m_attPanel; }
    int FlashStep() const { return m_flashStep; }

    // Enables and disables the menus and actions by the station's state; it
    // runs whenever the application goes idle.
    void MainActionListUpdate();
    // The notification-area icon was activated; a click (Trigger) hides the
    // window when it shows and may be hidden, else brings it up.
    void TrayIcon1Click(QSystemTrayIcon::ActivationReason reason);
    // One second of the attention flash.
    void AttTimerTimer();

    // app::StationView
    void InitMainFrame() override;
    void SetModeCaption(const QString& caption) override;
    void SetLineIndicators(const QList<app::LineIndicator>& lines) override;
    void ShowMainWindow() override;
    void HideMainWindow() override;
    void BringToFront() override;
    app::WindowOnScreen MainWindowOnScreen() const override;
    void CloseMainWindow() override;
    void SetConfigActionVisible(bool visible) override;
    void TrayNotify(const app::Balloon& balloon, const app::Hint& hint) override;
    void TrayBalloon(const app::Balloon& balloon) override;
    void SetDestinationMark(const QString& mark) override;
    void ShowStatus(const QString& text, int seconds) override;
    void HideStatus() override;
    void ShowError(const QString& text) override;
    void ShowFault(const QString& text) override;
    bool ShowSettingsDialog() override;
    void ShowPanels(const alarms::SensorPanels& panels) override;
    void SetMessageCaptions(const QString& exchange, const QString& receipt) override;
    void SetCounter(const QString& text) override;
    void AppendMemo(const QString& text) override;
    void ApplyLayout() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAction* NewAction(const char* name, const QString& caption);
    // Runs `handler` with the station, through its error box; nothing
    // without a station.
    void WithStation(const std::function<void(app::Station&)>& handler);
    int MessageCount() const;
    // Shows the frame as `layout` says and sizes the window to it.
    void ApplyLayoutOf(const app::Layout& layout);
    // Gives the window the size of its panels, or, while the window manager
    // has not yet placed a window just shown, keeps it until it has.
    void SizeWindow();
    // Brings a minimised window back, as it was laid out, and raises it.
    void ComeBack();
    void Show1Click(bool checked);
    void ClearActionExecute();

    QPointer<app::Station> m_station;
    TMyStatusForm* m_status = nullptr;
    mutable std::unique_ptr<TConfigDlg> m_configDlg;
    AttentionFrame* m_attPanel;

    QAction* m_exitAction;
    QAction* m_helpAction;
    HelpOpener m_openHelp = DesktopHelpOpener();
    QAction* m_showAction;
    QAction* m_hideAction;
    QAction* m_clearAction;
    QAction* m_configAction;
    QAction* m_testAction;
    QAction* m_nextAction;
    QAction* m_prevAction;
    QAction* m_deleteAction;
    QAction* m_firstAction;
    QAction* m_lastAction;

    QMenu* m_history1;
    QAction* m_show1;
    QAction* m_clear1;
    QMenu* m_message1;
    QAction* m_toTray;
    QAction* m_modeMI;
    QAction* m_destinationMI;
    // With several lines: a bar under the menu bar with every line's
    // indicator ("Line1" ...), two to a row; hidden with one line.
    QToolBar* m_linesBar;
    QWidget* m_linesBox;
    QList<app::LineIndicator> m_lineIndicators; // as last shown

    QSystemTrayIcon m_trayIcon;
    QTimer m_mainTimer;
    QTimer m_attTimer;
    int m_flashStep = 0;
    std::optional<app::ActionStates> m_appliedActions; // as last set on the actions
    // False from each showing until the window is first exposed: until then
    // the window manager may not have told where it placed the window, and
    // a resize would send the place the window was asked for instead.
    bool m_placed = false;
    bool m_sizePending = false;
    int m_clientHeight = 0; // of the layout last applied
    bool m_destroyed = false;
};

// The station's icon, drawn rather than shipped: a red bell on a round badge.
QIcon StationIcon();

} // namespace ui
