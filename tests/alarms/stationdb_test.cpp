// The station's database: transactions, the event counter, the outboxes and
// their bound, what Open refuses and what it sets aside, and that a crash at
// any moment of a commit loses nothing acknowledged. Real files in a
// temporary working directory; a second connection (the sqlite3 C API) where
// another program is meant, and a child process killed for the crash.
#include "alarms/records.h"
#include "alarms/stationdb.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace alarms;
using namespace testsupport;

namespace {

const QString kHub = QStringLiteral("hub");

OutboxEntry Event(const QString& id, bool alarm = false) {
    OutboxEntry e;
    e.id = id;
    e.kind = alarm ? QStringLiteral("alarm") : QStringLiteral("line-lost");
    e.time = QDateTime(QDate(2027, 1, 3), QTime(17, 5, 30, 250), QTimeZone(3 * 3600));
    e.payload = QByteArray("{\"id\":\"") + id.toUtf8() + QByteArray("\"}\0\xff", 4);
    e.alarm = alarm;
    return e;
}

StoredMessage Message(qint64 id) {
    return {id,
            QStringLiteral("03.01.2027 17:05:%1").arg(id % 60, 2, 10, QChar(u'0')),
            quint32(id) | 0x80000000u,
            qint32(1000 + id),
            id % 2 ? QString() : QStringLiteral("02.01.2027 10:00:00"),
            quint32(id) ^ 5u,
            QStringLiteral("АТС №%1").arg(id),
            int(id % 4)};
}

QList<qint64> Seqs(const QList<OutboxEntry>& entries) {
    QList<qint64> seqs;
    for (const OutboxEntry& e : entries)
        seqs << e.seq;
    return seqs;
}

QStringList Ids(const QList<OutboxEntry>& entries) {
    QStringList ids;
    for (const OutboxEntry& e : entries)
        ids << e.id;
    return ids;
}

// Another program's connection to the database (an sqlite3 shell, say).
class OtherConnection {
  public:
    explicit OtherConnection(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~OtherConnection() { sqlite3_close_v2(m_db); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == 0; }
    qint64 Number(const char* sql) {
        sqlite3_stmt* s = nullptr;
        qint64 n = -1;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }

  private:
    sqlite3* m_db = nullptr;
};

class StationDbTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Path() const { return m_dir.path() + "/LORKStation.db"; }
    void Reopen() {
        m_db.Close();
        m_db.Open(QDir(m_dir.path()));
    }

