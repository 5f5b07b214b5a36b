#include "alarms/stationdb.h"

#include "alarms/records.h"
#include "alarms/safeopen.h"
#include "config/exchanges.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <type_traits>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace alarms {
namespace {

constexpr qint64 kSchemaVersion = 1;

// How long a write waits for a lock another program holds on the database
// (an sqlite3 shell left in a transaction, say). Only the station writes it,
// so this wait is met only then; it stays well below the time a unit waits
// for its 'S'.
constexpr int kBusyTimeoutMs = 1000;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS messages(
    id INTEGER PRIMARY KEY,
    received TEXT NOT NULL,
    word INTEGER NOT NULL,
    serial INTEGER NOT NULL,
    since TEXT NOT NULL,
    change INTEGER NOT NULL,
    site TEXT NOT NULL,
    line INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS outbox(
    destination TEXT NOT NULL,
    seq INTEGER NOT NULL,
    id TEXT NOT NULL,
    kind TEXT NOT NULL,
    time TEXT NOT NULL,
    payload BLOB NOT NULL,
    alarm INTEGER NOT NULL,
    PRIMARY KEY(destination, seq)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS outbox_droppable ON outbox(destination, alarm, seq);
)sql";

QString ErrorOf(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// A statement that failed: why, as SQLite says it, and its result code.
struct SqlError {
    text::Reason reason;
    int code = SQLITE_ERROR;
};

SqlError Failed(sqlite3* db) {
    return {ErrorOf(db), sqlite3_extended_errcode(db)};
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

IoFailure WriteFailure(const QString& path, const text::Reason& why) {
    return {IoStep::Write, path, why, {}};
}

IoFailure ReadFailure(const QString& path, const text::Reason& why) {
    return {IoStep::Read, path, why, {}};
}

IoFailure OpenFailure(const QString& path, const text::Reason& why) {
    return {IoStep::Open, path, why, {}};
}

// One prepared statement, kept for the connection.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) !=
            SQLITE_OK)
            throw Failed(db);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3* Db() const { return m_db; }
    sqlite3_stmt* Get() const { return m_stmt; }

  private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// One run of a statement: its values bound in order, its rows stepped
// through; reset for the next run at the end.
class Run {
  public:
    explicit Run(const Statement& s) : m_db(s.Db()), m_stmt(s.Get()) {}
    ~Run() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Run& Bind(qint64 value) { return Check(sqlite3_bind_int64(m_stmt, ++m_bound, value)); }
    Run& Bind(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        return Check(sqlite3_bind_text(m_stmt, ++m_bound, utf8.constData(),
                                       static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    }
    Run& Bind(const QByteArray& blob) {
        // A zero-length blob, never NULL: the column holds no NULL.
        return Check(sqlite3_bind_blob(m_stmt, ++m_bound, blob.constData() ? blob.constData() : "",
                                       static_cast<int>(blob.size()), SQLITE_TRANSIENT));
    }
    // The next row: true while there is one.
    bool Step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw Failed(m_db);
    }
    // Runs a statement that gives no rows.
    void Done() {
        while (Step()) {
        }
    }
    qint64 Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray Blob(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }
    int Changes() const { return sqlite3_changes(m_db); }

  private:
    Run& Check(int rc) {
        if (rc != SQLITE_OK)
            throw Failed(m_db);
        return *this;
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    int m_bound = 0;
};

// A statement without values and rows, run as it is: the pragmas and the
// schema, all fixed text.
void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString why = error ? QString::fromUtf8(error) : ErrorOf(db);
        sqlite3_free(error);
        throw SqlError{why, sqlite3_extended_errcode(db)};
    }
}

// The one row of text a pragma gives.
QString PragmaText(sqlite3* db, const char* sql) {
    const Statement s(db, sql);
    Run run(s);
    return run.Step() ? run.Text(0) : QString();
}

// A statement's failure that means the file is no sound database.
bool IsDamage(int code) {
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

QString OutboxKey(const QString& destination) {
    return QStringLiteral("seq:") + destination;
}

} // namespace

struct StationDb::Statements {
    explicit Statements(sqlite3* db)
        : begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT"), rollback(db, "ROLLBACK"),
          getMeta(db, "SELECT value FROM meta WHERE key = ?"),
          setMeta(db, "INSERT INTO meta(key, value) VALUES(?, ?) "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
          putMessage(db, "INSERT OR REPLACE INTO messages(id, received, word, serial, since, "
                         "change, site, line) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"),
          deleteMessage(db, "DELETE FROM messages WHERE id = ?"),
          messages(db, "SELECT id, received, word, serial, since, change, site, line "
                       "FROM messages ORDER BY id"),
          maxSeq(db, "SELECT max(seq) FROM outbox WHERE destination = ?"),
          count(db, "SELECT count(*) FROM outbox WHERE destination = ?"),
          drop(db, "DELETE FROM outbox WHERE destination = ?1 AND seq IN (SELECT seq FROM outbox "
                   "WHERE destination = ?1 AND alarm = 0 ORDER BY seq LIMIT ?2)"),
          enqueue(db, "INSERT INTO outbox(destination, seq, id, kind, time, payload, alarm) "
                      "VALUES(?, ?, ?, ?, ?, ?, ?)"),
          pending(db, "SELECT seq, id, kind, time, payload, alarm FROM outbox "
                      "WHERE destination = ? AND seq > ? ORDER BY seq LIMIT ?"),
          confirm(db, "DELETE FROM outbox WHERE destination = ? AND seq <= ?"),
          clear(db, "DELETE FROM outbox WHERE destination = ?") {}

    Statement begin, commit, rollback;
    Statement getMeta, setMeta;
    Statement putMessage, deleteMessage, messages;
    Statement maxSeq, count, drop, enqueue, pending, confirm, clear;
    // Entries in each outbox, as counted or kept since; forgotten when a
    // transaction is rolled back.
    QHash<QString, qint64> counts;
};

StationDb::StationDb() = default;

text::Reason DatabaseNotOpen() {
    //: Why nothing was written to or read from the station's database: it is not open.
    return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "база не открыта"));
}

StationDb::~StationDb() {
    Close();
}

void StationDb::Open(const QDir& workDir) {
    Close();
    m_damage = {};
    m_movedTo.clear();
    m_path = workDir.filePath(QString::fromUtf8(kDatabaseFile));
    OpenFile(workDir, false);
}

// The file judged on its descriptor before SQLite opens it by name: a
// regular file of the station's own user, never a link (SQLite follows none
// either: SQLITE_OPEN_NOFOLLOW), a pipe or a device.
void StationDb::OpenFile(const QDir& workDir, bool damagedBefore) {
    const QByteArray name = QFile::encodeName(m_path);
    const auto refused = [&](const text::Reason& why) { return IoError(OpenFailure(m_path, why)); };
    // The database's own file is a link.
    const auto linked = [&] {
        //: The station's database %1 is a link: it is not written through.
        return text::Reason(
            QT_TRANSLATE_NOOP("text::Reason", "%1 - ссылка, запись через нее запрещена"), {m_path});
    };
    text::Reason why;
    bool made = false;
    int fd = OpenRecord(name, O_RDWR | O_NOCTTY, 0, false, why);
    if (fd < 0 && errno == ENOENT) {
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            throw refused(linked());
        fd = OpenRecord(name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0600, false, why);
        made = fd >= 0;
    }
    if (fd < 0)
        throw refused(why);
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(name.constData(), &named) != 0) {
        const int error = errno;
        ::close(fd);
        throw refused(ErrnoText(error));
    }
    // OpenRecord follows the station's own link; the database takes none:
    // its -wal and -shm would be made beside the link, not beside the file.
    const auto check = [&]() -> text::Reason {
        if (S_ISLNK(named.st_mode))
            return linked();
        if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            //: The station's database %1 was replaced by another file while it was opened.
            return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "%1 подменен во время открытия"),
                                {m_path});
        if (opened.st_uid != ::geteuid())
            //: The station's database %1 belongs to another user %2.
            return text::Reason(
                QT_TRANSLATE_NOOP("text::Reason",
                                  "%1 - файл пользователя %2, запись в него запрещена"),
                {m_path, OwnerName(opened.st_uid)});
        return {};
    };
    if (const text::Reason refusal = check(); !refusal.IsEmpty()) {
        ::close(fd);
        throw refused(refusal);
    }

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // What SQLite opened is still what was judged above.
    const bool same = ::lstat(name.constData(), &named) == 0 && check().IsEmpty();
    ::close(fd);
    if (rc != SQLITE_OK || !same) {
        const text::Reason failure =
            rc != SQLITE_OK ? text::Reason(db ? ErrorOf(db) : QString::fromUtf8(sqlite3_errstr(rc)))
                            : check();
        sqlite3_close_v2(db);
        //: The station's database was replaced by another file while it was opened.
        throw refused(failure.IsEmpty()
                          ? text::Reason(QT_TRANSLATE_NOOP("text::Reason", "файл подменен"))
                          : failure);
    }
    m_db = db;
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);

    text::Reason damage;
    try {
        // The first read of the file: a file that is no database fails here.
        const QString mode = PragmaText(m_db, "PRAGMA journal_mode=WAL");
        if (mode != QStringLiteral("wal"))
            //: The database's journal mode stays %1 instead of WAL.
            throw SqlError{text::Reason(
                QT_TRANSLATE_NOOP("text::Reason", "журнал базы не переключается в режим WAL (%1)"),
                {mode})};
        Exec(m_db, "PRAGMA synchronous=FULL");
        if (const QString check = PragmaText(m_db, "PRAGMA quick_check"); check != "ok")
            damage = check;
    } catch (const SqlError& e) {
        if (!IsDamage(e.code & 0xff)) {
            Close();
            throw refused(e.reason);
        }
        damage = e.reason;
    }
    if (!damage.IsEmpty()) {
        if (damagedBefore) { // a new file that fails again: nothing more to try
            Close();
            throw refused(damage);
        }
        SetAside(workDir, damage);
        OpenFile(workDir, true);
        return;
    }

    try {
        Exec(m_db, kSchema);
        m_statements = std::make_unique<Statements>(m_db);
        const std::optional<qint64> version = Meta(QStringLiteral("schema"));
        if (version && *version > kSchemaVersion)
            //: The database was made by a newer station: its version %1, this station's %2.
            throw SqlError{text::Reason(
                QT_TRANSLATE_NOOP("text::Reason",
                                  "база новой версии %1 (эта станция знает версию %2)"),
                {QString::number(*version), QString::number(kSchemaVersion)})};
        if (!version)
            SetMeta(QStringLiteral("schema"), kSchemaVersion);
    } catch (const SqlError& e) {
        Close();
        throw refused(e.reason);
    } catch (const IoError&) {
        Close();
        throw;
    }
    if (made) {
        if (const int error = SyncToDisk(config::FolderPathBytes(workDir.path()), O_DIRECTORY)) {
            Close();
            throw IoError(WriteFailure(m_path, ErrnoText(error)));
        }
    }
}

