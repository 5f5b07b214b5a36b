/*
 * Turns line, destination and dropped events into lines of the event log and passes over the other
 * kinds.
 */
#include "alarms/eventlogsink.h"

namespace alarms {

void EventLogSink::Line(const QString& text) {
    if (m_log.IsOpen())
        m_log.LogLine(text); // a failure goes to the log's own failure report
}

bool EventLogSink::Take(const Event& event) {
    // An event without a line looks up 0; a number with no tag set gives an empty string, and the
    // log line then starts with its fixed text.
    const QString tag = m_tags.value(event.Line());
    const QString port = event.Field(QStringLiteral("port"));
    switch (event.kind) {
    case EventKind::LineLost:
        Line(tag + QString::fromUtf8(kLogPortLost) + port);
        break;
    case EventKind::LineBack:
        Line(tag + QString::fromUtf8(kLogPortBack) + port);
        break;
    case EventKind::DestinationDown:
    case EventKind::DestinationBack:
        Line(event.Field(QStringLiteral("text")));
        break;
    case EventKind::Dropped:
        if (const QString destination = event.Field(QStringLiteral("destination"));
            !destination.isEmpty())
            Line(QString::fromUtf8(kLogDropped)
                     .arg(destination, event.Field(QStringLiteral("count"))));
        break;
    default:
        break;
    }
    // True even when the log is closed or a write fails, so this sink never withholds a frame's
    // 'S'.
    return true;
}

} // namespace alarms
