#include "alarms/records.h"

#include "text/cp1251.h"

namespace alarms {

IoError::IoError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString FileHeader() {
    return QStringLiteral("Протокол аварийной сигнализации\r\n") + QString(31, u'-') +
           QStringLiteral("\r\n\r\n");
}

QString ReportPath(const QDir& workDir) {
    return workDir.filePath(QString::fromUtf8(kReportDir) + u'/' + QString::fromUtf8(kReportFile));
}

void EnsureReportFile(const QDir& workDir) {
    QFile f(ReportPath(workDir));
    if (f.exists()) {
        f.open(QIODevice::Append); // only a test that it can be appended to
        return;
    }
    // NewOnly: never truncate a file that appeared meanwhile.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        f.write(text::ToCp1251(FileHeader()));
}

void EventLog::Create(const QDir& workDir) {
    Close();
    m_file.setFileName(workDir.filePath(QString::fromUtf8(kEventLogFile)));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("Ошибка ввода-вывода: не удалось создать %1: %2")
                          .arg(m_file.fileName(), m_file.errorString()));
    LogWrite(FileHeader());
}

void EventLog::Close() {
    if (m_file.isOpen())
        m_file.close();
}

void EventLog::LogWrite(const QString& text) {
    const QByteArray bytes = text::ToCp1251(text);
    if (!m_file.isOpen() || m_file.write(bytes) != bytes.size() || !m_file.flush())
        throw IoError(QStringLiteral("Ошибка ввода-вывода: не удалось записать %1: %2")
                          .arg(QString::fromUtf8(kEventLogFile), m_file.errorString()));
}

void EventLog::LogLine(const QString& text) {
    LogWrite(text + QStringLiteral("\r\n"));
}

} // namespace alarms
