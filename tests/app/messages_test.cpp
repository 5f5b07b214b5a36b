// The alarm desk in the station: a message taken into the panels, the report
// file, the memo, the snapshot, the captions, the history and the counter; the
// stored view, deleting and the test message. Real files in a temporary
// working directory; the windows are a recording view.
#include "alarms/datetimetext.h"
#include "alarms/journal.h"
#include "alarms/records.h"
#include "app/recordingview.h"
#include "app/station.h"
#include "support/mosquittobroker.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QSettings>

#include <memory>

using namespace app;
using namespace testsupport;

namespace {

// These tests feed sensor words to a real Station and compare what it leaves on disk, in its
// history and in the recording view. In a word the low 16 bits are the alarms of sensors 1 to 16
// and the high 16 bits their Макс states. AddMessage writes the records at once and leaves the
// window to the event loop, so a test must run the loop before it looks at the view. Time comes
// from m_now and moves only when a test moves it. The restart tests open further stations on the
// same folder and settings.
constexpr int kNoPicture = alarms::kNoPicture;

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(m_home.isValid());
        Exchange("north", "Северная", 1001);
        Exchange("south", "Южная", 2002);
        StoreSettings(m_settingsPath, {{"Порт", "<"}});
        ASSERT_TRUE(m_station.StartupCheck());
        ASSERT_TRUE(m_station.StartupScan());
        m_station.Desk().Log().Create(QDir(m_work.path()));
        m_logHeader = EventLog().size();
        m_station.Desk().SetClock([this] { return m_now; });
        m_view.calls.clear();
    }
    void TearDown() override { m_station.FormDestroy(); }

    // A message taken; the window follows once the event loop runs.
    void Add(quint32 word, int exchange) {
        m_station.Desk().AddMessage(word, exchange);
        QCoreApplication::processEvents();
    }
    void Exchange(const QString& folder, const QString& site, int serial) {
        ASSERT_TRUE(WritePassport(m_work.path(), folder, site, serial, "AB12CD"));
    }
    QString EventLog() const {
        return text::FromCp1251(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"));
    }
    QString Report() const {
        return text::FromCp1251(ReadFileBytes(m_work.path() + "/Отчеты/Alarm.rep"));
    }
    QString Now() const { return alarms::DateTimeText(m_now); }
    // The "Изм" column as painted.
    std::vector<int> Changes() const {
        std::vector<int> c;
        for (const alarms::SensorRow& row : m_view.panels.RowsShown())
            c.push_back(row.changedPicture);
        return c;
    }

    // The order of these members matters: the settings path needs m_home, and the station needs
    // the folder, the path and the view. Destruction runs in reverse, so the station goes while
    // its view and folders still exist.
    QTemporaryDir m_work;
    QTemporaryDir m_home;
    QString m_settingsPath = m_home.path() + "/settings.conf";
    RecordingView m_view;
    Station m_station{m_view, QDir(m_work.path()), config::SettingsStore(m_settingsPath)};
    QDateTime m_now{QDate(2026, 12, 15), QTime(9, 5, 7)};
    qsizetype m_logHeader = 0;
};

