// The courier with the site's command as its destination: real scripts in a
// temporary folder, a real database. Order and at-least-once delivery across
// failures and a restart, the growing pause, supervision.
#include "alarms/stationdb.h"
#include "deliver/commanddest.h"
#include "deliver/courier.h"
#include "support/english.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace alarms;
using namespace deliver;
using namespace std::chrono_literals;
using namespace testsupport;

namespace {

// Appends each event it is given (its id and seq) to a file, one line each;
// exits with the status the file `status` names (0 when there is none),
// then removes the first line of `status`, so a script of statuses plays
// out one run at a time.
const char* const kScript = "read -r json\n"
                            "printf '%s %s\\n' \"$LORK_ID\" \"$LORK_SEQ\" >> \"$1/runs\"\n"
                            "code=0\n"
                            "if [ -s \"$1/status\" ]; then\n"
                            "  code=$(head -n 1 \"$1/status\")\n"
                            "  tail -n +2 \"$1/status\" > \"$1/status.next\"\n"
                            "  mv \"$1/status.next\" \"$1/status\"\n"
                            "fi\n"
                            "exit \"$code\"\n";

class CourierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_db.Open(QDir(m_dir.path()));
        const QString script = m_dir.path() + "/record.sh";
        ASSERT_TRUE(WriteFileBytes(script, QByteArray("#!/bin/sh\n") + kScript));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CommandOn();
    }

    void CommandOn() {
        m_runner.SetCommand(u'"' + m_dir.path() + "/record.sh\" \"" + m_dir.path() + u'"');
    }

    void MakeCourier(std::chrono::milliseconds downAfter = kDownAfter) {
        m_courier.reset();
        m_destination = std::make_unique<CommandDestination>(m_runner);
        m_courier = std::make_unique<Courier>(
            m_db, *m_destination, [this](const QString& l) { m_log << l; }, downAfter);
        QObject::connect(m_courier.get(), &Courier::UpChanged,
                         [this](bool up, qint64 queued, const QString& detail) {
                             m_changes
                                 << QStringLiteral("%1 %2").arg(up ? "up" : "down").arg(queued);
                             m_details << detail;
                         });
    }

    Event Numbered(int n) {
        Event e = TestEvent();
        e.seq = quint64(n);
        e.id = QStringLiteral("test:%1").arg(n);
        e.station = "test";
        return e;
    }

    void Statuses(const QByteArray& lines) {
        ASSERT_TRUE(WriteFileBytes(m_dir.path() + "/status", lines));
    }

    QStringList Runs() const {
        return QString::fromUtf8(ReadFileBytes(m_dir.path() + "/runs"))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    bool WaitDrained(std::chrono::milliseconds limit = 60s) {
        return WaitFor([this] { return m_db.Queued("command") == 0; }, limit);
    }

    QTemporaryDir m_dir;
    StationDb m_db;
    Notifier m_runner{[this](const QString& l) { m_log << l; }};
    std::unique_ptr<CommandDestination> m_destination;
    std::unique_ptr<Courier> m_courier;
    QStringList m_log;
    QStringList m_changes;
    QStringList m_details; // of each UpChanged
};

TEST_F(CourierTest, AFailingCommandGetsTheSameEventAgainAndTheNextOnlyAfterIt) {
    Statuses("1\n3\n"); // two failures, then success
    MakeCourier();
    ASSERT_TRUE(m_courier->Take(Numbered(1)));
    ASSERT_TRUE(m_courier->Take(Numbered(2)));
    EXPECT_EQ(m_courier->StateText(), "up,queued=2");
    ASSERT_TRUE(WaitDrained()) << Runs().join(" | ").toStdString();
    EXPECT_EQ(Runs(), QStringList({"test:1 1", "test:1 1", "test:1 1", "test:2 2"}));
    EXPECT_TRUE(m_changes.isEmpty()) << "a few seconds of pause is not down";
}

TEST_F(CourierTest, WhatWasNotConfirmedGoesOutAfterARestartInOrder) {
    m_runner.SetCommand(QString()); // the command is off: nothing is handed
    MakeCourier();
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(m_courier->Take(Numbered(n)));
    // The station ends with the backlog; the next run has the command.
    m_courier.reset();
    m_db.Close();
    m_db.Open(QDir(m_dir.path()));
    EXPECT_EQ(m_db.Queued("command"), 5);
    CommandOn();
    MakeCourier();
    ASSERT_TRUE(WaitDrained());
    EXPECT_EQ(Runs(), QStringList({"test:1 1", "test:2 2", "test:3 3", "test:4 4", "test:5 5"}));
}

