// The report, the report file, the snapshot file and the date-time text.
#include "alarms/datetimetext.h"
#include "alarms/records.h"
#include "alarms/report.h"
#include "alarms/snapshot.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace alarms;
using namespace testsupport;

namespace {

config::ExchangeRegister OneExchange() {
    config::ExchangeRegister reg;
    config::TPasport p;
    p.Site = "АТС Северная";
    p.Folder = "north";
    p.SensorNames = config::DefaultSensorNames();
    p.SensorNames[5] = "Датчик с очень длинным именем!"; // 30 characters
    p.SensorNames[7] = "Дверь";
    reg.ExchangeTable.push_back(p);
    reg.SensorEnableMask.push_back(0x00FF);
    reg.SensorSignalMask.push_back(0x0007);
    return reg;
}

TEST(Report, MatchesTheFixtureByteForByte) {
    const QString report = ReportText(0x00050003, 0, {0x00000001, "14.12.2026 23:59:01"},
                                      OneExchange(), "15.12.2026 9:05:07");
    EXPECT_EQ(text::ToCp1251(report),
              ReadFileBytes(LORK_SOURCE_DIR "/tests/alarms/fixtures/report_changes.rep"));
}

TEST(Report, ChangeColumnByCase) {
    struct Case {
        const char* what;
        quint32 word, previous;
        const char* since;
        const char* columns26to31; // of sensor 1
    };
    const Case cases[] = {
        {"first report: change = present", 0x00000001, 0, "", " А А Н"},
        {"first report, normal", 0x00010000, 0, "", " Н Н А"},
        {"unchanged with a since text", 0x00000001, 0x00000001, "x", " - А Н"},
        {"changed with a since text", 0x00000001, 0x00000000, "x", " А А Н"},
        {"changed back to normal", 0x00000000, 0x00000001, "x", " Н Н Н"},
    };
    for (const Case& c : cases) {
        const QStringList lines =
            ReportText(c.word, 0, {c.previous, c.since}, OneExchange(), "t").split("\r\n");
        const int first = QString(c.since).isEmpty() ? 5 : 6;
        EXPECT_EQ(lines[0], "ЗЛК: АТС Северная") << c.what;
        EXPECT_EQ(lines.contains("Изменения с " + QString(c.since)), first == 6) << c.what;
        EXPECT_EQ(lines[first].mid(25, 6), c.columns26to31) << c.what;
    }
}

TEST(ReportFile, ReportsAreAppendedEachWithAnEmptyLineAfter) {
    QTemporaryDir work;
    QDir dir(work.path());
    dir.mkdir("Отчеты");
    EnsureReportFile(dir);
    const auto reg = OneExchange();
    const QString a = BuildReport(1, 0, {}, reg, dir, "1");
    const QString b = BuildReport(2, 0, {1, "1"}, reg, dir, "2");
    EXPECT_EQ(ReadFileBytes(ReportPath(dir)),
              text::ToCp1251(FileHeader() + a + "\r\n" + b + "\r\n"));
}

TEST(ReportFile, ARemovedReportFileIsNotRecreatedButTheReportIsStillMade) {
    QTemporaryDir work;
    QDir dir(work.path());
    dir.mkdir("Отчеты");
    const QString report = BuildReport(1, 0, {}, OneExchange(), dir, "1");
    EXPECT_TRUE(report.startsWith("ЗЛК: "));
    EXPECT_FALSE(QFile::exists(ReportPath(dir)));
    EXPECT_NO_THROW(BuildReport(1, 0, {}, OneExchange(), QDir(work.path() + "/none"), "1"));
}

TEST(Snapshot, RecordBytes) {
    const QByteArray r = SnapshotRecord(0x12345678, "15.12.2026 9:05:07");
    ASSERT_EQ(r.size(), 56);
    EXPECT_EQ(r.left(5), QByteArray("\x78\x56\x34\x12\x12", 5));
    EXPECT_EQ(r.mid(5, 18), QByteArray("15.12.2026 9:05:07"));
    EXPECT_EQ(r.mid(23), QByteArray(33, '\0'));
    const QByteArray longText = SnapshotRecord(0, QString(60, u'Ж'));
    EXPECT_EQ(static_cast<quint8>(longText[4]), 50);
    EXPECT_EQ(longText.mid(5, 50), QByteArray(50, '\xC6'));
}

class SnapshotFile : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    SensorSnapshot Read() {
        return ReadSnapshot(m_dir.path(), [&](const QString& d) { m_damage << d; });
    }
    void WriteRaw(const QByteArray& bytes) {
        QFile f(m_dir.path() + "/Sensor.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
    QStringList m_damage;
};

TEST_F(SnapshotFile, NoFileIsNoSnapshotAndNoError) {
    const SensorSnapshot s = Read();
    EXPECT_EQ(s.word, 0u);
    EXPECT_TRUE(s.since.isEmpty());
    EXPECT_TRUE(m_damage.isEmpty());
}

TEST_F(SnapshotFile, ChangesAreSeenAcrossWrites) {
    WriteSnapshot(m_dir.path(), 0x00000003, "14.12.2026 10:00:00");
    EXPECT_EQ(ReadFileBytes(m_dir.path() + "/Sensor.dat").size(), 56);
    const SensorSnapshot before = Read();
    EXPECT_EQ(before.word, 3u);
    EXPECT_EQ(before.since, "14.12.2026 10:00:00");
    EXPECT_EQ(0x00000001 ^ before.word, 0x00000002u) << "only sensor 2 changed";
    WriteSnapshot(m_dir.path(), 0x00000001, "15.12.2026 11:00:00");
    EXPECT_EQ(Read().word, 1u);
    EXPECT_EQ(Read().since, "15.12.2026 11:00:00");
    EXPECT_TRUE(m_damage.isEmpty());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Sensor.dat"})
        << "no temporary file left behind";
}

TEST_F(SnapshotFile, DamagedFilesDoNotStopTheNextMessage) {
    WriteRaw(QByteArray("\x03\x00\x00\x00\x05"
                        "14.12",
                        10)); // cut short
    SensorSnapshot s = Read();
    EXPECT_EQ(s.word, 0u);
    EXPECT_TRUE(s.since.isEmpty());
    ASSERT_EQ(m_damage.size(), 1);
    EXPECT_TRUE(m_damage[0].contains("Sensor.dat"));

    QByteArray record = SnapshotRecord(7, QString(50, u'x'));
    record[4] = char(200);
    WriteRaw(record);
    s = Read();
    EXPECT_EQ(s.word, 7u);
    EXPECT_EQ(s.since, QString(50, u'x'));
    EXPECT_EQ(m_damage.size(), 2);

    WriteSnapshot(m_dir.path(), 9, "t");
    EXPECT_EQ(Read().word, 9u) << "a damaged file is replaced whole";
}

TEST_F(SnapshotFile, AFailedWriteIsAnIoErrorAndLeavesTheOldRecordWhole) {
    WriteSnapshot(m_dir.path(), 5, "t");
    EXPECT_THROW(WriteSnapshot(m_dir.path() + "/missing", 6, "t"), IoError);
    // A read-only file system or a full disk fails at the commit; what is on
    // disk then is still the whole old record.
    EXPECT_EQ(Read().word, 5u);
}

TEST(DateTimeText, ShortDateBlankLongTimeAndNoTimeAtMidnight) {
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QDate day(2005, 12, 14);
    // Qt's Russian long time format has two-digit hours (Windows' has one).
    EXPECT_EQ(DateTimeText(QDateTime(day, QTime(9, 5, 7)), ru), "14.12.2005 09:05:07");
    EXPECT_EQ(DateTimeText(QDateTime(day, QTime(0, 0)), ru), "14.12.2005");
    EXPECT_EQ(DateTimeText(QDateTime(day, QTime(0, 0, 1)), ru), "14.12.2005 00:00:01");
    const QString text = DateTimeText(QDateTime(day, QTime(23, 59, 59)), ru);
    for (char letter : {'a', 'b', 'c', 'd'})
        EXPECT_FALSE(text.contains(QLatin1Char(letter))) << "history separators stay free";
}

} // namespace