    QTemporaryDir m_dir;
    StationDb m_db;
};

TEST_F(StationDbTest, OnlyTheOutermostCommitCommits) {
    m_db.Open(QDir(m_dir.path()));
    EXPECT_TRUE(QFileInfo(Path()).isFile());
    OtherConnection other(Path());
    m_db.Begin();
    m_db.PutMessage(Message(1));
    m_db.Begin();
    OutboxEntry e = Event("e1");
    m_db.Enqueue(kHub, e);
    EXPECT_EQ(m_db.Commit(), QString());
    EXPECT_TRUE(m_db.InTransaction());
    EXPECT_EQ(other.Number("SELECT count(*) FROM messages"), 0) << "not committed yet";
    EXPECT_EQ(other.Number("SELECT count(*) FROM outbox"), 0);
    EXPECT_EQ(m_db.Commit(), QString());
    EXPECT_FALSE(m_db.InTransaction());
    EXPECT_EQ(other.Number("SELECT count(*) FROM messages"), 1);
    EXPECT_EQ(other.Number("SELECT count(*) FROM outbox"), 1);
    // A write of its own outside a transaction is committed at once.
    m_db.PutMessage(Message(2));
    EXPECT_EQ(other.Number("SELECT count(*) FROM messages"), 2);
    EXPECT_NE(m_db.Commit(), QString()) << "a Commit without its Begin";

    Reopen();
    EXPECT_EQ(m_db.Messages(), QList<StoredMessage>({Message(1), Message(2)}));
    EXPECT_EQ(m_db.Pending(kHub, 0, 10), QList<OutboxEntry>({e}));
}

// A transaction that cannot be committed leaves nothing of itself behind:
// its message, its outbox entries and the counters it moved are all as
// before, and the next transaction goes through.
TEST_F(StationDbTest, ATransactionThatFailsLeavesNothingOfItself) {
    m_db.Open(QDir(m_dir.path()));
    m_db.PutMessage(Message(1));
    OutboxEntry first = Event("e1");
    m_db.Enqueue(kHub, first);
    ASSERT_EQ(m_db.NextEventNumber(), 1);

    const auto frame = [&](qint64 id) {
        m_db.Begin();
        m_db.PutMessage(Message(id));
        OutboxEntry e = Event(QStringLiteral("e%1").arg(id));
        m_db.Enqueue(kHub, e);
        m_db.NextEventNumber();
    };
    {
        SCOPED_TRACE("the commit's write fails (a file-size limit, as a full disk)");
        const qint64 size = QFileInfo(Path() + "-wal").size();
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit tight{static_cast<rlim_t>(size + 100), old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        frame(2);
        const QString why = m_db.Commit();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_NE(why, QString());
        EXPECT_FALSE(m_db.InTransaction());
        EXPECT_EQ(m_db.Queued(kHub), 1) << "the count goes back with the rollback";
    }
    {
        SCOPED_TRACE("another program holds the write lock: the writes fail");
        OtherConnection other(Path());
        ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
        m_db.Begin();
        EXPECT_THROW(m_db.PutMessage(Message(3)), IoError);
        OutboxEntry e = Event("e3");
        EXPECT_THROW(m_db.Enqueue(kHub, e), IoError);
        EXPECT_NE(m_db.Commit(), QString());
        ASSERT_TRUE(other.Exec("ROLLBACK"));
    }
    {
        SCOPED_TRACE("one write fails (a payload beyond SQLite's limit): the others go with it");
        const int old = sqlite3_limit(m_db.Handle(), SQLITE_LIMIT_LENGTH, 1000);
        m_db.Begin();
        m_db.PutMessage(Message(4));
        OutboxEntry e = Event("e4");
        e.payload = QByteArray(2000, 'x');
        EXPECT_THROW(m_db.Enqueue(kHub, e), IoError);
        OutboxEntry small = Event("e4-small");
        EXPECT_THROW(m_db.Enqueue(kHub, small), IoError) << "the transaction has failed";
        EXPECT_NE(m_db.Commit(), QString());
        sqlite3_limit(m_db.Handle(), SQLITE_LIMIT_LENGTH, old);
    }
    EXPECT_EQ(m_db.Messages(), QList<StoredMessage>{Message(1)});
    EXPECT_EQ(m_db.Pending(kHub, 0, 10), QList<OutboxEntry>{first});
    frame(5);
    EXPECT_EQ(m_db.Commit(), QString());
    Reopen();
    EXPECT_EQ(m_db.Messages(), QList<StoredMessage>({Message(1), Message(5)}));
    EXPECT_EQ(Ids(m_db.Pending(kHub, 0, 10)), QStringList({"e1", "e5"}));
    EXPECT_EQ(m_db.NextEventNumber(), 3) << "only the committed numbers count";
}

TEST_F(StationDbTest, TheEventCounterAndTheOutboxesGoOnAcrossARestart) {
    m_db.Open(QDir(m_dir.path()));
    EXPECT_EQ(m_db.NextEventNumber(), 1);
    EXPECT_EQ(m_db.NextEventNumber(), 2);
    QList<OutboxEntry> hub, other;
    for (int i = 1; i <= 5; ++i) {
        OutboxEntry e = Event(QStringLiteral("h%1").arg(i), i == 2);
        EXPECT_EQ(m_db.Enqueue(kHub, e), 0);
        hub << e;
    }
    OutboxEntry o = Event("o1");
    m_db.Enqueue("other", o);
    EXPECT_EQ(Seqs(hub), QList<qint64>({1, 2, 3, 4, 5}));
    EXPECT_EQ(o.seq, 1) << "each outbox counts on its own";

    Reopen();
    EXPECT_EQ(m_db.NextEventNumber(), 3);
    EXPECT_EQ(m_db.Pending(kHub, 0, 100), hub) << "every field as it was, oldest first";
    EXPECT_EQ(m_db.Pending(kHub, 1, 2), hub.mid(1, 2));
    EXPECT_EQ(m_db.Pending(kHub, 5, 10), QList<OutboxEntry>());
    EXPECT_EQ(m_db.Pending(kHub, 0, 1).first().time.offsetFromUtc(), 3 * 3600);
    m_db.Confirm(kHub, 3);
    EXPECT_EQ(m_db.Queued(kHub), 2);
    EXPECT_EQ(m_db.Queued("other"), 1);

    // Confirmed and cleared entries leave their seqs behind for good.
    Reopen();
    EXPECT_EQ(m_db.Pending(kHub, 0, 100), hub.mid(3));
    EXPECT_EQ(m_db.Clear(kHub), 2);
    EXPECT_EQ(m_db.Queued(kHub), 0);
    Reopen();
    OutboxEntry next = Event("h6");
    m_db.Enqueue(kHub, next);
    EXPECT_EQ(next.seq, 6);
    EXPECT_EQ(m_db.Pending(kHub, 0, 100), QList<OutboxEntry>{next});
    EXPECT_EQ(m_db.Pending("other", 0, 100), QList<OutboxEntry>{o});
}

// At the bound the oldest entries that are not alarms make room (1% of the
// bound, here 2), how many is returned; alarms are never dropped, and an
// outbox of alarms only grows past the bound.
TEST_F(StationDbTest, AtTheBoundTheOldestEntriesThatAreNoAlarmsMakeRoom) {
    m_db.Open(QDir(m_dir.path()));
    m_db.SetBound(200);
    // Seqs 1, 101 and 201 are alarms.
    for (int i = 1; i <= 200; ++i) {
        OutboxEntry e = Event(QString::number(i), i % 100 == 1);
        ASSERT_EQ(m_db.Enqueue(kHub, e), 0);
    }
    OutboxEntry e = Event("201", true);
    EXPECT_EQ(m_db.Enqueue(kHub, e), 2);
    EXPECT_EQ(m_db.Queued(kHub), 199);
    EXPECT_EQ(Ids(m_db.Pending(kHub, 0, 4)), QStringList({"1", "4", "5", "6"}))
        << "the alarm stays, 2 and 3 go";
    for (int i = 202; i <= 203; ++i) {
        OutboxEntry more = Event(QString::number(i));
        EXPECT_EQ(m_db.Enqueue(kHub, more), i == 202 ? 0 : 2);
    }
    EXPECT_EQ(Ids(m_db.Pending(kHub, 0, 3)), QStringList({"1", "6", "7"}));
    // A bound lowered below what is queued: enough go at once.
    m_db.SetBound(150);
    OutboxEntry after = Event("204");
    EXPECT_EQ(m_db.Enqueue(kHub, after), 199 - 150 + 1);
    EXPECT_EQ(m_db.Queued(kHub), 150);
    Reopen();
    EXPECT_EQ(m_db.Queued(kHub), 150) << "the count as the database holds it";
    const QList<OutboxEntry> left = m_db.Pending(kHub, 0, 1000);
    EXPECT_EQ(left.size(), 150);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const OutboxEntry& x) { return x.alarm; }),
              3);
    EXPECT_EQ(left.last().id, "204");

    // Alarms only: none dropped, the outbox grows past its bound.
    m_db.SetBound(3);
    for (int i = 0; i < 5; ++i) {
        OutboxEntry alarm = Event(QStringLiteral("a%1").arg(i), true);
        ASSERT_EQ(m_db.Enqueue("alarms", alarm), 0);
    }
    EXPECT_EQ(m_db.Queued("alarms"), 5);
}

