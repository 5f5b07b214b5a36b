#include "ui/mainwindow.h"

#include "app/captions.h"
#include "app/station.h"
#include "ui/configdlg.h"
#include "ui/errorbox.h"
#include "ui/sensordisplay.h"
#include "ui/sensorgrid.h"
#include "ui/speedbutton.h"
#include "ui/statusform.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QSessionManager>
#include <QStyle>
#include <QToolBar>
#include <QWindow>

namespace ui {

using namespace std::chrono_literals;

namespace {

constexpr auto kFlashPeriod = 1000ms;

// The toolkit's named colours on this platform. The fixed ones are the
// colours they name; the system colours are roles of the platform palette:
//   clBackground -> QPalette::Window   (the window and its panels)
//   clBtnFace    -> QPalette::Button   (the counter's dark phase)
//   clBtnShadow  -> QPalette::Dark     (rows of sensors that raise no alarm)
//   clMenu       -> QPalette::Window   (the memo's background)
QColor FlashColour(app::FlashColour colour) {
    switch (colour) {
    case app::FlashColour::Red:
        return QColor(0xFF, 0x00, 0x00);
    case app::FlashColour::Lime:
        return QColor(0x00, 0xFF, 0x00);
    case app::FlashColour::Blue:
        return QColor(0x00, 0x00, 0xFF);
    case app::FlashColour::Yellow:
        return QColor(0xFF, 0xFF, 0x00);
    case app::FlashColour::Fuchsia:
        return QColor(0xFF, 0x00, 0xFF);
    case app::FlashColour::Aqua:
        return QColor(0x00, 0xFF, 0xFF);
    case app::FlashColour::Navy:
        return QColor(0x00, 0x00, 0x80);
    }
    return {};
}

const QColor kCounterRed(0xFF, 0x00, 0x00);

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
    QFont f = font();
    f.setFamily(QStringLiteral("sans-serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(10);
    setFont(f);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    m_attPanel = new AttentionFrame(client);
    m_attPanel->move(0, 0);

    m_exitAction = NewAction("ExitAction", tr("Выход"));
    m_showAction = NewAction("ShowAction", tr("Показать сообщения"));
    m_hideAction = NewAction("HideAction", tr("Скрыть сообщения"));
    m_clearAction = NewAction("ClearAction", tr("Очистить сообщения"));
    m_configAction = NewAction("ConfigAction", tr("Настройка"));
    m_helpAction = NewAction("HelpAction", tr("Справка"));
    m_testAction = NewAction("TestAction", tr("Проверка"));
    m_nextAction = NewAction("NextAction", tr("Следующее"));
    m_prevAction = NewAction("PrevAction", tr("Предыдущее"));
    m_deleteAction = NewAction("DeleteAction", tr("Удалить"));
    m_firstAction = NewAction("FirstAction", tr("Первое"));
    m_lastAction = NewAction("LastAction", tr("Последнее"));
    for (QAction* a : {m_nextAction, m_prevAction, m_deleteAction, m_firstAction, m_lastAction})
        a->setEnabled(false);
    // The test message's key works wherever the focus is in this window,
    // whatever the menus' state.
    m_testAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12));
    m_testAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_testAction);

    QMenu* work = menuBar()->addMenu(tr("Работа"));
    work->addAction(m_configAction);
    work->addAction(m_helpAction);
    work->addSeparator();
    work->addAction(m_exitAction);

    m_history1 = menuBar()->addMenu(tr("История"));
    m_history1->setObjectName(QStringLiteral("History1"));
    m_show1 = m_history1->addAction(tr("Показывать сообщения"));
    m_show1->setObjectName(QStringLiteral("Show1"));
    m_show1->setCheckable(true);
    // The menu item of ClearAction under a caption of its own.
    m_clear1 = m_history1->addAction(tr("Очистить"));
    m_clear1->setObjectName(QStringLiteral("Clear1"));
    connect(m_clear1, &QAction::triggered, m_clearAction, &QAction::trigger);
    connect(m_clearAction, &QAction::enabledChanged, m_clear1, &QAction::setEnabled);
    m_history1->menuAction()->setEnabled(false);

