// The main window with the real station behind it, offscreen: its shape for
// the number of messages and "Показывать сообщения", the enabling rules, the
// sensor display and the memo, navigation and deleting, the attention flash,
// the tray icon, the test message's key and the stop button.
#include "alarms/datetimetext.h"
#include "alarms/history.h"
#include "support/testsupport.h"
#include "ui/sensordisplay.h"
#include "ui/sensorgrid.h"
#include "ui/stationwindow.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace testsupport;

namespace {

// Each test changes the station through Bench, by taking messages, using menu items and buttons or
// putting a line in a call, then reads the window back through its named controls. Bench serves in
// two ways: as a base of the MainWindowMessages fixture, one window for a whole test, and as a
// local object that table tests build afresh for each case. The window catches up by two routes,
// and a test has to run the right one before it looks: a new message reaches the display once
// events are processed, which Add does, while the enabling rules run at idle, which Idle stands in
// for. Sizes and positions are compared in exact pixels.
const QString kTone440 = QStringLiteral(LORK_SOURCE_DIR "/tests/sound/fixtures/tone440.wav");
// Fixed, so that a time shown in the window can be compared as exact text with what DateTimeText
// gives for the same moment.
const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 20, 30));

// Every element the enabling rules decide on, by control name.
const char* const kRuled[] = {"History1",     "Show1",       "Clear1",       "ClearAction",
                              "ExitAction",   "ToTray",      "ConfigAction", "message1",
                              "DeleteAction", "FirstAction", "LastAction",   "NextAction",
                              "PrevAction",   "TestAction",  "PrevBtn",      "NextBtn"};

// A station window with three exchanges (registered in this order) and a
// pinned clock.
struct Bench : StationWindow {
    // The order of the names matters: a message's exchange number is the index here, so 0 is
    // "Альфа", 1 "Бета" and 2 "Гамма". The clock is set before any message is added, so every
    // message of a bench carries kNow.
    Bench() {
        Exchanges({"Альфа", "Бета", "Гамма"});
        m_station.Desk().SetClock([] { return kNow; });
    }

    // Throws on an unknown name instead of returning null, so that a renamed control ends the test
    // with its name in the failure rather than with a null dereference.
    template <class T = QWidget> T* Control(const char* name) const {
        T* control = m_form.findChild<T*>(QString::fromLatin1(name));
        if (!control)
            throw std::runtime_error(std::string("no control ") + name);
        return control;
    }
    // What the application does whenever it goes idle.
    void Idle() { m_form.MainActionListUpdate(); }
    // The operator picks a menu item or clicks a button: only an enabled one
    // does anything.
    void Use(const char* name) {
        // The enabled states may still be those from before the last change; without this run a
        // click could land on an item that is still disabled and do nothing. Tool buttons are
        // tried first and get a real mouse click; any other name has to be an action, or Control
        // throws.
        Idle();
        if (auto* button = m_form.findChild<QToolButton*>(QString::fromLatin1(name)))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            Control<QAction>(name)->trigger();
    }
    // A message taken; the window follows once the event loop runs.
    void Add(quint32 word, int exchange) {
        // AddMessage alone leaves the window behind; the events processed next let it catch up, so
        // callers may check the display as soon as Add returns.
        m_station.Desk().AddMessage(word, exchange);
        QCoreApplication::processEvents();
    }
    // An alarm frame of a unit while the settings loop its alert.
    void RingLooped(const QString& alert) {
        // The settings have to be changed before the frame is recorded, since the frame is what
        // sets off the alert. MainConfig gives a const reference, hence the cast to write through
        // it.
        auto& settings = const_cast<config::TMainConfig&>(m_station.MainConfig());
        settings.SignalSound = "2";
        settings.Signal2File = alert;
        settings.Sound = "1";
        m_station.Desk().RecordFrame({0, 0, true, QString()});
    }
    // Exchanges are taken in turn from 0 on every call: Messages(3) ends on "Гамма", while
    // Messages(1) called twice gives two messages of "Альфа".
    void Messages(int count) {
        for (int i = 0; i < count; ++i)
            Add(0, i % 3);
    }

