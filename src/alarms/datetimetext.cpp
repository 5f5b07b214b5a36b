#include "alarms/datetimetext.h"

#include <QRegularExpression>

namespace alarms {
namespace {

// Stands for the zone while the time is formatted; no locale's text holds it.
constexpr char16_t kZoneMark = u'\x01';

} // namespace

QString DateTimeText(const QDateTime& when, const QLocale& locale) {
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    // The long time format carries the zone ("t", "tt" ...) with marks of its
    // own around it: "HH:mm:ss, t", "H:mm:ss (t)", "Bh:mm:ss [t]", "t HH:mm:ss".
    // The time is formatted with a mark in the zone's place (so letters in
    // quoted literals stay as they are), and the mark goes with the brackets
    // around it and the blanks and commas before it.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString marked;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u't') {
            while (i + 1 < format.size() && format[i + 1] == u't')
                ++i;
            marked += QStringLiteral("'") + QChar(kZoneMark) + QStringLiteral("'");
            continue;
        }
        marked += c;
    }
    static const QRegularExpression zone(
        QStringLiteral("[\\s,]*[(\\[（【]?\\s*\\x{1}\\s*[)\\]）】]?"));
    static const QRegularExpression ends(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    const QString time = locale.toString(when.time(), marked).remove(zone).remove(ends);
    return date + u' ' + time;
}

QDateTime SystemNow() {
    return QDateTime::currentDateTime();
}

} // namespace alarms
