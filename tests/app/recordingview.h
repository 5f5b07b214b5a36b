/*
 * Nothing is drawn here: most overrides append a text entry to `calls`, and several also keep
 * their argument in a field. A caller can thus check the order of requests in `calls` and the
 * resulting state in the fields. Two methods answer back, MainWindowOnScreen from `visible` and
 * ShowSettingsDialog with a fixed false.
 */
#pragma once
// A StationView that records what the station asked of its windows, in order.

#include "app/stationview.h"

#include <QStringList>

class RecordingView : public app::StationView {
  public:
    // Entries are matched as plain text, so rewording one changes what a comparison sees. No
    // method here empties the list.
    QStringList calls;
    bool visible = false;
    bool configVisible = true;
    QString caption;
    QList<app::LineIndicator> indicators;
    QString hint;
    // The message side: the grid as last painted, the captions, the counter
    // and the memo.
    alarms::SensorPanels panels;
    QString pan19, pan20, counter;
    QStringList memo;

    void InitMainFrame() override { calls << "InitMainFrame"; }
    // Leaves no entry in `calls`, so indicator updates don't show up in a recorded sequence.
    void SetLineIndicators(const QList<app::LineIndicator>& lines) override { indicators = lines; }
    void SetModeCaption(const QString& c) override {
        caption = c;
        calls << "Caption " + c;
    }
    void ShowMainWindow() override {
        visible = true;
        calls << "Show";
    }
    void HideMainWindow() override {
        visible = false;
        calls << "Hide";
    }
    void BringToFront() override {
        visible = true;
        calls << "BringToFront";
    }
    // Hidden until the first Show or BringToFront; CloseMainWindow doesn't change the answer.
    app::WindowOnScreen MainWindowOnScreen() const override {
        return visible ? app::WindowOnScreen::Shown : app::WindowOnScreen::Hidden;
    }
    void CloseMainWindow() override { calls << "Close"; }
    void SetConfigActionVisible(bool v) override {
        configVisible = v;
        calls << (v ? "ConfigAction visible" : "ConfigAction invisible");
    }
    // Goes through TrayBalloon, so `calls` gets the same "Balloon ..." entry either way; only
    // `hint` tells the two apart.
    void TrayNotify(const app::Balloon& balloon, const app::Hint& h) override {
        hint = h.text;
        TrayBalloon(balloon);
    }
    void TrayBalloon(const app::Balloon& balloon) override { calls << "Balloon " + balloon.text; }
    void SetDestinationMark(const QString& mark) override { calls << "Mark " + mark; }
    void ShowStatus(const QString& text, int seconds) override {
        // ShowStatus("Ready", 5) records "Status Ready 5".
        calls << QStringLiteral("Status %1 %2").arg(text).arg(seconds);
    }
    void HideStatus() override { calls << "HideStatus"; }
    void ShowError(const QString& text) override { calls << "Error " + text; }
    void ShowFault(const QString& text) override { calls << "Fault " + text; }
    bool ShowSettingsDialog() override {
        calls << "SettingsDialog";
        return false;
    }
    // The entry carries no contents, and `panels` holds just the latest grid.
    void ShowPanels(const alarms::SensorPanels& p) override {
        panels = p;
        calls << "Panels";
    }
    void SetMessageCaptions(const QString& exchange, const QString& receipt) override {
        pan19 = exchange;
        pan20 = receipt;
        calls << "Captions";
    }
    void SetCounter(const QString& text) override {
        counter = text;
        calls << "Counter " + text;
    }
    // Unlike the counter, texts accumulate, repeats included.
    void AppendMemo(const QString& text) override {
        memo << text;
        calls << "Memo";
    }
    void ApplyLayout() override { calls << "Layout"; }
};