    // Height below the menu bar; 0 means that the window is down to its menu bar.
    int ClientHeight() const { return m_form.centralWidget()->height(); }
    // A panel counts as shown only if its last pixel row lies inside the client area, because the
    // window is cut shorter rather than its frame resized. Panel1 at 451 with height 78 ends on
    // row 528: inside a height of 537, outside one of 459. isVisibleTo leaves the window's own
    // state out, so a hidden window does not change the answer.
    bool Shows(const char* panel) const {
        QWidget* w = Control(panel);
        const QRect onClient(w->mapTo(m_form.centralWidget(), QPoint(0, 0)), w->size());
        return w->isVisibleTo(&m_form) && onClient.bottom() < ClientHeight();
    }
    // Names come out in the order of kRuled, so two lists can be compared directly.
    QStringList Enabled() const {
        QStringList names;
        for (const char* name : kRuled) {
            bool enabled;
            // Menus go first: a QMenu is a widget too, so the last branch would find it and report
            // the widget's own state instead of that of its entry in the menu bar.
            if (auto* menu = m_form.findChild<QMenu*>(name))
                enabled = menu->menuAction()->isEnabled();
            else if (auto* action = m_form.findChild<QAction*>(name))
                enabled = action->isEnabled();
            else
                enabled = Control(name)->isEnabled();
            if (enabled)
                names << name;
        }
        return names;
    }
    // An empty memo gives one empty line, not an empty list, which agrees with the block count of
    // an empty document.
    QStringList MemoLines() const {
        return Control<QPlainTextEdit>("AttMemo")->toPlainText().split(u'\n');
    }
    QString Text(const char* label) const { return Control<QLabel>(label)->text(); }
};

// The suite's set-up runs once, before the first window of the suite is built, so the variable is
// already in place when a station starts its sound. One test has one window, and its steps build
// on each other.
class MainWindowMessages : public ::testing::Test, protected Bench {
  protected:
    // No sound reaches a real audio server.
    static void SetUpTestSuite() { qputenv("PULSE_SERVER", "unix:/nonexistent/lork-no-server"); }
};

// Checks the four shapes: menu bar alone (0), sensors (459), memo alone (98), and both (537). The
// height of 537 is Panel1's top at 451, its 78 rows and a margin of 8.
TEST_F(MainWindowMessages, TheShapeFollowsTheMessagesAndTheCheckMark) {
    struct Step {
        const char* what;
        std::function<void()> act;
        int clientHeight;
        bool sensors;
        bool memo;
        int memoTop; // Panel1's top in the frame, when it shows
    };
    // The steps are cumulative, so their order is part of the test: each starts from the shape the
    // one before left. "Show1" toggles, and its mark outlives the messages, which is why deleting
    // the last one leaves the memo alone, moved up from 451 to 8.
    const Step steps[] = {
        {"start", [] {}, 0, false, false, 0},
        {"a message", [&] { Messages(1); }, 459, true, false, 0},
        {"show messages", [&] { Use("Show1"); }, 537, true, true, 451},
        {"a second message", [&] { Messages(1); }, 537, true, true, 451},
        {"delete one", [&] { Use("DeleteAction"); }, 537, true, true, 451},
        {"delete the last", [&] { Use("DeleteAction"); }, 98, false, true, 8},
        {"stop showing", [&] { Use("Show1"); }, 0, false, false, 0},
        {"show again", [&] { Use("Show1"); }, 98, false, true, 8},
        {"a message while showing", [&] { Messages(1); }, 537, true, true, 451},
        {"stop showing, a message on show", [&] { Use("Show1"); }, 459, true, false, 0},
    };
    // The menu bar's height depends on font and style, so it is asked for instead of written as a
    // number; only the client part is fixed.
    const int menuBar = m_form.menuBar()->sizeHint().height();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(ClientHeight(), s.clientHeight);
        EXPECT_EQ(m_form.size(), QSize(640, menuBar + s.clientHeight));
        EXPECT_EQ(m_form.minimumSize(), m_form.maximumSize()) << "not resizable";
        EXPECT_EQ(Shows("GreyPanel"), s.sensors);
        EXPECT_EQ(Shows("Panel1"), s.memo);
        if (s.memo) {
            EXPECT_EQ(Control("Panel1")->y(), s.memoTop);
        }
        EXPECT_EQ(Control("AttPanel")->size(), QSize(640, 537)) << "the frame is cut, not resized";
    }
}

