#pragma once
// What the station's logic asks of its windows. The window layer implements
// it; tests use a recording one. Everything here runs on the main thread.

#include "alarms/deskview.h"

#include <QList>
#include <QString>

namespace app {

// The tray icon's balloon text and its hint, as types of their own so that the
// two can't be swapped.
struct Balloon {
    QString text;
};
struct Hint {
    QString text;
};

// One line's indicator on a station with several lines: its number, its
// state's caption, whether it has failed (its port lost or its modem silent)
// and its port.
struct LineIndicator {
    int number = 0;
    QString caption;
    bool failed = false;
    QString port;

    friend bool operator==(const LineIndicator&, const LineIndicator&) = default;
};

// Where the main window is: shown, minimised by the window manager (on screen
// for the station, out of sight for the operator), or hidden (in the tray or
// paused).
enum class WindowOnScreen { Shown, Minimised, Hidden };

// The word of the state line for `where`: "shown", "minimised" or "hidden".
inline QString WindowOnScreenWord(WindowOnScreen where) {
    switch (where) {
    case WindowOnScreen::Shown:
        return QStringLiteral("shown");
    case WindowOnScreen::Minimised:
        return QStringLiteral("minimised");
    case WindowOnScreen::Hidden:
        return QStringLiteral("hidden");
    }
    return {};
}

// The message part of the window is the alarm desk's view.
class StationView : public alarms::DeskView {
  public:
    // Main window frame at creation: caption, client height 0, top-left corner.
    virtual void InitMainFrame() = 0;
    // The state line, the last item of the menu bar, with one line.
    virtual void SetModeCaption(const QString& caption) = 0;
    // Every line's indicator with several lines, in their order; empty with
    // one line (the state line shows its state then).
    virtual void SetLineIndicators(const QList<LineIndicator>& lines) = 0;
    // Shows the main window, brings it back when it was minimised, and raises
    // it; its size and place stay as they are.
    virtual void ShowMainWindow() = 0;
    virtual void HideMainWindow() = 0;
    // A second start: hide, restore from minimised, show and make foreground.
    virtual void BringToFront() = 0;
    virtual WindowOnScreen MainWindowOnScreen() const = 0;
    // Closes the main window; it asks the station whether it may close.
    virtual void CloseMainWindow() = 0;
    virtual void SetConfigActionVisible(bool visible) = 0;
    // Tray icon: set the balloon text and the hint, then show the balloon.
    virtual void TrayNotify(const Balloon& balloon, const Hint& hint) = 0;
    // Tray icon: set the balloon text and show the balloon; the hint stays.
    virtual void TrayBalloon(const Balloon& balloon) = 0;
    // A mark in the window while a destination of the events is down
    // ("Нет подтверждений: mqtt"); empty: no mark.
    virtual void SetDestinationMark(const QString& mark) = 0;

    // The status pop-up and the error box.
    virtual void ShowStatus(const QString& text, int seconds) = 0;
    virtual void HideStatus() = 0;
    virtual void ShowError(const QString& text) = 0;
    // The standard error box for an error that escaped a handler; `text` is
    // already finished (see FaultText).
    virtual void ShowFault(const QString& text) = 0;

    // The settings dialog, modal. False when it was cancelled or does not exist.
    virtual bool ShowSettingsDialog() = 0;
};

} // namespace app
