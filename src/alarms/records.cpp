#include "alarms/records.h"

#include "alarms/safeopen.h"
#include "alarms/snapshot.h"
#include "config/exchanges.h"
#include "text/cp1251.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace alarms {

namespace {

// The Russian verb of a step, as the event log names it.
const char* LogVerb(IoStep step) {
    switch (step) {
    case IoStep::Create:
        return "создать";
    case IoStep::Read:
        return "прочитать";
    case IoStep::Open:
        return "открыть";
    case IoStep::Save:
        return "сохранить";
    case IoStep::Write:
        break;
    }
    return "записать";
}

} // namespace

QString IoFailure::LogText() const {
    QString text = QStringLiteral("Ошибка ввода-вывода: не удалось %1 %2")
                       .arg(QString::fromUtf8(LogVerb(step)), path);
    if (step == IoStep::Save)
        text += QStringLiteral(" как ") + to;
    if (step != IoStep::Save || !why.IsEmpty())
        text += QStringLiteral(": ") + why.LogText();
    return text;
}

QString IoFailure::ShownText() const {
    const QString why = this->why.ScreenText();
    switch (step) {
    case IoStep::Create:
        //: A box: the file %1 could not be made; %2 says why.
        return QCoreApplication::translate("alarms::IoFailure",
                                           "Ошибка ввода-вывода: не удалось создать %1: %2")
            .arg(path, why);
    case IoStep::Read:
        //: A box: the file %1 could not be read; %2 says why.
        return QCoreApplication::translate("alarms::IoFailure",
                                           "Ошибка ввода-вывода: не удалось прочитать %1: %2")
            .arg(path, why);
    case IoStep::Open:
        //: A box: the file %1 could not be opened; %2 says why.
        return QCoreApplication::translate("alarms::IoFailure",
                                           "Ошибка ввода-вывода: не удалось открыть %1: %2")
            .arg(path, why);
    case IoStep::Save:
        if (why.isEmpty())
            //: A box: the previous run's event log %1 could not be kept as %2.
            return QCoreApplication::translate(
                       "alarms::IoFailure", "Ошибка ввода-вывода: не удалось сохранить %1 как %2")
                .arg(path, to);
        //: A box: the previous run's event log %1, kept as %2, may be lost at
        //: a power cut; %3 says why.
        return QCoreApplication::translate(
                   "alarms::IoFailure", "Ошибка ввода-вывода: не удалось сохранить %1 как %2: %3")
            .arg(path, to, why);
    case IoStep::Write:
        break;
    }
    //: A box: the file %1 could not be written (a full disk); %2 says why.
    return QCoreApplication::translate("alarms::IoFailure",
                                       "Ошибка ввода-вывода: не удалось записать %1: %2")
        .arg(path, why);
}

IoError::IoError(const QString& message)
    : std::runtime_error(message.toStdString()), m_shown(message) {}

IoError::IoError(const IoFailure& failure)
    : std::runtime_error(failure.LogText().toStdString()), m_shown(failure.ShownText()) {}

QString ShownText(const std::exception& e) {
    if (const auto* io = dynamic_cast<const IoError*>(&e))
        return io->Shown();
    return QString::fromUtf8(e.what());
}

QString OwnerName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid))
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(pw->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

QString FileHeader() {
    return QStringLiteral("Протокол аварийной сигнализации\r\n") + QString(31, u'-') +
           QStringLiteral("\r\n\r\n");
}

QString ReportPath(const QDir& workDir) {
    return workDir.filePath(QString::fromUtf8(kReportDir) + u'/' + QString::fromUtf8(kReportFile));
}

void EnsureReportFile(const QDir& workDir) {
    // O_EXCL: never truncate a file that appeared meanwhile, nor write
    // through a link.
    const QByteArray path = QFile::encodeName(ReportPath(workDir));
    text::Reason why;
    const int fd = OpenRecord(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666, true, why);
    if (fd < 0)
        return; // there already, or not to be made: the next report says why
    QFile f;
    if (f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        f.write(text::ToCp1251(FileHeader()));
    else
        ::close(fd);
}

void EventLog::Create(const QDir& workDir) {
    Close();
    m_failing = false;
    const QString path = workDir.filePath(QString::fromUtf8(kEventLogFile));
    m_file.setFileName(path);
    const auto cannotCreate = [&](const text::Reason& why) {
        return IoError(IoFailure{IoStep::Create, path, why, {}});
    };
    text::Reason why;
    const int fd = OpenRecord(QFile::encodeName(path), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY,
                              0666, false, why);
    if (fd < 0) {
        // A log left by a run under another account (root, say): the
        // operator is told whose it is and what to do.
        struct stat st {};
        if (errno == EACCES && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
            st.st_uid != ::geteuid())
            //: Why the event log cannot be made: %1 is the system's error,
            //: %2 the account that owns the file.
            why = text::Reason(
                QT_TRANSLATE_NOOP("text::Reason",
                                  "%1. Файл принадлежит пользователю %2: удалите его или "
                                  "передайте пользователю станции (chown) и запустите станцию "
                                  "снова"),
                {why, OwnerName(st.st_uid)});
        throw cannotCreate(why);
    }
    // Unbuffered: a line that cannot be written now is not held back in a
    // buffer to turn up out of place later.
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw cannotCreate(m_file.errorString());
    }
    if (!Write(text::ToCp1251(FileHeader()))) {
        const QString error = m_file.errorString();
        m_file.close();
        throw IoError(IoFailure{IoStep::Write, QString::fromUtf8(kEventLogFile), error, {}});
    }
}

void EventLog::Close() {
    if (m_file.isOpen())
        m_file.close();
}

bool EventLog::LogWrite(const QString& text) {
    if (Write(text::ToCp1251(text))) {
        m_failing = false;
        if (std::exchange(m_writesFailing, false) && m_onWriteState)
            m_onWriteState(false, QString::fromUtf8(kEventLogFile));
        return true;
    }
    const IoFailure failure{IoStep::Write,
                            QString::fromUtf8(kEventLogFile),
                            m_file.isOpen()
                                ? text::Reason(m_file.errorString())
                                //: Why a line of the event log was not written: the log is closed.
                                : text::Reason(QT_TRANSLATE_NOOP("text::Reason", "файл не открыт")),
                            {}};
    const QString why = failure.LogText();
    Failed(failure.ShownText());
    if (!std::exchange(m_writesFailing, true) && m_onWriteState)
        m_onWriteState(true, why);
    return false;
}

bool EventLog::LogLine(const QString& text) {
    return LogWrite(text + QStringLiteral("\r\n"));
}

void EventLog::ReportFailure(const QString& message, const QString& shown) {
    Write(text::ToCp1251(message + QStringLiteral("\r\n")));
    Failed(shown.isEmpty() ? message : shown);
}

void EventLog::ReportFailure(const IoFailure& failure) {
    ReportFailure(failure.LogText(), failure.ShownText());
}

void EventLog::ReportFailure(const std::exception& e) {
    ReportFailure(QString::fromUtf8(e.what()), ShownText(e));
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

int SyncToDisk(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags);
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
}

QString SyncRecords(const QDir& workDir, const QString& folderPath) {
    // Each file and folder on its own: a sync of the whole file system would
    // also wait for every other program's pending writes. A file or folder
    // that is not there has nothing to make durable. The kept messages are
    // not among them: the database's commit makes them durable.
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
        const int error = SyncToDisk(r.path, r.flags);
        if (error != 0 && !(error == ENOENT && r.optional))
            return QString::fromLocal8Bit(std::strerror(error));
    }
    return {};
}

} // namespace alarms