    m_message1 = menuBar()->addMenu(tr("Сообщение"));
    m_message1->setObjectName(QStringLiteral("message1"));
    m_message1->addActions({m_prevAction, m_nextAction, m_firstAction, m_lastAction});
    m_message1->addSeparator();
    m_message1->addAction(m_deleteAction);
    m_message1->menuAction()->setEnabled(false);

    m_toTray = menuBar()->addAction(tr("Свернуть"));
    m_toTray->setObjectName(QStringLiteral("ToTray"));
    // The state line: a menu bar item that is only read.
    m_modeMI = menuBar()->addAction(tr("Состояние"));
    m_modeMI->setObjectName(QStringLiteral("ModeMI"));
    // A destination of the events that is down: an item of its own after
    // the state line, there only while one is.
    m_destinationMI = menuBar()->addAction(QString());
    m_destinationMI->setObjectName(QStringLiteral("DestinationMI"));
    m_destinationMI->setVisible(false);

    m_linesBar = new QToolBar(this);
    m_linesBar->setObjectName(QStringLiteral("LinesBar"));
    m_linesBar->setMovable(false);
    m_linesBar->setFloatable(false);
    m_linesBar->toggleViewAction()->setVisible(false);
    m_linesBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_linesBox = new QWidget(m_linesBar);
    m_linesBox->setObjectName(QStringLiteral("LinesBox"));
    m_linesBox->setFixedWidth(app::kClientWidth - 8);
    auto* grid = new QGridLayout(m_linesBox);
    grid->setContentsMargins(2, 1, 2, 1);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    m_linesBar->addWidget(m_linesBox);
    addToolBar(Qt::TopToolBarArea, m_linesBar);
    m_linesBar->hide();

    m_attPanel->PrevBtn()->BindTo(m_prevAction);
    m_attPanel->NextBtn()->BindTo(m_nextAction);
    connect(m_attPanel->SoundSB1(), &QToolButton::clicked, this,
            [this] { WithStation([](app::Station& s) { s.Desk().StopSound(); }); });

    connect(m_exitAction, &QAction::triggered, this,
            [this] { WithStation([](app::Station& s) { s.ExitAction(); }); });
    connect(m_showAction, &QAction::triggered, this,
            [this] { ApplyLayoutOf(app::ShowLayout(MessageCount())); });
    connect(m_hideAction, &QAction::triggered, this,
            [this] { ApplyLayoutOf(app::HideLayout(MessageCount())); });
    connect(m_clearAction, &QAction::triggered, this, &TVeltraForm::ClearActionExecute);
    connect(m_configAction, &QAction::triggered, this,
            [this] { WithStation([](app::Station& s) { s.ConfigAction(); }); });
    connect(m_testAction, &QAction::triggered, this,
            [this] { WithStation([](app::Station& s) { s.Desk().TestMessage(); }); });
    connect(m_nextAction, &QAction::triggered, this, [this] {
        WithStation(
            [](app::Station& s) { s.Desk().GoToMessage(s.Desk().History().CurrentMessage() + 1); });
    });
    connect(m_prevAction, &QAction::triggered, this, [this] {
        WithStation(
            [](app::Station& s) { s.Desk().GoToMessage(s.Desk().History().CurrentMessage() - 1); });
    });
    connect(m_firstAction, &QAction::triggered, this,
            [this] { WithStation([](app::Station& s) { s.Desk().GoToMessage(0); }); });
    connect(m_lastAction, &QAction::triggered, this, [this] {
        WithStation(
            [](app::Station& s) { s.Desk().GoToMessage(s.Desk().History().MessageCount() - 1); });
    });
    connect(m_deleteAction, &QAction::triggered, this,
            [this] { WithStation([](app::Station& s) { s.Desk().DeleteCurrent(); }); });
    connect(m_show1, &QAction::triggered, this, &TVeltraForm::Show1Click);
    connect(m_toTray, &QAction::triggered, this, &QWidget::hide);
    connect(m_helpAction, &QAction::triggered, this, [this] { m_openHelp(ManualUrl()); });
    AddHelpKey(*this, [this](const QUrl& url) { m_openHelp(url); });