TEST_F(MessagesTest, ANewMessageReachesEveryRecordAndTheHistoryInOrder) {
    // Register order is by name: "Северная" (0) before "Южная" (1).
    ASSERT_EQ(m_station.Register().ExchangeTable[1].Site, "Южная");
    m_station.Desk().AddMessage(0x00010002, 1);
    // The records are written, the window not yet touched: a unit's 'S'
    // never waits for the window's layout and painting.
    EXPECT_TRUE(m_view.calls.isEmpty()) << m_view.calls.join(" | ").toStdString();
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/south/Sensor.dat").left(4),
              QByteArray("\x02\x00\x01\x00", 4));
    QCoreApplication::processEvents();

    EXPECT_EQ(m_view.calls,
              QStringList({"Memo", "Panels", "Captions", "Counter Cообщений: 1 (1)", "Layout"}));
    ASSERT_EQ(m_view.memo.size(), 1);
    EXPECT_TRUE(m_view.memo[0].contains("Южная"));
    EXPECT_TRUE(Report().endsWith(m_view.memo[0] + "\r\n")) << "the memo shows what was reported";
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/south/Sensor.dat").left(4),
              QByteArray("\x02\x00\x01\x00", 4));
    EXPECT_EQ(m_view.pan19, "Южная");
    EXPECT_EQ(m_view.pan20, "получено  " + Now()) << "first report: no since text";
    EXPECT_EQ(Changes(), std::vector<int>(16, kNoPicture)) << "a first report marks nothing";
    const auto& rows = m_view.panels.RowsShown();
    EXPECT_EQ(rows[1].nowPicture, 3) << "sensor 2 in alarm, picture pair 2";
    EXPECT_EQ(rows[0].maxPicture, 3) << "sensor 1's Макс bit";
    EXPECT_EQ(rows[0].nowPicture, 2);

    ASSERT_EQ(m_station.Desk().History().MessageCount(), 1);
    const alarms::HistoryEntry& e = m_station.Desk().History().HistoryList()[0];
    EXPECT_EQ(e.received, Now());
    EXPECT_EQ(e.exchange, 1);
    EXPECT_EQ(e.since, "");
    EXPECT_EQ(e.changeWord, 0x00010002u);
    EXPECT_EQ(EventLog().size(), m_logHeader) << "the message itself writes no event log line";
}

TEST_F(MessagesTest, TheSameWordAgainMarksNothingAndShowsSinceWhen) {
    Add(0x00000005, 0);
    const QString first = Now();
    m_now = m_now.addSecs(90);
    Add(0x00000005, 0);
    EXPECT_EQ(m_view.pan20, "получено  " + Now() + ",   изменения с " + first);
    EXPECT_EQ(Changes(), std::vector<int>(16, kNoPicture));
    EXPECT_EQ(m_station.Desk().History().HistoryList()[1].changeWord, 0u);

    // One sensor changes: only its "Изм" shows, with its "Сейчас" picture.
    Add(0x00000004, 0);
    std::vector<int> expected(16, kNoPicture);
    expected[0] = 2;
    EXPECT_EQ(Changes(), expected);
}

TEST_F(MessagesTest, AFirstReportClearsTheMarksOfTheMessageShownBefore) {
    Add(0x1, 0);
    Add(0x3, 0); // sensor 2 marked
    // Guards the check at the end: without a mark on show first, finding none later would prove
    // nothing. 1 against 3 differs in bit 1, which is row 1.
    ASSERT_NE(Changes()[1], kNoPicture);
    Add(0x3, 1); // the other exchange's first report
    EXPECT_EQ(Changes(), std::vector<int>(16, kNoPicture));
}

TEST_F(MessagesTest, StoredMessagesAreShownAsTheyWereTakenEvenWithBit31) {
    Add(0x80000001, 0);
    const QString first = Now();
    m_now = m_now.addSecs(60);
    Add(0x00000000, 1);
    m_station.Desk().GoToMessage(0);
    EXPECT_EQ(m_station.Desk().History().CurrentMessage(), 0);
    EXPECT_EQ(m_view.pan19, "Северная");
    EXPECT_EQ(m_view.pan20, "получено" + first) << "no blanks in the stored view";
    const auto& rows = m_view.panels.RowsShown();
    EXPECT_EQ(rows[15].maxPicture, 3) << "bit 31 is sensor 16's Макс state";
    EXPECT_EQ(rows[0].nowPicture, 3);
    EXPECT_EQ(m_station.Desk().History().HistoryList()[0].sensorWord, 0x80000001u);
    m_station.Desk().GoToMessage(1);
    EXPECT_EQ(m_view.pan19, "Южная");
}

