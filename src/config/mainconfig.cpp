/*
 * Moves the station's settings between one INI file and plain text records. Reading goes through
 * the file twice, once by QSettings and once as raw lines, and StoredText picks for each key which
 * of the two readings counts. The main and modem tables drive loading and saving alike, so a row
 * added there is both read and written. The store object keeps only a path: each load opens the
 * file afresh, and each write ends with a sync, so the next load sees it. Helper functions turn
 * the texts read here into minutes, host and port pairs, and a station name.
 */
#include "config/mainconfig.h"

#include "config/modemstrings.h"
#include "text/cp1251.h"
#include "text/number.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace config {
namespace {

using C = TMainConfig;

// Defaults of the carried values: the empty text. Nothing in the station reads
// them, so an empty text invents no meaning for them; they are still written
// back with the rest, so the store always holds all 48 values.
const ConfigRec kMainTable[] = {
    {"Автоответчик", &C::AnsweringMachine, -1, ""},
    {"Сеанс", &C::ConnectionMode, -1, "0"},
    {"ВремяСоединения", &C::ConnectTime, -1, "30"},
    {"ВремяАвтоДанных", &C::AutoDataTime, -1, ""},
    {"АвтоВремя", &C::AutoTime, -1, ""},
    {"АвтоПопытки", &C::AutoAttempts, -1, ""},
    {"АвтоЗадание", nullptr, 0, ""},
    {"АвтоЗадание_2", nullptr, 1, ""},
    {"АвтоЗадание_3", nullptr, 2, ""},
    {"АвтоЗадание_4", nullptr, 3, ""},
    {"АвтоЗадание_5", nullptr, 4, ""},
    {"АвтоПаузаЕсть", &C::AutoPausePresent, -1, ""},
    {"АвтоПаузаСчет", &C::AutoPauseCount, -1, ""},
    {"АвтоЖурнал", &C::AutoJournal, -1, ""},
    {"СчитыватьНастройки", &C::ReadSettings, -1, ""},
    {"ХранитьНастройки", &C::KeepSettings, -1, ""},
    {"ФорматАПУС", &C::ApusFormat, -1, ""},
    {"КоррекцияАПУСАОН", &C::ApusAonCorrection, -1, ""},
    {"Сигнализация", &C::Signalling, -1, "1"},
    {"Автоответ", &C::AutoAnswer, -1, "0"},
    {"СигналЗвук", &C::SignalSound, -1, "0"},
    {"СигналФайл", &C::SignalFile, -1, "Звонок.wav"},
    {"Сигнал2Файл", &C::Signal2File, -1, "Сирена.wav"},
    {"Заголовки", &C::Headers, -1, "100"},
    {"Редактор", &C::Editor, -1, "Notepad.exe"},
    {"ПределХодаЧасов", &C::ClockDriftLimit, -1, ""},
    {"АвтоЧасы", &C::AutoClock, -1, "0"},
    {"ЖдатьОстатьсяНаСвязи", &C::WaitStayConnected, -1, ""},
    {"КороткиеНеудачи", &C::ShortFailures, -1, ""},
    {"Pict", &C::Pict, -1, "2"},
    {"НапоминатьОбАС", &C::RemindAboutAs, -1, ""},
    {"АвтоУдалятьИсторию", &C::AutoDeleteHistory, -1, ""},
    {"Sound", &C::Sound, -1, "0"},
};

// The text of a stored value, or nothing when it has none.
std::optional<QString> ValueText(const QVariant& v) {
    // An invalid variant means the key is absent, or that the file holds the format's own mark for
    // an invalid value; either way the caller falls back to its default.
    if (!v.isValid())
        return std::nullopt;
    // An empty string is still a QString, so a key stored with nothing after "=" gives an empty
    // text here and not the default.
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QStringList: // "a", "b": quoted parts of a list typed by hand
        return v.toStringList().join(QStringLiteral(", "));
    case QMetaType::QByteArray: // stored texts are Windows-1251
        return text::FromCp1251(v.toByteArray());
    default:
        break;
    }
    // Other types, such as a size or rectangle written in the "@" notation, count only when they
    // yield a text; a null string after the conversion means there is none.
    if (v.canConvert<QString>()) {
        const QString s = v.toString();
        if (!s.isNull())
            return s;
    }
    return std::nullopt;
}