// Each case gets its own bench, so no state passes from one to the next.
TEST(MainWindowRules, WhatIsEnabled) {
    struct Case {
        const char* what;
        std::function<void(Bench&)> arrange;
        QStringList enabled;
    };
    const QStringList history = {"History1", "Show1", "Clear1", "ClearAction"};
    const QStringList message = {"message1", "DeleteAction", "FirstAction", "LastAction"};
    // A message on show takes away exit, tray and settings; deleting the last one gives them back.
    // The history entries stay enabled after that deletion, because the memo still holds the
    // report. First and last are offered even for a single message, whereas previous and next
    // depend on there being a neighbour on that side.
    const Case cases[] = {
        {"start", [](Bench&) {}, {"ExitAction", "ToTray", "ConfigAction", "TestAction"}},
        {"the first message", [](Bench& b) { b.Messages(1); },
         history + message + QStringList{"TestAction"}},
        {"three messages, the newest on show", [](Bench& b) { b.Messages(3); },
         history + message + QStringList{"PrevAction", "TestAction", "PrevBtn"}},
        {"three messages, the first on show",
         [](Bench& b) {
             b.Messages(3);
             b.Use("FirstAction");
         },
         history + message + QStringList{"NextAction", "TestAction", "NextBtn"}},
        {"the last message deleted",
         [](Bench& b) {
             b.Messages(1);
             b.Use("DeleteAction");
         },
         history + QStringList{"ExitAction", "ToTray", "ConfigAction", "TestAction"}},
        // The settings dialog stops every line: not while any is in a call.
        {"a call on line 2 of 3",
         [](Bench& b) {
             b.Lines(3);
             b.InCall(1);
         },
         {"ExitAction", "ToTray", "TestAction"}},
        {"a call on line 1", [](Bench& b) { b.InCall(0); }, {"ExitAction", "ToTray", "TestAction"}},
    };
    for (const Case& c : cases) {
        Bench b;
        c.arrange(b);
        b.Idle();
        // Puts the case's names into the order of kRuled, so a case may list them in any order. A
        // name that a case expects therefore has to stand in kRuled as well.
        QStringList expected;
        for (const char* name : kRuled)
            if (c.enabled.contains(name))
                expected << name;
        EXPECT_EQ(b.Enabled(), expected) << c.what;
    }
}

TEST_F(MainWindowMessages, TheRulesRunWhenTheApplicationGoesIdle) {
    Messages(1);
    // Processing events for the message has not run the rules: exit still has its state from
    // before. Without this check the later EXPECT_FALSE would not show that it was the idle moment
    // that changed it.
    ASSERT_TRUE(Control<QAction>("ExitAction")->isEnabled()) << "not yet idle";
    // A nested loop with nothing to do until the timer fires has to wait, and that wait is the
    // idle moment. Idle is not called here on purpose, as it would run the rules by hand.
    QEventLoop loop;
    QTimer::singleShot(20ms, &loop, &QEventLoop::quit);
    loop.exec(); // waits for the timer: the application is idle meanwhile
    EXPECT_FALSE(Control<QAction>("ExitAction")->isEnabled());
    EXPECT_TRUE(Control<QMenu>("message1")->menuAction()->isEnabled());
}

TEST_F(MainWindowMessages, BrowsingShowsTheStoredMessages) {
    // The words alternate, alarm, none, alarm, so that moving to a neighbouring message always
    // changes the picture of sensor 1.
    Add(0x00000001, 0); // sensor 1 in alarm
    Add(0x00000000, 1);
    Add(0x00000001, 2);
    const QString time = alarms::DateTimeText(kNow);
    EXPECT_EQ(Text("Pan19"), "Гамма");
    // The fresh and the stored view differ only in the two spaces before the time, which is how
    // the checks below tell them apart.
    EXPECT_EQ(Text("Pan20"), "получено  " + time) << "a fresh message";
    EXPECT_EQ(Text("Label1"), "Cообщений: 3 (3)");

    struct Step {
        const char* use;
        const char* exchange;
        bool sensor1Alarm;
    };
    // Starting from the newest message, index 2, the steps visit 1, 0, 1, 2, 0, 1. Menu items and
    // buttons are mixed so that both ways of moving are used in both directions.
    const Step steps[] = {
        {"PrevAction", "Бета", false},  {"PrevBtn", "Альфа", true},
        {"NextBtn", "Бета", false},     {"LastAction", "Гамма", true},
        {"FirstAction", "Альфа", true}, {"NextAction", "Бета", false},
    };
    ui::SensorGrid& grid = *m_form.AttPanel().Grid();
    // Icons that share their contents have the same cache key, so comparing keys tells whether two
    // buttons carry the same picture without comparing pixels. ToolB1 serves as the picture of a
    // sensor not in alarm.
    const auto picture = [&](const char* name) {
        return static_cast<QToolButton*>(grid.Control(name))->icon().cacheKey();
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.use);
        Use(s.use);
        EXPECT_EQ(Text("Pan19"), s.exchange);
        EXPECT_EQ(Text("Pan20"), "получено" + time) << "the stored view";
        EXPECT_EQ(picture("Tt1") != picture("ToolB1"), s.sensor1Alarm) << "the grid repainted";
        EXPECT_EQ(Text("Label1"), "Cообщений: 3 (3)");
    }
}

