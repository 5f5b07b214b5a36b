#include "config/checksettings.h"

#include "config/modemstrings.h"
#include "serial/serialport.h"
#include "text/number.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace config {
namespace {

// The name of `field` in the settings file, "Модем2/" before a modem value.
QString KeyOf(QString TMainConfig::*field) {
    for (const ConfigRec& row : MainTable())
        if (row.field == field)
            return QString::fromUtf8(row.name);
    for (const ConfigRec& row : ModemTable())
        if (row.field == field)
            return QString::fromUtf8(kModemGroup) + u'/' + QString::fromUtf8(row.name);
    return {};
}

SettingsFault FaultOf(const TMainConfig& config, QString TMainConfig::*field, const char* problem) {
    return {KeyOf(field), config.*field, QString::fromUtf8(problem)};
}

// Why the port `name` would not open, found without opening it; empty when
// nothing tells so.
QString PortProblem(const QString& name) {
    if (name == QString::fromUtf8(kNoPort) || serial::Port::IsSimulatedName(name))
        return {};
    const QString path = serial::Port::DevicePath(name);
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0)
        return QStringLiteral("device %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("device %1: not a character device").arg(path);
    if (::access(bytes.constData(), R_OK | W_OK) != 0)
        return QStringLiteral("device %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

} // namespace

QString NormalisePort(const QString& port) {
    const std::optional<qint32> n = text::ReadDecimal(port);
    if (n && *n >= 1 && *n <= 8)
        return QStringLiteral("COM%1").arg(*n);
    if (n && *n == 0)
        return QString::fromUtf8(kNoPort);
    return port;
}

int PortSpeed(const QString& speed) {
    const std::optional<qint32> n = text::ReadDecimal(speed);
    const int lowest = SpeedList().first().toInt();
    const int highest = SpeedList().last().toInt();
    if (!n || *n < lowest || *n > highest)
        return kFallbackSpeed;
    return *n;
}

bool CheckSettings(TMainConfig& config, const SettingsStore& store, const QDir& workDir) {
    store.LoadSettings(config);
    bool ok = true;

    config.Port = NormalisePort(config.Port);

    for (const char* dir : kWorkingDirs)
        workDir.mkdir(QString::fromUtf8(dir)); // a failure is ignored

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
    for (QString C::*mode : {&C::ConnectionMode, &C::AutoClock})
        if (!isMode(config.*mode))
            faults.push_back(FaultOf(config, mode, "not a number from 0 to 2"));

    const std::optional<qint32> headers = text::ReadDecimal(config.Headers);
    if (!headers || *headers < 100 || *headers > 200)
        faults.push_back(FaultOf(config, &C::Headers, "not a number from 100 to 200"));

    std::vector<QString C::*> required;
    for (const ModemStringRec* s : ModemStringsBy(&ModemStringRec::requiredAt))
        required.push_back(s->field);
    required.insert(required.end(), {&C::Signalling, &C::AutoAnswer, &C::Editor});
    for (QString C::*text : required)
        if ((config.*text).isEmpty())
            faults.push_back(FaultOf(config, text, "empty"));
    return faults;
}

std::vector<SettingsFault> InspectSettings(TMainConfig& config, const SettingsStore& store) {
    store.LoadSettings(config);
    config.Port = NormalisePort(config.Port);
    std::vector<SettingsFault> faults;
    if (const QString problem = PortProblem(config.Port); !problem.isEmpty())
        faults.push_back({KeyOf(&TMainConfig::Port), config.Port, problem});
    for (SettingsFault& fault : TextFaults(config))
        faults.push_back(std::move(fault));
    return faults;
}

} // namespace config
