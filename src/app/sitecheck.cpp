/*
 * Checks a working directory and the settings from the command line and prints what a start would
 * find there. RunSiteCheck first makes sure that the directory can be listed, then CheckSite
 * gathers the exchanges, refusals, unread files and settings faults into one SiteCheck. SiteReport
 * only turns that result into text, and Complete gives the verdict used both for its last line and
 * for the exit code. The destinations of the events are tried after the report is written, and
 * they affect the exit code alone.
 */
#include "app/sitecheck.h"

#include "app/forwarding.h"
#include "app/station.h"
#include "serial/serialport.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

// A message of the station as a block: its first line indented by `indent`,
// every further line (a passport refusal has two) by two more.
QString Block(const QString& message, int indent) {
    const QString first(indent, u' ');
    const QString more(indent + 2, u' ');
    QString text;
    const QStringList lines = message.split(u'\n');
    // With indent 2, "a\nb" becomes "  a" and "    b", each ended by a newline; an empty message
    // still gives one line, of the indent alone.
    for (qsizetype i = 0; i < lines.size(); ++i)
        text += (i == 0 ? first : more) + lines[i] + u'\n';
    return text;
}

// The digits are put in upper case before the "0x" is joined on, so the x stays small: 0x2F gives
// "1-4, 6 (0x002F)".
QString Mask(quint32 mask) {
    return QStringLiteral("%1 (0x%2)")
        .arg(SensorList(mask), QString::number(mask, 16).toUpper().rightJustified(4, u'0'));
}

QString PortLine(const QString& port) {
    // The setting for no port and the simulated names are sorted out first, since neither has a
    // device path to show.
    if (port == QString::fromUtf8(config::kNoPort))
        return QStringLiteral("no port");
    if (serial::Port::IsSimulatedName(port))
        return QStringLiteral("the simulated port");
    const QString path = serial::Port::DevicePath(port);
    return path == port ? path : QStringLiteral("%1 (%2)").arg(port, path);
}

QByteArray CurrentDirectory() {
    QByteArray path(4096, '\0');
    while (!::getcwd(path.data(), std::size_t(path.size()))) {
        // ERANGE means that the buffer is too short, so it is doubled and the call repeated; after
        // any other error "." still names the current directory.
        if (errno != ERANGE)
            return QByteArrayLiteral(".");
        path.resize(path.size() * 2);
    }
    // Built from the C string, so the unused zero bytes at the end of the buffer are dropped.
    return QByteArray(path.constData());
}

} // namespace

std::optional<QString> DirectoryProblem(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a directory");
    // stat succeeds even on a directory that this user may not read; opening it shows whether its
    // entries can be listed.
    DIR* d = ::opendir(path.constData());
    if (!d)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(d);
    return std::nullopt;
}

// A missing settings file or an unread mask file does not count here by itself, only through the
// faults and lists tested.
bool SiteCheck::Complete() const {
    return settingsFaults.empty() && exchanges.ExchangeCount() > 0 && refusals.isEmpty() &&
           notRead.isEmpty();
}

SiteCheck CheckSite(const QDir& workDir, const config::SettingsStore& store) {
    SiteCheck check;
    // The callbacks refer to this local result, so they must not be called after the function has
    // returned.
    check.exchanges.ScanExchanges(
        workDir, [&](const QString& message) { check.refusals << message; },
        [&](const QString& line) { check.notRead << line; });
    check.settingsPath = store.Path();
    check.settingsFileFound = QFileInfo(store.Path()).isFile();
    check.settingsFaults = config::InspectSettings(check.settings, store);
    return check;
}