// What Open takes only as the station's own regular file; what it refuses
// is told (the file and why) and left as it was.
struct Refusal {
    const char* name;
    bool asRoot;      // it can be made only as root
    const char* told; // in the IoError's message
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class OpenRefuses : public StationDbTest, public ::testing::WithParamInterface<Refusal> {
  protected:
    // Puts the case in place of the database.
    void Plant(const std::string& name) {
        const QByteArray path = QFile::encodeName(Path());
        const QString elsewhere = m_dir.path() + "/elsewhere.db";
        if (name == "OwnLinkToADatabase" || name == "ForeignLinkToADatabase") {
            {
                StationDb real;
                real.Open(QDir(m_dir.path()));
                real.PutMessage(Message(1));
            }
            ASSERT_TRUE(QFile::rename(Path(), elsewhere));
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), path.constData()), 0);
            if (name == "ForeignLinkToADatabase") {
                ASSERT_EQ(::lchown(path.constData(), 65534, 65534), 0) << std::strerror(errno);
            }
        } else if (name == "Fifo") {
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0) << std::strerror(errno);
        } else if (name == "Folder") {
            ASSERT_TRUE(QDir(m_dir.path()).mkdir("LORKStation.db"));
        } else if (name == "Device") {
            ASSERT_EQ(::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 5)), 0)
                << std::strerror(errno);
        } else if (name == "AnotherUsersFile") {
            {
                StationDb real;
                real.Open(QDir(m_dir.path()));
            }
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0) << std::strerror(errno);
        }
    }
};

