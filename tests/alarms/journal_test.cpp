// The message journal: the messages not yet deleted, read back after a crash.
// Real files in a temporary working directory.
#include "alarms/journal.h"
#include "alarms/records.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace alarms;
using namespace testsupport;

namespace {

JournalEntry Kept(quint32 word, const QString& site, qint32 serial = 1001) {
    JournalEntry e;
    e.entry.received = QStringLiteral("15.12.2026 09:05:%1").arg(word % 60, 2, 10, QChar(u'0'));
    e.entry.sensorWord = word;
    e.entry.since = word % 2 ? QString() : QStringLiteral("14.12.2026 10:00:00");
    e.entry.changeWord = word ^ 0x5;
    e.serial = serial;
    e.site = site;
    return e;
}

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Path() const { return m_dir.path() + "/LORKMessages.jrn"; }
    // Opens the journal of the directory, as a start does.
    JournalContents Reopen() {
        JournalContents contents;
        m_journal.Open(QDir(m_dir.path()), contents);
        return contents;
    }

    QTemporaryDir m_dir;
    MessageJournal m_journal;
};

TEST_F(JournalTest, KeptMessagesComeBackAndDeletedOnesDoNot) {
    EXPECT_TRUE(Reopen().kept.isEmpty()) << "no journal yet: nothing kept";
    // Names with the characters the format escapes, and a non-Latin one.
    const QList<JournalEntry> taken = {Kept(1, "АТС\tСеверная"), Kept(2, "Back\\slash\r\nline"),
                                       Kept(3, "Южная", 2002), Kept(4, "")};
    for (const JournalEntry& e : taken)
        m_journal.Added(e);
    m_journal.Deleted(1); // the second
    EXPECT_EQ(m_journal.Sync(), QString());
    m_journal.Close();

    JournalContents back = Reopen();
    EXPECT_EQ(back.kept, QList<JournalEntry>({taken[0], taken[2], taken[3]}));
    EXPECT_FALSE(back.tornTail);
    EXPECT_EQ(back.damage, QString());

    // The journal was written anew with what is kept: deleting by position
    // goes on naming the right message after a restart.
    m_journal.Deleted(2);
    m_journal.Deleted(0);
    m_journal.Added(Kept(5, "Парковая"));
    m_journal.Close();
    EXPECT_EQ(Reopen().kept, QList<JournalEntry>({taken[2], Kept(5, "Парковая")}));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"LORKMessages.jrn"})
        << "no temporary file is left";
}

// A crash cuts the last record at any byte: every record before it stands,
// the cut one is left out, nothing is called damaged.
TEST_F(JournalTest, ATornLastRecordLosesNothingBeforeIt) {
    const QByteArray whole = JournalHeader() + JournalAddRecord(1, Kept(1, "Северная")) +
                             JournalAddRecord(2, Kept(2, "Южная")) + JournalDeleteRecord(1);
    const QByteArray last = JournalAddRecord(3, Kept(3, "Парковая"));
    for (qsizetype cut = 0; cut <= last.size(); ++cut) {
        SCOPED_TRACE(cut);
        const JournalContents c = ParseJournal(whole + last.left(cut));
        EXPECT_EQ(c.damage, QString());
        EXPECT_EQ(c.tornTail, cut > 0 && cut < last.size());
        QList<JournalEntry> expected = {Kept(2, "Южная")};
        if (cut == last.size())
            expected << Kept(3, "Парковая");
        EXPECT_EQ(c.kept, expected);
    }
    // A deletion cut short: the message it named is still kept.
    const QByteArray deletion = JournalDeleteRecord(2);
    for (qsizetype cut = 1; cut < deletion.size(); ++cut)
        EXPECT_EQ(ParseJournal(whole + deletion.left(cut)).kept,
                  QList<JournalEntry>({Kept(2, "Южная")}))
            << cut;
}

struct Damage {
    const char* name;
    QByteArray bytes;
    QList<JournalEntry> intact; // what is still taken
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedJournal : public JournalTest, public ::testing::WithParamInterface<Damage> {};

// A journal that cannot be read whole is moved aside (never overwritten) and
// said to be damaged; its intact records still count.
TEST_P(DamagedJournal, IsMovedAsideAndItsIntactRecordsKept) {
    ASSERT_TRUE(WriteFileBytes(Path(), GetParam().bytes));
    const JournalContents c = Reopen();
    EXPECT_NE(c.damage, QString());
    EXPECT_EQ(c.kept, GetParam().intact);
    ASSERT_FALSE(c.movedTo.isEmpty());
    EXPECT_EQ(ReadFileBytes(c.movedTo), GetParam().bytes) << "kept as it was";
    m_journal.Close();
    // The new journal holds what was taken, and reads back whole.
    const JournalContents again = Reopen();
    EXPECT_EQ(again.damage, QString());
    EXPECT_EQ(again.kept, GetParam().intact);
}

QByteArray Flipped(QByteArray record) {
    record[5] = record[5] == 'x' ? 'y' : 'x';
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Journal, DamagedJournal,
    ::testing::Values(Damage{"NotAJournal", "Sensor word 0x0A\r\n", {}},
                      Damage{"ARecordInTheMiddleFailsItsCheck",
                             JournalHeader() + Flipped(JournalAddRecord(1, Kept(1, "Северная"))) +
                                 JournalAddRecord(2, Kept(2, "Южная")),
                             {Kept(2, "Южная")}},
                      Damage{"ALineWithoutItsCr",
                             JournalHeader() +
                                 JournalAddRecord(1, Kept(1, "Северная")).replace("\r\n", "\n") +
                                 JournalAddRecord(2, Kept(2, "Южная")),
                             {Kept(2, "Южная")}}),
    [](const auto& info) { return std::string(info.param.name); });

// A record that the disk cuts short (here a file-size limit, which fails a
// write as a full disk does) is taken back: the next record starts a line of
// its own and the journal reads back whole.
TEST_F(JournalTest, ARecordCutShortByAFullDiskIsTakenBack) {
    Reopen();
    m_journal.Added(Kept(1, "Северная"));
    const qint64 size = QFileInfo(Path()).size();
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit tight{static_cast<rlim_t>(size + 10), old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    EXPECT_THROW(m_journal.Added(Kept(2, "Южная")), IoError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(QFileInfo(Path()).size(), size);

    m_journal.Added(Kept(3, "Парковая"));
    m_journal.Deleted(1); // the message whose record failed: its id names nothing on file
    m_journal.Close();
    const JournalContents c = Reopen();
    EXPECT_EQ(c.damage, QString());
    EXPECT_EQ(c.kept, QList<JournalEntry>({Kept(1, "Северная"), Kept(3, "Парковая")}));
}

} // namespace
