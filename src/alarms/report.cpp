/*
 * Turns one sensor word into a text report and appends such text to the report file. The first
 * half is pure formatting: it compares the word with the earlier snapshot and the register's masks
 * and touches no file. The second half converts the text to Windows-1251, opens or creates the
 * file through OpenRecord, and throws IoError at the first step that cannot be completed.
 */
#include "alarms/report.h"

#include "alarms/records.h"
#include "alarms/safeopen.h"
#include "text/cp1251.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace alarms {
namespace {

// Tied to the heading and the 40 hyphens in ReportText: after 25 characters, the state letter
// lands in column 27, under "И".
constexpr int kNameColumn = 25;

QString State(quint32 word, int bit) {
    return (word >> bit) & 1u ? QStringLiteral(" А") : QStringLiteral(" Н");
}

} // namespace

QString ReportText(quint32 word, int index, const SensorSnapshot& previous,
                   const config::ExchangeRegister& reg, const QString& receivedText) {
    const QString crlf = QStringLiteral("\r\n");
    const config::TPasport& p = reg.ExchangeTable[static_cast<std::size_t>(index)];
    // A set bit means the sensor differs from the snapshot: previous 3 and word 1 give 2, so with
    // a since text sensor 1 shows " -" and sensor 2 its new state " Н".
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

void AppendReport(const QDir& workDir, const QString& report) {
    const QString path = ReportPath(workDir);
    const auto fail = [](const text::Reason& why) {
        throw IoError(
            IoFailure{IoStep::Write,
                      QString::fromUtf8(kReportDir) + u'/' + QString::fromUtf8(kReportFile),
                      why,
                      {}});
    };
    QByteArray bytes = text::ToCp1251(report + QStringLiteral("\r\n"));
    const QByteArray name = QFile::encodeName(path);
    text::Reason why;
    int fd = -1;
    // A link whose target is missing also counts as not existing, so links are excluded here and
    // go to the append open below.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        workDir.mkpath(QString::fromUtf8(kReportDir));
        // O_EXCL: never truncate a file that appeared meanwhile.
        fd = OpenRecord(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666, true, why);
        if (fd >= 0)
            bytes.prepend(text::ToCp1251(FileHeader()));
    }
    // Reached for an existing file and after a failed creation, including one lost to a file that
    // just appeared. No header is added then, and `why` now holds this attempt's reason.
    if (fd < 0)
        fd = OpenRecord(name, O_WRONLY | O_APPEND | O_NOCTTY, 0666, true, why);
    if (fd < 0)
        fail(why);
    // Unbuffered: a write that fails says so here, not at the close.
    QFile f;
    // QFile takes over the descriptor only if this succeeds, hence the explicit close on failure.
    if (!f.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(f.errorString());
    }
    // A write cut short by a full disk is tried on, so that the next one
    // reports why.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            fail(f.errorString());
        done += n;
    }
}

} // namespace alarms