// The retained topics on a real broker follow what the operator does: a
// deletion lowers its exchange's kept count and the station's messages.
class MessagesMqttTest : public MessagesTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.Start()) << m_broker.Failure().toStdString();
        { // before the station reads its settings
            QSettings s(m_settingsPath, QSettings::IniFormat);
            s.setValue("MQTT/Адрес", QStringLiteral("127.0.0.1:%1").arg(m_broker.Port()));
            s.setValue("MQTT/Имя", "desk");
        }
        ASSERT_NO_FATAL_FAILURE(MessagesTest::SetUp());
    }
    // The retained `field` of `topic` under lork/desk/, once it reads `value`.
    bool UntilRetained(const QString& topic, const QString& field, int value) {
        return WaitFor(
            [&] {
                const QStringList m = ReadRetained(m_broker, "lork/desk/" + topic, 1, 2s);
                return m.size() == 1 && QJsonDocument::fromJson(m[0].section(u' ', 1).toUtf8())
                                                .object()
                                                .value(field)
                                                .toInt(-1) == value;
            },
            60s);
    }
    MosquittoBroker m_broker;
};

TEST_F(MessagesMqttTest, EachDeletionLowersTheKeptCountOfItsExchangeAndTheStations) {
    // Taken before the event loop runs: the connection, which publishes the
    // retained topics, comes after all three.
    ASSERT_TRUE(m_station.Desk().AddMessage(0x00010001, 0));
    ASSERT_TRUE(m_station.Desk().AddMessage(0x00030003, 0));
    ASSERT_TRUE(m_station.Desk().AddMessage(0x00010001, 1));
    ASSERT_TRUE(UntilRetained("status", "messages", 3));
    EXPECT_TRUE(UntilRetained("exchange/1001", "kept", 2));
    EXPECT_TRUE(UntilRetained("exchange/2002", "kept", 1));
    struct Case {
        int serial;
        int keptNorth, keptSouth, messages; // after the deletion
    };
    for (const Case& c : {Case{1001, 1, 1, 2}, Case{2002, 1, 0, 1}}) {
        SCOPED_TRACE(c.serial);
        const QList<alarms::HistoryEntry>& list = m_station.Desk().History().HistoryList();
        const auto at = std::find_if(list.begin(), list.end(), [&](const alarms::HistoryEntry& e) {
            return e.serial == c.serial;
        });
        ASSERT_NE(at, list.end());
        m_station.Desk().GoToMessage(int(at - list.begin()));
        m_station.Desk().DeleteCurrent();
        EXPECT_TRUE(UntilRetained("exchange/1001", "kept", c.keptNorth));
        EXPECT_TRUE(UntilRetained("exchange/2002", "kept", c.keptSouth));
        EXPECT_TRUE(UntilRetained("status", "messages", c.messages));
    }
}

// What the publisher hands its sinks.
struct RecordingSink : alarms::EventSink {
    bool Take(const alarms::Event& event) override {
        events.append(event);
        return true;
    }
    QList<alarms::Event> events;
};

TEST_F(MessagesTest, DeletingShowsTheLastRemainingEntryAndCollapsesWhenNoneIsLeft) {
    for (quint32 word : {1u, 2u, 4u})
        Add(word, 0);
    RecordingSink sink;
    m_station.Desk().Subscribe(sink);
    m_station.Desk().GoToMessage(1);
    m_view.calls.clear();
    m_station.Desk().DeleteCurrent();
    EXPECT_EQ(m_view.counter, "Cообщений: 2 (3)");
    EXPECT_EQ(m_station.Desk().History().CurrentMessage(), 1);
    EXPECT_EQ(m_view.panels.RowsShown()[2].nowPicture, 3) << "the third message is on show";
    EXPECT_FALSE(m_view.calls.contains("Layout"));

    m_station.Desk().DeleteCurrent();
    m_station.Desk().DeleteCurrent();
    EXPECT_EQ(m_view.counter, "Cообщений: 0 (3)");
    alarms::StationDb db;
    db.Open(QDir(m_work.path()));
    EXPECT_EQ(db.Messages(), QList<alarms::StoredMessage>()) << "nothing kept";
    EXPECT_EQ(m_view.calls.last(), "Layout");
    EXPECT_EQ(m_view.memo.size(), 3) << "deleting leaves the memo alone";

    // Each deletion is an event of its own: the message's exchange, its
    // receipt, and what is left; ids counting up.
    m_station.Desk().Unsubscribe(sink);
    ASSERT_EQ(sink.events.size(), 3);
    QStringList left;
    for (const alarms::Event& e : sink.events) {
        EXPECT_EQ(e.kind, alarms::EventKind::Deleted);
        EXPECT_EQ(e.Field("exchange"), "Северная");
        EXPECT_EQ(e.Field("serial"), "1001");
        EXPECT_FALSE(e.Field("received").isEmpty());
        left << e.Field("kept");
    }
    EXPECT_EQ(left, QStringList({"2", "1", "0"}));
    EXPECT_LT(sink.events[0].id.section(u':', 1).toLongLong(),
              sink.events[1].id.section(u':', 1).toLongLong());
}

