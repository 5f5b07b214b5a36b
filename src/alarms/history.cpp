#include "alarms/history.h"

#include <QCoreApplication>

namespace alarms {
void MessageHistory::Add(const QString& received, quint32 sensorWord, int exchange,
                         const SensorSnapshot& previous) {
    // Exclusive or leaves a bit set where the two words differ: 0x5 after 0x4 gives 0x1. Site and
    // serial stay blank here and can be filled in through Last().
    m_list.append(
        {received, sensorWord, exchange, previous.since, sensorWord ^ previous.word, {}, 0});
    m_current = MessageCount() - 1;
    ++m_received;
}

void MessageHistory::Restore(const QList<HistoryEntry>& entries) {
    m_list = entries;
    m_received = MessageCount();
    m_current = MessageCount() > 0 ? MessageCount() - 1 : 0;
}

std::optional<HistoryEntry> MessageHistory::GoToMessage(int index) {
    if (index < 0 || index >= MessageCount())
        return std::nullopt;
    m_current = index;
    return m_list[index];
}

std::optional<HistoryEntry> MessageHistory::DeleteCurrent() {
    if (m_current < 0 || m_current >= MessageCount())
        return std::nullopt;
    m_list.removeAt(m_current);
    if (m_list.isEmpty())
        return std::nullopt; // m_current stays; the next message sets it
    // The index is chosen anew because removal shifts the later entries: with entry 0 of three
    // deleted, two remain and index 1 goes on show.
    return GoToMessage(MessageCount() - 1);
}

QString CounterText(qint32 messageCount, qint32 receivedCount) {
    //: The counter of the messages kept (%1) and received in this run (%2).
    //: Its first letter is a Latin C.
    return QCoreApplication::translate("alarms::MessageHistory", "Cообщений: %1 (%2)")
        .arg(messageCount)
        .arg(receivedCount);
}

QString NewReceiptLine(const QString& received, const QString& since) {
    if (since.isEmpty())
        //: When the message on show was received (%1: date and time).
        return QCoreApplication::translate("alarms::MessageHistory", "получено  %1").arg(received);
    //: When the message on show was received (%1) and since when the changes
    //: it marks are counted (%2, the previous message's time).
    return QCoreApplication::translate("alarms::MessageHistory", "получено  %1,   изменения с %2")
        .arg(received, since);
}

QString StoredReceiptLine(const QString& received, const QString& since) {
    if (since.isEmpty())
        //: When the stored message on show was received (%1: date and time).
        return QCoreApplication::translate("alarms::MessageHistory", "получено%1").arg(received);
    //: When the stored message on show was received (%1) and since when the
    //: changes it marks are counted (%2).
    return QCoreApplication::translate("alarms::MessageHistory", "получено%1,   изменения с %2")
        .arg(received, since);
}

} // namespace alarms
