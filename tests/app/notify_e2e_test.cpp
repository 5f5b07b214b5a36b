// End to end: the real station runs the site's notification command for what
// happens: its start, an alarm taken, a caller refused, its end. The command
// is a real script that is slow on purpose: the calls are answered and
// acknowledged all the same, and the events reach it in order.
#include "app/simstation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

using namespace testsupport;

namespace {

class NotifyTest : public SimStationTest {
  protected:
    // The events the command has written, one JSON object each.
    QList<QJsonObject> Events() const {
        QList<QJsonObject> events;
        for (const QByteArray& line : ReadFileBytes(EventsPath()).split('\n'))
            if (!line.trimmed().isEmpty())
                events << QJsonDocument::fromJson(line).object();
        return events;
    }
    QStringList Kinds() const {
        QStringList kinds;
        for (const QJsonObject& e : Events())
            kinds << e.value("event").toString();
        return kinds;
    }
    QString EventsPath() const { return m_simDir.path() + "/events.jsonl"; }
};

TEST_F(NotifyTest, TheStartAnAlarmARefusalAndTheEndReachTheCommandInOrderAndTheLineDoesNotWait) {
    // Two seconds for every event, then its JSON and the line it came on.
    const QString script = m_simDir.path() + "/notify.sh";
    ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\nsleep 2\n{ cat; echo; } >> \"$1\"\n"));
    ASSERT_TRUE(
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    {
        QSettings s(m_home.SettingsPath(), QSettings::IniFormat);
        s.setValue("Оповещение/Команда", script + " " + EventsPath());
    }
    ASSERT_NO_FATAL_FAILURE(StartSouth(
        {"serial=2002,password=SOUTH1,word=0x00010003", "serial=4004,password=SOUTH1,word=0x1"}));

    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("^hangup S$", kPreparations).isEmpty())
        << "the 'S' does not wait for the command";
    ASSERT_TRUE(UntilCounted(1, "Южная")) << StateLine().toStdString();
    Sim("call 2"); // a unit the register does not know
    ASSERT_FALSE(m_simOut.Next("^tx-status serial=4004", kPreparations).isEmpty());
    ASSERT_TRUE(WaitFor([&] { return Kinds().contains("refused"); }, 30s))
        << Kinds().join(" ").toStdString();

    StopProcess(m_station); // SIGTERM: the station ends in order
    const QStringList kinds = Kinds();
    EXPECT_EQ(kinds, QStringList({"started", "alarm", "refused", "ended"}))
        << kinds.join(" ").toStdString();
    const QList<QJsonObject> events = Events();
    ASSERT_GE(events.size(), 3);
    const QJsonObject& alarm = events[1];
    EXPECT_EQ(alarm.value("exchange").toString(), "Южная");
    EXPECT_EQ(alarm.value("serial").toString(), "2002");
    EXPECT_EQ(alarm.value("folder").toString(), "south");
    EXPECT_EQ(alarm.value("line").toString(), "1");
    EXPECT_EQ(alarm.value("sensor_word").toString().toUpper(), "00010003");
    EXPECT_EQ(alarm.value("alarm_now").toString(), "1 2");
    const QJsonObject& refused = events[2];
    EXPECT_EQ(refused.value("reason").toString(), "unknown-serial");
    EXPECT_EQ(refused.value("serial").toString(), "4004");
    EXPECT_EQ(events[0].value("workdir").toString(), QDir(m_work.path()).absolutePath());
    EXPECT_TRUE(EventLog().contains("Оповещение")) << "the command's outcome is logged";
}

} // namespace