TEST_F(MessagesTest, ASnapshotThatCannotBeWrittenStillLeavesTheMessageInTheHistory) {
    // A folder where the snapshot file should be: it can be neither read
    // nor replaced, whoever runs the station.
    ASSERT_TRUE(QDir(m_work.path()).mkpath("north/Sensor.dat/x"));
    Add(0x7, 0);
    EXPECT_EQ(m_station.Desk().History().MessageCount(), 1);
    EXPECT_EQ(m_view.counter, "Cообщений: 1 (1)");
    EXPECT_EQ(m_view.pan19, "Северная");
    ASSERT_GE(m_view.calls.size(), 2);
    EXPECT_EQ(m_view.calls.mid(0, m_view.calls.indexOf("Layout") + 1).last(), "Layout");
    const QStringList faults = m_view.calls.filter(QRegularExpression("^Fault "));
    ASSERT_FALSE(faults.isEmpty()) << m_view.calls.join(" | ").toStdString();
    EXPECT_GT(m_view.calls.indexOf(faults[0]), m_view.calls.indexOf("Layout"))
        << "the box comes once the message is shown";
    EXPECT_TRUE(EventLog().mid(m_logHeader).contains(faults[0].mid(6, 10)))
        << EventLog().toStdString();
}

TEST_F(MessagesTest, TheTestMessageGoesTheWholeWayWithoutSoundOrEventLog) {
    m_station.Desk().TestMessage();
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view.memo.size(), 2);
    EXPECT_EQ(m_view.memo[0], "----- Тестовое сообщение -----");
    ASSERT_EQ(m_station.Desk().History().MessageCount(), 1);
    const alarms::HistoryEntry& e = m_station.Desk().History().HistoryList()[0];
    EXPECT_LT(e.sensorWord, 0x80000000u);
    EXPECT_TRUE(e.exchange == 0 || e.exchange == 1);
    const QString folder = e.exchange == 0 ? "north" : "south";
    EXPECT_TRUE(QFile::exists(m_work.path() + "/" + folder + "/Sensor.dat"));
    EXPECT_TRUE(Report().contains(m_view.memo[1]));
    EXPECT_EQ(EventLog().size(), m_logHeader);
    EXPECT_EQ(m_station.Desk().Sound().Playing(), QString());
}

// The station started again on the same working directory, as after a
// crash: the messages not deleted come back from the journal.
class RestartTest : public MessagesTest {
  protected:
    // A second station on the same folder, started up as the program does.
    std::unique_ptr<Station> Restart(RecordingView& view) {
        // The first station may still exist at this point. Unless a test has ended it, the new one
        // has only what was already on disk, as after a crash.
        auto station = std::make_unique<Station>(view, QDir(m_work.path()),
                                                 config::SettingsStore(m_settingsPath));
        // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT
        // macros.
        EXPECT_TRUE(station->StartupCheck());
        EXPECT_TRUE(station->StartupScan());
        // Start-up leaves work to the event loop, fault boxes among it; running it here means the
        // view is complete when the caller gets the station.
        QCoreApplication::processEvents();
        return station;
    }
};