QString SensorList(quint32 mask) {
    QStringList parts;
    for (int n = 1; n <= config::kSensorCount;) {
        if (!((mask >> (n - 1)) & 1u)) {
            ++n;
            continue;
        }
        int last = n;
        // Sensor numbers start at 1 and bits at 0, so shifting by last tests the sensor after it;
        // the bound keeps the run within kSensorCount.
        while (last < config::kSensorCount && ((mask >> last) & 1u))
            ++last;
        // Three or more neighbours are shortened to a range, two are written out: sensors 1, 2, 3,
        // 5 and 6 give "1-3, 5, 6".
        if (last - n >= 2)
            parts << QStringLiteral("%1-%2").arg(n).arg(last);
        else
            for (int k = n; k <= last; ++k)
                parts << QString::number(k);
        n = last + 1;
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

QString SiteReport(const QDir& workDir, const SiteCheck& check) {
    const config::ExchangeRegister& reg = check.exchanges;
    QString text =
        QStringLiteral("Working directory: %1\n").arg(config::ShownFolder(workDir.path()));

    text += QStringLiteral("\nExchanges loaded: %1, in the order of the register\n")
                .arg(reg.ExchangeCount());
    for (std::size_t i = 0; i < reg.ExchangeTable.size(); ++i) {
        const config::TPasport& p = reg.ExchangeTable[i];
        // One arg() call for all the texts: a name holding "%1" stays as it is.
        text += QStringLiteral("  %1. %2\n").arg(QString::number(i + 1), p.Site);
        text += QStringLiteral("     folder %1, serial %2, modification %3\n")
                    .arg(config::ShownFolder(p.Folder), QString::number(p.Serial),
                         QString::number(p.Modification));
        // The masks are parallel to ExchangeTable: entry i of each belongs to exchange i.
        text += QStringLiteral("     sensors in use: %1; signalling: %2\n")
                    .arg(Mask(reg.SensorEnableMask[i]), Mask(reg.SensorSignalMask[i]));
        if (i < reg.MaskFileRead.size() && !reg.MaskFileRead[i])
            text += QStringLiteral("     no %1 read: every sensor counts as not in use\n")
                        .arg(QString::fromUtf8(config::kMaskFile));
    }
    if (reg.ExchangeCount() == 0)
        text += Block(QString::fromUtf8(kNoExchangesText), 2);

    text += QStringLiteral("\nPassports refused: %1\n").arg(check.refusals.size());
    for (const QString& message : check.refusals)
        text += Block(message, 2);

    text += QStringLiteral("\nFiles not read: %1\n").arg(check.notRead.size());
    for (const QString& line : check.notRead)
        text += Block(line, 2);

    text += QStringLiteral("\nSettings: %1%2\n")
                .arg(config::ShownFolder(check.settingsPath),
                     check.settingsFileFound ? QString()
                                             : QStringLiteral(" (no such file: the defaults)"));
    text +=
        QStringLiteral("  port: %1; not opened by this check\n").arg(PortLine(check.settings.Port));
    if (check.settingsFaults.empty()) {
        text += QStringLiteral("  the settings check passes\n");
    } else {
        text += Block(QString::fromUtf8(kSettingsFailedText), 2);
        for (const config::SettingsFault& fault : check.settingsFaults)
            text += QStringLiteral("    ") + config::FaultLine(fault) + u'\n';
    }

    if (check.Complete()) {
        text += QStringLiteral("\nResult: the station starts with every exchange loaded\n");
        return text;
    }
    // These four tests mirror the conditions of Complete; a condition added there needs its words
    // here, or the brackets could stay empty.
    QStringList faults;
    if (!check.settingsFaults.empty())
        faults << QStringLiteral("the settings check fails");
    if (reg.ExchangeCount() == 0)
        faults << QStringLiteral("no exchange");
    if (!check.refusals.isEmpty())
        faults << QStringLiteral("passports refused");
    if (!check.notRead.isEmpty())
        faults << QStringLiteral("files not read");
    text += QStringLiteral("\nResult: not ready (%1)\n").arg(faults.join(QStringLiteral(", ")));
    return text;
}

// Returns 2 when the directory cannot be used, with nothing written to stdout, 1 when the check
// finds a fault and 0 when all is in order.
int RunSiteCheck(const std::optional<QByteArray>& dir) {
    const QByteArray path = dir ? *dir : CurrentDirectory();
    if (const std::optional<QString> problem = DirectoryProblem(path)) {
        std::fprintf(stderr, "lork-alarm: --check: %s: %s\n", path.constData(),
                     problem->toUtf8().constData());
        return 2;
    }
    const QDir workDir(config::FolderFromBytes(path));
    const config::SettingsStore store;
    const SiteCheck check = CheckSite(workDir, store);
    std::fputs(SiteReport(workDir, check).toUtf8().constData(), stdout);
    // Each destination of the events is tried once: no event is sent.
    const DestinationCheck destinations = CheckDestinations(
        store.LoadNotify(), store.LoadMqtt(), store.LoadSnmp(), kDestinationCheckLimit);
    if (!destinations.lines.isEmpty()) {
        QString part = QStringLiteral("\nDestinations of the events (each tried once, no event "
                                      "sent):\n");
        for (const QString& line : destinations.lines)
            part += QStringLiteral("  ") + line + u'\n';
        std::fputs(part.toUtf8().constData(), stdout);
    }
    // A failed destination gives 1 even when the report above says that the station starts,
    // because SiteReport knows nothing of the destinations.
    return check.Complete() && destinations.ok ? 0 : 1;
}

} // namespace app
