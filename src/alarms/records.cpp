#include "alarms/records.h"

#include "alarms/journal.h"
#include "alarms/snapshot.h"
#include "config/exchanges.h"
#include "text/cp1251.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    m_failing = false;
    m_file.setFileName(workDir.filePath(QString::fromUtf8(kEventLogFile)));
    // Unbuffered: a line that cannot be written now is not held back in a
    // buffer to turn up out of place later.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw IoError(QStringLiteral("Ошибка ввода-вывода: не удалось создать %1: %2")
                          .arg(m_file.fileName(), m_file.errorString()));
    if (!Write(text::ToCp1251(FileHeader()))) {
        const QString error = m_file.errorString();
        m_file.close();
        throw IoError(QStringLiteral("Ошибка ввода-вывода: не удалось записать %1: %2")
                          .arg(QString::fromUtf8(kEventLogFile), error));
    }
}

void EventLog::Close() {
    if (m_file.isOpen())
        m_file.close();
}

bool EventLog::LogWrite(const QString& text) {
    if (Write(text::ToCp1251(text))) {
        m_failing = false;
        return true;
    }
    Failed(QStringLiteral("Ошибка ввода-вывода: не удалось записать %1: %2")
               .arg(QString::fromUtf8(kEventLogFile),
                    m_file.isOpen() ? m_file.errorString() : QStringLiteral("файл не открыт")));
    return false;
}

bool EventLog::LogLine(const QString& text) {
    return LogWrite(text + QStringLiteral("\r\n"));
}

void EventLog::ReportFailure(const QString& message) {
    Write(text::ToCp1251(message + QStringLiteral("\r\n")));
    Failed(message);
}

bool EventLog::Write(const QByteArray& bytes) {
    return m_file.isOpen() && m_file.write(bytes) == bytes.size();
}

void EventLog::Failed(const QString& message) {
    if (m_failing)
        return;
    m_failing = true;
    if (m_onFailure)
        m_onFailure(message);
}

QString SyncRecords(const QDir& workDir, const QString& folderPath) {
    // Each file and folder on its own: a sync of the whole file system would
    // also wait for every other program's pending writes. A file or folder
    // that is not there has nothing to make durable.
    const auto syncOne = [](const QByteArray& path, int flags) -> int {
        const int fd =
            ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags);
        if (fd < 0)
            return errno;
        struct stat st {};
        int error = 0;
        if (::fstat(fd, &st) != 0)
            error = errno;
        else if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && ::fdatasync(fd) != 0)
            error = errno;
        ::close(fd);
        return error;
    };
    struct Record {
        QByteArray path;
        int flags;     // O_DIRECTORY for a folder
        bool optional; // a report file that could not be made has said so already
    };
    const QByteArray work = config::FolderPathBytes(workDir.path());
    const QByteArray reports = work + '/' + QByteArray(kReportDir);
    QList<Record> records = {
        {work + '/' + QByteArray(kEventLogFile), 0, false},
        {reports + '/' + QByteArray(kReportFile), 0, true},
        {work + '/' + QByteArray(kJournalFile), 0, false},
        // The folders whose entries may have changed: a removed report file
        // is made anew, the snapshot is renamed into its folder.
        {reports, O_DIRECTORY, true},
        {work, O_DIRECTORY, false},
    };
    if (!folderPath.isEmpty()) {
        const QByteArray folder = config::FolderPathBytes(folderPath);
        records.append({folder + '/' + QByteArray(kSnapshotFile), 0, false});
        records.append({folder, O_DIRECTORY, false});
    }
    for (const Record& r : records) {
        const int error = syncOne(r.path, r.flags);
        if (error != 0 && !(error == ENOENT && r.optional))
            return QString::fromLocal8Bit(std::strerror(error));
    }
    return {};
}

} // namespace alarms