// The damaged database and its -wal and -shm moved aside, under a name no
// later start reuses; the move made durable before a new file is made.
void StationDb::SetAside(const QDir& workDir, const text::Reason& why) {
    // Closed as it is: no checkpoint writes the WAL into the damaged file.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    Close();
    const QString base = m_path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const auto taken = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    };
    QString aside = base;
    for (int n = 2; taken(aside) || taken(aside + "-wal") || taken(aside + "-shm"); ++n)
        aside = base + u'-' + QString::number(n);
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray from = QFile::encodeName(m_path + QString::fromLatin1(suffix));
        if (::rename(from.constData(),
                     QFile::encodeName(aside + QString::fromLatin1(suffix)).constData()) != 0 &&
            errno != ENOENT)
            throw IoError(WriteFailure(m_path, ErrnoText(errno)));
    }
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0)
        throw IoError(WriteFailure(m_path, ErrnoText(errno)));
    if (const int error = SyncToDisk(config::FolderPathBytes(workDir.path()), O_DIRECTORY))
        throw IoError(WriteFailure(m_path, ErrnoText(error)));
    m_damage = why;
    m_movedTo = aside;
}

void StationDb::Close() {
    if (!m_db)
        return;
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_depth = 0;
    m_failure = {};
    m_statements.reset();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void StationDb::Begin() {
    if (m_depth++ > 0)
        return;
    m_failure = {};
    if (!m_db) {
        m_failure = DatabaseNotOpen();
        return;
    }
    try {
        Run(m_statements->begin).Done();
    } catch (const SqlError& e) {
        m_failure = e.reason;
    }
}

text::Reason StationDb::CommitReason() {
    if (m_depth == 0)
        //: A commit without a transaction begun (a fault of the station).
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "транзакция не начата"));
    if (--m_depth > 0)
        return m_failure;
    if (!m_db)
        return std::exchange(m_failure, {});
    if (m_failure.IsEmpty()) {
        try {
            Run(m_statements->commit).Done();
            return {};
        } catch (const SqlError& e) {
            m_failure = e.reason;
        }
    }
    if (!sqlite3_get_autocommit(m_db)) {
        try {
            Run(m_statements->rollback).Done();
        } catch (const SqlError&) {
            // SQLite has rolled back itself, or the connection is lost.
        }
    }
    m_statements->counts.clear();
    return std::exchange(m_failure, {});
}

