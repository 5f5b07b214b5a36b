#pragma once
// Every operator setting is a text. They live in one record, MainConfig of type
// TMainConfig, filled once at start-up from the per-user settings store,
// checked and normalised there, and written back only when the settings dialog
// is confirmed. Users read the texts and convert them where they use them.
//
// The store is QSettings in INI format: organisation "НПФ Велтра",
// application "ЛОРК_ЗЛК", i.e. $XDG_CONFIG_HOME/НПФ Велтра/ЛОРК_ЗЛК.conf,
// with the main table at the top level and the modem table in group "Модем2".
// Every value is written as text, quoted and escaped by QSettings where it
// needs it, so every text reads back exactly as written (commas, semicolons,
// quotes, backslashes, Cyrillic). A value typed into the file by hand without
// that quoting is read as it stands after "=" (trimmed) whenever it holds no
// double quote, no escape of the format and does not begin with "@": without
// this, QSettings would read "AT+MS=V34,1,300" as a list and cut "ATDT;" at
// its ";". Otherwise the value is read the way QSettings reads it: a list of
// quoted parts is joined with ", ", a byte array is Windows-1251 text, and a
// value that has no text form counts as missing and takes its default.

#include <QString>
#include <QStringList>

#include <array>
#include <span>
#include <vector>

namespace config {

struct TMainConfig {
    // Declared order of the record; nothing depends on it. Carried values are
    // read and written with the others, but nothing in the station reads them.
    QString ClockDriftLimit;   // "ПределХодаЧасов" (carried)
    QString Signalling;        // "Сигнализация"
    QString SignalSound;       // "СигналЗвук"
    QString SignalFile;        // "СигналФайл"
    QString Signal2File;       // "Сигнал2Файл"
    QString ApusFormat;        // "ФорматАПУС" (carried)
    QString ApusAonCorrection; // "КоррекцияАПУСАОН" (carried)
    QString AutoAnswer;        // "Автоответ"
    QString AutoClock;         // "АвтоЧасы"
    QString ReadSettings;      // "СчитыватьНастройки" (carried)
    QString AutoJournal;       // "АвтоЖурнал" (carried)
    QString AnsweringMachine;  // "Автоответчик" (carried)
    QString AutoPauseCount;    // "АвтоПаузаСчет" (carried)
    QString AutoPausePresent;  // "АвтоПаузаЕсть" (carried)
    QString AutoTime;          // "АвтоВремя" (carried)
    QString AutoDataTime;      // "ВремяАвтоДанных" (carried)
    QString Speed;             // "Скорость"
    QString Port;              // "Порт"
    QString KeepSettings;      // "ХранитьНастройки" (carried)
    QString ConnectTime;       // "ВремяСоединения"
    QString Editor;            // "Редактор"
    QString Headers;           // "Заголовки"
    QString AutoDeleteHistory; // "АвтоУдалятьИсторию" (carried)
    QString AutoAttempts;      // "АвтоПопытки" (carried)
    // The modem strings, group "Модем2": config/modemstrings.h says all of them.
    QString Answer;
    QString Busy;
    QString Connect;
    QString Delay;
    QString Dial;
    QString Error;
    QString Init;
    QString NoAnswer;
    QString NoCarrier;
    QString NoDialtone;
    QString OK;
    QString Reset;
    QString Ring;
    QString RemindAboutAs; // "НапоминатьОбАС" (carried)
    QString Pict;
    QString ConnectionMode; // "Сеанс"
    QString ShortFailures;  // "КороткиеНеудачи" (carried)
    QString Sound;
    QString WaitStayConnected;       // "ЖдатьОстатьсяНаСвязи" (carried)
    std::array<QString, 5> AutoTask; // "АвтоЗадание" .. "АвтоЗадание_5" (carried)
};

// One row of a settings table: the stored value's name, the text it fills, and
// the text taken when the store has no such value.
struct ConfigRec {
    const char* name; // UTF-8
    QString TMainConfig::*field = nullptr;
    int taskIndex = -1; // for the five task values, which share one array
    const char* def;    // UTF-8

