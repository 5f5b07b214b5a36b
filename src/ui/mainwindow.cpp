#include "ui/mainwindow.h"

#include "app/station.h"
#include "ui/errorbox.h"
#include "ui/statusform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QSessionManager>

namespace ui {

using namespace std::chrono_literals;

namespace {
constexpr int kClientWidth = 640;
constexpr const char* kTrayTitle = "ЛОРК - Сигнализация";
} // namespace

QIcon StationIcon() {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xC0, 0, 0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 30, 30);
    QPainterPath bell;
    bell.moveTo(16, 6);
    bell.cubicTo(9, 6, 9, 14, 9, 18);
    bell.lineTo(7, 22);
    bell.lineTo(25, 22);
    bell.lineTo(23, 18);
    bell.cubicTo(23, 14, 23, 6, 16, 6);
    p.setBrush(QColor(0xFF, 0xD7, 0x00));
    p.drawPath(bell);
    p.drawEllipse(QPointF(16, 24.5), 2.5, 2.5);
    return QIcon(pix);
}

TVeltraForm::TVeltraForm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("VeltraForm"));
    setWindowIcon(StationIcon());
    setCentralWidget(new QWidget(this));
    QFont f = font();
    f.setFamily(QStringLiteral("sans-serif"));
    f.setPixelSize(10);
    setFont(f);

    m_configAction = new QAction(QStringLiteral("Настройка"), this);
    m_configAction->setObjectName(QStringLiteral("ConfigAction"));
    m_exitAction = new QAction(QStringLiteral("Выход"), this);
    m_exitAction->setObjectName(QStringLiteral("ExitAction"));

    QMenu* work = menuBar()->addMenu(QStringLiteral("Работа"));
    work->addAction(m_configAction);
    work->addSeparator();
    work->addAction(m_exitAction);
    // The state line: a menu bar item that is only read.
    m_modeMI = menuBar()->addAction(QStringLiteral("Состояние"));
    m_modeMI->setObjectName(QStringLiteral("ModeMI"));

    connect(m_configAction, &QAction::triggered, this, &TVeltraForm::OnConfigAction);
    connect(m_exitAction, &QAction::triggered, this, [this] {
        if (m_station)
            m_station->ExitAction();
    });

    m_trayIcon.setIcon(windowIcon());
    m_trayIcon.setToolTip(QString::fromUtf8(app::kAppTitle));
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, &TVeltraForm::TrayIcon1Click);
    m_trayIcon.show();

    m_mainTimer.setInterval(modem::kTickPeriod);
    connect(&m_mainTimer, &QTimer::timeout, this, [this] {
        if (m_station)
            m_station->Guarded([this] { m_station->MainTimerTimer(); });
    });

#ifndef QT_NO_SESSIONMANAGER
    // Logging off or shutting down is refused like every other close request.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (m_station && !m_station->FormCloseQuery() && manager.allowsInteraction()) {
            manager.cancel();
            manager.release();
        }
    });
#endif
}

TVeltraForm::~TVeltraForm() = default;

void TVeltraForm::Attach(app::Station& station, TMyStatusForm& status) {
    m_station = &station;
    m_status = &status;
}

void TVeltraForm::StartMainTimer() {
    m_mainTimer.start();
}

void TVeltraForm::InitMainFrame() {
    setWindowTitle(QString::fromUtf8(app::kMainCaption));
    centralWidget()->setFixedHeight(0); // only the caption and menu bar show
    setFixedSize(kClientWidth, menuBar()->sizeHint().height());
    move(0, 0);
}

void TVeltraForm::SetModeCaption(const QString& caption) {
    m_modeMI->setText(caption);
}

void TVeltraForm::ShowMainWindow() {
    show();
}

void TVeltraForm::HideMainWindow() {
    hide();
}

void TVeltraForm::BringToFront() {
    hide();
    showNormal();
    raise();
    activateWindow();
}

bool TVeltraForm::IsMainWindowVisible() const {
    return isVisible();
}

void TVeltraForm::CloseMainWindow() {
    close();
}

void TVeltraForm::SetConfigActionVisible(bool visible) {
    m_configAction->setVisible(visible);
}

void TVeltraForm::TrayNotify(const app::Balloon& balloon, const app::Hint& hint) {
    m_trayIcon.setToolTip(hint.text);
    TrayBalloon(balloon);
}

void TVeltraForm::TrayBalloon(const app::Balloon& balloon) {
    m_trayIcon.showMessage(QString::fromUtf8(kTrayTitle), balloon.text, windowIcon());
}

void TVeltraForm::ShowStatus(const QString& text, int seconds) {
    if (m_status)
        m_status->ShowStatus(text, seconds);
}

void TVeltraForm::HideStatus() {
    if (m_status)
        m_status->HideStatus();
}

void TVeltraForm::ShowError(const QString& text) {
    ErrorBox(this, QString::fromUtf8(kErrorCaption), text);
}

void TVeltraForm::ShowFault(const QString& text) {
    ErrorBox(this, QString::fromUtf8(app::kAppTitle), text);
}

bool TVeltraForm::ShowSettingsDialog() {
    // The settings dialog joins here; until it exists there is nothing to show.
    return false;
}

void TVeltraForm::OnConfigAction() {
    if (m_station)
        m_station->ConfigAction();
}

void TVeltraForm::TrayIcon1Click(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (isVisible()) {
        hide();
    } else {
        showNormal();
        raise();
        activateWindow();
    }
}

void TVeltraForm::closeEvent(QCloseEvent* event) {
    if (!m_station || !m_station->FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    if (!m_destroyed) {
        m_destroyed = true;
        m_mainTimer.stop();
        m_trayIcon.hide();
        m_station->FormDestroy();
    }
    QApplication::quit();
}

} // namespace ui
