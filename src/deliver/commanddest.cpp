#include "deliver/commanddest.h"

namespace deliver {

CommandDestination::CommandDestination(alarms::Notifier& runner, QObject* parent)
    : Destination(parent), m_runner(runner) {
    connect(&m_runner, &alarms::Notifier::CommandEnded, this, [this](quint64, bool confirmed) {
        if (!m_inHand)
            return; // a command of before the station's end
        const qint64 seq = *std::exchange(m_inHand, std::nullopt);
        if (confirmed) {
            m_trouble = {};
            Q_EMIT Confirmed(seq);
        } else {
            m_trouble =
                text::Reason(QT_TRANSLATE_NOOP("text::Reason", "команда не подтвердила событие"));
            Q_EMIT Failed(seq, m_trouble);
        }
    });
}

void CommandDestination::Send(const alarms::OutboxEntry& entry) {
    std::optional<alarms::Event> event = alarms::Event::FromJson(entry.payload);
    if (!event) {
        // Not an event of this station's (a damaged entry): nothing to run.
        Q_EMIT Unreadable(entry.seq);
        return;
    }
    m_inHand = entry.seq;
    m_runner.Post(std::move(*event));
}

} // namespace deliver
