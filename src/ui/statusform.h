#pragma once
// The status pop-up: one line about the link with an exchange, on top of every
// window, closing itself after a number of seconds unless the link code hides
// it first. ShowStatus(text, n) closes it at the (n+1)-th LeftTimer event.

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace ui {

class TMyStatusForm : public QWidget {
    Q_OBJECT
  public:
    explicit TMyStatusForm(QWidget* parent = nullptr);

    void ShowStatus(const QString& text, int seconds);
    void HideStatus();

    // One LeftTimer event (every second while the pop-up is shown).
    void LeftTimerTimer();

    bool StatusShown() const { return m_statusShown; }
    int StatusSecondsLeft() const { return m_statusSecondsLeft; }
    QLabel* StatusLabel() const { return m_statusLabel; }
    QTimer& LeftTimer() { return m_leftTimer; }

  private:
    QLabel* m_statusLabel;
    QTimer m_leftTimer;
    bool m_statusShown = false;
    int m_statusSecondsLeft = 0;
};

} // namespace ui
