/*
 * Decides by ownership whether a link may be written through, then opens the file. OpenRecord asks
 * LinkRefusal first and looks at the path again to choose the open flags; both failure paths leave
 * a text in why and a value in errno.
 */
#include "alarms/safeopen.h"

#include "alarms/records.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alarms {
namespace {

// The refusal for `path` when it is a link of another user.
QString ForeignLink(const QByteArray& path) {
    struct stat st {};
    // A path that lstat can't examine is not refused here; the later open reports its error.
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid == ::geteuid())
        return {};
    return QStringLiteral("%1 - ссылка пользователя %2, запись через нее запрещена")
        .arg(QString::fromLocal8Bit(path), OwnerName(st.st_uid));
}

} // namespace

QString LinkRefusal(const QByteArray& path, bool checkFolder) {
    if (QString why = ForeignLink(path); !why.isEmpty())
        return why;
    if (!checkFolder)
        return {};
    QByteArray folder = path;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    const qsizetype slash = folder.lastIndexOf('/');
    // "a/b.rep" leaves folder "a" to check; "b.rep" (slash -1) and "/b.rep" (slash 0) name no
    // folder worth checking.
    if (slash <= 0)
        return {};
    folder.truncate(slash);
    return ForeignLink(folder);
}

int OpenRecord(const QByteArray& path, int flags, mode_t mode, bool checkFolder, QString& why) {
    why = LinkRefusal(path, checkFolder);
    if (!why.isEmpty()) {
        errno = EPERM;
        return -1;
    }
    struct stat st {};
    // A link still here belongs to the station's user and must open without O_NOFOLLOW, which
    // would fail it with ELOOP.
    const bool ownLink = ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | (ownLink ? 0 : O_NOFOLLOW), mode);
    if (fd < 0) {
        // Saved because building the message may change errno.
        const int error = errno;
        why = errno == ELOOP
                  ? QStringLiteral("%1 - ссылка, появившаяся при открытии, запись через нее "
                                   "запрещена")
                        .arg(QString::fromLocal8Bit(path))
                  : QString::fromLocal8Bit(std::strerror(error));
        errno = error;
    }
    return fd;
}

} // namespace alarms