template <typename Write> auto StationDb::Written(Write&& write) {
    if (!m_db)
        throw IoError(WriteFailure(m_path.isEmpty() ? QString::fromUtf8(kDatabaseFile) : m_path,
                                   DatabaseNotOpen()));
    Begin();
    if (!m_failure.IsEmpty()) {
        const text::Reason why = m_failure;
        Commit();
        throw IoError(WriteFailure(m_path, why));
    }
    try {
        if constexpr (std::is_void_v<decltype(write())>) {
            write();
            if (const text::Reason why = CommitReason(); !why.IsEmpty())
                throw IoError(WriteFailure(m_path, why));
        } else {
            auto result = write();
            if (const text::Reason why = CommitReason(); !why.IsEmpty())
                throw IoError(WriteFailure(m_path, why));
            return result;
        }
    } catch (const SqlError& e) {
        // The whole transaction fails with it: a frame's message never
        // stands without its outbox entries, nor they without it.
        m_failure = e.reason;
        Commit();
        throw IoError(WriteFailure(m_path, e.reason));
    }
}

std::optional<qint64> StationDb::Meta(const QString& key) const {
    if (!m_db)
        throw IoError(ReadFailure(m_path, DatabaseNotOpen()));
    try {
        Run run(m_statements->getMeta);
        run.Bind(key);
        if (run.Step())
            return run.Int(0);
        return std::nullopt;
    } catch (const SqlError& e) {
        throw IoError(ReadFailure(m_path, e.reason));
    }
}

