/*
 * Shows a frameless blue pop-up with a silver text field and counts its remaining seconds down on
 * a one-second timer. Showing it sets text, position and count; the timer event lowers the count
 * and finally hides it through the same method that callers use.
 */
#include "ui/statusform.h"

#include <QGuiApplication>
#include <QScreen>

namespace ui {

TMyStatusForm::TMyStatusForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_statusLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("MyStatusForm"));
    // Keyboard focus stays with the window the user is working in when the pop-up appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::blue);
    setPalette(pal);
    setFixedSize(406, 66);

    m_statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    m_statusLabel->setGeometry(13, 13, 378, 39);
    // A label is transparent by default, so without this the form's blue would lie behind the
    // text.
    m_statusLabel->setAutoFillBackground(true);
    QPalette labelPal = m_statusLabel->palette();
    labelPal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0)); // silver
    labelPal.setColor(QPalette::WindowText, Qt::black);
    m_statusLabel->setPalette(labelPal);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(16);
    m_statusLabel->setFont(font);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setTextFormat(Qt::PlainText); // "&" shows as itself

    m_leftTimer.setInterval(1000);
    connect(&m_leftTimer, &QTimer::timeout, this, &TMyStatusForm::LeftTimerTimer);
}

void TMyStatusForm::ShowStatus(const QString& text, int seconds) {
    m_statusLabel->setText(text);
    if (!m_leftTimer.isActive())
        m_leftTimer.start(); // a running timer keeps its rhythm
    // Without a primary screen the form keeps its old position and is still shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    raise();
    m_statusLabel->repaint(); // the text is on screen before the caller goes on
    m_statusShown = true;
    m_statusSecondsLeft = seconds;
}

void TMyStatusForm::HideStatus() {
    if (!m_statusShown)
        return;
    m_leftTimer.stop();
    hide();
    m_statusShown = false;
}

void TMyStatusForm::LeftTimerTimer() {
    // From 2 the events leave 1, then 0, and the third one hides the form.
    if (m_statusSecondsLeft != 0)
        --m_statusSecondsLeft;
    else
        HideStatus();
}

} // namespace ui
