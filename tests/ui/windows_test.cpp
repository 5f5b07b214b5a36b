// The status pop-up and the main window frame, offscreen.
#include "app/station.h"
#include "support/testsupport.h"
#include "ui/errorbox.h"
#include "ui/mainwindow.h"
#include "ui/stationwindow.h"
#include "ui/statusform.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// An end that waits for nobody: a box open over the settings dialog, both
// in their own exec(), are closed by one call, each as its close button
// would (a timer of the test ends them otherwise, with another result).
TEST(ModalWindows, OneCallClosesABoxAndTheDialogUnderIt) {
    QDialog dialog;
    int boxResult = -1;
    QTimer::singleShot(0, &dialog, [&] {
        QMessageBox box(QMessageBox::Critical, "ЛОРК - Ошибка", "text", QMessageBox::Ok, &dialog);
        box.setWindowModality(Qt::ApplicationModal);
        QTimer::singleShot(100, &box, [] { ui::CloseModalWindows(); });
        boxResult = box.exec();
    });
    QTimer::singleShot(10000, &dialog, [] { // a safety net against a hang
        while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->done(42);
    });
    dialog.setWindowModality(Qt::ApplicationModal);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_NE(boxResult, -1) << "the box returned";
    EXPECT_NE(boxResult, 42);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Exercises the status pop-up on its own and the main window joined to a real station. The pop-up
// tests call its timer handler by hand, so a countdown of seconds runs at once. The window tests
// share a fixture that creates and shows the window before each test body and calls FormDestroy
// afterwards. They drive it through actions and station calls, then read back captions, flags and
// visibility, and the last one lets the real timer run.
TEST(StatusPopup, ClosesAtTheTimerEventAfterTheGivenSeconds) {
    // A count of n survives n timer events and closes at the next one. With 1, the first event
    // leaves the pop-up open and the second closes it; with 0, the inner loop is skipped and the
    // first event closes it.
    for (int seconds : {0, 1, 10}) {
        ui::TMyStatusForm popup;
        popup.ShowStatus("Установление связи", seconds);
        EXPECT_TRUE(popup.isVisible());
        EXPECT_TRUE(popup.LeftTimer().isActive());
        for (int event = 1; event <= seconds; ++event) {
            popup.LeftTimerTimer();
            EXPECT_TRUE(popup.StatusShown()) << seconds << " after event " << event;
        }
        popup.LeftTimerTimer();
        EXPECT_FALSE(popup.StatusShown()) << seconds;
        EXPECT_FALSE(popup.isVisible());
        // The timer has to stop along with the hiding, or it would go on firing for a hidden
        // pop-up.
        EXPECT_FALSE(popup.LeftTimer().isActive());
    }
}

TEST(StatusPopup, ShowingAgainReplacesTextAndCountButKeepsTheRhythm) {
    ui::TMyStatusForm popup;
    popup.ShowStatus("Установление связи", 300);
    popup.LeftTimer().stop();
    popup.LeftTimer().start(5000); // a rhythm of its own, to see it is not restarted
    // The pause makes the remaining time drop below 5000 ms. Starting the 5000 ms interval over
    // would lift it above the value read here, so a later reading that is no higher shows the
    // countdown simply went on.
    QThread::msleep(50);
    const int before = popup.LeftTimer().remainingTime();
    popup.ShowStatus("Ошибка CRC, подождите ...", 10);
    EXPECT_LE(popup.LeftTimer().remainingTime(), before);
    EXPECT_EQ(popup.StatusLabel()->text(), "Ошибка CRC, подождите ...");
    EXPECT_EQ(popup.StatusSecondsLeft(), 10);
}

TEST(StatusPopup, HideWhenHiddenDoesNothingAndTheWindowStaysOnTop) {
    ui::TMyStatusForm popup;
    // Nothing has been shown yet, so this covers hiding a pop-up that was never opened.
    popup.HideStatus();
    EXPECT_FALSE(popup.StatusShown());
    EXPECT_TRUE(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(popup.size(), QSize(406, 66));
    popup.ShowStatus("A & B, and a text long enough to need a second line in the label", 1);
    EXPECT_EQ(popup.StatusLabel()->textFormat(), Qt::PlainText) << "no accelerator marks";
    EXPECT_TRUE(popup.StatusLabel()->wordWrap());
}

// TEST_F derives from this class, so protected inheritance is enough for test bodies to reach
// m_form and m_station. Each test gets its own station, settings file and temporary directory. The
// station is the last member of StationWindow, so it is destroyed before the forms it was attached
// to.
class MainWindowTest : public ::testing::Test, protected StationWindow {};

TEST_F(MainWindowTest, FrameAtCreation) {
    EXPECT_TRUE(m_form.isVisible());
    const QString caption = m_form.windowTitle();
    EXPECT_EQ(caption, "ЛОРК Cигнализация");
    // Index 5 is the first letter after "ЛОРК ". Latin C (U+0043) looks the same as Cyrillic С
    // (U+0421), so retyping the caption on a Russian keyboard would break the comparison without
    // any visible difference.
    EXPECT_EQ(caption[5].unicode(), u'C') << "the Latin capital C";
    EXPECT_EQ(m_form.pos(), QPoint(0, 0));
    // The central area has no height, so the window amounts to its title and menu bar.
    EXPECT_EQ(m_form.centralWidget()->height(), 0);
    EXPECT_EQ(m_form.width(), 640);
    EXPECT_FALSE(m_form.windowFlags() & Qt::WindowCloseButtonHint);
    // This hint combines the minimise and maximise bits, so a zero result means that neither is
    // set.
    EXPECT_FALSE(m_form.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(m_form.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(m_form.ModeMI()->text(), "Запуск");
    EXPECT_FALSE(m_form.TrayIcon1().icon().isNull());
}

// The menu bar as the operator reads it at start: one line a menu or item,
// with its control name, and whether it is disabled or a check item.
QStringList MenuLines(const QMenuBar& bar) {
    const auto line = [](const QAction* a, const QString& name) {
        QString l = a->isSeparator() ? QStringLiteral("-") : a->text();
        if (!name.isEmpty())
            l += u' ' + name;
        if (!a->isSeparator() && !a->isEnabled())
            l += " disabled";
        if (a->isCheckable())
            l += a->isChecked() ? " checked" : " unchecked";
        return l;
    };
    QStringList lines;
    for (const QAction* top : bar.actions()) {
        if (!top->isVisible()) // not on the bar
            continue;
        lines << line(top, top->menu() ? top->menu()->objectName() : top->objectName());
        if (top->menu())
            for (const QAction* item : top->menu()->actions())
                lines << "  " + line(item, item->objectName());
    }
    return lines;
}

// A destination of the events that is down: a mark of its own after the
// state item, gone when it is up again; the rest of the bar as it was.
TEST_F(MainWindowTest, ADestinationDownIsMarkedAfterTheStateItemUntilItIsBack) {
    m_form.MainActionListUpdate();
    const QStringList before = MenuLines(*m_form.menuBar());
    m_form.SetDestinationMark("Нет подтверждений: mqtt");
    QStringList marked = before;
    marked << "⚠ Нет подтверждений: mqtt DestinationMI";
    EXPECT_EQ(MenuLines(*m_form.menuBar()), marked);
    m_form.SetDestinationMark(QString());
    EXPECT_EQ(MenuLines(*m_form.menuBar()), before);
}

// Every line's state in sight at once, 1 to 8 lines: with one the state
// item of the menu bar shows it as ever; with several each line has an
// indicator with its number, whole inside the window, a failed one marked in
// colour and text with its port, and named for a screen reader.
TEST(LineIndicators, EveryLinesStateIsInSightAndAFailedOneIsMarked) {
    // The last line's port is not there: a long name, as a USB adapter's.
    const QString port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ123-if00-port0";
    for (const int count : {1, 2, 4, 8}) {
        SCOPED_TRACE(count);
        StationWindow w;
        w.Exchanges({"Южная"});
        w.m_station.KeepTryingMissingPort(true);
        {
            QSettings settings(w.m_work.path() + "/settings.conf", QSettings::IniFormat);
            for (int i = 1; i <= count; ++i) {
                const QString group = i == 1 ? QStringLiteral("Модем2") : config::LineGroup(i);
                settings.setValue(group + "/Порт",
                                  i == count ? port : QStringLiteral("<%1").arg(i));
            }
        }
        ASSERT_TRUE(w.m_station.StartupCheck());
        QCoreApplication::processEvents();
        EXPECT_EQ(w.m_station.FailedLines(), 1);
        ui::TVeltraForm& form = w.m_form;
        auto* bar = form.findChild<QWidget*>("LinesBar");
        ASSERT_TRUE(bar);
        if (count == 1) {
            EXPECT_TRUE(bar->isHidden());
            EXPECT_TRUE(form.ModeMI()->isVisible());
            EXPECT_EQ(form.ModeMI()->text(), "Ошибка");
            EXPECT_EQ(form.findChild<QLabel*>("Line1"), nullptr);
            EXPECT_EQ(form.height(), form.menuBar()->height()) << "the window as ever";
            continue;
        }
        EXPECT_FALSE(bar->isHidden());
        EXPECT_FALSE(form.ModeMI()->isVisible());
        const QRect window = form.rect();
        // The message area is the window's lower part, empty without messages.
        const int messagesTop = form.height() - form.centralWidget()->height();
        for (int i = 1; i <= count; ++i) {
            SCOPED_TRACE(i);
            auto* label = form.findChild<QLabel*>(QStringLiteral("Line%1").arg(i));
            ASSERT_TRUE(label);
            EXPECT_TRUE(label->isVisible());
            const QRect at(label->mapTo(&form, QPoint(0, 0)), label->size());
            EXPECT_TRUE(window.contains(at)) << "inside the window";
            EXPECT_LE(at.bottom(), messagesTop) << "above the message area";
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                      label->contentsRect().width())
                << "not clipped: " << label->text().toStdString();
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("%1: ").arg(i)))
                << label->text().toStdString();
            const bool failed = i == count;
            EXPECT_EQ(label->text().contains("Ошибка"), failed) << label->text().toStdString();
            // As it is painted: white on red when failed.
            const QColor painted = label->grab().toImage().pixelColor(1, 1);
            EXPECT_EQ(painted == QColor(0xC0, 0, 0), failed) << painted.name().toStdString();
            EXPECT_EQ(label->accessibleName().contains(port), failed)
                << label->accessibleName().toStdString();
            EXPECT_TRUE(label->accessibleName().startsWith(QStringLiteral("Линия %1: ").arg(i)));
        }
        // A message: the window opens for it below the lines, which stay.
        const int before = form.height();
        w.m_station.Desk().AddMessage(0x1, 0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(form.height(), before + form.centralWidget()->height());
        EXPECT_GE(form.centralWidget()->geometry().top(), bar->geometry().bottom());
    }
}

// Lines added while the window shows (the settings dialog's confirm) get
// their indicators in sight as well.
TEST_F(MainWindowTest, LinesAddedLaterAreInSightToo) {
    for (const int count : {2, 4, 8, 3}) {
        SCOPED_TRACE(count);
        Lines(count);
        QCoreApplication::processEvents();
        for (int i = 1; i <= count; ++i) {
            auto* label = m_form.findChild<QLabel*>(QStringLiteral("Line%1").arg(i));
            ASSERT_TRUE(label) << i;
            EXPECT_TRUE(label->isVisible()) << i;
            EXPECT_TRUE(
                m_form.rect().contains(QRect(label->mapTo(&m_form, QPoint(0, 0)), label->size())))
                << i;
        }
        EXPECT_EQ(m_form.findChild<QLabel*>(QStringLiteral("Line%1").arg(count + 1)), nullptr);
    }
}

TEST_F(MainWindowTest, MenusAndActionsAtStart) {
    m_form.MainActionListUpdate(); // as the first idle moment does
    EXPECT_EQ(MenuLines(*m_form.menuBar()), QStringList({
                                                "Работа",
                                                "  Настройка ConfigAction",
                                                "  Справка HelpAction",
                                                "  -",
                                                "  Выход ExitAction",
                                                "История History1 disabled",
                                                "  Показывать сообщения Show1 disabled unchecked",
                                                "  Очистить Clear1 disabled",
                                                "Сообщение message1 disabled",
                                                "  Предыдущее PrevAction disabled",
                                                "  Следующее NextAction disabled",
                                                "  Первое FirstAction disabled",
                                                "  Последнее LastAction disabled",
                                                "  -",
                                                "  Удалить DeleteAction disabled",
                                                "Свернуть ToTray",
                                                "Запуск ModeMI",
                                            }));

    // The actions on no menu, with their captions; the test message's key
    // belongs to the window.
    struct Hidden {
        const char* name;
        const char* caption;
        bool enabled;
    };
    for (const Hidden& h : {Hidden{"ShowAction", "Показать сообщения", true},
                            Hidden{"HideAction", "Скрыть сообщения", true},
                            Hidden{"ClearAction", "Очистить сообщения", false},
                            Hidden{"TestAction", "Проверка", true}}) {
        const auto* action = m_form.findChild<QAction*>(h.name);
        ASSERT_NE(action, nullptr) << h.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(h.caption)) << h.name;
        EXPECT_EQ(action->isEnabled(), h.enabled) << h.name;
    }
    const auto* test = m_form.findChild<QAction*>("TestAction");
    EXPECT_EQ(test->shortcut(), QKeySequence("Ctrl+Shift+F12"));
    EXPECT_TRUE(m_form.actions().contains(test));
}

TEST_F(MainWindowTest, OnlyTheExitActionClosesTheWindow) {
    m_form.close();
    EXPECT_TRUE(m_form.isVisible()) << "an ordinary close request is refused";
    m_form.ExitAction()->trigger();
    EXPECT_FALSE(m_form.isVisible());
    EXPECT_FALSE(m_station.Desk().Log().IsOpen()) << "the window's destruction ran";
}

TEST_F(MainWindowTest, PauseHidesTheSettingsActionAndResumeBringsItBack) {
    // 0 pauses and 1 resumes.
    m_station.OnRunControl(0);
    EXPECT_FALSE(m_form.isVisible());
    // An action's visibility is a property of its own and does not follow from the window being
    // hidden, so it is checked separately here and again after resuming.
    EXPECT_FALSE(m_form.ConfigAction()->isVisible());
    EXPECT_EQ(m_form.ModeMI()->text(), "Приостановлено");
    EXPECT_EQ(m_form.TrayIcon1().toolTip(), "ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО");
    m_station.OnRunControl(1);
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_TRUE(m_form.ConfigAction()->isVisible());
    EXPECT_EQ(m_form.TrayIcon1().toolTip(), "ЛОРК Сигнализация");
}

TEST_F(MainWindowTest, TheTickRunsEvery200ms) {
    m_form.StartMainTimer();
    // Set for the next boundary of the 200 ms grid, which a slow machine may
    // have come closer to (or reached) since the last tick.
    EXPECT_TRUE(m_form.MainTimer().isActive());
    EXPECT_LE(m_form.MainTimer().interval(), 200);
    ASSERT_EQ(m_station.Line().State().LinkWatchdog, 10) << "two seconds from creation";
    EXPECT_TRUE(WaitFor([&] { return m_station.Line().State().LinkWatchdog == 0; }, 3s));
}

} // namespace
