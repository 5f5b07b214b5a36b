#include "alarms/report.h"

#include "alarms/records.h"
#include "text/cp1251.h"

#include <QFile>

namespace alarms {
namespace {

constexpr int kNameColumn = 25;

QString State(quint32 word, int bit) {
    return (word >> bit) & 1u ? QStringLiteral(" А") : QStringLiteral(" Н");
}

} // namespace

QString ReportText(quint32 word, int index, const SensorSnapshot& previous,
                   const config::ExchangeRegister& reg, const QString& receivedText) {
    const QString crlf = QStringLiteral("\r\n");
    const config::TPasport& p = reg.ExchangeTable[static_cast<std::size_t>(index)];
    const quint32 change = word ^ previous.word;
    const bool marked = !previous.since.isEmpty();

    QString r = QStringLiteral("ЗЛК: ") + p.Site + crlf;
    r += QStringLiteral("Получено    ") + receivedText + crlf;
    if (marked)
        r += QStringLiteral("Изменения с ") + previous.since + crlf;
    r += crlf;
    r += QStringLiteral("Наименование датчика      И Т М вкл сигн") + crlf;
    r += QString(40, u'-') + crlf;
    for (int k = 0; k < config::kSensorCount; ++k) {
        QString line =
            (p.SensorNames[static_cast<std::size_t>(k)] + u':').leftJustified(kNameColumn);
        line += marked && !((change >> k) & 1u) ? QStringLiteral(" -") : State(word, k);
        line += State(word, k);
        line += State(word, k + 16);
        line += (reg.SensorEnableMask[static_cast<std::size_t>(index)] >> k) & 1u
                    ? QStringLiteral(" вкл")
                    : QStringLiteral("    ");
        if ((reg.SensorSignalMask[static_cast<std::size_t>(index)] >> k) & 1u)
            line += QStringLiteral(" сигн");
        r += line + crlf;
    }
    r += crlf;
    r += QString(48, u'=') + crlf;
    return r;
}

QString BuildReport(quint32 word, int index, const SensorSnapshot& previous,
                    const config::ExchangeRegister& reg, const QDir& workDir,
                    const QString& receivedText) {
    const QString report = ReportText(word, index, previous, reg, receivedText);
    QFile f(ReportPath(workDir));
    // Append only to a file that exists: a removed report file is re-created
    // with its heading at the next start, not here.
    if (f.exists() && f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(text::ToCp1251(report + QStringLiteral("\r\n")));
    return report;
}

} // namespace alarms