    QString& Field(TMainConfig& c) const;
    const QString& Field(const TMainConfig& c) const;
};

// The two tables, in the order they are read and written.
std::span<const ConfigRec> MainTable();  // 33 rows, at the top level
std::span<const ConfigRec> ModemTable(); // 15 rows, group "Модем2"

// The nine port speeds the station offers; the first and last bound the
// accepted speed.
const QStringList& SpeedList();

inline constexpr const char* kModemGroup = "Модем2";
// A station answers on up to kMaxLines modem lines. The first is the one of
// the main table and group "Модем2"; every further line n (2 .. kMaxLines)
// is a group "Линия<n>" of the same file with the keys of "Модем2" (its port,
// its speed and its modem strings); every other setting is shared. A site
// with one line has no such group, and its file stays as it always was.
inline constexpr int kMaxLines = 8;
// "Линия2" .. "Линия8".
QString LineGroup(int line);
inline constexpr const char* kOrganisation = "НПФ Велтра";
inline constexpr const char* kApplication = "ЛОРК_ЗЛК";
// The working directory of starts from the menu and at login: group
// "Станция", key "РабочаяПапка", outside the operator's two tables (the
// settings dialog neither shows nor changes it).
inline constexpr const char* kStationGroup = "Станция";
inline constexpr const char* kWorkDirKey = "РабочаяПапка";
// The language of the screen, in the same group: key "Язык", "ru" or "en";
// when missing, the locale decides (app/language.h).
inline constexpr const char* kLanguageKey = "Язык";
// Notifications (alarms/notify.h): group "Оповещение", outside the two tables
// as well. "Команда" is the command run for every event, empty for none;
// "Напоминание" the minutes after which a kept message is reminded of, and
// again every as many minutes (empty or 0: no reminders). A site that never
// sets them has no such group.
inline constexpr const char* kNotifyGroup = "Оповещение";
inline constexpr const char* kNotifyCommandKey = "Команда";
inline constexpr const char* kNotifyReminderKey = "Напоминание";

// The texts of group "Оповещение"; empty when not stored.
struct NotifySettings {
    QString Command;  // "Команда"
    QString Reminder; // "Напоминание"

    friend bool operator==(const NotifySettings&, const NotifySettings&) = default;
};

// The MQTT broker destination: group "MQTT", outside the two tables. It is
// off until "Адрес" (host:port, port 1883 when left out) is set, and the
// group is never written by the station. "Имя" is the station's name in the
// topics and the events' ids (default: the host's name); "Пользователь" and
// "Пароль" log in (the password is never logged or shown); "CA" names a CA
// file: TLS with the broker's certificate checked against it.
inline constexpr const char* kMqttGroup = "MQTT";
inline constexpr const char* kMqttAddressKey = "Адрес";
inline constexpr const char* kMqttNameKey = "Имя";
inline constexpr const char* kMqttUserKey = "Пользователь";
inline constexpr const char* kMqttPasswordKey = "Пароль";
inline constexpr const char* kMqttCaKey = "CA";
// The bound of each destination's outbox, in events: group "Станция", key
// "Очередь" (empty or not a number above 0: the default).
inline constexpr const char* kOutboxBoundKey = "Очередь";

struct MqttSettings {
    QString Address;  // "Адрес"
    QString Name;     // "Имя"
    QString User;     // "Пользователь"
    QString Password; // "Пароль"
    QString Ca;       // "CA"

    bool Enabled() const { return !Address.trimmed().isEmpty(); }
    friend bool operator==(const MqttSettings&, const MqttSettings&) = default;
};

// "host:port" parted; the port 1883 when not given, nothing when the text is
// no address (an empty host, a port that is not 1 to 65535).
std::optional<std::pair<QString, quint16>> BrokerAddress(const QString& address);
// The station's name: the setting, or the host's name when it is empty.
QString StationName(const MqttSettings& mqtt);

// The SNMP managers destination: group "SNMP", outside the two tables, never
// written by the station; off until "Адрес" is set. "Адрес" names one or more
// managers, host[:port] separated by blanks (port 162 when left out,
// "[::1]:162" for an IPv6 address with a port); each gets the events as
// informs. SNMPv2c with "Сообщество" (default "public") unless
// "Пользователь" is set: then SNMPv3 with that user, authenticated with
// "Ключ подлинности" by "Подлинность" (SHA, SHA-256, SHA-512, MD5; default
// SHA) and, when "Ключ шифрования" is set, encrypted by "Шифрование" (AES,
// AES-256, DES; default AES). The community and the keys are never logged or
// shown.
inline constexpr const char* kSnmpGroup = "SNMP";
inline constexpr const char* kSnmpAddressKey = "Адрес";
inline constexpr const char* kSnmpCommunityKey = "Сообщество";
inline constexpr const char* kSnmpUserKey = "Пользователь";
inline constexpr const char* kSnmpAuthProtocolKey = "Подлинность";
inline constexpr const char* kSnmpAuthKeyKey = "Ключ подлинности";
inline constexpr const char* kSnmpPrivProtocolKey = "Шифрование";
inline constexpr const char* kSnmpPrivKeyKey = "Ключ шифрования";
inline constexpr quint16 kSnmpTrapPort = 162;

struct SnmpSettings {
    QString Address;      // "Адрес"
    QString Community;    // "Сообщество"
    QString User;         // "Пользователь"
    QString AuthProtocol; // "Подлинность"
    QString AuthKey;      // "Ключ подлинности"
    QString PrivProtocol; // "Шифрование"
    QString PrivKey;      // "Ключ шифрования"

