// End to end: a named pipe in place of the journal file of an earlier version,
// or of the station's database, when the station starts. The real station on
// the line simulator: no one ever writes the pipe, and the start must not
// wait for it.
#include "alarms/journal.h"
#include "app/simstation.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace testsupport;

namespace {

class PlantedJournalTest : public SimStationTest {};

TEST_F(PlantedJournalTest, APipeInPlaceOfTheJournalIsSetAsideAndTheStationStarts) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"serial=2002,password=SOUTH1,word=0x0000000A"}));
    Exchange("south", "Южная", 2002, "SOUTH1");
    const QString journal = m_work.path() + "/" + QString::fromUtf8(alarms::kJournalFile);
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0) << std::strerror(errno);

    ASSERT_NO_FATAL_FAILURE(StartStation());
    // It answers --state (no need to wait for the modem to be set up).
    ASSERT_TRUE(WaitFor([&] { return !StateLine().isEmpty(); }, 20s));
    EXPECT_TRUE(StateLine().endsWith("\tmessages=0\treceived=0\tshown="))
        << StateLine().toStdString();
    // Told as a damaged journal, the pipe moved aside, a new journal begun.
    const QString box =
        m_stationErr.Next("^ЛОРК Сигнализация: .*LORKMessages\\.jrn поврежден", 10s);
    EXPECT_TRUE(box.contains("LORKMessages.jrn - не обычный файл (канал)")) << box.toStdString();
    EXPECT_FALSE(box.contains("запись")) << "read, not written";
    const QStringList aside =
        QDir(m_work.path()).entryList({"LORKMessages.jrn.damaged-*"}, QDir::System | QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(m_work.path() + "/" + aside[0]).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(QFileInfo::exists(journal)) << "nothing made in its place";
    EXPECT_TRUE(QFileInfo(m_work.path() + "/LORKStation.db").isFile());
}

// In place of the database the pipe is refused (never opened by SQLite, never
// waited on) and told; the station starts all the same.
TEST_F(PlantedJournalTest, APipeInPlaceOfTheDatabaseIsRefusedAndTheStationStarts) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"serial=2002,password=SOUTH1,word=0x0000000A"}));
    Exchange("south", "Южная", 2002, "SOUTH1");
    const QString db = m_work.path() + "/" + QString::fromUtf8(alarms::kDatabaseFile);
    ASSERT_EQ(::mkfifo(QFile::encodeName(db).constData(), 0600), 0) << std::strerror(errno);

    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_TRUE(WaitFor([&] { return !StateLine().isEmpty(); }, 20s));
    EXPECT_TRUE(StateLine().endsWith("\tmessages=0\treceived=0\tshown="))
        << StateLine().toStdString();
    const QString box = m_stationErr.Next("^ЛОРК Сигнализация: .*LORKStation\\.db", 10s);
    EXPECT_TRUE(box.contains("LORKStation.db - не обычный файл (канал)")) << box.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(db).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left where it was";
}

} // namespace