TEST_F(RestartTest, DeletedMessagesStayDeletedAndTheRestComeBackAsTheyWere) {
    Add(0x1, 0);
    m_now = m_now.addSecs(60);
    Add(0x3, 0);
    Add(0x00010000, 1);
    m_station.Desk().GoToMessage(0);
    m_station.Desk().DeleteCurrent(); // the first, and Южная's goes on show

    RecordingView view;
    const auto again = Restart(view);
    const QList<alarms::HistoryEntry>& kept = again->Desk().History().HistoryList();
    EXPECT_EQ(kept, m_station.Desk().History().HistoryList().mid(0));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].changeWord, 0x2u);
    EXPECT_EQ(again->Desk().History().CurrentMessage(), 1) << "the newest on show";
    EXPECT_EQ(view.counter, "Cообщений: 2 (2)");
    EXPECT_EQ(view.pan19, "Южная");
    EXPECT_TRUE(view.calls.contains("Layout")) << "the window opens for them";
    EXPECT_EQ(view.calls.filter("Fault").size(), 0) << view.calls.join(" | ").toStdString();
    ASSERT_EQ(m_view.memo.size(), 3);
    EXPECT_EQ(view.memo, m_view.memo.mid(1)) << "the kept messages' reports, as they were";

    // The one on show deleted in the new run, then a third start.
    again->Desk().DeleteCurrent();
    again->FormDestroy();
    RecordingView third;
    const auto last = Restart(third);
    ASSERT_EQ(last->Desk().History().MessageCount(), 1);
    EXPECT_EQ(last->Desk().History().HistoryList()[0].sensorWord, 0x3u);
    last->FormDestroy();
}

// On a station with several lines the message's caption names the line it
// came on, and a restored message keeps it; with one line the caption is
// the exchange alone.
TEST_F(RestartTest, AMessageOfSeveralLinesSaysItsLineAndKeepsItAfterARestart) {
    {
        QSettings s(m_settingsPath, QSettings::IniFormat);
        s.setValue("Линия2/Порт", "<2");
    }
    ASSERT_TRUE(m_station.StartupCheck());
    ASSERT_EQ(m_station.LineCount(), 2);
    m_station.Desk().RecordFrame({1, 0x5, true, QString(), 2});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_view.pan19, "Южная, линия 2");
    m_station.FormDestroy();

    RecordingView view;
    const auto again = Restart(view);
    ASSERT_EQ(again->Desk().History().MessageCount(), 1);
    EXPECT_EQ(again->Desk().History().HistoryList()[0].line, 2);
    EXPECT_EQ(view.pan19, "Южная, линия 2");
    EXPECT_TRUE(again->StateLine().contains("\tshown=Южная\t"))
        << "the state line's field stays the exchange: " << again->StateLine().toStdString();
    again->FormDestroy();

    // One line again: the exchange alone.
    {
        QSettings s(m_settingsPath, QSettings::IniFormat);
        s.remove("Линия2");
    }
    RecordingView one;
    const auto single = Restart(one);
    EXPECT_EQ(one.pan19, "Южная");
    single->FormDestroy();
}

TEST_F(RestartTest, AnExchangeGoneFromTheRegisterIsShownByItsStoredName) {
    Add(0x5, 1); // Южная, sensors 1 and 3 in alarm
    ASSERT_TRUE(QDir(m_work.path() + "/south").removeRecursively());
    RecordingView view;
    const auto again = Restart(view);
    ASSERT_EQ(again->Desk().History().MessageCount(), 1);
    EXPECT_EQ(again->Desk().History().HistoryList()[0].exchange, -1);
    EXPECT_EQ(view.pan19, "Южная");
    const auto& rows = view.panels.RowsShown();
    EXPECT_EQ(rows[0].label, "АОН 1 норма");
    EXPECT_EQ(rows[15].label, "Датчик 16") << "not \"(не используется)\": it is shown in use";
    EXPECT_TRUE(rows[2].toolbarVisible) << "none of its alarms is hidden";
    EXPECT_NE(rows[2].nowPicture, rows[1].nowPicture);
    EXPECT_TRUE(again->StateLine().endsWith("\tmessages=1\treceived=1\tshown=Южная"));
    again->FormDestroy();
}

