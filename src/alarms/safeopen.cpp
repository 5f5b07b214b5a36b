#include "alarms/safeopen.h"

#include "alarms/records.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alarms {
namespace {

// The links followed on the way to one record at most, as the kernel's own
// limit for a path.
constexpr int kMaxLinks = 40;

text::Reason ForeignLinkText(const QByteArray& path, uid_t owner) {
    //: A record file %1 is a link that another user %2 owns.
    return text::Reason(
        QT_TRANSLATE_NOOP("text::Reason",
                          "%1 - ссылка пользователя %2, запись через нее запрещена"),
        {QString::fromLocal8Bit(path), OwnerName(owner)});
}

// The refusal for `path` when it is a link of another user.
text::Reason ForeignLink(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid == ::geteuid())
        return {};
    return ForeignLinkText(path, st.st_uid);
}

// `path` without its trailing slashes, split into the folder it names an
// entry of and that entry's name.
void Split(const QByteArray& path, QByteArray& folder, QByteArray& name) {
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : p.left(slash);
    name = slash < 0 ? p : p.mid(slash + 1);
    if (name.isEmpty())
        name = "."; // "/": the folder itself
}

// What is in a record file's place instead of a regular file.
text::Reason KindOf(mode_t mode) {
    //: What is there instead of a file: a directory.
    if (S_ISDIR(mode))
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "папка"));
    //: What is there instead of a file: a named pipe (FIFO).
    if (S_ISFIFO(mode))
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "канал"));
    //: What is there instead of a file: a socket.
    if (S_ISSOCK(mode))
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "сокет"));
    //: What is there instead of a file: a device.
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "устройство"));
    //: What is there instead of a file: something else.
    return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "не файл"));
}

// Opens a record without being led astray by a link, deciding only on what
// it has opened: each entry is opened relative to the descriptor of its
// folder, a link is looked at through a descriptor of the link itself (its
// owner and its text), and the file is taken only when the descriptor it got
// is a regular file. Renaming an entry in the meantime can make it fail, not
// make it write through a link it did not judge. (The folders on the way to
// a folder are looked up as usual, as they always were.)
class RecordOpener {
  public:
    RecordOpener(int flags, mode_t mode, text::Reason& why)
        : m_flags(flags), m_mode(mode), m_why(why) {}

    // The entry `name` of the folder `dir`, shown as `shown`: the folder it
    // is (an O_PATH descriptor) when `folder`, else the record file opened
    // with the caller's flags. -1 with m_why and errno set when it cannot be.
    int Entry(int dir, const QByteArray& name, const QByteArray& shown, bool folder, int links) {
        if (!folder) {
            // O_NONBLOCK: a pipe put in the file's place must not hold the
            // station up before it is refused.
            const int fd = ::openat(dir, name.constData(),
                                    m_flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, m_mode);
            if (fd >= 0)
                return RegularFile(fd, shown);
            if (errno != ELOOP)
                return Failed(errno);
            // A link: looked at below.
        }
        const int fd = ::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return Failed(errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return Closed(fd, errno);
        if (folder && S_ISDIR(st.st_mode))
            return fd;
        if (!S_ISLNK(st.st_mode)) {
            ::close(fd);
            // The link the file's opening met is gone again: another look.
            return folder ? Failed(ENOTDIR) : Next(dir, name, shown, folder, links);
        }
        if (st.st_uid != ::geteuid()) {
            ::close(fd);
            m_why = ForeignLinkText(shown, st.st_uid);
            errno = EPERM;
            return -1;
        }
        // The station's own link: what it says now is what this very link
        // says, whatever has become of its name.
        char text[PATH_MAX];
        const ssize_t n = ::readlinkat(fd, "", text, sizeof text);
        const int error = n < 0 ? errno : ENAMETOOLONG;
        ::close(fd);
        if (n < 0 || n == static_cast<ssize_t>(sizeof text))
            return Failed(error);
        const QByteArray target(text, n);
        QByteArray shownFolder, unused;
        Split(shown, shownFolder, unused);
        const QByteArray shownTarget = target.startsWith('/') ? target : shownFolder + '/' + target;
        return Next(dir, target, shownTarget, folder, links);
    }

    // `path` relative to `dir`: its folder by the ordinary lookup, its last
    // entry as Entry opens it.
    int Path(int dir, const QByteArray& path, const QByteArray& shown, bool folder, int links) {
        QByteArray head, name;
        Split(path, head, name);
        const int headFd = ::openat(dir, head.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (headFd < 0)
            return Failed(errno);
        const int fd = Entry(headFd, name, shown, folder, links);
        const int error = errno;
        ::close(headFd);
        errno = error;
        return fd;
    }

  private:
    int Next(int dir, const QByteArray& path, const QByteArray& shown, bool folder, int links) {
        if (links + 1 > kMaxLinks)
            return Failed(ELOOP);
        return Path(dir, path, shown, folder, links + 1);
    }

    int RegularFile(int fd, const QByteArray& shown) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return Closed(fd, errno);
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            // A record that is only read (the journal at the start) is
            // not one that may not be written.
            //: The file %1 is no regular file; %2 says what it is.
            const char* read = QT_TRANSLATE_NOOP("text::Reason", "%1 - не обычный файл (%2)");
            //: The record file %1 is no regular file (%2 says what it is): it is not written.
            const char* written = QT_TRANSLATE_NOOP(
                "text::Reason", "%1 - не обычный файл (%2), запись в него запрещена");
            m_why = text::Reason((m_flags & O_ACCMODE) == O_RDONLY ? read : written,
                                 {QString::fromLocal8Bit(shown), KindOf(st.st_mode)});
            errno = EPERM;
            return -1;
        }
        const int status = ::fcntl(fd, F_GETFL);
        if (!(m_flags & O_NONBLOCK) &&
            (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0))
            return Closed(fd, errno);
        return fd;
    }

    int Closed(int fd, int error) {
        ::close(fd);
        return Failed(error);
    }

    int Failed(int error) {
        m_why = QString::fromLocal8Bit(std::strerror(error));
        errno = error;
        return -1;
    }

    const int m_flags;
    const mode_t m_mode;
    text::Reason& m_why;
};

} // namespace

text::Reason LinkRefusal(const QByteArray& path, bool checkFolder) {
    if (text::Reason why = ForeignLink(path); !why.IsEmpty())
        return why;
    if (!checkFolder)
        return {};
    QByteArray folder = path;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash <= 0)
        return {};
    folder.truncate(slash);
    return ForeignLink(folder);
}

int OpenRecord(const QByteArray& path, int flags, mode_t mode, bool checkFolder,
               text::Reason& why) {
    why = {};
    RecordOpener opener(flags, mode, why);
    QByteArray folder, name;
    Split(path, folder, name);
    const int dir = checkFolder ? opener.Path(AT_FDCWD, folder, folder, true, 0)
                                : ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int error = errno;
        if (why.IsEmpty())
            why = QString::fromLocal8Bit(std::strerror(error));
        errno = error;
        return -1;
    }
    const int fd = opener.Entry(dir, name, path, false, 0);
    const int error = errno;
    ::close(dir);
    errno = error;
    return fd;
}

} // namespace alarms