    // The enabling rules are evaluated whenever the application goes idle,
    // that is, before the event loop waits for the next event.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TVeltraForm::MainActionListUpdate);

    m_trayIcon.setIcon(windowIcon());
    m_trayIcon.setToolTip(app::TrayHint(false, 0));
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, &TVeltraForm::TrayIcon1Click);
    m_trayIcon.show();

    m_mainTimer.setInterval(modem::kTickPeriod);
    connect(&m_mainTimer, &QTimer::timeout, this,
            [this] { WithStation([](app::Station& s) { s.MainTimerTimer(); }); });

    // The attention flash runs while a message is kept (see SetCounter): it
    // stands still at its step while there is none.
    m_attPanel->SetFrameColour(FlashColour(app::kFlashColours[m_flashStep]));
    m_attTimer.setInterval(kFlashPeriod);
    connect(&m_attTimer, &QTimer::timeout, this, &TVeltraForm::AttTimerTimer);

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

QAction* TVeltraForm::NewAction(const char* name, const QString& caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void TVeltraForm::Attach(app::Station& station, TMyStatusForm& status) {
    m_station = &station;
    m_status = &status;
    if (m_configDlg)
        m_configDlg->Attach(station);
}

void TVeltraForm::SetHelpOpener(HelpOpener open) {
    m_openHelp = std::move(open);
    if (m_configDlg)
        m_configDlg->SetHelpOpener(m_openHelp);
}

TConfigDlg& TVeltraForm::ConfigDlg() const {
    if (!m_configDlg) {
        m_configDlg = std::make_unique<TConfigDlg>();
        m_configDlg->SetHelpOpener(m_openHelp);
        if (m_station)
            m_configDlg->Attach(*m_station);
    }
    return *m_configDlg;
}

void TVeltraForm::WithStation(const std::function<void(app::Station&)>& handler) {
    if (app::Station* station = m_station)
        station->Guarded([&] { handler(*station); });
}

int TVeltraForm::MessageCount() const {
    return m_station ? m_station->Desk().History().MessageCount() : 0;
}

void TVeltraForm::StartMainTimer() {
    if (m_station)
        m_station->DriveTick(m_mainTimer); // started for the ticks the lines need
    else
        m_mainTimer.start();
}

void TVeltraForm::MainActionListUpdate() {
    const app::ActionStates a = app::MainActionListUpdate(
        MessageCount(), m_station ? m_station->Desk().History().CurrentMessage() : 0,
        m_station && m_station->AnyLineInCall(), m_attPanel->MemoHasLines());
    // This runs before every wait of the event loop, five times a second or
    // more while the station idles; the actions are touched only when a rule
    // gives another answer.
    if (m_appliedActions == a)
        return;
    m_appliedActions = a;
    m_history1->menuAction()->setEnabled(a.history);
    m_show1->setEnabled(a.history);
    m_clearAction->setEnabled(a.history);
    m_exitAction->setEnabled(a.exit);
    m_toTray->setEnabled(a.toTray);
    m_configAction->setEnabled(a.config);
    m_message1->menuAction()->setEnabled(a.message);
    m_deleteAction->setEnabled(a.message);
    m_firstAction->setEnabled(a.message);
    m_lastAction->setEnabled(a.message);
    m_nextAction->setEnabled(a.next);
    m_prevAction->setEnabled(a.prev);
}

void TVeltraForm::ApplyLayoutOf(const app::Layout& layout) {
    m_attPanel->Apply(layout);
    centralWidget()->setFixedHeight(layout.clientHeight);
    m_clientHeight = layout.clientHeight;
    SizeWindow();
}

void TVeltraForm::SizeWindow() {
    // Qt resizes a window at the place it believes the window's inner area
    // is. Right after the window is shown that is still the place asked for
    // (the frame's, 0,0) rather than the one the window manager gave, and a
    // resize then would put the inner area at 0,0, the caption above the
    // screen's edge. So a window just shown is resized once it is exposed,
    // when the window manager's placing has reached Qt.
    if (isVisible() && !m_placed) {
        m_sizePending = true;
        return;
    }
    m_sizePending = false;
    const int lines = m_linesBar->isHidden() ? 0 : m_linesBar->height();
    setFixedSize(app::kClientWidth, menuBar()->sizeHint().height() + lines + m_clientHeight);
}

void TVeltraForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return; // the window manager giving a minimised window back
    m_placed = false;
    if (QWindow* window = windowHandle())
        window->installEventFilter(this); // again after a hide: still one filter
}