    bool Enabled() const { return !Address.trimmed().isEmpty(); }
    // SNMPv3 (a user is set) rather than SNMPv2c.
    bool Version3() const { return !User.isEmpty(); }
    // The community, or "public" when none is set.
    QString CommunityOrDefault() const;
    // The addresses of "Адрес", one a manager, as written.
    QStringList Managers() const;
    friend bool operator==(const SnmpSettings&, const SnmpSettings&) = default;
};

// "host:port" parted as BrokerAddress does, with `defaultPort` when none is
// given.
std::optional<std::pair<QString, quint16>> HostAddress(const QString& address, quint16 defaultPort);

// The minutes of a Reminder text: a text that reads as a decimal integer
// above 0, otherwise 0 (no reminders).
int ReminderMinutes(const QString& reminder);

// The settings file of this user: $XDG_CONFIG_HOME (or ~/.config)
// /НПФ Велтра/ЛОРК_ЗЛК.conf.
QString DefaultSettingsPath();

class SettingsStore {
  public:
    explicit SettingsStore(QString path = DefaultSettingsPath()) : m_path(std::move(path)) {}

    // Every text of `config` from the store or from its default.
    void LoadSettings(TMainConfig& config) const;
    // Every text of `config` into the store, changed or not, in table order.
    // False when the file could not be written.
    bool SaveSettings(const TMainConfig& config) const;

    // The further lines: a copy of `base` each, with the modem table of its
    // group "Линия<n>" (its missing values take their defaults). The lines
    // are numbered on from 2 without a gap: the first group missing ends them.
    std::vector<TMainConfig> LoadLines(const TMainConfig& base) const;
    // The modem tables of `lines` as groups "Линия2" on, and the groups of
    // lines beyond them removed, the rest of the file kept. False when the
    // file could not be written.
    bool SaveLines(std::span<const TMainConfig> lines) const;
    // The names of the file's groups, as LoadLines looks for them among
    // ("Модем2", "Линия2" …, and any other group typed into the file); none
    // when there is no file.
    QStringList GroupNames() const;

    // The stored working directory, read as the table values are; empty when
    // none is stored.
    QString WorkDir() const;
    // Stores `dir` as the working directory, the rest of the file kept.
    // False when the file could not be written.
    bool SetWorkDir(const QString& dir) const;
    // The stored language word ("ru", "en" or whatever was typed); empty
    // when none is stored.
    QString LanguageWord() const;

    // Group "Оповещение", read as the table values are.
    NotifySettings LoadNotify() const;
    // Stores `notify`, the rest of the file kept: an empty text removes its
    // key (and the group with its last key), so a file that never had them
    // is not written at all. False when the file could not be written.
    bool SaveNotify(const NotifySettings& notify) const;

    // Group "MQTT", read as the table values are.
    MqttSettings LoadMqtt() const;
    // Group "SNMP", read as the table values are.
    SnmpSettings LoadSnmp() const;
    // "Очередь" of group "Станция": the bound it sets, nothing when it sets
    // none.
    std::optional<qint64> OutboxBound() const;
    // A settings file that holds a password (the broker's, or the SNMP
    // community or keys) is made readable by its owner
    // only (it is the station user's own file): true when it had to be.
    bool KeepPasswordPrivate() const;

    const QString& Path() const { return m_path; }

  private:
    // A text of group "Станция", read as the table values are.
    QString StationText(const char* key) const;

    QString m_path;
};

} // namespace config
