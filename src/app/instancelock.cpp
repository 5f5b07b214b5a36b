#include "app/instancelock.h"

#include "app/runcontrol.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

QString InstanceLockPath() {
    return RunControlSocketPath() + QStringLiteral(".lock");
}

InstanceLock::InstanceLock(const QString& path) : m_path(path) {}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd); // the flock goes with the last descriptor
}

InstanceLock::State InstanceLock::TryTake() {
    if (m_held)
        return State::Held;
    if (m_fd < 0) {
        // The lock lies in a private folder of the user (RunControlDir);
        // one that is not private is not used.
        const RunControlPlace place = RunControlDir();
        if (m_path.startsWith(place.folder + u'/') && !place.unsafe.isEmpty()) {
            m_why = place.folder + QStringLiteral(": ") + place.unsafe;
            return State::Unavailable;
        }
        // O_NOFOLLOW: in a shared temporary directory another user could have
        // put a link there. O_CLOEXEC: a program the station starts must not
        // keep the lock after the station has ended.
        const int fd = ::open(QFile::encodeName(m_path).constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_why = QString::fromLocal8Bit(std::strerror(errno));
            return State::Unavailable;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
            m_why = QStringLiteral("not a file of this user");
            ::close(fd);
            return State::Unavailable;
        }
        m_fd = fd;
    }
    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_held = true;
        return State::Held;
    }
    if (errno == EWOULDBLOCK)
        return State::Busy;
    m_why = QString::fromLocal8Bit(std::strerror(errno));
    return State::Unavailable;
}

} // namespace app
