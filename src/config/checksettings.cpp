#include "config/checksettings.h"

#include "serial/serialport.h"
#include "text/number.h"

namespace config {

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

bool CheckSettings(TMainConfig& config, const SettingsStore& store, serial::Port& port,
                   const QDir& workDir) {
    store.LoadSettings(config);
    bool ok = true;

    config.Port = NormalisePort(config.Port);

    for (const char* dir : kWorkingDirs)
        workDir.mkdir(QString::fromUtf8(dir)); // a failure is ignored

    const bool noPort = config.Port == QString::fromUtf8(kNoPort);
    if (!noPort) {
        port.PortOpen(config.Port);
        if (port.PortHandle() <= 0)
            ok = false;
    }
    port.PortSetup(PortSpeed(config.Speed), serial::Parity::None);
    if (!port.IsSimulated())
        port.PortWrite("AT\r");

    auto isMode = [](const QString& t) {
        const std::optional<qint32> n = text::ReadDecimal(t);
        return n && *n >= 0 && *n <= 2;
    };
    if (!isMode(config.ConnectionMode) || !isMode(config.AutoClock))
        ok = false;

    const std::optional<qint32> headers = text::ReadDecimal(config.Headers);
    if (!headers || *headers < 100 || *headers > 200) {
        config.Headers = QStringLiteral("100");
        ok = false;
    }

    for (const QString* required :
         {&config.Connect, &config.OK, &config.NoCarrier, &config.Error, &config.Busy,
          &config.NoDialtone, &config.Delay, &config.Ring, &config.NoAnswer, &config.Reset,
          &config.Dial, &config.Answer, &config.Signalling, &config.AutoAnswer, &config.Editor})
        if (required->isEmpty())
            ok = false;

    return ok;
}

} // namespace config
