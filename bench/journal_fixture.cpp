// Writes COUNT kept messages as the station keeps them: a journal file of an
// earlier version, to be taken in at the first start (bench/journal_start.sh
// pads it to a size of its own), or the station's database of the working
// directory DIR.
//   bench_journal_fixture FILE COUNT
//   bench_journal_fixture --database DIR COUNT
#include "alarms/journal.h"
#include "alarms/records.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

alarms::JournalEntry Entry(int i) {
    alarms::JournalEntry e;
    e.entry.received = QStringLiteral("01.12.2026 10:%1:00").arg(i % 60, 2, 10, QChar(u'0'));
    e.entry.sensorWord = quint32(i);
    e.serial = 1000 + i;
    e.site = QStringLiteral("АТС номер %1").arg(i);
    return e;
}

} // namespace

int main(int argc, char** argv) {
    const bool database = argc == 4 && std::strcmp(argv[1], "--database") == 0;
    if (argc != 3 && !database) {
        std::fprintf(stderr, "usage: bench_journal_fixture FILE COUNT\n"
                             "       bench_journal_fixture --database DIR COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[argc - 1]);
    if (database) {
        try {
            alarms::MessageJournal journal;
            alarms::JournalContents contents;
            journal.Open(QDir(QString::fromLocal8Bit(argv[2])), contents);
            journal.Db().Begin();
            for (int i = 1; i <= count; ++i)
                journal.Added(Entry(i));
            if (const QString why = journal.Db().Commit(); !why.isEmpty())
                throw alarms::IoError(why);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_journal_fixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    QByteArray bytes = alarms::JournalHeader();
    for (int i = 1; i <= count; ++i)
        bytes += alarms::JournalAddRecord(quint64(i), Entry(i));
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "bench_journal_fixture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
