// The journal of kept messages: the messages not yet deleted, read back after
// a crash from the station's database, and the journal file of earlier
// versions taken in. Real files in a temporary working directory.
#include "alarms/journal.h"
#include "alarms/records.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace alarms;
using namespace testsupport;
using namespace std::chrono_literals;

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
    QStringList Files() const {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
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

    // Deleting by position goes on naming the right message after a
    // restart; the line a message came on is kept with it.
    m_journal.Deleted(2);
    m_journal.Deleted(0);
    JournalEntry online = Kept(5, "Парковая");
    online.line = 3;
    m_journal.Added(online);
    m_journal.Close();
    EXPECT_EQ(Reopen().kept, QList<JournalEntry>({taken[2], online}));
    // Opening again while open (as after the last message is deleted) only
    // reads them again.
    EXPECT_EQ(Reopen().kept, QList<JournalEntry>({taken[2], online}));
    m_journal.Close();
    EXPECT_EQ(Files(), QStringList{"LORKStation.db"}) << "no journal file, no WAL left";
}

// A journal file of an earlier version is taken in at the first start: the
// same messages, in their order, the file renamed and never read again.
TEST_F(JournalTest, AJournalFileOfAnEarlierVersionIsTakenInOnce) {
    const QList<JournalEntry> kept = {Kept(1, "Северная"), Kept(3, "АТС\tЮжная\r\n"),
                                      Kept(4, "Озерная", 2002)};
    const QByteArray file = JournalHeader() + JournalAddRecord(1, kept[0]) +
                            JournalAddRecord(2, Kept(2, "Парковая")) + JournalDeleteRecord(2) +
                            JournalAddRecord(3, kept[1]) + JournalAddRecord(4, kept[2]);
    ASSERT_TRUE(WriteFileBytes(Path(), file));
    const JournalContents first = Reopen();
    EXPECT_EQ(first.kept, kept);
    EXPECT_EQ(first.damage, QString());
    EXPECT_FALSE(QFileInfo::exists(Path()));
    EXPECT_EQ(ReadFileBytes(m_dir.path() + "/LORKMessages.jrn.imported"), file) << "kept as it was";
    m_journal.Added(Kept(5, "Новая"));
    m_journal.Close();

    // A journal file that turns up again is not taken in a second time; it
    // is set aside under a name of its own.
    ASSERT_TRUE(WriteFileBytes(Path(), file));
    const JournalContents second = Reopen();
    EXPECT_EQ(second.kept, kept + QList<JournalEntry>{Kept(5, "Новая")});
    EXPECT_FALSE(QFileInfo::exists(Path()));
    EXPECT_EQ(ReadFileBytes(m_dir.path() + "/LORKMessages.jrn.imported-2"), file);
    m_journal.Close();
    EXPECT_EQ(Reopen().kept, second.kept);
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

// What is put in the journal's place before a start.
enum class Plant {
    File,       // a file of `bytes`
    GiBSparse,  // `bytes`, then NUL bytes to 1 GiB (sparse, cheap to make)
    Fifo,       // a named pipe that no one writes
    LinkToZero, // the station user's own link to /dev/zero
};

struct Damage {
    const char* name;
    Plant plant;
    QByteArray bytes;
    QList<JournalEntry> intact; // what is still taken
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedJournal : public JournalTest, public ::testing::WithParamInterface<Damage> {
  protected:
    void PlantJournal(const Damage& d) {
        const QByteArray path = QFile::encodeName(Path());
        switch (d.plant) {
        case Plant::File:
            ASSERT_TRUE(WriteFileBytes(Path(), d.bytes));
            break;
        case Plant::GiBSparse:
            ASSERT_TRUE(WriteFileBytes(Path(), d.bytes));
            ASSERT_EQ(::truncate(path.constData(), qint64(1) << 30), 0) << std::strerror(errno);
            break;
        case Plant::Fifo:
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0) << std::strerror(errno);
            break;
        case Plant::LinkToZero:
            ASSERT_EQ(::symlink("/dev/zero", path.constData()), 0) << std::strerror(errno);
            break;
        }
    }
    // Reopen, in a thread of its own: a read that hangs fails the test
    // instead of holding up the run. A pipe is then given a writer that
    // closes at once, so that the read comes to its end.
    JournalContents ReopenUnlessItHangs() {
        auto opened = std::async(std::launch::async, [this] { return Reopen(); });
        if (opened.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the journal's read did not return";
            const int writer =
                ::open(QFile::encodeName(Path()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        return opened.get();
    }
};

// A journal that cannot be read whole is moved aside (never overwritten or
// read further than needed) and said to be damaged; its intact records still
// count.
TEST_P(DamagedJournal, IsMovedAsideAndItsIntactRecordsKept) {
    const Damage& d = GetParam();
    ASSERT_NO_FATAL_FAILURE(PlantJournal(d));
    struct stat planted {};
    ASSERT_EQ(::lstat(QFile::encodeName(Path()).constData(), &planted), 0);

    const JournalContents c = ReopenUnlessItHangs();
    EXPECT_NE(c.damage, QString()) << "reported";
    EXPECT_EQ(c.kept, d.intact);
    ASSERT_FALSE(c.movedTo.isEmpty());
    struct stat aside {};
    ASSERT_EQ(::lstat(QFile::encodeName(c.movedTo).constData(), &aside), 0);
    EXPECT_EQ(std::pair(aside.st_dev, aside.st_ino), std::pair(planted.st_dev, planted.st_ino))
        << "the very file planted is set aside";
    EXPECT_EQ(aside.st_mode, planted.st_mode);
    EXPECT_EQ(aside.st_size, planted.st_size);
    if (d.plant == Plant::File) {
        EXPECT_EQ(ReadFileBytes(c.movedTo), d.bytes) << "kept as it was";
    }
    EXPECT_EQ(c.damaged, "LORKMessages.jrn");
    m_journal.Close();
    // The database holds what was taken, and nothing is taken twice.
    EXPECT_FALSE(QFileInfo::exists(Path()));
    const JournalContents again = Reopen();
    EXPECT_EQ(again.damage, QString());
    EXPECT_EQ(again.kept, d.intact);
}

QByteArray Flipped(QByteArray record) {
    record[5] = record[5] == 'x' ? 'y' : 'x';
    return record;
}

// Three messages, the second deleted, then a fourth: the journal of the
// cases below, and what it keeps.
const QByteArray kRecords = JournalAddRecord(1, Kept(1, "Северная")) +
                            JournalAddRecord(2, Kept(2, "Южная")) + JournalDeleteRecord(2) +
                            JournalAddRecord(3, Kept(3, "Парковая")) +
                            JournalAddRecord(4, Kept(4, "Озерная"));
const QList<JournalEntry> kKept = {Kept(1, "Северная"), Kept(3, "Парковая"), Kept(4, "Озерная")};

QByteArray WithLfAlone(QByteArray bytes) {
    return bytes.replace("\r\n", "\n");
}

QByteArray BitFlipped(QByteArray bytes, qsizetype at, int bit) {
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Journal, DamagedJournal,
    ::testing::Values(
        Damage{"NotAJournal", Plant::File, "Sensor word 0x0A\r\n", {}},
        Damage{"ARecordInTheMiddleFailsItsCheck",
               Plant::File,
               JournalHeader() + Flipped(JournalAddRecord(1, Kept(1, "Северная"))) +
                   JournalAddRecord(2, Kept(2, "Южная")),
               {Kept(2, "Южная")}},
        // A record whose only fault is its line end is taken.
        Damage{"ALineWithoutItsCr",
               Plant::File,
               JournalHeader() + WithLfAlone(JournalAddRecord(1, Kept(1, "Северная"))) +
                   JournalAddRecord(2, Kept(2, "Южная")),
               {Kept(1, "Северная"), Kept(2, "Южная")}},
        Damage{"LfLineEndsThroughout", Plant::File, WithLfAlone(JournalHeader() + kRecords), kKept},
        Damage{"LfLineEndsAndNoLastLineEnd", Plant::File,
               WithLfAlone(JournalHeader() + kRecords).chopped(1), kKept.mid(0, 2)},
        // A wrong first line takes none of the records after it with it.
        Damage{"AFlippedBitInTheHeader", Plant::File, BitFlipped(JournalHeader() + kRecords, 7, 0),
               kKept},
        // The header's LF turned into VT: the header and the first record
        // are one line that does not read, the records after it do.
        Damage{"AFlippedBitInTheHeadersLf", Plant::File,
               BitFlipped(JournalHeader() + kRecords, JournalHeader().size() - 1, 0), kKept.mid(1)},
        Damage{"AnotherHeader", Plant::File, "LORK messages 2\r\n" + kRecords, kKept},
        Damage{"NoHeader", Plant::File, kRecords, kKept},
        // No regular file: nothing is read that could wait or go on for ever.
        Damage{"ANamedPipe", Plant::Fifo, {}, {}},
        Damage{"ALinkToDevZero", Plant::LinkToZero, {}, {}},
        // Records, then a gigabyte of NUL bytes with no line end: the records
        // are taken, the tail is not read into memory.
        Damage{"AGigabyteOfNulAfterTheRecords", Plant::GiBSparse, JournalHeader() + kRecords,
               kKept}),
    [](const auto& info) { return std::string(info.param.name); });

// A line is read up to kJournalMaxLine bytes: a record of the longest site
// name a passport can give is taken, a line beyond the bound is damage, and
// the records before it stand.
TEST(JournalReader, ReadsLinesUpToItsBoundAndNoFurther) {
    const JournalEntry longest = Kept(7, QString(1024 * 1024, u'№')); // 3 bytes each in UTF-8
    const QByteArray record = JournalAddRecord(1, longest);
    ASSERT_LT(record.size(), kJournalMaxLine);
    const JournalContents read = ParseJournal(JournalHeader() + record);
    EXPECT_EQ(read.damage, QString());
    EXPECT_EQ(read.kept, QList<JournalEntry>({longest}));

    const QByteArray beyond = QByteArray(kJournalMaxLine, 'x');
    for (const QByteArray& tail : {beyond, beyond + "\r\n", beyond + "\r\n" + record}) {
        SCOPED_TRACE(tail.size());
        const JournalContents c = ParseJournal(JournalHeader() + record + tail);
        EXPECT_NE(c.damage, QString());
        EXPECT_EQ(c.kept, QList<JournalEntry>({longest}));
    }
    // One byte short of the bound is a line like any other (a torn last one).
    const JournalContents within =
        ParseJournal(JournalHeader() + record + QByteArray(kJournalMaxLine - 1, 'x'));
    EXPECT_EQ(within.damage, QString());
    EXPECT_TRUE(within.tornTail);
}

// A message that the disk cannot take (here a file-size limit on the WAL,
// which fails a write as a full disk does) is not kept, and what the
// database keeps stays whole: the next message is written, and deleting the
// one that failed names no other.
TEST_F(JournalTest, AMessageTheDiskCannotTakeLeavesTheRestWhole) {
    Reopen();
    m_journal.Added(Kept(1, "Северная"));
    const qint64 size = QFileInfo(m_dir.path() + "/LORKStation.db-wal").size();
    ASSERT_GT(size, 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit tight{static_cast<rlim_t>(size + 10), old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    EXPECT_THROW(m_journal.Added(Kept(2, "Южная")), IoError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    m_journal.Added(Kept(3, "Парковая"));
    m_journal.Deleted(1); // the message whose write failed: its id names nothing stored
    m_journal.Close();
    const JournalContents c = Reopen();
    EXPECT_EQ(c.damage, QString());
    EXPECT_EQ(c.kept, QList<JournalEntry>({Kept(1, "Северная"), Kept(3, "Парковая")}));
}

} // namespace