void StationDb::SetMeta(const QString& key, qint64 value) {
    Written([&] { Run(m_statements->setMeta).Bind(key).Bind(value).Done(); });
}

qint64 StationDb::NextEventNumber() {
    return Written([&] {
        Run get(m_statements->getMeta);
        get.Bind(QStringLiteral("events"));
        const qint64 next = (get.Step() ? get.Int(0) : 0) + 1;
        Run(m_statements->setMeta).Bind(QStringLiteral("events")).Bind(next).Done();
        return next;
    });
}

void StationDb::PutMessage(const StoredMessage& m) {
    Written([&] {
        Run(m_statements->putMessage)
            .Bind(m.id)
            .Bind(m.received)
            .Bind(qint64(m.word))
            .Bind(qint64(m.serial))
            .Bind(m.since)
            .Bind(qint64(m.change))
            .Bind(m.site)
            .Bind(qint64(m.line))
            .Done();
    });
}

void StationDb::DeleteMessage(qint64 id) {
    Written([&] { Run(m_statements->deleteMessage).Bind(id).Done(); });
}

QList<StoredMessage> StationDb::Messages() const {
    if (!m_db)
        throw IoError(ReadFailure(m_path, DatabaseNotOpen()));
    QList<StoredMessage> out;
    try {
        Run run(m_statements->messages);
        while (run.Step())
            out.append({run.Int(0), run.Text(1), quint32(run.Int(2)), qint32(run.Int(3)),
                        run.Text(4), quint32(run.Int(5)), run.Text(6), int(run.Int(7))});
    } catch (const SqlError& e) {
        throw IoError(ReadFailure(m_path, e.reason));
    }
    return out;
}