TEST_P(OpenRefuses, WhatIsNoRegularFileOfTheStationsOwn) {
    const Refusal& r = GetParam();
    if (r.asRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make this";
    ASSERT_NO_FATAL_FAILURE(Plant(r.name));
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(Path()).constData(), &before), 0);
    const QString elsewhere = m_dir.path() + "/elsewhere.db";
    const QByteArray behind = QFileInfo::exists(elsewhere) ? ReadFileBytes(elsewhere) : "";

    try {
        m_db.Open(QDir(m_dir.path()));
        ADD_FAILURE() << "opened";
    } catch (const IoError& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains("LORKStation.db") && message.contains(r.told))
            << message.toStdString();
    }
    EXPECT_FALSE(m_db.IsOpen());
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(Path()).constData(), &after), 0);
    EXPECT_EQ(std::pair(after.st_ino, after.st_mode), std::pair(before.st_ino, before.st_mode))
        << "left where it was";
    if (!behind.isEmpty()) {
        EXPECT_EQ(ReadFileBytes(elsewhere), behind) << "the file behind the link untouched";
    }
    EXPECT_FALSE(QFileInfo::exists(Path() + "-wal"));
    EXPECT_EQ(QDir(m_dir.path()).entryList({"*.damaged-*"}, QDir::AllEntries | QDir::System),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(StationDb, OpenRefuses,
                         ::testing::Values(Refusal{"OwnLinkToADatabase", false, "ссылка"},
                                           Refusal{"ForeignLinkToADatabase", true,
                                                   "ссылка пользователя"},
                                           Refusal{"Fifo", false, "не обычный файл (канал)"},
                                           Refusal{"Folder", false, ""},
                                           Refusal{"Device", true, "не обычный файл (устройство)"},
                                           Refusal{"AnotherUsersFile", true, "файл пользователя"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that is no database, or a database that fails its check, is moved
// aside as it was (with its WAL) and a new database made; the damage told.
TEST_F(StationDbTest, ADamagedDatabaseIsSetAsideAndANewOneMade) {
    {
        m_db.Open(QDir(m_dir.path()));
        for (int i = 1; i <= 300; ++i)
            m_db.PutMessage(Message(i));
        m_db.Close();
    }
    QByteArray corrupt = ReadFileBytes(Path());
    ASSERT_GT(corrupt.size(), 4 * 4096);
    // The third page's b-tree header and cells overwritten.
    corrupt.replace(2 * 4096, 64, QByteArray(64, '\x5a'));
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray wal;
    } cases[] = {
        {"garbage", QByteArray("Sensor word 0x0A\r\n").repeated(300), QByteArray()},
        {"corrupt", corrupt, QByteArray()},
        {"garbage with a WAL", QByteArray(8192, '\x01'), QByteArray(5000, '\x02')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.path() + "/" + f);
        ASSERT_TRUE(WriteFileBytes(Path(), c.bytes));
        if (!c.wal.isEmpty()) {
            ASSERT_TRUE(WriteFileBytes(Path() + "-wal", c.wal));
        }
        m_db.Open(QDir(m_dir.path()));
        EXPECT_NE(m_db.Damage(), QString());
        ASSERT_TRUE(m_db.MovedTo().startsWith(Path() + ".damaged-"))
            << m_db.MovedTo().toStdString();
        EXPECT_EQ(ReadFileBytes(m_db.MovedTo()), c.bytes) << "kept as it was";
        if (!c.wal.isEmpty()) {
            EXPECT_EQ(ReadFileBytes(m_db.MovedTo() + "-wal"), c.wal);
        }
        EXPECT_EQ(m_db.Messages(), QList<StoredMessage>());
        m_db.PutMessage(Message(7));
        Reopen();
        EXPECT_EQ(m_db.Damage(), QString()) << "the new one opens as it is";
        EXPECT_EQ(m_db.Messages(), QList<StoredMessage>{Message(7)});
        m_db.Close();
    }
}

// A frame's transaction as the desk commits it: its message, and one entry
// in each of two outboxes.
void CommitFrame(StationDb& db, qint64 id) {
    db.Begin();
    db.PutMessage(Message(id));
    for (const QString& destination : {QStringLiteral("hub"), QStringLiteral("mail")}) {
        OutboxEntry e = Event(QStringLiteral("%1-%2").arg(destination).arg(id), id % 3 == 0);
        db.Enqueue(destination, e);
    }
    db.NextEventNumber();
}

// The frames the database holds: their ids, 1 up to some n, each checked to
// be whole (its message and both outbox entries), none half.
qint64 WholeFrames(StationDb& db) {
    const QList<StoredMessage> messages = db.Messages();
    const QList<OutboxEntry> hub = db.Pending("hub", 0, 100000);
    const QList<OutboxEntry> mail = db.Pending("mail", 0, 100000);
    const qint64 n = messages.size();
    EXPECT_EQ(hub.size(), n) << "a message without its outbox entries, or the reverse";
    EXPECT_EQ(mail.size(), n);
    for (qint64 i = 0; i < n; ++i) {
        EXPECT_EQ(messages[i], Message(i + 1));
        if (i < hub.size()) {
            EXPECT_EQ(hub[i].id, QStringLiteral("hub-%1").arg(i + 1));
        }
        if (i < mail.size()) {
            EXPECT_EQ(mail[i].id, QStringLiteral("mail-%1").arg(i + 1));
        }
    }
    EXPECT_EQ(db.Meta("events").value_or(0), n) << "the event counter moved with its frames";
    return n;
}

// The database and its WAL as a crash leaves them at any moment of the
// commits: the WAL cut at every frame's end and a few bytes either side of
// it. A copy opened then holds exactly the frames whose commit had returned
// before the cut, each whole.
TEST_F(StationDbTest, AWalCutAnywhereKeepsEveryCommittedFrameWholeAndNoHalfOne) {
    m_db.Open(QDir(m_dir.path()));
    // Everything stays in the WAL: no checkpoint writes the database file.
    sqlite3_wal_autocheckpoint(m_db.Handle(), 0);
    QList<qint64> ends; // the WAL's length when each frame's Commit returned
    for (qint64 id = 1; id <= 6; ++id) {
        CommitFrame(m_db, id);
        if (id == 4) // a big one: its transaction spans many pages
            for (int i = 0; i < 60; ++i) {
                OutboxEntry e = Event(QStringLiteral("big-%1").arg(i));
                e.payload = QByteArray(2000, 'x');
                m_db.Enqueue("big", e);
            }
        ASSERT_EQ(m_db.Commit(), QString());
        ends << QFileInfo(Path() + "-wal").size();
    }
    const QByteArray database = ReadFileBytes(Path());
    const QByteArray wal = ReadFileBytes(Path() + "-wal");
    ASSERT_EQ(wal.size(), ends.last());
    const qint64 frame = 24 + 4096; // a WAL frame: its header and one page

    QList<qint64> cuts;
    for (qint64 at = 32; at <= wal.size(); at += frame)
        for (const qint64 d : {-1, 0, 1, 24, 25})
            if (at + d >= 0 && at + d <= wal.size())
                cuts << at + d;
    cuts << 0 << 16 << 31;
    const QString copyDir = m_dir.path() + "/copy";
    for (const qint64 cut : cuts) {
        SCOPED_TRACE(cut);
        QDir(copyDir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(copyDir));
        ASSERT_TRUE(WriteFileBytes(copyDir + "/LORKStation.db", database));
        ASSERT_TRUE(WriteFileBytes(copyDir + "/LORKStation.db-wal", wal.left(cut)));
        StationDb copy;
        copy.Open(QDir(copyDir));
        EXPECT_EQ(copy.Damage(), QString());
        const qint64 acknowledged =
            std::count_if(ends.begin(), ends.end(), [&](qint64 end) { return end <= cut; });
        EXPECT_EQ(WholeFrames(copy), acknowledged);
        EXPECT_EQ(copy.Queued("big"), acknowledged >= 4 ? 60 : 0);
    }
}

// A child that commits frames in a loop, killed at random moments: every
// frame it was told committed is there after the kill, whole, and none is
// half.
TEST_F(StationDbTest, AKillAtAnyMomentLosesNoAcknowledgedFrame) {
    QRandomGenerator random(20270103);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            StationDb db;
            db.Open(QDir(m_dir.path()));
            for (qint64 id = db.Messages().size() + 1;; ++id) {
                CommitFrame(db, id);
                if (!db.Commit().isEmpty())
                    ::_exit(1);
                if (::write(acks[1], &id, sizeof id) != sizeof id)
                    ::_exit(2);
            }
        }
        ::close(acks[1]);
        // The first frame acknowledged, then a random while more.
        qint64 last = 0;
        ASSERT_EQ(::read(acks[0], &last, sizeof last), qint64(sizeof last));
        ::usleep(static_cast<useconds_t>(random.bounded(2000, 60000)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended of itself: " << status;
        qint64 id = 0;
        while (::read(acks[0], &id, sizeof id) == sizeof id)
            last = id;
        ::close(acks[0]);

        StationDb db;
        db.Open(QDir(m_dir.path()));
        EXPECT_EQ(db.Damage(), QString());
        const qint64 whole = WholeFrames(db);
        // Its commit may have returned just before the kill, before the
        // acknowledgement went out: one more, never one less.
        EXPECT_TRUE(whole == last || whole == last + 1) << whole << " frames, " << last << " told";
    }
}

} // namespace
