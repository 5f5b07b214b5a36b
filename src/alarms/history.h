#pragma once
// The message history: every message taken since start, in the order of
// arrival (nothing sorted, duplicates kept, no limit), which of them is on
// show, and the counters of the control bar. It lives in memory; the entries
// not yet deleted are also in the message journal (journal.h), from which a
// restart restores them. The station owns one and drives the windows from
// what it gives back.
//
//   HistoryList     the entries, oldest first
//   MessageCount    the number of entries
//   CurrentMessage  zero-based index of the entry on show; it keeps its value
//                   when the last entry is deleted, the next message sets it
//   ReceivedCount   messages taken since start; deleting never lowers it
//
// An entry is a record of its fields, not one text in which each field
// is followed by one of the letters a, b, c, d and found again by searching
// for the first a, b, c and d. That text only reads back while no date-time
// text holds one of those letters, and they do: under the C locale, the
// default of many Linux machines, the short date reads "15 Dec 2026", which
// holds a "c", so every later view of such an entry would show a wrong time,
// a wrong exchange and wrong sensors. A record gives back whatever its texts
// hold, and the numbers stay numbers, so nothing has to be read back from text
// and nothing can fail to read.

#include "alarms/snapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace alarms {

struct HistoryEntry {
    QString received;       // receipt time: the date-time text when the entry was made
    quint32 sensorWord = 0; // the message's sensor word
    int exchange = 0;       // zero-based index into ExchangeTable
    QString since;          // time text of the exchange's previous snapshot, empty without one
    quint32 changeWord = 0; // sensorWord XOR the previous snapshot's word (0 without one)
    // The exchange's name and unit serial when the message came; `exchange`
    // is -1 for a message kept from an earlier run whose exchange is no
    // longer in the register.
    QString site;
    qint32 serial = 0;
    int line = 0; // the modem line it came on (1 ..), 0 for none (the test message)

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

class MessageHistory {
  public:
    // A new message, once its report is made and its snapshot rewritten:
    // appends its entry, received at `received`, with `previous` the snapshot
    // read before the message. The new entry is on show; MessageCount and
    // ReceivedCount grow by one.
    void Add(const QString& received, quint32 sensorWord, int exchange,
             const SensorSnapshot& previous);

    // Puts entry `index` on show and gives it, for the stored view. An index
    // outside the history changes nothing and gives nothing (the enabling
    // rules of the actions never ask for one).
    std::optional<HistoryEntry> GoToMessage(int index);

    // "Удалить": removes the entry on show. Whichever was deleted, the last
    // remaining entry goes on show and is given; nothing is given when the
    // history is empty now (or was already).
    std::optional<HistoryEntry> DeleteCurrent();

    // The messages kept when the station last ended, back after a restart:
    // they are the history, the last on show, each counted as received.
    void Restore(const QList<HistoryEntry>& entries);
    // The list's storage shrunk to what it holds (after many deletions).
    void Shrink() { m_list.squeeze(); }
    // The newest entry; the history must not be empty.
    HistoryEntry& Last() { return m_list.last(); }

    const QList<HistoryEntry>& HistoryList() const { return m_list; }
    qint32 MessageCount() const { return static_cast<qint32>(m_list.size()); }
    qint32 CurrentMessage() const { return m_current; }
    qint32 ReceivedCount() const { return m_received; }

  private:
    QList<HistoryEntry> m_list;
    qint32 m_current = 0;
    qint32 m_received = 0;
};

// The counter `Label1`: "Cообщений: 2 (3)" for 2 entries of 3 received. The
// first letter is the Latin capital C, the rest of the word Cyrillic.
QString CounterText(qint32 messageCount, qint32 receivedCount);

// The receipt line `Pan20` of a message shown as it arrives: "получено", two
// blanks, the receipt time; when there is a since text, ",   изменения с "
// and the since text follow.
QString NewReceiptLine(const QString& received, const QString& since);

// The receipt line `Pan20` of a stored message, as NewReceiptLine but with no
// blank between "получено" and the receipt time.
QString StoredReceiptLine(const QString& received, const QString& since);

} // namespace alarms
