// The status pop-up and the main window frame, offscreen.
#include "app/station.h"
#include "support/testsupport.h"
#include "ui/mainwindow.h"
#include "ui/statusform.h"

#include <QMenuBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TEST(StatusPopup, ClosesAtTheTimerEventAfterTheGivenSeconds) {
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
        EXPECT_FALSE(popup.LeftTimer().isActive());
    }
}

TEST(StatusPopup, ShowingAgainReplacesTextAndCountButKeepsTheRhythm) {
    ui::TMyStatusForm popup;
    popup.ShowStatus("Установление связи", 300);
    popup.LeftTimer().stop();
    popup.LeftTimer().start(5000); // a rhythm of its own, to see it is not restarted
    QThread::msleep(50);
    const int before = popup.LeftTimer().remainingTime();
    popup.ShowStatus("Ошибка CRC, подождите ...", 10);
    EXPECT_LE(popup.LeftTimer().remainingTime(), before);
    EXPECT_EQ(popup.StatusLabel()->text(), "Ошибка CRC, подождите ...");
    EXPECT_EQ(popup.StatusSecondsLeft(), 10);
}

TEST(StatusPopup, HideWhenHiddenDoesNothingAndTheWindowStaysOnTop) {
    ui::TMyStatusForm popup;
    popup.HideStatus();
    EXPECT_FALSE(popup.StatusShown());
    EXPECT_TRUE(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(popup.size(), QSize(406, 66));
    popup.ShowStatus("A & B, and a text long enough to need a second line in the label", 1);
    EXPECT_EQ(popup.StatusLabel()->textFormat(), Qt::PlainText) << "no accelerator marks";
    EXPECT_TRUE(popup.StatusLabel()->wordWrap());
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_work.isValid());
        m_form.Attach(m_station, m_status);
        m_station.FormCreate();
    }
    void TearDown() override { m_station.FormDestroy(); }

    QTemporaryDir m_work;
    ui::TVeltraForm m_form;
    ui::TMyStatusForm m_status;
    app::Station m_station{m_form, QDir(m_work.path()),
                           config::SettingsStore(m_work.path() + "/settings.conf")};
};

TEST_F(MainWindowTest, FrameAtCreation) {
    EXPECT_TRUE(m_form.isVisible());
    const QString caption = m_form.windowTitle();
    EXPECT_EQ(caption, "ЛОРК Cигнализация");
    EXPECT_EQ(caption[5].unicode(), u'C') << "the Latin capital C";
    EXPECT_EQ(m_form.pos(), QPoint(0, 0));
    EXPECT_EQ(m_form.centralWidget()->height(), 0);
    EXPECT_EQ(m_form.width(), 640);
    EXPECT_FALSE(m_form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(m_form.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(m_form.windowFlags() & Qt::WindowSystemMenuHint);

    const QList<QAction*> bar = m_form.menuBar()->actions();
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0]->text(), "Работа");
    const QList<QAction*> work = bar[0]->menu()->actions();
    ASSERT_EQ(work.size(), 3);
    EXPECT_EQ(work[0], m_form.ConfigAction());
    EXPECT_TRUE(work[1]->isSeparator());
    EXPECT_EQ(work[2], m_form.ExitAction());
    EXPECT_EQ(bar.last(), m_form.ModeMI());
    EXPECT_EQ(m_form.ModeMI()->text(), "Запуск");
    EXPECT_FALSE(m_form.TrayIcon1().icon().isNull());
}

TEST_F(MainWindowTest, OnlyTheExitActionClosesTheWindow) {
    m_form.close();
    EXPECT_TRUE(m_form.isVisible()) << "an ordinary close request is refused";
    m_form.ExitAction()->trigger();
    EXPECT_FALSE(m_form.isVisible());
    EXPECT_FALSE(m_station.Log().IsOpen()) << "the window's destruction ran";
}

TEST_F(MainWindowTest, PauseHidesTheSettingsActionAndResumeBringsItBack) {
    m_station.OnRunControl(0);
    EXPECT_FALSE(m_form.isVisible());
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
    EXPECT_EQ(m_form.MainTimer().interval(), 200);
    ASSERT_EQ(m_station.State().LinkWatchdog, 10) << "two seconds from creation";
    EXPECT_TRUE(WaitFor([&] { return m_station.State().LinkWatchdog == 0; }, 3s));
}

} // namespace
