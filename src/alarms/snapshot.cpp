#include "alarms/snapshot.h"

#include "alarms/records.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace alarms {
namespace {

QString SnapshotPath(const QString& folderPath) {
    return QDir(folderPath).filePath(QString::fromUtf8(kSnapshotFile));
}

} // namespace

QByteArray SnapshotRecord(quint32 word, const QString& timeText) {
    const QByteArray text = text::ToCp1251(timeText.left(kSnapshotTextMax));
    QByteArray record(kSnapshotSize, '\0');
    for (int i = 0; i < 4; ++i)
        record[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
    record[4] = static_cast<char>(text.size());
    record.replace(5, text.size(), text);
    return record;
}

SensorSnapshot ReadSnapshot(const QString& folderPath,
                            const std::function<void(const QString&)>& reportDamage) {
    QFile f(SnapshotPath(folderPath));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray record = f.read(kSnapshotSize);
    if (record.size() < kSnapshotSize) {
        reportDamage(QStringLiteral("Файл %1 поврежден: %2 байт вместо %3, изменения не отмечены")
                         .arg(f.fileName())
                         .arg(record.size())
                         .arg(kSnapshotSize));
        return {};
    }
    SensorSnapshot s;
    for (int i = 0; i < 4; ++i)
        s.word |= static_cast<quint32>(static_cast<quint8>(record[i])) << (8 * i);
    int length = static_cast<quint8>(record[4]);
    if (length > kSnapshotTextMax) {
        reportDamage(
            QStringLiteral("Файл %1 поврежден: длина текста %2").arg(f.fileName()).arg(length));
        length = kSnapshotTextMax;
    }
    s.since = text::FromCp1251(record.mid(5, length));
    return s;
}

void WriteSnapshot(const QString& folderPath, quint32 word, const QString& timeText) {
    QSaveFile f(SnapshotPath(folderPath));
    const QByteArray record = SnapshotRecord(word, timeText);
    if (!f.open(QIODevice::WriteOnly) || f.write(record) != record.size() || !f.commit())
        throw IoError(QStringLiteral("Ошибка ввода-вывода: не удалось записать %1: %2")
                          .arg(f.fileName(), f.errorString()));
}

} // namespace alarms