// After a deletion the newest message left is shown, not the neighbour of the deleted one: with 0
// deleted out of three, "Гамма" appears and not "Бета". In the counter the first number falls with
// a deletion while the one in brackets stays, as in "2 (3)". With nothing left, the caption keeps
// the name of the deleted message's exchange.
TEST(MainWindowDelete, TheLastRemainingMessageGoesOnShow) {
    struct Case {
        int messages;
        int onShow; // the one deleted
        bool showMessages;
        const char* exchange; // Pan19 afterwards
        const char* counter;
        int clientHeight;
    };
    const Case cases[] = {
        {3, 1, false, "Гамма", "Cообщений: 2 (3)", 459},
        {3, 0, true, "Гамма", "Cообщений: 2 (3)", 537},
        {1, 0, false, "Альфа", "Cообщений: 0 (1)", 0},
        {1, 0, true, "Альфа", "Cообщений: 0 (1)", 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.messages << " messages, deleting " << c.onShow
                                        << (c.showMessages ? ", showing messages" : ""));
        Bench b;
        b.Messages(c.messages);
        // Has to come after the messages: on a fresh station "Show1" is disabled and using it
        // would do nothing.
        if (c.showMessages)
            b.Use("Show1");
        // The newest message is on show after Messages, and DeleteAction deletes the one on show,
        // so the wanted one has to be selected first.
        b.m_station.Desk().GoToMessage(c.onShow);
        b.Use("DeleteAction");
        EXPECT_EQ(b.m_station.Desk().History().MessageCount(), c.messages - 1);
        EXPECT_EQ(b.Text("Pan19"), c.exchange);
        EXPECT_EQ(b.Text("Label1"), c.counter);
        EXPECT_EQ(b.ClientHeight(), c.clientHeight);
    }
}

// Clearing affects the memo only: its text and its check mark go, and the window shrinks from 537
// to 459, while both messages stay in the history and on the sensor display.
TEST_F(MainWindowMessages, ClearingEmptiesTheMemoAndKeepsTheSensorDisplay) {
    Messages(2);
    Use("Show1");
    ASSERT_EQ(ClientHeight(), 537);
    Use("Clear1");
    EXPECT_EQ(Control<QPlainTextEdit>("AttMemo")->toPlainText(), "");
    EXPECT_FALSE(Control<QAction>("Show1")->isChecked());
    EXPECT_EQ(ClientHeight(), 459);
    EXPECT_TRUE(Shows("GreyPanel"));
    EXPECT_FALSE(Shows("Panel1"));
    EXPECT_EQ(Text("Pan19"), "Бета");
    EXPECT_EQ(m_station.Desk().History().MessageCount(), 2) << "the history is not touched";
    // The rules have to run again before the menu is checked. The history menu is then disabled
    // although two messages are stored: it follows the memo's text, not the number of messages.
    Idle();
    EXPECT_FALSE(Control<QMenu>("History1")->menuAction()->isEnabled());
    EXPECT_FALSE(Control<QAction>("Show1")->isEnabled());
}

