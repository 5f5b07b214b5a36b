#pragma once
// "LORKMessages.jrn": the messages the operator has not deleted yet, so that a
// crash or a power cut does not take them off the screen. Each message taken
// appends one record, written with the frame's other records and made durable
// by the same sync before the unit hears its 'S'; each deletion appends one
// record naming the message. At start the station reads the journal back,
// shows what is still kept, and writes it anew with only those messages.
//
// The file is UTF-8 text with CR LF line ends:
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

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>

namespace alarms {

inline constexpr const char* kJournalFile = "LORKMessages.jrn";

// The longest line the reader takes, its LF included. A record is some 100
// bytes: its fields are numbers and two times except the exchange's name,
// which comes from one line of a passport of at most kMaxPassportSize (1 MiB)
// bytes of Windows-1251, at most 3 MiB as escaped UTF-8. So no record the
// station writes comes near this bound, and a line beyond it (a file of NUL
// bytes a crash left, a device's endless bytes) is damage: the reader stops
// there and holds at most this much of the file at a time.
inline constexpr qsizetype kJournalMaxLine = 4 * 1024 * 1024;

// A kept message as the journal holds it: the history entry, the unit's
// serial number and the exchange's name at the time.
struct JournalEntry {
    HistoryEntry entry;
    qint32 serial = 0;
    QString site;

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// What was read back.
struct JournalContents {
    QList<JournalEntry> kept; // oldest first
    bool tornTail = false;    // a last record cut short was left out
    QString damage;           // why the file could not be read whole; empty when it could
    QString movedTo;          // where a damaged file was moved, empty if it was not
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
    QString damage;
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

class MessageJournal {
  public:
    // Reads the journal of `workDir` (a missing one is empty), moves a damaged
    // one aside, and writes the journal anew with the kept messages, made
    // durable. Only a regular file is read; a link is followed as for every
    // record file (OpenRecord). Anything else in its place (a pipe, a device,
    // a folder, a link of another user) is not read but moved aside and
    // reported as damaged. Throws IoError when the new journal cannot be
    // written; the contents are then still given through `contents`.
    void Open(const QDir& workDir, JournalContents& contents);
    bool IsOpen() const { return m_file.isOpen(); }
    void Close();
    QString Path() const { return m_file.fileName(); }

    // A message taken: appended as the newest. Throws IoError when it cannot
    // be written whole; durable with the next sync of the records.
    void Added(const JournalEntry& e);
    // The message at `index` (in the order of the kept messages) was deleted.
    // Throws IoError when that cannot be written.
    void Deleted(int index);
    // fdatasync of the journal; the error text, empty when it went well.
    QString Sync();

  private:
    void Append(const QByteArray& record);

    QFile m_file;
    QList<quint64> m_ids; // the kept messages' ids, oldest first
    quint64 m_nextId = 1;
    qint64 m_size = 0; // the journal's length after its last whole record
};

// ReadJournal over a journal's bytes.
JournalContents ParseJournal(const QByteArray& bytes);

} // namespace alarms
