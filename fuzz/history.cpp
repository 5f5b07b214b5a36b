// The message history with messages of arbitrary fields, moved through and
// deleted in arbitrary order. A message is shown once as it arrives (its
// sensors, the changes since the exchange's snapshot, its receipt line) and
// then again from its entry whenever the operator goes to it; the stored view
// must show what the live view showed, field for field. The snapshot text the
// message compares with comes from a real "Sensor.dat" written and read back,
// as in a call. The history's counters follow every step.
#include "fuzzsupport.h"

#include "alarms/history.h"
#include "alarms/sensorpanels.h"
#include "alarms/snapshot.h"
#include "config/exchanges.h"

#include <QDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

using fuzzsupport::Require;

namespace {

constexpr int kExchanges = 3;

const config::ExchangeRegister& Register() {
    static const config::ExchangeRegister reg = [] {
        config::ExchangeRegister r;
        for (int i = 0; i < kExchanges; ++i) {
            config::TPasport p;
            p.Site = QStringLiteral("АТС %1").arg(i);
            p.Folder = QStringLiteral("e%1").arg(i);
            p.SensorNames = config::DefaultSensorNames();
            p.SensorNames[7] = QStringLiteral("Дверь %1").arg(i);
            r.ExchangeTable.push_back(p);
            r.SensorEnableMask.push_back(0xFFFFu >> i);
            r.SensorSignalMask.push_back(0x0F0Fu << i);
        }
        return r;
    }();
    return reg;
}

// What one view of a message shows.
struct View {
    alarms::SensorPanels::Rows rows;
    QString receipt; // the receipt line after "получено" and its blanks
};

bool Same(const View& x, const View& y) {
    for (std::size_t i = 0; i < x.rows.size(); ++i) {
        const alarms::SensorRow& a = x.rows[i];
        const alarms::SensorRow& b = y.rows[i];
        if (a.signalling != b.signalling || a.toolbarVisible != b.toolbarVisible ||
            a.label != b.label || a.labelEnabled != b.labelEnabled ||
            a.changedPicture != b.changedPicture || a.nowPicture != b.nowPicture ||
            a.maxPicture != b.maxPicture)
            return false;
    }
    return x.receipt == y.receipt;
}

View Shown(alarms::SensorPanels& panels, quint32 word, int exchange, bool marked, quint32 changes,
           const QString& line, int head) {
    panels.ShowSensors(word, exchange, Register());
    if (marked)
        panels.MarkChanges(changes);
    else
        panels.ClearChanges();
    Require(line.startsWith(QStringLiteral("получено")), "a receipt line without its head");
    return {panels.RowsShown(), line.mid(head)};
}

QString Text(FuzzedDataProvider& in) {
    return QString::fromUtf8(in.ConsumeRandomLengthString(80));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    alarms::MessageHistory history;
    alarms::SensorPanels panels;
    panels.SetPictBase(QString::number(in.ConsumeIntegral<quint8>()));
    std::vector<View> live; // the live view of every entry, in history order
    qint32 received = 0;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
        case 1: { // a message arrives
            const int exchange = in.ConsumeIntegralInRange<int>(0, kExchanges - 1);
            const quint32 word = in.ConsumeIntegral<quint32>();
            const QString folder = fuzzsupport::ScratchDir() + QStringLiteral("/e%1").arg(exchange);
            QDir().mkpath(folder);
            QFile::remove(folder + u'/' + QString::fromUtf8(alarms::kSnapshotFile));
            if (in.ConsumeBool()) // the exchange reported before
                alarms::WriteSnapshot(folder, in.ConsumeIntegral<quint32>(), Text(in));
            const alarms::SensorSnapshot previous =
                alarms::ReadSnapshot(folder, [](const QString&) {});
            const QString receipt = Text(in);
            live.push_back(Shown(panels, word, exchange, !previous.since.isEmpty(),
                                 word ^ previous.word,
                                 alarms::NewReceiptLine(receipt, previous.since), 10));
            history.Add(receipt, word, exchange, previous);
            ++received;
            Require(history.CurrentMessage() == history.MessageCount() - 1,
                    "a new message not on show");
            break;
        }
        case 2: { // the operator goes to a message
            const int index = in.ConsumeIntegralInRange<int>(-1, history.MessageCount());
            const qint32 before = history.CurrentMessage();
            const auto entry = history.GoToMessage(index);
            Require(entry.has_value() == (index >= 0 && index < history.MessageCount()),
                    "an entry given for an index outside the history, or none inside");
            if (!entry) {
                Require(history.CurrentMessage() == before,
                        "a failed move changed the entry shown");
                break;
            }
            Require(history.CurrentMessage() == index, "the entry gone to is not on show");
            Require(Same(Shown(panels, entry->sensorWord, entry->exchange, !entry->since.isEmpty(),
                               entry->changeWord,
                               alarms::StoredReceiptLine(entry->received, entry->since), 8),
                         live[static_cast<std::size_t>(index)]),
                    "a stored message shows other than it showed when it came");
            break;
        }
        case 3: { // "Удалить"
            const qint32 current = history.CurrentMessage();
            const bool had = current >= 0 && current < history.MessageCount();
            const auto next = history.DeleteCurrent();
            if (had)
                live.erase(live.begin() + current);
            Require(next.has_value() == (had && !live.empty()), "a delete gave the wrong entry");
            if (next)
                Require(Same(Shown(panels, next->sensorWord, next->exchange, !next->since.isEmpty(),
                                   next->changeWord,
                                   alarms::StoredReceiptLine(next->received, next->since), 8),
                             live.back()),
                        "the entry shown after a delete is not the last one as it came");
            break;
        }
        }
        Require(history.MessageCount() == static_cast<qint32>(live.size()),
                "the count is not the number of messages kept");
        Require(history.ReceivedCount() == received,
                "the received count is not the messages taken");
    }
    return 0;
}