TEST_F(MainWindowMessages, TheMemoTakesEachReportLineByLine) {
    Messages(2);
    const QStringList lines = MemoLines();
    // The first report starts on the very first line, so no empty line is put before it; the
    // second only has to come somewhere after it.
    EXPECT_EQ(lines.indexOf("ЗЛК: Альфа"), 0);
    EXPECT_GT(lines.indexOf("ЗЛК: Бета"), 0);
    EXPECT_EQ(lines.filter(QRegularExpression("^=+$")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("\r")).size(), 0) << "CR LF ends lines, it is not shown";
    EXPECT_EQ(lines.last(), QString(48, u'=')) << "no empty line after a report";
    const auto* memo = Control<QPlainTextEdit>("AttMemo");
    EXPECT_TRUE(memo->isReadOnly());
    // One text block for each line: a line break kept inside a block would make the two counts
    // differ.
    EXPECT_EQ(memo->blockCount(), lines.size());
}

TEST_F(MainWindowMessages, TheMemoKeepsItsLastLinesOnly) {
    // A station that runs for months: the oldest lines give way, the newest
    // report is whole, and nothing is kept to undo.
    QStringList many;
    // Fifty lines over the limit, so trimming is already needed before the report comes. That the
    // report's heading is still found, and after index 0, shows that it was the older lines that
    // gave way.
    for (int i = 0; i < ui::AttentionFrame::kMemoMaxLines + 50; ++i)
        many << QStringLiteral("строка %1").arg(i);
    m_form.AppendMemo(many.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    Messages(1);
    const QStringList lines = MemoLines();
    ASSERT_EQ(lines.size(), ui::AttentionFrame::kMemoMaxLines);
    EXPECT_FALSE(lines.contains(QStringLiteral("строка 0")));
    EXPECT_GT(lines.indexOf("ЗЛК: Альфа"), 0);
    EXPECT_EQ(lines.last(), QString(48, u'='));
    const auto* memo = Control<QPlainTextEdit>("AttMemo");
    EXPECT_EQ(memo->document()->availableUndoSteps(), 0);
}

// The handler is called directly, so eight steps take no eight seconds. The loop processes no
// events, so the real timer cannot slip in a step of its own.
TEST_F(MainWindowMessages, TheFrameFlashesEverySecondAndTheCounterBlinks) {
    Messages(1);
    EXPECT_EQ(m_form.AttTimer().interval(), 1000);
    EXPECT_TRUE(m_form.AttTimer().isActive());
    const QColor red(0xFF, 0, 0);
    const QColor btnFace = Control("Label1")->palette().color(QPalette::Button);
    const QColor window = Control("GreyPanel")->palette().color(QPalette::Window);
    // If the button colour were red as well, the counter's two states could not be told apart.
    ASSERT_NE(btnFace, red);
    // The sensor panel begins at (8, 8), so (3, 3) lies on the strip of the frame around it, and
    // (10, 10), used below, on the panel itself above and left of its inner controls. The counter
    // is read near its corner, clear of the centred text.
    const auto frame = [&] { return Control("AttPanel")->grab().toImage().pixelColor(3, 3); };
    const auto counter = [&] { return Control("Label1")->grab().toImage().pixelColor(1, 1); };
    EXPECT_EQ(frame(), red) << "at creation";
    EXPECT_EQ(counter(), red);

    // Seven colours in a cycle, ending in the red of the start: the seventh step gives red and the
    // eighth green again. The counter has a cycle of two instead, so it shows the button colour on
    // odd steps and red on even ones.
    const QColor colours[] = {
        {0x00, 0xFF, 0x00}, {0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0xFF},
        {0x00, 0xFF, 0xFF}, {0x00, 0x00, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00},
    };
    int tick = 0;
    for (const QColor& colour : colours) {
        m_form.AttTimerTimer();
        ++tick;
        EXPECT_EQ(frame(), colour) << "tick " << tick;
        EXPECT_EQ(counter(), tick % 2 ? btnFace : red) << "tick " << tick;
        EXPECT_EQ(Control("AttPanel")->grab().toImage().pixelColor(10, 10), window)
            << "the sensor display keeps its colour, tick " << tick;
    }
}

TEST(MainWindowFlash, WhatShowsAfterTheFrameWasOutOfSightIsTheFlashOfThatMoment) {
    // The flash goes on while the window is in the tray or shows only its
    // menu bar; once the frame shows, the screen has the colour of that
    // moment and the frame and the counter go on flashing.
    struct Case {
        const char* what;
        std::function<void(Bench&)> outOfSight;
        std::function<void(Bench&)> inSight;
    };
    // The two cases hide the frame differently: in one the whole window is hidden with a message
    // present, in the other the window is visible but there is no message yet. In the second, the
    // message that brings the frame into sight must not set the colour back to red.
    const Case cases[] = {
        {"in the tray",
         [](Bench& b) {
             b.Messages(1);
             b.m_form.HideMainWindow();
         },
         [](Bench& b) { b.m_form.BringToFront(); }},
        {"only the menu bar", [](Bench& b) { b.m_form.ShowMainWindow(); },
         [](Bench& b) { b.Messages(1); }},
    };
    const QColor blue(0x00, 0x00, 0xFF), yellow(0xFF, 0xFF, 0x00), fuchsia(0xFF, 0x00, 0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        c.outOfSight(b);
        QCoreApplication::processEvents();
        // Two steps while nothing of the frame can be seen: red to green, green to blue.
        b.m_form.AttTimerTimer();
        b.m_form.AttTimerTimer();
        c.inSight(b);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.m_form));
        QWidget* frame = b.Control("AttPanel");
        QWidget* counter = b.Control("Label1");
        // What the window's screen shows, after everything pending was drawn.
        const auto onScreen = [&](QWidget* w, QPoint at) {
            // Reads the screen's own picture of the window. Grabbing the widget, as the test above
            // does, would draw it anew and so hide a frame that had not been repainted. The point
            // is converted because the picture is of the whole window.
            QCoreApplication::processEvents();
            const QPoint p = w->mapTo(&b.m_form, at);
            return b.m_form.screen()->grabWindow(b.m_form.winId()).toImage().pixelColor(p);
        };
        EXPECT_EQ(onScreen(frame, {3, 3}), blue) << "two steps on from red";
        b.m_form.AttTimerTimer();
        EXPECT_EQ(onScreen(frame, {3, 3}), yellow);
        // Only the change matters here, so the colour before the step is remembered instead of
        // working out which of the two is due.
        const QColor was = onScreen(counter, {1, 1});
        b.m_form.AttTimerTimer();
        EXPECT_NE(onScreen(counter, {1, 1}), was) << "the counter blinks";
        EXPECT_EQ(onScreen(frame, {3, 3}), fuchsia);
    }
}

