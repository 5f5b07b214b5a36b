#pragma once
// The messages the operator has not deleted yet, so that a crash or a power
// cut does not take them off the screen. They are kept in the station's
// database (stationdb.h, the messages table): each message taken is a row,
// written with the frame's transaction (or as a transaction of its own) and
// durable before the unit hears its 'S'; a deletion takes its row out. At
// start the station reads them back and shows what is still kept.
//
// "LORKMessages.jrn" is where earlier versions kept them. At the first start
// with the database the file is read (the reader below), its messages put in
// the database in one transaction, and the file renamed
// "LORKMessages.jrn.imported" (never deleted); a damaged one gives its
// intact records and is moved aside as "LORKMessages.jrn.damaged-<time>".
// Its format, UTF-8 text with CR LF line ends:
//
//   LORK messages 1                                 the first line
//   +<TAB>id<TAB>received<TAB>word<TAB>serial<TAB>since<TAB>change<TAB>site<TAB>check
//   -<TAB>id<TAB>check
//
// `id` counts up from 1 in decimal; `word` and `change` are the sensor word and
// the change word, 8 hexadecimal digits; `serial` is the unit's serial number
// in decimal; `received`, `since` and `site` are the receipt time, the time of
// the exchange's report before it (empty without one) and the exchange's
// name, with backslash, tab, CR and LF written as \\, \t, \r and \n. `check`
// is the CRC-16 (ISO 3309, as qChecksum) of the bytes of the line before the
// tab that precedes it, 4 hexadecimal digits.
//
// Only whole records count: a last line without its CR LF, or whose check
// fails, is what a crash cut short and is left out; what came before it
// stands. Any other damage makes the journal unreadable: a wrong first line,
// a line that ends in LF alone, a record that fails its check before the
// last, a line longer than kJournalMaxLine, or a journal that is no regular
// file. Every intact record is still taken (after a wrong first line too, and
// a record whose only fault is its LF alone), and the file is moved aside for
// the site to look at and reported.

#include "alarms/history.h"
#include "alarms/stationdb.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>

namespace alarms {

inline constexpr const char* kJournalFile = "LORKMessages.jrn";
// What the journal file is renamed once its messages are in the database.
inline constexpr const char* kJournalImported = "LORKMessages.jrn.imported";

// The longest line the reader takes, its LF included. A record is some 100
// bytes: its fields are numbers and two times except the exchange's name,
// which comes from one line of a passport of at most kMaxPassportSize (1 MiB)
// bytes of Windows-1251, at most 3 MiB as escaped UTF-8. So no record the
// station writes comes near this bound, and a line beyond it (a file of NUL
// bytes a crash left, a device's endless bytes) is damage: the reader stops
// there and holds at most this much of the file at a time.
inline constexpr qsizetype kJournalMaxLine = 4 * 1024 * 1024;

// A kept message: the history entry, the unit's serial number and the
// exchange's name at the time, and the modem line it came on (0: a test
// message, or not known; the journal file holds no line).
struct JournalEntry {
    HistoryEntry entry;
    qint32 serial = 0;
    QString site;
    int line = 0;

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// What was read back.
struct JournalContents {
    QList<JournalEntry> kept; // oldest first
    bool tornTail = false;    // a last record cut short was left out
    text::Reason damage;      // why the file could not be read whole; empty when it could
    QString movedTo;          // where a damaged file was moved, empty if it was not
    // The damaged file's name (kJournalFile or kDatabaseFile); empty without damage.
    QString damaged;
};

// One intact record, as the reader hands it on in the order of the file.
struct JournalRecord {
    enum class Kind { Added, Deleted };
    Kind kind = Kind::Added;
    quint64 id = 0;
    JournalEntry added; // the message taken; Kind::Added only
};

// How a reading went (as in JournalContents).
struct JournalReading {
    bool tornTail = false;
    text::Reason damage;
};

// Reads the journal from `source` (open for reading, read from where it
// stands to its end; a read of 0 bytes is its end) as a stream of lines, and
// hands every intact record to `take`, oldest first. At most kJournalMaxLine
// bytes and one record are held at a time; a line beyond that ends the
// reading as damage. The kept messages (ReadJournal) and any other store of
// them are built from these records.
JournalReading ReadJournalRecords(QIODevice& source,
                                  const std::function<void(const JournalRecord&)>& take);

// The messages a journal keeps: its records, each deletion taking back the
// message it names. `movedTo` stays empty.
JournalContents ReadJournal(QIODevice& source);

// The record lines (without the header) and their parsing, for the tests.
QByteArray JournalAddRecord(quint64 id, const JournalEntry& e);
QByteArray JournalDeleteRecord(quint64 id);
QByteArray JournalHeader();

// The kept messages over the station's database. The desk reaches the same
// connection through Db() for the frame's other writes (the outboxes), so a
// frame's message and its outbox entries commit in one transaction.
class MessageJournal {
  public:
    // Opens the database of `workDir` (see StationDb::Open) and gives the
    // kept messages, oldest first; a journal file of an earlier version is
    // taken in first, as above. A damaged database or journal file is
    // reported through `contents` (damage, movedTo, damaged). Throws IoError
    // when the database cannot be opened or written; the contents read until
    // then are still given. Opening again while open on the same folder only
    // reads the messages again.
    void Open(const QDir& workDir, JournalContents& contents);
    bool IsOpen() const { return m_db.IsOpen(); }
    void Close();
    QString Path() const { return m_db.Path(); }
    StationDb& Db() { return m_db; }

    // A message taken: written as the newest, in the transaction under way
    // (durable at its commit) or as one of its own (durable on return).
    // Throws IoError when it cannot be written.
    void Added(const JournalEntry& e);
    // The message at `index` (in the order of the kept messages) was deleted.
    // Throws IoError when that cannot be written.
    void Deleted(int index);
    // After many deletions: the kept ids' storage shrunk to what it holds,
    // the database's page cache given back.
    void ReleaseMemory();
    // What is left to make durable: nothing, each write is durable at its
    // commit. Empty, or why the database is not open.
    text::Reason Sync();

  private:
    void Import(const QDir& workDir, JournalContents& contents);

    StationDb m_db;
    QList<qint64> m_ids; // the kept messages' ids, oldest first
    qint64 m_nextId = 1;
};

// ReadJournal over a journal's bytes.
JournalContents ParseJournal(const QByteArray& bytes);

} // namespace alarms
