// End to end: the same call taken by the real station in Russian and in
// English (--lang) leaves the same records. Only the screen changes language:
// the event log's lines, the report, the exchange's snapshot and the journal
// are the station's own Russian ones either way (their times apart).
#include "app/simstation.h"
#include "text/cp1251.h"

#include <QDir>
#include <QRegularExpression>
#include <sqlite3.h>

#include <set>

using namespace testsupport;

namespace {

// The text with every date and time in it made one mark.
QString Timeless(QString text) {
    static const QRegularExpression kTime(
        QStringLiteral("\\d{1,4}([./:-]\\d{1,4})+(\\s*[AP]M)?|\\d{1,2}\\s\\w{3}\\s\\d{4}"));
    return text.replace(kTime, QStringLiteral("#"));
}

struct Records {
    std::set<QString> logLines; // each line once: a preparation may be repeated
    QString report;
    QByteArray snapshotWord;
    QString snapshotTime;
    QStringList journal; // word, serial, change, site and line of each message
};

class LanguageTest : public SimStationTest {
  protected:
    // A call of Южная's unit taken by the station in `language`, the station
    // ended as a terminal's Ctrl+C ends it; what it left.
    Records CallIn(const QString& language) {
        Records r;
        StartSimulator({"serial=2002,password=SOUTH1,word=0x0000000A"});
        StartStation({}, LORK_ALARM_BIN, {"--lang", language});
        UntilIdle();
        Sim("call 1");
        EXPECT_FALSE(m_simOut.Next("^hangup S$", kPreparations).isEmpty());
        EXPECT_TRUE(UntilCounted(1, "Южная", 30s)) << StateLine().toStdString();
        m_station.terminate();
        EXPECT_TRUE(m_station.waitForFinished(30000));
        StopProcess(m_sim);

        for (const QString& line : EventLog().split(QStringLiteral("\r\n")))
            r.logLines.insert(Timeless(line));
        r.report = Timeless(Report());
        const QByteArray snapshot = ReadFileBytes(m_work.path() + "/south/Sensor.dat");
        EXPECT_EQ(snapshot.size(), 56);
        r.snapshotWord = snapshot.left(4);
        r.snapshotTime = Timeless(text::FromCp1251(snapshot.mid(5, quint8(snapshot.at(4)))));
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(m_work.path() + "/LORKStation.db").constData(),
                                  &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* rows = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT word, serial, change, site, line FROM messages "
                                     "ORDER BY id",
                                     -1, &rows, nullptr),
                  SQLITE_OK);
        while (rows && sqlite3_step(rows) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < 5; ++i)
                row << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(rows, i)));
            r.journal << row.join(u'|');
        }
        sqlite3_finalize(rows);
        sqlite3_close(db);

        // The next run starts with no records, as this one did.
        for (const QString& file :
             {QStringLiteral("LORKAlarmLog.txt"), QStringLiteral("Отчеты/Alarm.rep"),
              QStringLiteral("south/Sensor.dat"), QStringLiteral("LORKStation.db")})
            QFile::remove(m_work.path() + u'/' + file);
        return r;
    }
};

TEST_F(LanguageTest, TheRecordsOfACallAreTheSameInEnglishAsInRussian) {
    Exchange("south", "Южная", 2002, "SOUTH1");
    const Records russian = CallIn(QStringLiteral("ru"));
    ASSERT_FALSE(HasFailure());
    const Records english = CallIn(QStringLiteral("en"));
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(russian.logLines.count(QStringLiteral("Выбран ЗЛК: Южная")))
        << "the call is in the log";
    std::vector<QString> onlyRussian, onlyEnglish;
    std::set_difference(russian.logLines.begin(), russian.logLines.end(), english.logLines.begin(),
                        english.logLines.end(), std::back_inserter(onlyRussian));
    std::set_difference(english.logLines.begin(), english.logLines.end(), russian.logLines.begin(),
                        russian.logLines.end(), std::back_inserter(onlyEnglish));
    EXPECT_TRUE(onlyRussian.empty() && onlyEnglish.empty())
        << "only in Russian: "
        << QStringList(onlyRussian.begin(), onlyRussian.end()).join(" / ").toStdString()
        << "\nonly in English: "
        << QStringList(onlyEnglish.begin(), onlyEnglish.end()).join(" / ").toStdString();
    EXPECT_TRUE(russian.report.contains("Южная")) << russian.report.toStdString();
    EXPECT_EQ(english.report, russian.report);
    EXPECT_EQ(english.snapshotWord, russian.snapshotWord);
    EXPECT_EQ(english.snapshotTime, russian.snapshotTime);
    ASSERT_EQ(russian.journal.size(), 1);
    EXPECT_EQ(english.journal, russian.journal);
}

} // namespace
