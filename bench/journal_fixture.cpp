// Writes a message journal of COUNT kept messages to FILE, as the station
// writes it (bench/journal_start.sh pads it to a size of its own).
//   bench_journal_fixture FILE COUNT
#include "alarms/journal.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_journal_fixture FILE COUNT\n");
        return 2;
    }
    QByteArray bytes = alarms::JournalHeader();
    for (int i = 1; i <= std::atoi(argv[2]); ++i) {
        alarms::JournalEntry e;
        e.entry.received = QStringLiteral("01.12.2026 10:%1:00").arg(i % 60, 2, 10, QChar(u'0'));
        e.entry.sensorWord = quint32(i);
        e.serial = 1000 + i;
        e.site = QStringLiteral("АТС номер %1").arg(i);
        bytes += alarms::JournalAddRecord(quint64(i), e);
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "bench_journal_fixture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