// A key or section name of the file: "%UXXXX" and "%XX" as QSettings writes
// them, anything else as UTF-8 (typed by hand).
QString UnescapedName(QByteArrayView raw) {
    QString name;
    // Ordinary bytes are gathered and decoded together, because a Cyrillic letter takes two bytes
    // in UTF-8 and would be garbled if each byte were converted alone.
    QByteArray plain;
    const auto flush = [&] {
        name += QString::fromUtf8(plain);
        plain.clear();
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        const bool wide = c == '%' && i + 1 < raw.size() && raw[i + 1] == 'U';
        const int digits = wide ? 4 : 2;
        const qsizetype start = wide ? i + 2 : i + 1;
        bool ok = false;
        uint code = 0;
        // The length check keeps a "%" near the end of the name from reading past it: "100%" has
        // no digits left, so ok stays false and the sign is kept as text.
        if (c == '%' && start + digits <= raw.size())
            code = raw.sliced(start, digits).toByteArray().toUInt(&ok, 16);
        if (!ok) {
            plain += c;
            continue;
        }
        // The bytes gathered so far must go out before the decoded character, or the characters of
        // the name would change order.
        flush();
        name += QChar(char16_t(code));
        // Stops on the last digit, since the loop steps once more. For "%U0421" at i = 0, start is
        // 2 and digits is 4, so i becomes 5 and the next round begins at 6.
        i = start + digits - 1;
    }
    flush();
    return name;
}

// The value texts of the file exactly as they stand after "=", by section
// ("General" for the top level) and key; the last line of a key counts.
using RawValues = QHash<QString, QHash<QString, QString>>;

RawValues ReadRawValues(const QString& path) {
    RawValues values;
    QFile f(path);
    // A file that is missing or can't be opened gives an empty map; StoredText then relies on
    // QSettings alone.
    if (!f.open(QIODevice::ReadOnly))
        return values;
    // Keys before any section header belong to the top level, which QSettings also writes as
    // section "General", so both spellings land in one entry.
    QString section = QStringLiteral("General");
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray line : lines) {
        // Trimming also drops the carriage return of a file saved with CRLF line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype end = line.indexOf(']');
            // Without a closing bracket the length is -1, which takes the rest of the line as the
            // section name.
            section = UnescapedName(line.mid(1, end < 0 ? -1 : end - 1).trimmed());
            continue;
        }
        // The split is at the first "=", so a value may hold more of them: "Init=AT+MS=V34" gives
        // key "Init" and value "AT+MS=V34". A line with no "=" or with nothing before it is
        // skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        values[section][UnescapedName(line.left(eq).trimmed())] =
            QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return values;
}

// True when QSettings would read `raw` other than as written only because it
// lacks the quoting of the file format: unquoted commas make a list, an
// unquoted ";" starts a comment. Such a text holds no double quote, no escape
// the format knows (a backslash before one of abfnrtv"?'\x or a digit 0..7, or
// at the end of the line) and does not begin with "@"; every text QSettings
// writes that reads differently has one of them.
bool ReadAsWritten(const QString& raw) {
    if (raw.startsWith(u'@') || raw.contains(u'"'))
        return false;
    static const QString kEscapes = QStringLiteral("abfnrtv\"?'\\x01234567");
    // Stepping by two passes over the character after a backslash, which is known by then not to
    // be another backslash. "C:\Work" passes, because "W" is no escape; "C:\temp" doesn't, because
    // "\t" is one.
    for (qsizetype i = raw.indexOf(u'\\'); i >= 0; i = raw.indexOf(u'\\', i + 2))
        if (i + 1 == raw.size() || kEscapes.contains(raw[i + 1]))
            return false;
    return true;
}

// The text of value `name` of the current group of `s`, whose lines as
// written are `raw`: as it stands in the file when QSettings would read it
// otherwise only for want of quoting.
std::optional<QString> StoredText(const QSettings& s, const QHash<QString, QString>& raw,
                                  const QString& name) {
    // The names are relative to the group open in `s`, so `raw` must be the section of that same
    // group; otherwise the two readings would describe different keys.
    std::optional<QString> stored = ValueText(s.value(name));
    const auto written = raw.constFind(name);
    // The raw text only replaces a value that QSettings found too, so it never brings in a key
    // that QSettings doesn't report. For a hand-typed "ATDT;" QSettings gives "ATDT" and the raw
    // line restores the ";".
    if (stored && written != raw.cend() && ReadAsWritten(*written))
        stored = *written;
    return stored;
}

// Assigns every row of the table, from the file or from the default, so nothing that `config` held
// in those fields before the call survives. The caller opens the group first.
void LoadTable(QSettings& s, const QHash<QString, QString>& raw, std::span<const ConfigRec> table,
               TMainConfig& config) {
    for (const ConfigRec& row : table) {
        const std::optional<QString> stored = StoredText(s, raw, QString::fromUtf8(row.name));
        row.Field(config) = stored ? *stored : QString::fromUtf8(row.def);
    }
}