TEST_F(CourierTest, ADestinationThatConfirmsNothingIsDownUntilItConfirmsAgain) {
    Statuses("1\n1\n1\n");
    MakeCourier(1500ms);
    ASSERT_TRUE(m_courier->Take(Numbered(1)));
    ASSERT_TRUE(WaitFor([this] { return !m_courier->Up(); }, 30s));
    EXPECT_TRUE(m_courier->StateText().startsWith("down,queued="))
        << m_courier->StateText().toStdString();
    ASSERT_TRUE(WaitDrained());
    ASSERT_TRUE(WaitFor([this] { return m_courier->Up(); }, 30s));
    ASSERT_GE(m_changes.size(), 2) << m_changes.join(" | ").toStdString();
    EXPECT_EQ(m_changes.front(), "down 1");
    EXPECT_TRUE(m_changes.back().startsWith("up ")) << m_changes.join(" | ").toStdString();
}

// Why it is down goes to the event log and the events passed on in Russian
// (UpChanged's detail), to the screen in the screen's language.
TEST_F(CourierTest, WhyItIsDownIsRussianForTheEventLogAndEnglishForTheScreen) {
    const EnglishScreen english;
    ASSERT_TRUE(english.Installed());
    Statuses("1\n1\n1\n");
    MakeCourier(1500ms);
    ASSERT_TRUE(m_courier->Take(Numbered(1)));
    ASSERT_TRUE(WaitFor([this] { return !m_courier->Up(); }, 30s));
    ASSERT_EQ(m_details.size(), 1);
    EXPECT_EQ(m_details.front(), "команда не подтвердила событие");
    EXPECT_EQ(m_courier->DownReason().LogText(), m_details.front());
    EXPECT_EQ(m_courier->DownReason().ScreenText(), "the command did not confirm the event");
    ASSERT_TRUE(WaitFor([this] { return m_courier->Up(); }, 60s));
    EXPECT_TRUE(m_courier->DownReason().IsEmpty());
    EXPECT_EQ(m_details.back(), "");
}

// An entry damaged in the outbox cannot be run: it is passed over, said in
// the event log, and does not hold up the events behind it.
TEST_F(CourierTest, ADamagedEntryIsPassedOverAndSaid) {
    OutboxEntry damaged;
    damaged.id = "test:1";
    damaged.kind = "test";
    damaged.time = QDateTime::currentDateTime();
    damaged.payload = "{\"event\":";
    m_db.Enqueue("command", damaged);
    MakeCourier();
    ASSERT_TRUE(m_courier->Take(Numbered(2)));
    ASSERT_TRUE(WaitDrained()) << Runs().join(" | ").toStdString();
    EXPECT_EQ(Runs(), QStringList({"test:2 2"}));
    EXPECT_EQ(m_log.filter("повреждена").size(), 1) << m_log.join(" | ").toStdString();
}

TEST_F(CourierTest, ItsOwnDownAndBackAreNotQueuedForItself) {
    m_runner.SetCommand(QString());
    MakeCourier();
    ASSERT_TRUE(m_courier->Take(DestinationEvent(true, "command", 3)));
    EXPECT_EQ(m_db.Queued("command"), 0);
    ASSERT_TRUE(m_courier->Take(DestinationEvent(true, "mqtt", 3)));
    EXPECT_EQ(m_db.Queued("command"), 1);
}

TEST(EventJson, EveryKindComesBackFromItsJson) {
    config::TPasport p;
    p.Site = "АТС \"Северная\"\nвторая строка";
    p.Folder = "north";
    p.Serial = 1002;
    p.SensorNames = config::DefaultSensorNames();
    const std::vector<Event> events = {
        AlarmEvent(p, 0x00058003, 0xFFFF8006, false, "t", 2),
        RefusedEvent(RefuseReason::WrongPassword, 1002, 3),
        LineEvent(LineChange::ModemSilent, "/dev/ttyS0", 1),
        DestinationEvent(true, "mqtt", 4, "нет соединения"),
        DeletedEvent("АТС", 7, "t", 0),
    };
    for (Event e : events) {
        e.seq = 9;
        e.id = "станция:9";
        e.station = "станция";
        const std::optional<Event> back = Event::FromJson(e.Json());
        ASSERT_TRUE(back) << e.Json().constData();
        EXPECT_EQ(back->kind, e.kind);
        EXPECT_EQ(back->Json(), e.Json());
        EXPECT_EQ(back->sensors, e.sensors);
        EXPECT_EQ(back->Variables().size(), e.Variables().size());
    }
    EXPECT_FALSE(Event::FromJson("{\"event\":\"unknown\"}"));
    EXPECT_FALSE(Event::FromJson("not json"));
}

} // namespace
