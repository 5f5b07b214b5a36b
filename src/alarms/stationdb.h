#pragma once
// "LORKStation.db": the station's database (SQLite in WAL mode, in the
// working directory). It holds the messages the operator has not deleted yet
// (the journal of kept messages, see journal.h) and one outbox per
// destination of the events (see deliver/destination.h): every event for a
// destination stays in its outbox until that destination confirms it.
//
// A frame's message and its outbox entries are written in one transaction
// (Begin ... Commit), and the commit is the one flush that makes them durable
// before the unit hears its 'S'.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QString>

#include <memory>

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

class StationDb {
  public:
    StationDb();
    ~StationDb();
    StationDb(const StationDb&) = delete;
    StationDb& operator=(const StationDb&) = delete;

    // Opens (or makes) the database of `workDir`. Only a regular file of the
    // station's own user is opened (no link, no pipe, no file of another
    // account). Throws IoError when it cannot be opened or made.
    void Open(const QDir& workDir);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    QString Path() const { return m_path; }

    // A transaction: what is written between Begin and Commit is durable at
    // once or not at all. Nested pairs count: only the outermost Commit
    // commits. Commit gives the error text (the transaction is then rolled
    // back), empty when it went well. Writes outside a Begin are each a
    // transaction of their own.
    void Begin();
    QString Commit();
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

    // The handle, for the journal of kept messages (journal.cpp).
    sqlite3* Handle() const { return m_db; }

  private:
    sqlite3* m_db = nullptr;
    QString m_path;
    int m_depth = 0;
    qint64 m_bound = kOutboxBound;
};

} // namespace alarms
