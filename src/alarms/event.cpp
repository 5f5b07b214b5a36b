/*
 * Builds the station's events and turns them into the forms in which they leave it. Each maker
 * composes the Russian line for people, has Made stamp it with the kind and the present time, and
 * then appends its own fields; seq, id and station keep their defaults until the publisher fills
 * them. Json and Variables write out the same values, as a JSON object and as environment
 * variables, and FromJson reads the JSON form back. The kind names come from one table used for
 * writing and for reading.
 */
#include "alarms/event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <array>

namespace alarms {
namespace {

// A kind missing here gets an empty name, and its JSON is then turned away by FromJson. The size
// must equal the number of rows: a spare row would be Alarm with a null name, which an empty name
// matches, so JSON without an event field would read as an alarm. Changing a name makes JSON
// written with the old one unreadable.
constexpr std::array<std::pair<EventKind, const char*>, 17> kKindNames{{
    {EventKind::Alarm, "alarm"},
    {EventKind::Deleted, "deleted"},
    {EventKind::Refused, "refused"},
    {EventKind::Abandoned, "abandoned"},
    {EventKind::LineLost, "line-lost"},
    {EventKind::LineBack, "line-back"},
    {EventKind::ModemSilent, "modem-silent"},
    {EventKind::ModemBack, "modem-back"},
    {EventKind::RecordFailed, "record-failed"},
    {EventKind::RecordWritten, "record-written"},
    {EventKind::Started, "started"},
    {EventKind::Ended, "ended"},
    {EventKind::Reminder, "reminder"},
    {EventKind::DestinationDown, "destination-down"},
    {EventKind::DestinationBack, "destination-back"},
    {EventKind::Dropped, "dropped"},
    {EventKind::Test, "test"},
}};

// A local time prints in ISO form without its offset, so it is first converted to a fixed offset
// with the same clock reading: 14:05:09 at three hours ahead ends in "T14:05:09+03:00", and at
// offset zero in "Z". Milliseconds are dropped, so a time read back has whole seconds.
QString TimeText(const QDateTime& time) {
    if (!time.isValid())
        return QString();
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// Text is added here, before the maker's own fields, and so comes first in the list of fields.
Event Made(EventKind kind, const QString& text) {
    Event e;
    e.kind = kind;
    e.time = QDateTime::currentDateTime();
    e.Add(QStringLiteral("text"), text);
    return e;
}

QString Flag(bool set) {
    return set ? QStringLiteral("1") : QStringLiteral("0");
}

// The digits come out in lower case, hence toUpper; 0x1A gives "0000001A".
QString Hex8(quint32 word) {
    return QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
}

// The numbers of the sensors whose bit `offset` + n - 1 is set in `word`.
QStringList SensorNumbers(quint32 word, int offset) {
    // For the word 0x00040005, offset 0 finds bits 0 and 2 and gives 1 and 3, while offset 16
    // finds bit 18 and gives 3. The numbers come out ascending.
    QStringList numbers;
    for (int k = 0; k < config::kSensorCount; ++k)
        if ((word >> (k + offset)) & 1u)
            numbers.append(QString::number(k + 1));
    return numbers;
}

// For the text line only: the event's fields join the numbers with blanks and stay empty when
// there are none.
QString ListText(const QStringList& numbers) {
    return numbers.isEmpty() ? QStringLiteral("нет") : numbers.join(QStringLiteral(", "));
}

QString LineText(int line) {
    return QStringLiteral("линия %1").arg(line);
}

} // namespace

QString KindName(EventKind kind) {
    for (const auto& [k, name] : kKindNames)
        if (k == kind)
            return QString::fromLatin1(name);
    return QString();
}

// The match is exact, case included: "Alarm" is not found.
std::optional<EventKind> KindFromName(const QString& name) {
    for (const auto& [k, text] : kKindNames)
        if (name == QLatin1String(text))
            return k;
    return std::nullopt;
}

// The five fixed names are tested first, so an added field of the same name would be hidden here,
// while in Json it would replace the fixed value. Of two added fields with one name this gives the
// first and Json keeps the last. Names passed to Add must therefore differ from each other, from
// these five and from "sensors".
QString Event::Field(const QString& name) const {
    if (name == u"event")
        return KindName(kind);
    if (name == u"id")
        return id;
    if (name == u"station")
        return station;
    if (name == u"time")
        return TimeText(time);
    if (name == u"seq")
        return QString::number(seq);
    for (const auto& [key, value] : fields)
        if (key == name)
            return value;
    return QString();
}

QByteArray Event::Json() const {
    QJsonObject o;
    o.insert(QStringLiteral("event"), KindName(kind));
    o.insert(QStringLiteral("time"), TimeText(time));
    // Written as text so that the full 64-bit count survives readers that hold JSON numbers as
    // doubles, exact only up to 2^53.
    o.insert(QStringLiteral("seq"), QString::number(seq));
    if (!id.isEmpty())
        o.insert(QStringLiteral("id"), id);
    if (!station.isEmpty())
        o.insert(QStringLiteral("station"), station);
    for (const auto& [key, value] : fields)
        o.insert(key, value);
    if (!sensors.isEmpty()) {
        QJsonArray list;
        for (const NotifySensor& s : sensors)
            list.append(QJsonObject{{QStringLiteral("number"), s.number},
                                    {QStringLiteral("name"), s.name},
                                    {QStringLiteral("now"), s.now},
                                    {QStringLiteral("max"), s.max},
                                    {QStringLiteral("changed"), s.changed}});
        o.insert(QStringLiteral("sensors"), list);
    }
    // The compact form has no line breaks of its own, and one inside a value is escaped, so an
    // event stays on one line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Each known key is taken out of the object as it is read; what remains at the end is the list of
// added fields.
std::optional<Event> Event::FromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QJsonObject o = doc.object();
    // A missing or non-text event gives an empty name and ends here like an unknown one.
    const std::optional<EventKind> kind = KindFromName(o.take(QStringLiteral("event")).toString());
    if (!kind)
        return std::nullopt;
    // From here on nothing rejects the event: a missing or malformed time becomes an invalid one,
    // a bad seq becomes 0, and other missing texts are empty.
    Event e;
    e.kind = *kind;
    e.time = QDateTime::fromString(o.take(QStringLiteral("time")).toString(), Qt::ISODate);
    e.seq = o.take(QStringLiteral("seq")).toString().toULongLong();
    e.id = o.take(QStringLiteral("id")).toString();
    e.station = o.take(QStringLiteral("station")).toString();
    // Taken out before the loop over the remaining keys, which would otherwise add "sensors" as a
    // field with empty text.
    for (const QJsonValue& s : o.take(QStringLiteral("sensors")).toArray()) {
        const QJsonObject sensor = s.toObject();
        e.sensors.append({sensor.value(QStringLiteral("number")).toInt(),
                          sensor.value(QStringLiteral("name")).toString(),
                          sensor.value(QStringLiteral("now")).toBool(),
                          sensor.value(QStringLiteral("max")).toBool(),
                          sensor.value(QStringLiteral("changed")).toBool()});
    }
    // The fields come back in the order of their names: the object keeps no
    // other.
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        e.Add(it.key(), it.value().toString());
    return e;
}

QList<std::pair<QString, QString>> Event::Variables() const {
    QList<std::pair<QString, QString>> vars;
    // Upper-cases the whole name, so alarm_now becomes LORK_ALARM_NOW.
    const auto add = [&vars](const QString& name, const QString& value) {
        vars.append({QStringLiteral("LORK_") + name.toUpper(), value});
    };
    add(QStringLiteral("event"), KindName(kind));
    add(QStringLiteral("time"), TimeText(time));
    add(QStringLiteral("seq"), QString::number(seq));
    if (!id.isEmpty())
        add(QStringLiteral("id"), id);
    if (!station.isEmpty())
        add(QStringLiteral("station"), station);
    for (const auto& [key, value] : fields)
        add(key, value);
    for (const NotifySensor& s : sensors) {
        // The number in the prefix keeps the sensors' variables apart: the name of sensor 3 goes
        // out as LORK_SENSOR_3_NAME.
        const QString prefix = QStringLiteral("sensor_%1_").arg(s.number);
        add(prefix + QStringLiteral("name"), s.name);
        add(prefix + QStringLiteral("now"), Flag(s.now));
        add(prefix + QStringLiteral("max"), Flag(s.max));
        add(prefix + QStringLiteral("changed"), Flag(s.changed));
    }
    return vars;
}

// Example, not a first report: sensorWord 0x00040005 with changeWord 0x00040004 gives alarm_now "1
// 3", alarm_max "3", changed "3" and change_word "00000004".
Event AlarmEvent(const config::TPasport& exchange, quint32 sensorWord, quint32 changeWord,
                 bool firstReport, const QString& received, int line) {
    // Masked once, before any use, so that the text, change_word, changed and the sensors' flags
    // agree. The upper half, changes of the "Макс" states, is dropped.
    const quint32 changes = firstReport ? 0 : changeWord & 0xFFFFu;
    const QStringList now = SensorNumbers(sensorWord, 0);
    const QStringList max = SensorNumbers(sensorWord, config::kSensorCount);
    const QStringList changed = SensorNumbers(changes, 0);
    // One arg call with all three strings fills the places in a single pass, so a "%2" inside the
    // site name stays as it is.
    QString text = QStringLiteral("Сообщение: %1 (номер %2); в тревоге: %3; ")
                       .arg(exchange.Site, QString::number(exchange.Serial), ListText(now));
    text += firstReport ? QStringLiteral("первое сообщение")
                        : QStringLiteral("изменились: ") + ListText(changed);
    Event e = Made(EventKind::Alarm, text);
    e.Add(QStringLiteral("exchange"), exchange.Site);
    e.Add(QStringLiteral("serial"), QString::number(exchange.Serial));
    e.Add(QStringLiteral("folder"), config::ShownFolder(exchange.Folder));
    e.Add(QStringLiteral("line"), QString::number(line));
    e.Add(QStringLiteral("received"), received);
    e.Add(QStringLiteral("sensor_word"), Hex8(sensorWord));
    e.Add(QStringLiteral("change_word"), Hex8(changes));
    e.Add(QStringLiteral("first_report"), Flag(firstReport));
    e.Add(QStringLiteral("alarm_now"), now.join(u' '));
    e.Add(QStringLiteral("alarm_max"), max.join(u' '));
    e.Add(QStringLiteral("changed"), changed.join(u' '));
    // Every sensor gets an entry, quiet ones too, with the flags taken from the same words as the
    // lists above.
    for (int k = 0; k < config::kSensorCount; ++k)
        e.sensors.append(
            {k + 1, exchange.SensorNames[static_cast<std::size_t>(k)], bool((sensorWord >> k) & 1u),
             bool((sensorWord >> (k + config::kSensorCount)) & 1u), bool((changes >> k) & 1u)});
    return e;
}

Event RefusedEvent(RefuseReason reason, std::optional<qint32> serial, int line) {
    // Bad frames are the starting case, which the other two reasons overwrite. The Latin word goes
    // to the reason field, the Russian one only into the text.
    const char* word = "bad-frames";
    QString why = QStringLiteral("ошибки в кадрах");
    if (reason == RefuseReason::UnknownSerial) {
        word = "unknown-serial";
        why = QStringLiteral("неизвестный номер");
    } else if (reason == RefuseReason::WrongPassword) {
        word = "wrong-password";
        why = QStringLiteral("неверный пароль");
    }
    const QString number = serial ? QString::number(*serial) : QString();
    QString text = QStringLiteral("Вызов отклонен: ") + why;
    // An unknown number follows its reason directly, "неизвестный номер 1234, линия 2"; the other
    // reasons need the noun, "неверный пароль, номер 1234, линия 2".
    if (serial)
        text += (reason == RefuseReason::UnknownSerial ? QStringLiteral(" ")
                                                       : QStringLiteral(", номер ")) +
                number;
    Event e = Made(EventKind::Refused, text + QStringLiteral(", ") + LineText(line));
    e.Add(QStringLiteral("reason"), QString::fromLatin1(word));
    e.Add(QStringLiteral("serial"), number);
    e.Add(QStringLiteral("line"), QString::number(line));
    return e;
}

Event AbandonedEvent(int line, AbandonReason reason) {
    const QString detail = reason == AbandonReason::NoStatusFrame
                               ? QStringLiteral("нет кадра состояния")
                               : QStringLiteral("нет соединения");
    const QString text =
        QStringLiteral("Вызов прерван, ") + LineText(line) + QStringLiteral(": ") + detail;
    Event e = Made(EventKind::Abandoned, text);
    e.Add(QStringLiteral("line"), QString::number(line));
    e.Add(QStringLiteral("detail"), detail);
    return e;
}

Event LineEvent(LineChange change, const QString& port, int line) {
    struct Kind {
        EventKind kind;
        const char* text; // %1 the line, %2 the port
    };
    static constexpr Kind kKinds[] = {
        {EventKind::LineLost, "Линия %1 потеряна (порт %2)"},
        {EventKind::LineBack, "Линия %1 снова работает (порт %2)"},
        {EventKind::ModemSilent, "Модем линии %1 не отвечает (порт %2)"},
        {EventKind::ModemBack, "Модем линии %1 снова отвечает (порт %2)"},
    };
    // The enum value is the index, so the rows must stand in the order of LineChange; a new change
    // needs its row at the same place.
    const Kind& k = kKinds[static_cast<int>(change)];
    Event e = Made(k.kind, QString::fromUtf8(k.text).arg(QString::number(line), port));
    e.Add(QStringLiteral("line"), QString::number(line));
    e.Add(QStringLiteral("port"), port);
    return e;
}

Event RecordEvent(RecordChange change, const QString& message) {
    const bool failed = change == RecordChange::Failed;
    Event e = Made(failed ? EventKind::RecordFailed : EventKind::RecordWritten,
                   (failed ? QStringLiteral("Запись не удалась: ")
                           : QStringLiteral("Записи снова пишутся: ")) +
                       message);
    e.Add(QStringLiteral("message"), message);
    return e;
}

Event StationEvent(StationChange change, const QString& workDir) {
    const bool started = change == StationChange::Started;
    Event e = Made(started ? EventKind::Started : EventKind::Ended,
                   (started ? QStringLiteral("Станция запущена: ")
                            : QStringLiteral("Станция завершила работу: ")) +
                       workDir);
    e.Add(QStringLiteral("workdir"), workDir);
    return e;
}

Event ReminderEvent(const QString& site, qint32 serial, const QString& received, int minutesKept) {
    Event e = Made(EventKind::Reminder,
                   QStringLiteral("Сообщение не удалено %1 мин: %2 (номер %3), получено %4")
                       .arg(QString::number(minutesKept), site, QString::number(serial), received));
    e.Add(QStringLiteral("exchange"), site);
    e.Add(QStringLiteral("serial"), QString::number(serial));
    e.Add(QStringLiteral("received"), received);
    e.Add(QStringLiteral("minutes"), QString::number(minutesKept));
    return e;
}

// The text does not name the destination; only the field does, and EventLogSink writes no line
// when it is empty.
Event DroppedEvent(qint64 count, const QString& destination) {
    Event e = Made(EventKind::Dropped,
                   QStringLiteral("Пропущено событий при переполнении очереди: %1").arg(count));
    e.Add(QStringLiteral("count"), QString::number(count));
    e.Add(QStringLiteral("destination"), destination);
    return e;
}

Event DeletedEvent(const QString& site, qint32 serial, const QString& received, int kept) {
    Event e = Made(EventKind::Deleted,
                   QStringLiteral("Сообщение удалено оператором: %1 (номер %2), получено %3")
                       .arg(site, QString::number(serial), received));
    e.Add(QStringLiteral("exchange"), site);
    e.Add(QStringLiteral("serial"), QString::number(serial));
    e.Add(QStringLiteral("received"), received);
    // The number of messages left is only in this field, not in the text.
    e.Add(QStringLiteral("kept"), QString::number(kept));
    return e;
}

Event DestinationEvent(bool down, const QString& name, qint64 queued, const QString& detail) {
    QString text = down ? QStringLiteral("Получатель %1 не подтверждает события, в очереди: %2")
                              .arg(name)
                              .arg(queued)
                        : QStringLiteral("Получатель %1 снова подтверждает события").arg(name);
    // The text mentions the detail only for a destination that is down, but the fields queued and
    // detail are added in both cases, even when empty or 0.
    if (down && !detail.isEmpty())
        text += QStringLiteral(" (") + detail + u')';
    Event e = Made(down ? EventKind::DestinationDown : EventKind::DestinationBack, text);
    e.Add(QStringLiteral("destination"), name);
    e.Add(QStringLiteral("queued"), QString::number(queued));
    e.Add(QStringLiteral("detail"), detail);
    return e;
}

// Carries the text as its only added field.
Event TestEvent() {
    return Made(EventKind::Test, QStringLiteral("Проверка оповещения"));
}

} // namespace alarms