// Writes into the group that is open in `s`. Keys outside the table are left alone, which is how
// the other groups of the file survive a save.
void SaveTable(QSettings& s, std::span<const ConfigRec> table, const TMainConfig& config) {
    for (const ConfigRec& row : table)
        s.setValue(QString::fromUtf8(row.name), row.Field(config));
}

} // namespace

// A row names either a member or an index into AutoTask. The index is used without a range check,
// so a row with a null field needs a taskIndex of 0 to 4; the -1 of the other rows is never looked
// at.
QString& ConfigRec::Field(TMainConfig& c) const {
    return field ? c.*field : c.AutoTask[static_cast<std::size_t>(taskIndex)];
}

const QString& ConfigRec::Field(const TMainConfig& c) const {
    return field ? c.*field : c.AutoTask[static_cast<std::size_t>(taskIndex)];
}

std::span<const ConfigRec> MainTable() {
    return kMainTable;
}
// Built on the first call and kept for the life of the program, so the returned span stays valid.
// Speed and port come first, and the modem strings follow from their own table, so a new string is
// added there and not here.
std::span<const ConfigRec> ModemTable() {
    // The port and its speed, then the modem strings in the order they are stored.
    static const std::vector<ConfigRec> kModemTable = [] {
        std::vector<ConfigRec> rows = {
            {"Порт", &C::Port, -1, "1"},
            {"Скорость", &C::Speed, -1, "19200"},
        };
        for (const ModemStringRec* s : ModemStringsBy(&ModemStringRec::storedAt))
            rows.push_back({s->key, s->field, -1, s->def});
        return rows;
    }();
    return kModemTable;
}

const QStringList& SpeedList() {
    static const QStringList kSpeeds = {"2400",  "4800",  "9600",  "14400", "19200",
                                        "28800", "38400", "57600", "115200"};
    return kSpeeds;
}

// The generic location carries no application name, so the two directory and file parts are added
// by hand and the path doesn't depend on what names the application object was given.
QString DefaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           QString::fromUtf8(kOrganisation) + u'/' + QString::fromUtf8(kApplication) +
           QStringLiteral(".conf");
}

// With no file at all, both readings are empty and every field takes its default, so a first start
// needs no special case.
void SettingsStore::LoadSettings(TMainConfig& config) const {
    QSettings s(m_path, QSettings::IniFormat);
    const RawValues raw = ReadRawValues(m_path);
    LoadTable(s, raw.value(QStringLiteral("General")), MainTable(), config);
    s.beginGroup(QString::fromUtf8(kModemGroup));
    LoadTable(s, raw.value(QString::fromUtf8(kModemGroup)), ModemTable(), config);
    s.endGroup();
}

bool SettingsStore::SaveSettings(const TMainConfig& config) const {
    // On a new account the directory may not exist yet.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings s(m_path, QSettings::IniFormat);
    SaveTable(s, MainTable(), config);
    s.beginGroup(QString::fromUtf8(kModemGroup));
    SaveTable(s, ModemTable(), config);
    s.endGroup();
    // setValue only changes the values in memory; the sync writes them out, so the status is
    // meaningful only after it.
    s.sync();
    return s.status() == QSettings::NoError;
}

QString LineGroup(int line) {
    return QStringLiteral("Линия%1").arg(line);
}

std::vector<TMainConfig> SettingsStore::LoadLines(const TMainConfig& base) const {
    std::vector<TMainConfig> lines;
    const QStringList groups = GroupNames();
    if (groups.isEmpty())
        return lines;
    QSettings s(m_path, QSettings::IniFormat);
    const RawValues raw = ReadRawValues(m_path);
    for (int n = 2; n <= kMaxLines && groups.contains(LineGroup(n)); ++n) {
        TMainConfig line = base;
        s.beginGroup(LineGroup(n));
        // The modem table overwrites the port, speed and modem strings copied from `base`. A group
        // without a port therefore gets the default "1", not the port of the first line.
        LoadTable(s, raw.value(LineGroup(n)), ModemTable(), line);
        s.endGroup();
        lines.push_back(std::move(line));
    }
    return lines;
}

QStringList SettingsStore::GroupNames() const {
    // An absent file is answered before QSettings is involved, and LoadLines then returns no
    // further lines.
    if (!QFileInfo::exists(m_path))
        return {};
    return QSettings(m_path, QSettings::IniFormat).childGroups();
}

