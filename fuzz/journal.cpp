// The message journal's reader over arbitrary bytes, as a crash, a full disk
// or a hand edit may leave the file. Whatever it takes must write out and read
// back as the same messages, whole and undamaged: what the station restores
// after a restart is what it writes anew.
#include "fuzzsupport.h"

#include "alarms/journal.h"

using fuzzsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const alarms::JournalContents read = alarms::ParseJournal(fuzzsupport::Bytes(data, size));
    const QString damage = read.damage.LogText();
    Require(damage.isEmpty() || !damage.trimmed().isEmpty(), "an empty damage text");

    QByteArray rewritten = alarms::JournalHeader();
    quint64 id = 1;
    for (const alarms::JournalEntry& e : read.kept)
        rewritten += alarms::JournalAddRecord(id++, e);
    const alarms::JournalContents again = alarms::ParseJournal(rewritten);
    Require(again.damage.IsEmpty(), "a journal written anew reads as damaged");
    Require(!again.tornTail, "a journal written anew ends in a torn record");
    Require(again.kept == read.kept, "a journal written anew reads back other messages");
    return 0;
}