bool TVeltraForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle() && !m_placed &&
        windowHandle()->isExposed()) {
        m_placed = true;
        if (m_sizePending)
            QTimer::singleShot(0, this, [this] {
                if (m_sizePending)
                    SizeWindow();
            });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TVeltraForm::Show1Click(bool checked) {
    (checked ? m_showAction : m_hideAction)->trigger();
}

void TVeltraForm::ClearActionExecute() {
    m_attPanel->ClearMemo();
    m_show1->setChecked(false);
    m_hideAction->trigger();
}

void TVeltraForm::AttTimerTimer() {
    m_flashStep = app::NextFlashStep(m_flashStep);
    m_attPanel->SetFrameColour(FlashColour(app::kFlashColours[m_flashStep]));
    // While the window is in the tray or shows only its menu bar, nothing of
    // the frame can be seen: the frame keeps its colour for its next paint and
    // the counter goes on blinking once it shows.
    if (!m_attPanel->InSight())
        return;
    QLabel* counter = m_attPanel->Label1();
    QPalette p = counter->palette();
    p.setColor(QPalette::Window,
               p.color(QPalette::Window) == kCounterRed ? p.color(QPalette::Button) : kCounterRed);
    counter->setPalette(p);
}

void TVeltraForm::InitMainFrame() {
    //: The window's title; in Russian its second word starts with a Latin C.
    setWindowTitle(tr("ЛОРК Cигнализация"));
    ApplyLayoutOf(app::HideLayout(0)); // only the caption and menu bar show
    move(0, 0);
}

void TVeltraForm::SetModeCaption(const QString& caption) {
    m_modeMI->setText(caption);
}

void TVeltraForm::SetLineIndicators(const QList<app::LineIndicator>& lines) {
    if (lines == m_lineIndicators)
        return;
    const bool countChanged = lines.size() != m_lineIndicators.size();
    m_lineIndicators = lines;
    auto* grid = static_cast<QGridLayout*>(m_linesBox->layout());
    if (countChanged) {
        while (QLayoutItem* item = grid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < lines.size(); ++i) {
            auto* label = new QLabel(m_linesBox);
            label->setObjectName(QStringLiteral("Line%1").arg(i + 1));
            label->setContentsMargins(3, 0, 3, 0);
            grid->addWidget(label, i / 2, i % 2);
            label->show(); // the bar may be in sight already
        }
    }
    for (int i = 0; i < lines.size(); ++i) {
        const app::LineIndicator& line = lines[i];
        auto* label = static_cast<QLabel*>(grid->itemAt(i)->widget());
        const QString text = app::IndicatorText(line.number, line.caption, line.failed, line.port);
        const QString name = app::IndicatorName(line.number, line.caption, line.failed, line.port);
        // A failed line in white on red, bold.
        label->setStyleSheet(line.failed
                                 ? QStringLiteral("QLabel { background: #c00000; color: white; }")
                                 : QString());
        QFont f = m_linesBox->font();
        f.setBold(line.failed);
        label->setFont(f);
        label->ensurePolished();
        // A long port name is shortened in its middle; its whole name in the
        // hint and the name a screen reader says.
        const int room = (m_linesBox->width() - 12) / 2 - 6;
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
        label->setToolTip(name);
        label->setAccessibleName(name);
    }
    const bool several = !lines.isEmpty();
    m_modeMI->setVisible(!several);
    if (several != !m_linesBar->isHidden() || countChanged) {
        m_linesBar->setVisible(several);
        // The bar as high as its rows now (its own size hint follows only
        // once the event loop runs), before the window is sized.
        m_linesBox->layout()->activate();
        const int chrome =
            2 * (style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, m_linesBar) +
                 style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, m_linesBar));
        m_linesBar->setFixedHeight(m_linesBox->sizeHint().height() + chrome);
        ApplyLayoutOf(app::LayoutFor(MessageCount(), m_show1->isChecked()));
    }
}