bool SettingsStore::SaveLines(std::span<const TMainConfig> lines) const {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings s(m_path, QSettings::IniFormat);
    int n = 2;
    for (const TMainConfig& line : lines) {
        s.beginGroup(LineGroup(n++));
        SaveTable(s, ModemTable(), line);
        s.endGroup();
    }
    // n carries on from the loop above: after two lines it is 4, so groups 4 to 8 are removed.
    // Left in place, they would come back as lines at the next load.
    for (; n <= kMaxLines; ++n)
        s.remove(LineGroup(n));
    s.sync();
    return s.status() == QSettings::NoError;
}

QString SettingsStore::WorkDir() const {
    return StationText(kWorkDirKey);
}

QString SettingsStore::LanguageWord() const {
    return StationText(kLanguageKey);
}

// A missing key and a key stored empty both come back as an empty text, so callers can't tell them
// apart.
QString SettingsStore::StationText(const char* key) const {
    QSettings s(m_path, QSettings::IniFormat);
    const QString group = QString::fromUtf8(kStationGroup);
    s.beginGroup(group);
    return StoredText(s, ReadRawValues(m_path).value(group), QString::fromUtf8(key))
        .value_or(QString());
}

bool SettingsStore::SetWorkDir(const QString& dir) const {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings s(m_path, QSettings::IniFormat);
    s.beginGroup(QString::fromUtf8(kStationGroup));
    s.setValue(QString::fromUtf8(kWorkDirKey), dir);
    s.endGroup();
    s.sync();
    return s.status() == QSettings::NoError;
}

int ReminderMinutes(const QString& reminder) {
    // Text that doesn't read as a number counts as 0, and a negative number is raised to 0, so the
    // result is never below zero.
    return std::max(0, text::ReadDecimal(reminder).value_or(0));
}

NotifySettings SettingsStore::LoadNotify() const {
    QSettings s(m_path, QSettings::IniFormat);
    const QString group = QString::fromUtf8(kNotifyGroup);
    const QHash<QString, QString> raw = ReadRawValues(m_path).value(group);
    s.beginGroup(group);
    NotifySettings notify;
    notify.Command = StoredText(s, raw, QString::fromUtf8(kNotifyCommandKey)).value_or(QString());
    notify.Reminder = StoredText(s, raw, QString::fromUtf8(kNotifyReminderKey)).value_or(QString());
    return notify;
}

bool SettingsStore::SaveNotify(const NotifySettings& notify) const {
    // Missing keys load as empty texts, so empty settings equal a file without the group and the
    // call returns before anything is written.
    if (notify == LoadNotify())
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings s(m_path, QSettings::IniFormat);
    s.beginGroup(QString::fromUtf8(kNotifyGroup));
    const std::pair<const char*, const QString*> values[] = {
        {kNotifyCommandKey, &notify.Command}, {kNotifyReminderKey, &notify.Reminder}};
    for (const auto& [key, value] : values) {
        // Storing an empty text would leave the key behind; removing it lets the group vanish once
        // both keys are gone.
        if (value->isEmpty())
            s.remove(QString::fromUtf8(key));
        else
            s.setValue(QString::fromUtf8(key), *value);
    }
    s.endGroup();
    s.sync();
    return s.status() == QSettings::NoError;
}

MqttSettings SettingsStore::LoadMqtt() const {
    QSettings s(m_path, QSettings::IniFormat);
    const QString group = QString::fromUtf8(kMqttGroup);
    const QHash<QString, QString> raw = ReadRawValues(m_path).value(group);
    s.beginGroup(group);
    const auto text = [&](const char* key) {
        return StoredText(s, raw, QString::fromUtf8(key)).value_or(QString());
    };
    MqttSettings mqtt;
    // Blanks around the address, name and CA path are dropped, while user and password are taken
    // as read. A password with a blank at its end has to be quoted in the file, since unquoted
    // values are trimmed.
    mqtt.Address = text(kMqttAddressKey).trimmed();
    mqtt.Name = text(kMqttNameKey).trimmed();
    mqtt.User = text(kMqttUserKey);
    mqtt.Password = text(kMqttPasswordKey);
    mqtt.Ca = text(kMqttCaKey).trimmed();
    return mqtt;
}

SnmpSettings SettingsStore::LoadSnmp() const {
    QSettings s(m_path, QSettings::IniFormat);
    const QString group = QString::fromUtf8(kSnmpGroup);
    const QHash<QString, QString> raw = ReadRawValues(m_path).value(group);
    s.beginGroup(group);
    const auto text = [&](const char* key) {
        return StoredText(s, raw, QString::fromUtf8(key)).value_or(QString());
    };
    SnmpSettings snmp;
    // Turns tabs and runs of blanks into single spaces, which Managers relies on when it splits at
    // a space.
    snmp.Address = text(kSnmpAddressKey).simplified();
    snmp.Community = text(kSnmpCommunityKey);
    // Trimmed because Version3 tests only for emptiness: a user made of blanks must not switch the
    // protocol version.
    snmp.User = text(kSnmpUserKey).trimmed();
    snmp.AuthProtocol = text(kSnmpAuthProtocolKey).trimmed();
    snmp.AuthKey = text(kSnmpAuthKeyKey);
    snmp.PrivProtocol = text(kSnmpPrivProtocolKey).trimmed();
    snmp.PrivKey = text(kSnmpPrivKeyKey);
    return snmp;
}

