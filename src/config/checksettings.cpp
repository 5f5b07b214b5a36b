/*
 * Loads the settings, brings port names to one form and gathers faults as records that FaultLine
 * turns into text. CheckSettings makes the working directories and mends one value in memory;
 * InspectSettings does neither, but also looks at the port's device and at the further lines. Both
 * take the first line's text checks from TextFaults, while LineFaults covers the further lines,
 * for InspectSettings and LineFaultLog. The first line's port has to be normalised before
 * LineFaults runs, since ports are compared there as device paths.
 */
#include "config/checksettings.h"

#include "config/modemstrings.h"
#include "serial/serialport.h"
#include "text/number.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace config {
namespace {

// The name of `field` in the settings file, its group ("Модем2" unless told)
// and "/" before a modem value.
QString KeyOf(QString TMainConfig::*field, const QString& group = QString::fromUtf8(kModemGroup)) {
    for (const ConfigRec& row : MainTable())
        if (row.field == field)
            return QString::fromUtf8(row.name);
    for (const ConfigRec& row : ModemTable())
        if (row.field == field)
            return group + u'/' + QString::fromUtf8(row.name);
    // A field found in neither table gets an empty key.
    return {};
}

// The modem strings the check requires, those empty in `config`, named in
// `group`.
void AddEmptyModemStrings(const TMainConfig& config, const QString& group,
                          std::vector<SettingsFault>& faults) {
    for (const ModemStringRec* s : ModemStringsBy(&ModemStringRec::requiredAt))
        if ((config.*(s->field)).isEmpty())
            faults.push_back({KeyOf(s->field, group), config.*(s->field), QStringLiteral("empty")});
}

// The speed of a Speed text, when it is one the port is set to as it stands.
std::optional<int> ValidSpeed(const QString& speed) {
    const std::optional<qint32> n = text::ReadDecimal(speed);
    // Both ends are allowed, and so is a number between two entries of the list. The test relies
    // on the list running from the lowest speed to the highest.
    if (!n || *n < SpeedList().first().toInt() || *n > SpeedList().last().toInt())
        return std::nullopt;
    return *n;
}

// "Линия", the further lines' groups' names without their number.
QString LineGroupPrefix() {
    // The number 0 adds exactly one digit to the name, so cutting one character leaves the bare
    // prefix.
    return LineGroup(0).chopped(1);
}

// The key is built with the default group, so this suits the first line only; faults of further
// lines pass their own group to KeyOf.
SettingsFault FaultOf(const TMainConfig& config, QString TMainConfig::*field, const char* problem) {
    return {KeyOf(field), config.*field, QString::fromUtf8(problem)};
}

// Why the port `name` would not open, found without opening it; empty when
// nothing tells so.
QString PortProblem(const QString& name) {
    // Neither of these names has a device to look up.
    if (name == QString::fromUtf8(kNoPort) || serial::Port::IsSimulatedName(name))
        return {};
    const QString path = serial::Port::DevicePath(name);
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    // stat() follows symbolic links: a link to a serial device passes the type test below, and a
    // link whose target is gone is reported here.
    if (::stat(bytes.constData(), &st) != 0)
        return QStringLiteral("device %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("device %1: not a character device").arg(path);
    // Both reading and writing are needed. access() judges by the real user id of the process, not
    // the effective one.
    if (::access(bytes.constData(), R_OK | W_OK) != 0)
        return QStringLiteral("device %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

} // namespace

// Turns a bare number into a port name: "3" becomes "COM3" and "0" the name for no port. Other
// text, "9" and an empty string included, comes back as it was.
QString NormalisePort(const QString& port) {
    const std::optional<qint32> n = text::ReadDecimal(port);
    if (n && *n >= 1 && *n <= 8)
        return QStringLiteral("COM%1").arg(*n);
    if (n && *n == 0)
        return QString::fromUtf8(kNoPort);
    return port;
}

int PortSpeed(const QString& speed) {
    return ValidSpeed(speed).value_or(kFallbackSpeed);
}

// False means that a text of the first line was at fault, even when it was mended here. The port's
// device and the further lines are not looked at.
bool CheckSettings(TMainConfig& config, const SettingsStore& store, const QDir& workDir) {
    store.LoadSettings(config);
    bool ok = true;

    config.Port = NormalisePort(config.Port);

    // mkdir() also returns false for a directory that already exists, which is the usual case
    // after the first start.
    for (const char* dir : kWorkingDirs)
        workDir.mkdir(QString::fromUtf8(dir)); // a failure is ignored

    // The list is complete before the loop begins, so changing the record inside is harmless. With
    // Headers "250" the caller gets false and a record holding "100"; the stored value is not
    // rewritten.
    for (const SettingsFault& fault : TextFaults(config)) {
        ok = false;
        if (fault.key == KeyOf(&TMainConfig::Headers))
            config.Headers = QStringLiteral("100");
    }
    return ok;
}

std::vector<SettingsFault> TextFaults(const TMainConfig& config) {
    using C = TMainConfig;
    std::vector<SettingsFault> faults;
    const auto isMode = [](const QString& t) {
        const std::optional<qint32> n = text::ReadDecimal(t);
        return n && *n >= 0 && *n <= 2;
    };
    // Going through member pointers lets one loop read the value and also find its key for the
    // fault.
    for (QString C::*mode : {&C::ConnectionMode, &C::AutoClock})
        if (!isMode(config.*mode))
            faults.push_back(FaultOf(config, mode, "not a number from 0 to 2"));

    // Both bounds pass: "100" and "200" are accepted, "99" and "201" are not.
    const std::optional<qint32> headers = text::ReadDecimal(config.Headers);
    if (!headers || *headers < 100 || *headers > 200)
        faults.push_back(FaultOf(config, &C::Headers, "not a number from 100 to 200"));

    AddEmptyModemStrings(config, QString::fromUtf8(kModemGroup), faults);
    for (QString C::*text : {&C::Signalling, &C::AutoAnswer, &C::Editor})
        if ((config.*text).isEmpty())
            faults.push_back(FaultOf(config, text, "empty"));
    return faults;
}

QString FaultLine(const SettingsFault& fault) {
    // One arg() call for all the texts: a value holding "%1" stays as it is.
    if (fault.wholeGroup)
        return QStringLiteral("%1: %2").arg(fault.key, fault.problem);
    return QStringLiteral("%1 = \"%2\": %3").arg(fault.key, fault.value, fault.problem);
}

// Faults come line by line, then those of groups that are not read. The ports of further lines are
// normalised here, but that of `first` is the caller's duty.
std::vector<SettingsFault> LineFaults(const TMainConfig& first, const SettingsStore& store) {
    using C = TMainConfig;
    std::vector<SettingsFault> faults;
    const std::vector<TMainConfig> lines = store.LoadLines(first);

    // The ports the lines before have, as devices ("COM1" is /dev/ttyS0),
    // each with the number and the group of the line that has it.
    struct Taken {
        QString device;
        int line;
        QString group;
    };
    std::vector<Taken> taken;
    // Lines without a port never clash, so several of them may stand side by side.
    const auto takes = [](const QString& port) {
        return !port.isEmpty() && port != QString::fromUtf8(kNoPort);
    };
    if (takes(first.Port))
        taken.push_back({serial::Port::DevicePath(first.Port), 1, QString::fromUtf8(kModemGroup)});

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = int(i) + 2;
        const QString group = LineGroup(number);
        const TMainConfig& line = lines[i];
        const QString port = NormalisePort(line.Port);
        if (port.isEmpty()) {
            faults.push_back({KeyOf(&C::Port, group), port, QStringLiteral("порт не указан")});
        } else if (takes(port)) {
            const QString device = serial::Port::DevicePath(port);
            const auto same = std::find_if(taken.begin(), taken.end(),
                                           [&](const Taken& t) { return t.device == device; });
            if (same != taken.end())
                faults.push_back({KeyOf(&C::Port, group), port,
                                  QStringLiteral("тот же порт, что у линии %1 (%2)")
                                      .arg(QString::number(same->line), same->group)});
            else
                taken.push_back({device, number, group});
        }
        if (!ValidSpeed(line.Speed))
            faults.push_back({KeyOf(&C::Speed, group), line.Speed,
                              QStringLiteral("не число от %1 до %2")
                                  .arg(SpeedList().first(), SpeedList().last())});
        AddEmptyModemStrings(line, group, faults);
    }

    // The groups named "Линия…" that are not read, by their number (those
    // with none last); childGroups() gives them sorted by name.
    std::vector<std::pair<qint64, SettingsFault>> unread;
    const QString prefix = LineGroupPrefix();
    const int read = int(lines.size()) + 1; // the last line read
    for (const QString& name : store.GroupNames()) {
        if (!name.startsWith(prefix))
            continue;
        const std::optional<qint32> n = text::ReadDecimal(name.sliced(prefix.size()));
        // Building the name again from the number rejects other spellings: "Линия02" differs from
        // "Линия2" even if its digits read as 2.
        const bool named = n && LineGroup(*n) == name; // "Линия<n>" exactly
        QString problem;
        if (named && *n >= 2 && *n <= read)
            continue;
        if (named && *n >= 2 && *n <= kMaxLines)
            problem = QStringLiteral("группа не читается: нет группы %1, линии нумеруются без "
                                     "пропуска")
                          .arg(LineGroup(read + 1));
        else if (named && *n > kMaxLines)
            problem = QStringLiteral("группа не читается: линий не больше %1").arg(kMaxLines);
        else
            problem = QStringLiteral("группа не читается: дальнейшие линии — группы %1 … %2")
                          .arg(LineGroup(2), LineGroup(kMaxLines));
        // The key is wider than the parsed number, so its maximum can't equal a real line number
        // and puts the other names last.
        unread.push_back({named ? qint64(*n) : std::numeric_limits<qint64>::max(),
                          SettingsFault{name, QString(), problem, true}});
    }
    // By name, "Линия10" would come before "Линия4"; the number puts them right. The stable sort
    // keeps names without a valid number in the order they were listed.
    std::stable_sort(unread.begin(), unread.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, fault] : unread)
        faults.push_back(std::move(fault));
    return faults;
}

// Reads the settings afresh into a record of its own, so the result reflects the store and not a
// record the caller has changed.
QStringList LineFaultLog(const SettingsStore& store) {
    TMainConfig first;
    store.LoadSettings(first);
    first.Port = NormalisePort(first.Port);
    QStringList log;
    for (const SettingsFault& fault : LineFaults(first, store))
        log << QStringLiteral("Недопустимый параметр конфигурации: ") + FaultLine(fault);
    return log;
}

std::vector<SettingsFault> InspectSettings(TMainConfig& config, const SettingsStore& store) {
    store.LoadSettings(config);
    config.Port = NormalisePort(config.Port);
    std::vector<SettingsFault> faults;
    // Only the first line's device is examined on the system; ports of further lines are just
    // compared with one another and with this one.
    if (const QString problem = PortProblem(config.Port); !problem.isEmpty())
        faults.push_back({KeyOf(&TMainConfig::Port), config.Port, problem});
    for (SettingsFault& fault : TextFaults(config))
        faults.push_back(std::move(fault));
    for (SettingsFault& fault : LineFaults(config, store))
        faults.push_back(std::move(fault));
    return faults;
}

} // namespace config