// A journal file of an earlier version that cannot be read, or a database
// that is none: moved aside as it was, and told once start-up is done.
TEST_F(RestartTest, AnUnreadableJournalIsMovedAsideAndReportedAfterStartUp) {
    m_station.FormDestroy();
    for (const char* file : {"LORKMessages.jrn", "LORKStation.db"}) {
        SCOPED_TRACE(file);
        for (const QString& f : QDir(m_work.path()).entryList({"LORK*"}, QDir::Files))
            QFile::remove(m_work.path() + "/" + f);
        const QByteArray garbage = QByteArray("not a journal\r\n").repeated(100);
        ASSERT_TRUE(WriteFileBytes(m_work.path() + "/" + file, garbage));
        RecordingView view;
        auto station = std::make_unique<Station>(view, QDir(m_work.path()),
                                                 config::SettingsStore(m_settingsPath));
        ASSERT_TRUE(station->StartupCheck());
        ASSERT_TRUE(station->StartupScan());
        EXPECT_EQ(view.calls.filter("Fault").size(), 0) << "not before start-up is done";
        QCoreApplication::processEvents();
        const QStringList faults = view.calls.filter("Fault");
        ASSERT_EQ(faults.size(), 1) << view.calls.join(" | ").toStdString();
        EXPECT_TRUE(faults[0].contains(QString::fromUtf8(file) + " поврежден"))
            << faults[0].toStdString();
        const QStringList aside =
            QDir(m_work.path()).entryList({QString::fromUtf8(file) + ".damaged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(ReadFileBytes(m_work.path() + "/" + aside[0]), garbage);
        EXPECT_FALSE(QFileInfo::exists(m_work.path() + "/LORKMessages.jrn"));
        // The messages are kept again: one taken survives the next start.
        station->Desk().AddMessage(0x5, 0);
        station->FormDestroy();
        station.reset();
        RecordingView next;
        const auto again = Restart(next);
        EXPECT_EQ(again->Desk().History().MessageCount(), 1);
        again->FormDestroy();
    }
}

// A snapshot's temporary file that a crash left before its rename is gone
// after the next start; other files stay.
TEST_F(RestartTest, ASnapshotLeftoverOfACrashIsRemovedAtStart) {
    const QString north = m_work.path() + "/north/";
    // Both names begin alike and differ only in their last part, so a clean-up that went by the
    // beginning alone would remove the second file too.
    ASSERT_TRUE(WriteFileBytes(north + ".Sensor.dat.1f3a9c", "x"));
    ASSERT_TRUE(WriteFileBytes(north + ".Sensor.dat.keep", "y"));
    RecordingView view;
    const auto again = Restart(view);
    EXPECT_FALSE(QFile::exists(north + ".Sensor.dat.1f3a9c"));
    EXPECT_TRUE(QFile::exists(north + ".Sensor.dat.keep"));
    again->FormDestroy();
}

} // namespace

namespace {

// A run of deletions that empties or halves the history gives its memory
// back on the way (its lists shrunk, the database's cache released): the
// messages left, and those deleted later, are still the right ones, in this
// run and after a restart.
TEST_F(RestartTest, MessagesLeftByALongRunOfDeletionsAreTheRightOnes) {
    QList<quint32> words;
    for (quint32 i = 1; i <= 12; ++i) {
        Add(i, 0);
        words << i;
    }
    for (const int index : {0, 5, 5, 0, 3, 1, 0, 2}) { // below half twice
        m_station.Desk().GoToMessage(index);
        m_station.Desk().DeleteCurrent();
        words.removeAt(index);
        QList<quint32> kept;
        for (const alarms::HistoryEntry& e : m_station.Desk().History().HistoryList())
            kept << e.sensorWord;
        ASSERT_EQ(kept, words) << "after deleting at " << index;
    }
    Add(13, 0);
    words << 13;
    m_station.FormDestroy();
    RecordingView view;
    const auto again = Restart(view);
    QList<quint32> kept;
    for (const alarms::HistoryEntry& e : again->Desk().History().HistoryList())
        kept << e.sensorWord;
    EXPECT_EQ(kept, words);
    while (again->Desk().History().MessageCount() > 0)
        again->Desk().DeleteCurrent();
    again->FormDestroy();
    RecordingView third;
    const auto last = Restart(third);
    EXPECT_EQ(last->Desk().History().MessageCount(), 0) << "all deleted stay deleted";
    last->FormDestroy();
}

} // namespace