QString SnmpSettings::CommunityOrDefault() const {
    // The default is applied here and not on loading, so KeepPasswordPrivate still sees an empty
    // community when none is set and doesn't count "public" as a secret.
    return Community.isEmpty() ? QStringLiteral("public") : Community;
}

QStringList SnmpSettings::Managers() const {
    // Skipping empty parts makes an empty address give an empty list instead of one empty manager.
    return Address.split(u' ', Qt::SkipEmptyParts);
}

std::optional<qint64> SettingsStore::OutboxBound() const {
    QSettings s(m_path, QSettings::IniFormat);
    const QString group = QString::fromUtf8(kStationGroup);
    const QHash<QString, QString> raw = ReadRawValues(m_path).value(group);
    s.beginGroup(group);
    const std::optional<QString> stored = StoredText(s, raw, QString::fromUtf8(kOutboxBoundKey));
    if (!stored)
        return std::nullopt;
    bool ok = false;
    const qint64 bound = stored->trimmed().toLongLong(&ok);
    // "500" gives 500, while "0", "-3", "10k" and a number too large for 64 bits all give nothing.
    if (!ok || bound <= 0)
        return std::nullopt;
    return bound;
}

// False covers several outcomes: no secret in the file, nothing to tighten, a file left alone, or
// a change that failed. Only a change that succeeded gives true.
bool SettingsStore::KeepPasswordPrivate() const {
    const SnmpSettings snmp = LoadSnmp();
    if (LoadMqtt().Password.isEmpty() && snmp.Community.isEmpty() && snmp.AuthKey.isEmpty() &&
        snmp.PrivKey.isEmpty())
        return false;
    QFile file(m_path);
    const QFileDevice::Permissions open = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo info(m_path);
    // isFile follows links, so a link needs its own test: changing permissions through it would
    // alter the file it points to. A file of another owner is left as it is, too.
    if (!info.isFile() || info.isSymLink() || info.ownerId() != ::geteuid() ||
        !(file.permissions() & open))
        return false;
    // Only the group and other bits are cleared and the owner's stay, so mode 0644 becomes 0600.
    return file.setPermissions(file.permissions() & ~open);
}

std::optional<std::pair<QString, quint16>> BrokerAddress(const QString& address) {
    return HostAddress(address, 1883);
}

std::optional<std::pair<QString, quint16>> HostAddress(const QString& address,
                                                       quint16 defaultPort) {
    QString host = address.trimmed();
    quint16 port = defaultPort;
    const qsizetype colon = host.lastIndexOf(u':');
    // "[::1]:1883" and "::1" for an IPv6 address; "host:port" otherwise.
    const bool bracketed = host.startsWith(u'[');
    // A colon starts a port only after the closing bracket, or when it is the only one. "[::1]"
    // has its last colon inside the brackets and "::1" has two colons, so both keep the default
    // port.
    if (colon >= 0 && (bracketed ? host.lastIndexOf(u']') < colon : host.count(u':') == 1)) {
        bool ok = false;
        const uint number = host.mid(colon + 1).toUInt(&ok);
        // The range is checked before the cast to 16 bits, which would otherwise turn 65537 into
        // 1. "host:" fails as well, because an empty port is no number.
        if (!ok || number == 0 || number > 65535)
            return std::nullopt;
        port = static_cast<quint16>(number);
        host.truncate(colon);
    }
    // The brackets go only after the port has been cut off: "[::1]:162" is "[::1]" by now and
    // becomes "::1".
    if (bracketed && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // Rejects ":1883" and "[]", which leave no host, and a list of several hosts; such a list has
    // to be split first, as Managers does.
    if (host.isEmpty() || host.contains(u' '))
        return std::nullopt;
    return std::make_pair(host, port);
}

QString StationName(const MqttSettings& mqtt) {
    if (!mqtt.Name.isEmpty())
        return mqtt.Name;
    const QString host = QSysInfo::machineHostName();
    // The system may report no host name; the fixed word keeps the result from being empty.
    return host.isEmpty() ? QStringLiteral("lork") : host;
}

} // namespace config
