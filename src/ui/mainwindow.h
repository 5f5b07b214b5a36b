#pragma once
// The main window TVeltraForm: caption bar and menu bar, the state line as the
// last menu item, the tray icon, and the 200 ms main tick. It only shows what
// the station tells it and forwards what the operator asks for.

#include "app/stationview.h"

#include <QAction>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QTimer>

namespace app {
class Station;
}

namespace ui {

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
    QAction* ExitAction() const { return m_exitAction; }
    QAction* ModeMI() const { return m_modeMI; }
    QSystemTrayIcon& TrayIcon1() { return m_trayIcon; }
    QTimer& MainTimer() { return m_mainTimer; }

    // app::StationView
    void InitMainFrame() override;
    void SetModeCaption(const QString& caption) override;
    void ShowMainWindow() override;
    void HideMainWindow() override;
    void BringToFront() override;
    bool IsMainWindowVisible() const override;
    void CloseMainWindow() override;
    void SetConfigActionVisible(bool visible) override;
    void TrayNotify(const app::Balloon& balloon, const app::Hint& hint) override;
    void TrayBalloon(const app::Balloon& balloon) override;
    void ShowStatus(const QString& text, int seconds) override;
    void HideStatus() override;
    void ShowError(const QString& text) override;
    void ShowFault(const QString& text) override;
    bool ShowSettingsDialog() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnConfigAction();
    void TrayIcon1Click(QSystemTrayIcon::ActivationReason reason);

    app::Station* m_station = nullptr;
    TMyStatusForm* m_status = nullptr;
    QAction* m_configAction;
    QAction* m_exitAction;
    QAction* m_modeMI;
    QSystemTrayIcon m_trayIcon;
    QTimer m_mainTimer;
    bool m_destroyed = false;
};

// The station's icon, drawn rather than shipped: a red bell on a round badge.
QIcon StationIcon();

} // namespace ui
