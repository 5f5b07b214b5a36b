#pragma once
// "LORKStation.db": the station's database (SQLite in WAL mode, in the
// working directory). It holds the messages the operator has not deleted yet
// (the journal of kept messages, see journal.h) and one outbox per
// destination of the events (see deliver/destination.h): every event for a
// destination stays in its outbox until that destination confirms it.
//
// A frame's message and its outbox entries are written in one transaction
// (Begin ... Commit), and the commit is the one flush that makes them durable
// before the unit hears its 'S' (synchronous=FULL: one fsync of the WAL).
//
// The tables (schema version 1, in meta):
//
//   meta(key TEXT PRIMARY KEY, value INTEGER)
//       "schema"           the schema's version
//       "events"           the last number NextEventNumber gave
//       "journal-imported" 1 once "LORKMessages.jrn" was taken in (journal.h)
//       "seq:<name>"       the last seq the outbox of destination <name> gave
//   messages(id INTEGER PRIMARY KEY, received TEXT, word INTEGER,
//            serial INTEGER, since TEXT, change INTEGER, site TEXT,
//            line INTEGER)
//       one row per kept message, oldest first by id; `word` and `change`
//       are the sensor word and the change word, `received` and `since` the
//       times as the window shows them (`since` empty without a report
//       before), `line` the modem line it came on (0: a test message, or
//       not known)
//   outbox(destination TEXT, seq INTEGER, id TEXT, kind TEXT, time TEXT,
//          payload BLOB, alarm INTEGER, PRIMARY KEY(destination, seq))
//       one row per event not yet confirmed; `time` in ISO 8601 with its
//       offset and milliseconds; an index on (destination, alarm, seq)
//       finds the oldest entries that may be dropped at the bound
//
// Only values are bound into the statements (prepared once, kept for the
// connection); no statement is ever made from data.

#include "text/reason.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

namespace alarms {

inline constexpr const char* kDatabaseFile = "LORKStation.db";

// The outbox's bound by default, per destination: more than a week of a busy
// site (100 exchanges calling every ten minutes, with their line events).
inline constexpr qint64 kOutboxBound = 200000;

// One event in an outbox.
struct OutboxEntry {
    qint64 seq = 0;     // its place in its outbox, counting up; given by Enqueue
    QString id;         // the event's id, unique across restarts
    QString kind;       // "alarm", "line-lost" ...
    QDateTime time;     // when it happened
    QByteArray payload; // the event as one JSON object (UTF-8)
    bool alarm = false; // an alarm: never dropped at the bound

    friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

// A kept message as the database holds it (the messages table).
struct StoredMessage {
    qint64 id = 0;
    QString received;
    quint32 word = 0;
    qint32 serial = 0;
    QString since;
    quint32 change = 0;
    QString site;
    int line = 0;

    friend bool operator==(const StoredMessage&, const StoredMessage&) = default;
};

// "база не открыта": why a database that is not open took nothing.
text::Reason DatabaseNotOpen();

class StationDb {
  public:
    StationDb();
    ~StationDb();
    StationDb(const StationDb&) = delete;
    StationDb& operator=(const StationDb&) = delete;

    // Opens (or makes) the database of `workDir`. Only a regular file of the
    // station's own user is opened (no link, no pipe, no file of another
    // account). Throws IoError when it cannot be opened or made.
    //
    // A file that is no database, or one that fails its check (PRAGMA
    // quick_check), is moved aside with its -wal and -shm as
    // "LORKStation.db.damaged-<time>" (-2, -3 ... when taken) and a new one
    // is made: Damage() says why, MovedTo() where it went (both empty when
    // the database opened as it was). A newly made file's folder is synced.
    void Open(const QDir& workDir);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    QString Path() const { return m_path; }
    const text::Reason& Damage() const { return m_damage; }
    QString MovedTo() const { return m_movedTo; }

    // A transaction: what is written between Begin and Commit is durable at
    // once or not at all. Nested pairs count: only the outermost Commit
    // commits. CommitReason says why it failed (the transaction is then
    // rolled back), empty when it went well; Commit gives that in the event
    // log's words. Writes outside a Begin are each a transaction of their
    // own.
    void Begin();
    text::Reason CommitReason();
    QString Commit() { return CommitReason().LogText(); }
    bool InTransaction() const { return m_depth > 0; }

    // The station's counter of events, kept across restarts: the next number
    // (from 1). Written with the transaction it is taken in.
    qint64 NextEventNumber();

    // Outboxes, by destination name. Enqueue gives the entry its seq; when
    // the outbox holds `Bound()` entries, its oldest entries that are not
    // alarms are dropped to make room, and the number dropped is returned
    // (0 otherwise). Throws IoError when the entry cannot be written.
    qint64 Enqueue(const QString& destination, OutboxEntry& entry);
    // Up to `limit` entries after seq `after`, oldest first.
    QList<OutboxEntry> Pending(const QString& destination, qint64 after, int limit) const;
    // The entries up to seq `upTo` are confirmed: they leave the outbox.
    void Confirm(const QString& destination, qint64 upTo);
    // Every entry of the outbox is given up; how many there were.
    qint64 Clear(const QString& destination);
    qint64 Queued(const QString& destination) const;
    void SetBound(qint64 entries) { m_bound = entries; }
    qint64 Bound() const { return m_bound; }

    // The kept messages (journal.h). PutMessage writes the message under
    // its id (a row of that id is replaced), DeleteMessage takes it out (no
    // row of that id: nothing happens); both throw IoError when they cannot
    // be written. Messages gives them all, by id.
    void PutMessage(const StoredMessage& message);
    void DeleteMessage(qint64 id);
    QList<StoredMessage> Messages() const;

    // A value of the meta table (none when not set); SetMeta throws IoError
    // when it cannot be written.
    std::optional<qint64> Meta(const QString& key) const;
    void SetMeta(const QString& key, qint64 value);

    // The handle, for the journal of kept messages (journal.cpp).
    sqlite3* Handle() const { return m_db; }

    struct Statements;

  private:
    void OpenFile(const QDir& workDir, bool damagedBefore);
    void SetAside(const QDir& workDir, const text::Reason& why);
    // Runs `write` as a transaction of its own, or as part of the one under
    // way; a failure fails the whole transaction.
    template <typename Write> auto Written(Write&& write);
    qint64 Count(const QString& destination) const;

    sqlite3* m_db = nullptr;
    QString m_path;
    int m_depth = 0;
    qint64 m_bound = kOutboxBound;
    text::Reason m_failure; // why the transaction under way fails, empty while it does not
    text::Reason m_damage;
    QString m_movedTo;
    std::unique_ptr<Statements> m_statements;
};

} // namespace alarms
