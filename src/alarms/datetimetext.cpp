#include "alarms/datetimetext.h"

namespace alarms {
namespace {

// Stands for the zone while the time is formatted; no locale's text holds it.
constexpr char16_t kZoneMark = u'\x01';

bool BlankOrComma(QChar c) {
    return c.isSpace() || c == u',';
}

// `time` without the zone's marks: each mark goes with the blanks and the
// one bracket around it and the blanks and commas before it; then blanks and
// commas at either end go. (Plain string work: a regular expression here
// would bring its engine into every station for one line of text.)
QString WithoutZone(QString time) {
    static constexpr QStringView opening = u"([（【";
    static constexpr QStringView closing = u")]）】";
    for (qsizetype mark; (mark = time.indexOf(QChar(kZoneMark))) >= 0;) {
        qsizetype begin = mark;
        qsizetype end = mark + 1;
        while (begin > 0 && time[begin - 1].isSpace())
            --begin;
        if (begin > 0 && opening.contains(time[begin - 1]))
            --begin;
        while (begin > 0 && BlankOrComma(time[begin - 1]))
            --begin;
        while (end < time.size() && time[end].isSpace())
            ++end;
        if (end < time.size() && closing.contains(time[end]))
            ++end;
        time.remove(begin, end - begin);
    }
    qsizetype first = 0;
    qsizetype last = time.size();
    while (first < last && BlankOrComma(time[first]))
        ++first;
    while (last > first && BlankOrComma(time[last - 1]))
        --last;
    return time.sliced(first, last - first);
}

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
    return date + u' ' + WithoutZone(locale.toString(when.time(), marked));
}

QDateTime SystemNow() {
    return QDateTime::currentDateTime();
}

} // namespace alarms
