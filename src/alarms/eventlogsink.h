#pragma once
// The event log as a sink of the events: the lines that events make in
// "LORKAlarmLog.txt", with their fixed texts here, in one place. Lines of a
// call's own course (the frames, the commands, a refusal's reason) are
// written by the link as the call goes; this sink writes those that tell of
// an event: a line lost and back, a destination down and back, events
// dropped at an outbox's bound.

#include "alarms/event.h"
#include "alarms/records.h"

#include <QHash>
#include <QString>

namespace alarms {

inline constexpr const char* kLogPortLost = "Порт модема недоступен: ";   // + port
inline constexpr const char* kLogPortBack = "Порт модема открыт снова: "; // + port
inline constexpr const char* kLogDropped =
    "Получатель %1: очередь заполнена, пропущено событий: %2";

class EventLogSink : public EventSink {
  public:
    explicit EventLogSink(EventLog& log) : m_log(log) {}
    bool Take(const Event& event) override;
    // What goes before the lines of modem line `line` ("Линия 2: " on a
    // station with several lines, nothing with one).
    void SetLineTag(int line, const QString& tag) { m_tags.insert(line, tag); }

  private:
    void Line(const QString& text);
    EventLog& m_log;
    QHash<int, QString> m_tags;
};

} // namespace alarms
