/*
 * Keeps the entry list and the index of the one on show in step: an arrival or a restore points
 * the index at the newest entry, and a deletion picks its successor through the same
 * bounds-checked selection as a viewing.
 */
#include "alarms/history.h"

namespace alarms {
namespace {

QString ReceiptLine(const QString& head, const QString& received, const QString& since) {
    QString line = head + received;
    if (!since.isEmpty())
        line += QStringLiteral(",   изменения с ") + since;
    return line;
}

} // namespace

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
    return QStringLiteral("Cообщений: %1 (%2)").arg(messageCount).arg(receivedCount);
}

QString NewReceiptLine(const QString& received, const QString& since) {
    return ReceiptLine(QStringLiteral("получено  "), received, since);
}

QString StoredReceiptLine(const QString& received, const QString& since) {
    return ReceiptLine(QStringLiteral("получено"), received, since);
}

} // namespace alarms