void TVeltraForm::ShowMainWindow() {
    show();
    ComeBack();
}

void TVeltraForm::ComeBack() {
    // The window manager may minimise the window (its own button, "show
    // desktop") although the window asks for no such button. Only the
    // minimised flag is taken off: the size and place the layout gave the
    // window stay, which showNormal() would not promise.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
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

app::WindowOnScreen TVeltraForm::MainWindowOnScreen() const {
    if (!isVisible())
        return app::WindowOnScreen::Hidden;
    return isMinimized() ? app::WindowOnScreen::Minimised : app::WindowOnScreen::Shown;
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

void TVeltraForm::SetDestinationMark(const QString& mark) {
    m_destinationMI->setText(mark.isEmpty() ? QString() : QStringLiteral("⚠ ") + mark);
    m_destinationMI->setToolTip(mark);
    m_destinationMI->setVisible(!mark.isEmpty());
}

void TVeltraForm::TrayBalloon(const app::Balloon& balloon) {
    m_trayIcon.showMessage(tr("ЛОРК - Сигнализация"), balloon.text, windowIcon());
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
    ErrorBox(this, ErrorCaption(), text);
}

void TVeltraForm::ShowFault(const QString& text) {
    ErrorBox(this, tr("ЛОРК Сигнализация"), text);
}

bool TVeltraForm::ShowSettingsDialog() {
    return m_station && ConfigDlg().Execute();
}

void TVeltraForm::ShowPanels(const alarms::SensorPanels& panels) {
    m_attPanel->Grid()->ShowPanels(panels);
}

void TVeltraForm::SetMessageCaptions(const QString& exchange, const QString& receipt) {
    m_attPanel->Pan19()->setText(exchange);
    m_attPanel->Pan20()->setText(receipt);
}

void TVeltraForm::SetCounter(const QString& text) {
    m_attPanel->SetCounter(text);
    if (MessageCount() == 0 || m_destroyed)
        m_attTimer.stop();
    else if (!m_attTimer.isActive())
        m_attTimer.start();
}

void TVeltraForm::AppendMemo(const QString& text) {
    m_attPanel->AppendMemo(text);
}

void TVeltraForm::ApplyLayout() {
    ApplyLayoutOf(app::LayoutFor(MessageCount(), m_show1->isChecked()));
    // A window in the tray or paused stays so; one minimised comes back.
    if (isVisible())
        ComeBack();
}

void TVeltraForm::TrayIcon1Click(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (isVisible() && m_toTray->isEnabled()) {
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
        m_attTimer.stop();
        m_trayIcon.hide();
        m_station->FormDestroy();
    }
    QApplication::quit();
}

} // namespace ui