TEST(MainWindowTray, AClickHidesOnlyWhatMayBeHidden) {
    struct Case {
        const char* what;
        int messages;
        std::function<void(QWidget&)> before;
        bool visible;
    };
    // Only the first case may end hidden. With a message on show a click never hides the window,
    // and a hidden or minimised one is brought up.
    const Case cases[] = {
        {"no message, shown", 0, [](QWidget&) {}, false},
        {"no message, hidden", 0, [](QWidget& w) { w.hide(); }, true},
        {"a message, shown", 1, [](QWidget&) {}, true},
        {"a message, hidden", 1, [](QWidget& w) { w.hide(); }, true},
        {"a message, minimised", 1, [](QWidget& w) { w.showMinimized(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.Messages(c.messages);
        c.before(b.m_form);
        b.Idle();
        b.m_form.TrayIcon1Click(QSystemTrayIcon::Trigger);
        EXPECT_EQ(b.m_form.isVisible(), c.visible);
        EXPECT_FALSE(b.m_form.isMinimized());
        // The menu click comes after the plain click and must leave the result as it was, whether
        // that was shown or hidden.
        b.m_form.TrayIcon1Click(QSystemTrayIcon::Context);
        EXPECT_EQ(b.m_form.isVisible(), c.visible) << "only a click counts";
    }
}

TEST(MainWindowMinimised, ACallOrANewMessageBringsItBackAsItWasLaidOut) {
    // Window managers minimise the window although it asks for no such
    // button ("show desktop", a button of their own). A call and a new message
    // bring it back in the place and size the layout gave it; a window in the
    // tray or paused comes up for a call, and stays in the tray for a message.
    struct Case {
        const char* what;
        std::function<void(Bench&)> before;
        const char* said; // the window word of the state line then
        std::function<void(Bench&)> then;
        const char* after;
    };
    const auto minimise = [](Bench& b) { b.m_form.showMinimized(); };
    // A pause turns a minimised window into a hidden one, yet resuming shows it again rather than
    // minimising it. The last case is the control: a message leaves a window that is already shown
    // as it is.
    const Case cases[] = {
        {"minimised, a call", minimise, "minimised",
         [](Bench& b) { b.m_station.HostOf(0).AnnounceCall(); }, "shown"},
        {"minimised, a message", minimise, "minimised", [](Bench& b) { b.Messages(1); }, "shown"},
        {"minimised, paused, resumed",
         [&](Bench& b) {
             minimise(b);
             b.m_station.OnRunControl(static_cast<int>(app::RunControl::Pause));
         },
         "hidden",
         [](Bench& b) { b.m_station.OnRunControl(static_cast<int>(app::RunControl::Resume)); },
         "shown"},
        {"in the tray, a call", [](Bench& b) { b.m_form.hide(); }, "hidden",
         [](Bench& b) { b.m_station.HostOf(0).AnnounceCall(); }, "shown"},
        {"in the tray, a message", [](Bench& b) { b.m_form.hide(); }, "hidden",
         [](Bench& b) { b.Messages(1); }, "hidden"},
        {"shown, a message", [](Bench&) {}, "shown", [](Bench& b) { b.Messages(1); }, "shown"},
    };
    // The state line is a row of tab-separated fields; 7 is the length of "window=", so
    // "window=shown" gives "shown". If the field is absent the result is empty and matches none of
    // the expected words.
    const auto window = [](Bench& b) {
        for (const QString& field : b.m_station.StateLine().split(u'\t'))
            if (field.startsWith("window="))
                return field.mid(7).toStdString();
        return std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        // One message first, so that the window has the sensor display's height to come back to. A
        // second message does not alter it, since the memo is not shown, so one rectangle serves
        // for all cases.
        b.Messages(1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.m_form));
        // Taken only once the window is exposed, when the layout and the window system have
        // settled its place.
        const QRect laidOut = b.m_form.geometry();
        ASSERT_EQ(laidOut.size(), QSize(640, b.m_form.menuBar()->height() + 459));
        c.before(b);
        QCoreApplication::processEvents();
        EXPECT_EQ(window(b), c.said);
        c.then(b);
        QCoreApplication::processEvents();
        EXPECT_EQ(window(b), c.after);
        EXPECT_EQ(b.m_form.geometry(), laidOut);
    }
}

TEST_F(MainWindowMessages, TheTestKeyAddsAMessageWhateverTheMenus) {
    // Qt delivers a window's shortcuts only while that window is active, so the key would be lost
    // without this.
    m_form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
    for (int pressed = 1; pressed <= 2; ++pressed) {
        // The second press meets the rules as they are with a message on show, when exit and
        // settings are disabled; the test message must still be added.
        Idle();
        QTest::keyClick(&m_form, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents(); // the window follows the message
        EXPECT_EQ(m_station.Desk().History().MessageCount(), pressed);
        EXPECT_EQ(MemoLines().count("----- Тестовое сообщение -----"), pressed);
    }
    EXPECT_EQ(MemoLines().first(), "----- Тестовое сообщение -----");
    EXPECT_TRUE(MemoLines()[1].startsWith("ЗЛК: "));
    EXPECT_EQ(ClientHeight(), 459);
}

TEST_F(MainWindowMessages, StopSilencesALoopedAlert) {
    auto* stop = Control<QToolButton>("SoundSB1");
    EXPECT_EQ(stop->text(), " Остановить");
    EXPECT_EQ(stop->toolTip(), "Остановить воспроизведение");
    // The alert is shown to be playing and looping before the click; otherwise the empty name at
    // the end would prove nothing.
    RingLooped(kTone440);
    ASSERT_EQ(m_station.Desk().Sound().Playing(), kTone440);
    ASSERT_TRUE(m_station.Desk().Sound().Looping());
    Messages(1); // the control bar shows
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(m_station.Desk().Sound().Playing(), "");
}

// The counter as the station sets it: from four digits on its text is wider
// than the label's design width, which used to cut it at both ends
// ("ообщений: 2000 (2000"). The label widens about its centre, off the
// buttons beside it.
TEST_F(MainWindowMessages, TheCounterShowsLargeCountsWhole) {
    Messages(1);
    // Same place as in the layout test below. With the sound button starting at 486 and the label
    // ending at 449, 37 pixels are free on the right; growing evenly on both sides, the label can
    // reach a width of 203 before it touches the button.
    const QRect design(320, 5, 129, 20);
    const auto* label = Control<QLabel>("Label1");
    for (int count : {1, 99, 999, 1000, 2000, 65535, 99999}) {
        SCOPED_TRACE(count);
        m_form.SetCounter(alarms::CounterText(count, count));
        const QRect at = label->geometry();
        EXPECT_GE(label->contentsRect().width(),
                  label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_GE(at.width(), design.width());
        // One pixel is allowed because a width that grows by an odd number cannot be split evenly
        // about the centre.
        EXPECT_LE(std::abs(at.center().x() - design.center().x()), 1);
        EXPECT_EQ(at.top(), design.top());
        EXPECT_EQ(at.height(), design.height());
        EXPECT_FALSE(at.intersects(Control("NextBtn")->geometry()));
        EXPECT_FALSE(at.intersects(Control("SoundSB1")->geometry()));
        if (count < 100) {
            EXPECT_EQ(at, design) << "a short count keeps the design width";
        }
    }
}

TEST_F(MainWindowMessages, ControlsInTheirPlaces) {
    Messages(1);
    struct Place {
        const char* name;
        QRect geometry; // in its parent
    };
    // Inside GreyPanel the rows follow without gaps: 7 + 28 = 35, 35 + 21 = 56, 56 + 21 = 77, and
    // Panel2 ends at 425 of 434. Changing one height means moving each row below it.
    const Place places[] = {
        {"AttPanel", {0, 0, 640, 537}},    {"GreyPanel", {8, 8, 624, 434}},
        {"ControlPanel", {7, 7, 610, 28}}, {"Pan19", {7, 35, 610, 21}},
        {"Pan20", {7, 56, 610, 21}},       {"Panel2", {7, 77, 610, 348}},
        {"Panel1", {8, 451, 624, 78}},     {"PrevBtn", {6, 3, 118, 22}},
        {"NextBtn", {124, 3, 118, 22}},    {"Label1", {320, 5, 129, 20}},
        {"SoundSB1", {486, 3, 118, 22}},
    };
    for (const Place& p : places)
        EXPECT_EQ(Control(p.name)->geometry(), p.geometry) << p.name;
    EXPECT_TRUE(Control("GreyPanel")->rect().contains(Control("Panel2")->geometry()))
        << "the grid is not cut";

    EXPECT_EQ(Control<QToolButton>("PrevBtn")->text(), "Предыдущее");
    EXPECT_EQ(Control<QToolButton>("NextBtn")->text(), "  Следующее");
    for (const char* caption : {"Pan19", "Pan20"}) {
        const QFont f = Control(caption)->font();
        EXPECT_TRUE(f.bold() && f.pixelSize() == 13) << caption;
    }
    EXPECT_TRUE(Control("ControlPanel")->font().bold());
    EXPECT_EQ(Control("ControlPanel")->font().pixelSize(), 10);
    EXPECT_EQ(Control<QLabel>("Label1")->alignment(), Qt::AlignCenter);

    // QFontInfo tells which font is really in use, whereas QFont would only repeat the one asked
    // for, even if it is not installed.
    const QFontInfo memo(Control("AttMemo")->font());
    EXPECT_TRUE(memo.family() == "Courier New" || memo.family() == "Liberation Mono")
        << memo.family().toStdString() << ": a font of Courier New's metrics";
    EXPECT_EQ(memo.pixelSize(), 13);
    EXPECT_TRUE(memo.fixedPitch());
}

} // namespace

namespace {

// The flash's timer runs while a message is on show and only then: an idle
// station with no message is not woken every second.
TEST_F(MainWindowMessages, TheFlashRunsWhileAMessageIsShown) {
    // Cumulative steps on one window. The one with the memo shown but no message is the telling
    // one: the frame is then partly in sight, yet the timer must stay off, so it depends on a
    // message and not on the frame being visible.
    const struct {
        const char* what;
        std::function<void()> act;
        bool flashing;
    } steps[] = {
        {"start", [] {}, false},
        {"a message", [&] { Messages(1); }, true},
        {"a second message", [&] { Messages(1); }, true},
        {"delete one", [&] { Use("DeleteAction"); }, true},
        {"delete the last", [&] { Use("DeleteAction"); }, false},
        {"the memo shown without messages", [&] { Use("Show1"); }, false},
        {"a message again", [&] { Messages(1); }, true},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(m_form.AttTimer().isActive(), s.flashing) << s.what;
    }
}

} // namespace
