#pragma once
// The date-time text of messages, reports and snapshots: the local date in the
// system's short date format, one blank, the time in the system's long time
// format; the time is left out at exactly midnight. The time zone that Qt's
// long format carries is not part of it (the stored texts never had one).

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>

namespace alarms {

QString DateTimeText(const QDateTime& when, const QLocale& locale = QLocale::system());

// Where the present time comes from; tests pin it.
using Clock = std::function<QDateTime()>;
QDateTime SystemNow();

} // namespace alarms
