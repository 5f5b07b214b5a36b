#include "alarms/snapshot.h"

#include "alarms/safeopen.h"

#include "alarms/records.h"
#include "config/exchanges.h"
#include "text/cp1251.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alarms {
namespace {

// The folder's path comes as the register keeps folder names (any bytes,
// see config::FolderFromBytes), so the file is opened by those bytes.
QByteArray SnapshotPath(const QString& folderPath) {
    return config::FolderPathBytes(folderPath) + '/' + kSnapshotFile;
}

// The file as messages name it.
QString ShownPath(const QString& folderPath) {
    return config::ShownFolder(folderPath) + u'/' + QString::fromUtf8(kSnapshotFile);
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads up to `size` bytes from the start of `fd`.
QByteArray ReadStart(int fd, qsizetype size) {
    QByteArray bytes(size, '\0');
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, std::size_t(size - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// Writes `record` over the start of the open file `fd` (cutting a regular file
// to it), makes sure it reached the disk (unless a sync follows: `sync`) and,
// where the file can be read back, that it reads as written. Empty when all
// went well, otherwise why not. A full disk can show at the write, at the sync
// or only in what is read back: each is a failure.
QString PutRecord(int fd, const QByteArray& record, bool regular, bool readable,
                  SnapshotSync sync) {
    if (regular && ::lseek(fd, 0, SEEK_SET) != 0)
        return ErrnoText(errno);
    qsizetype done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(fd, record.constData() + done, std::size_t(record.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ErrnoText(errno);
        if (n == 0)
            return ErrnoText(ENOSPC);
        done += n;
    }
    if (regular && ::ftruncate(fd, record.size()) != 0)
        return ErrnoText(errno);
    // Devices and some file systems can't sync; that is no failure of the write.
    if (sync == SnapshotSync::Own && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return ErrnoText(errno);
    if (regular && readable && ReadStart(fd, record.size() + 1) != record)
        return QStringLiteral("записанное не совпадает с записью");
    return {};
}

// Writes the file where it is: its owner, mode and links stay, but a failure
// halfway leaves a record that the next read reports as damaged.
QString WriteInPlace(const QByteArray& path, const QByteArray& record, SnapshotSync sync) {
    // Non-blocking: a pipe in place of the file must not hang the station.
    // O_NOFOLLOW: the path is the file itself (a link of the station's own
    // user was resolved before); a link put there meanwhile is not followed.
    const int flags = O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    bool readable = true;
    int fd = ::open(path.constData(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(path.constData(), O_WRONLY | flags, 0666);
    }
    if (fd < 0)
        return ErrnoText(errno);
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    QString failure = PutRecord(fd, record, regular, readable, sync);
    if (::close(fd) != 0 && failure.isEmpty())
        failure = ErrnoText(errno);
    return failure;
}

// A new file beside `path`, with the mode a new file gets (or that of `old`,
// the file there now); -1 when the folder does not allow it.
int CreateBeside(const QByteArray& path, QByteArray& tempPath, const struct stat* old) {
    const qsizetype slash = path.lastIndexOf('/');
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = path.left(slash + 1) + '.' + path.mid(slash + 1) + '.' +
                   QByteArray::number(QRandomGenerator::global()->generate(), 16);
        const int fd = ::open(tempPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (old)
                ::fchmod(fd, old->st_mode & 07777);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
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
    const int fd =
        ::open(SnapshotPath(folderPath).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const QByteArray record = ReadStart(fd, kSnapshotSize);
    ::close(fd);
    if (record.size() < kSnapshotSize) {
        reportDamage(QStringLiteral("Файл %1 поврежден: %2 байт вместо %3, изменения не отмечены")
                         .arg(ShownPath(folderPath))
                         .arg(record.size())
                         .arg(kSnapshotSize));
        return {};
    }
    SensorSnapshot s;
    for (int i = 0; i < 4; ++i)
        s.word |= static_cast<quint32>(static_cast<quint8>(record[i])) << (8 * i);
    int length = static_cast<quint8>(record[4]);
    if (length > kSnapshotTextMax) {
        reportDamage(QStringLiteral("Файл %1 поврежден: длина текста %2")
                         .arg(ShownPath(folderPath))
                         .arg(length));
        length = kSnapshotTextMax;
    }
    s.since = text::FromCp1251(record.mid(5, length));
    return s;
}

void WriteSnapshot(const QString& folderPath, quint32 word, const QString& timeText,
                   SnapshotSync sync) {
    const QByteArray record = SnapshotRecord(word, timeText);
    QByteArray path = SnapshotPath(folderPath);
    const auto fail = [&](const text::Reason& why) {
        throw IoError(IoFailure{IoStep::Write, ShownPath(folderPath), why, {}});
    };

    // A link of the station's own user is written through: the file it
    // points to is replaced, the link stays. Another user's link, in place of
    // the file or of its folder, is never followed.
    if (const text::Reason why = LinkRefusal(path, true); !why.IsEmpty())
        fail(why);
    struct stat link {};
    if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char real[PATH_MAX];
        if (::realpath(path.constData(), real))
            path = real;
    }
    struct stat old {};
    const bool exists = ::stat(path.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        fail(ErrnoText(EISDIR));
    // A file the station may not write stays as it is, though the folder
    // would let it be replaced.
    if (exists && ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        fail(ErrnoText(errno));

    // A device or a pipe can't be replaced; neither can a file in a folder
    // where the station may not create files (a shared folder that lets it
    // write only this file). Those are written in place.
    QByteArray tempPath;
    const int fd = exists && !S_ISREG(old.st_mode)
                       ? -1
                       : CreateBeside(path, tempPath, exists ? &old : nullptr);
    if (fd < 0) {
        if (const QString failure = WriteInPlace(path, record, sync); !failure.isEmpty())
            fail(failure);
        return;
    }
    // Otherwise the record goes to a new file that replaces the old one only
    // once it is whole (on disk, or in the file system's care, see
    // SnapshotSync): a failure leaves the old record as it was.
    QString failure = PutRecord(fd, record, true, true, sync);
    if (::close(fd) != 0 && failure.isEmpty())
        failure = ErrnoText(errno);
    if (failure.isEmpty() && ::rename(tempPath.constData(), path.constData()) != 0)
        failure = ErrnoText(errno);
    if (!failure.isEmpty()) {
        ::unlink(tempPath.constData());
        fail(failure);
    }
}

} // namespace alarms