qint64 StationDb::Count(const QString& destination) const {
    if (const auto it = m_statements->counts.constFind(destination);
        it != m_statements->counts.cend())
        return *it;
    Run run(m_statements->count);
    run.Bind(destination);
    const qint64 n = run.Step() ? run.Int(0) : 0;
    m_statements->counts.insert(destination, n);
    return n;
}

qint64 StationDb::Enqueue(const QString& destination, OutboxEntry& entry) {
    return Written([&] {
        // The last seq given, from meta: it never goes back, even when the
        // outbox was emptied.
        const QString key = OutboxKey(destination);
        Run get(m_statements->getMeta);
        get.Bind(key);
        qint64 last = get.Step() ? get.Int(0) : 0;
        Run max(m_statements->maxSeq);
        max.Bind(destination);
        if (max.Step())
            last = std::max(last, max.Int(0));
        const qint64 seq = last + 1;
        Run(m_statements->setMeta).Bind(key).Bind(seq).Done();

        qint64 queued = Count(destination);
        qint64 dropped = 0;
        if (queued >= m_bound) {
            // Room for a while: the oldest 1% of the bound (at least one, and
            // as many as it takes to come below it) that are not alarms.
            const qint64 room = std::max<qint64>({1, m_bound / 100, queued - m_bound + 1});
            Run drop(m_statements->drop);
            drop.Bind(destination).Bind(room).Done();
            dropped = drop.Changes();
        }
        Run(m_statements->enqueue)
            .Bind(destination)
            .Bind(seq)
            .Bind(entry.id)
            .Bind(entry.kind)
            .Bind(entry.time.toString(Qt::ISODateWithMs))
            .Bind(entry.payload)
            .Bind(qint64(entry.alarm ? 1 : 0))
            .Done();
        queued = queued - dropped + 1;
        m_statements->counts.insert(destination, queued);
        entry.seq = seq;
        return dropped;
    });
}

QList<OutboxEntry> StationDb::Pending(const QString& destination, qint64 after, int limit) const {
    if (!m_db)
        throw IoError(ReadFailure(m_path, DatabaseNotOpen()));
    QList<OutboxEntry> out;
    try {
        Run run(m_statements->pending);
        run.Bind(destination).Bind(after).Bind(qint64(limit));
        while (run.Step()) {
            OutboxEntry e;
            e.seq = run.Int(0);
            e.id = run.Text(1);
            e.kind = run.Text(2);
            e.time = QDateTime::fromString(run.Text(3), Qt::ISODateWithMs);
            e.payload = run.Blob(4);
            e.alarm = run.Int(5) != 0;
            out.append(std::move(e));
        }
    } catch (const SqlError& e) {
        throw IoError(ReadFailure(m_path, e.reason));
    }
    return out;
}

void StationDb::Confirm(const QString& destination, qint64 upTo) {
    Written([&] {
        const qint64 queued = Count(destination);
        Run run(m_statements->confirm);
        run.Bind(destination).Bind(upTo).Done();
        m_statements->counts.insert(destination, queued - run.Changes());
    });
}

qint64 StationDb::Clear(const QString& destination) {
    return Written([&] {
        Run run(m_statements->clear);
        run.Bind(destination).Done();
        m_statements->counts.insert(destination, 0);
        return qint64(run.Changes());
    });
}

qint64 StationDb::Queued(const QString& destination) const {
    if (!m_db)
        throw IoError(ReadFailure(m_path, DatabaseNotOpen()));
    try {
        return Count(destination);
    } catch (const SqlError& e) {
        throw IoError(ReadFailure(m_path, e.reason));
    }
}

} // namespace alarms
