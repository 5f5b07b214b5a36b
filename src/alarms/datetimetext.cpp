#include "alarms/datetimetext.h"

#include <QRegularExpression>

namespace alarms {

QString DateTimeText(const QDateTime& when, const QLocale& locale) {
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    // Drop the zone ("t", "tt" ...) and the blanks around it from the long format.
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    const QString format =
        locale.timeFormat(QLocale::LongFormat).replace(zone, QString()).trimmed();
    return date + u' ' + locale.toString(when.time(), format);
}

QDateTime SystemNow() {
    return QDateTime::currentDateTime();
}

} // namespace alarms
