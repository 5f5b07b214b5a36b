#include "serial/portlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <linux/serial.h>
#include <optional>

namespace serial {

namespace {

// The UART type in the port's `type` file, if there is one with a number in it.
std::optional<int> EntryUartType(const QString& typeFile) {
    QFile file(typeFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int type = file.read(32).trimmed().toInt(&ok);
    return ok ? std::optional<int>(type) : std::nullopt;
}

// Digits of a run that starts at `from`, without its leading zeros: [first, end).
struct DigitRun {
    qsizetype first;
    qsizetype end;
};

DigitRun ReadDigitRun(const QString& s, qsizetype from) {
    qsizetype end = from;
    while (end < s.size() && s[end].isDigit())
        ++end;
    qsizetype first = from;
    while (first < end - 1 && s[first] == u'0')
        ++first;
    return {first, end};
}

} // namespace

bool NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const DigitRun x = ReadDigitRun(a, i);
            const DigitRun y = ReadDigitRun(b, j);
            const qsizetype xLength = x.end - x.first;
            const qsizetype yLength = y.end - y.first;
            if (xLength != yLength)
                return xLength < yLength;
            const int order = QStringView(a)
                                  .sliced(x.first, xLength)
                                  .compare(QStringView(b).sliced(y.first, yLength));
            if (order != 0)
                return order < 0;
            i = x.end;
            j = y.end;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    // Equal but for leading zeros ("ttyS01", "ttyS1"): the order stays fixed.
    return a < b;
}

QStringList ScanSerialPorts(const QString& sysClassTty, const QString& devDir) {
    const QDir classDir(sysClassTty);
    QStringList names = classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), NaturalLess);

    QStringList ports;
    for (const QString& name : names) {
        const QString entry = classDir.filePath(name);
        if (!QFileInfo::exists(entry + QStringLiteral("/device")))
            continue;
        const QString device = devDir + u'/' + name;
        if (!QFileInfo::exists(device))
            continue;
        // Read from the entry, never by opening the device: opening a UART
        // raises its DTR and RTS, and a modem on it would see that. No type
        // file (no serial core behind it): kept.
        if (EntryUartType(entry + QStringLiteral("/type")) == PORT_UNKNOWN)
            continue;
        ports.append(device);
    }
    return ports;
}

} // namespace serial
