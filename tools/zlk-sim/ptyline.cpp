/*
 * Runs the master side of a pseudo-terminal and tells its owner when a station opens, writes to or
 * closes the other side. Open() has to succeed before Publish() and Send() are of use. From then
 * on a timer and a socket notifier take turns: Probe() polls while the slave is closed, then hands
 * over to ReadAvailable(), which hands back once a read shows a hangup. m_farEnd records whose
 * turn it is, while Send() asks the kernel afresh through SlaveHeld().
 */
#include "ptyline.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace zlksim {

namespace {

// A station that stops reading lets the line's buffer fill up; a write waits
// this long for room before its bytes count as lost.
constexpr auto kSendPatience = 2s;

// Reads errno, so it has to be called straight after the failing call, before another library call
// can overwrite it.
QString ErrnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PtyLine::PtyLine() {
    m_probe.setInterval(kProbeInterval);
    connect(&m_probe, &QTimer::timeout, this, &PtyLine::Probe);
}

PtyLine::~PtyLine() {
    // The link is removed only while it still points to this slave; if another process has since
    // replaced it, it stays.
    if (!m_linkPath.isEmpty() && QFile::symLinkTarget(m_linkPath) == m_slavePath)
        QFile::remove(m_linkPath);
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyLine::Open(QString& error) {
    // O_NONBLOCK lets the read loops end with EAGAIN when the queue is empty, and lets Send() keep
    // its own deadline.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        error = ErrnoText("no pseudo-terminal");
        return false;
    }
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        error = ErrnoText("no pseudo-terminal name");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);

    termios tio{};
    if (::tcgetattr(m_master, &tio) != 0) {
        error = ErrnoText("pseudo-terminal settings");
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(m_master, TCSANOW, &tio) != 0) {
        error = ErrnoText("pseudo-terminal raw mode");
        return false;
    }

    // A master whose slave has never been opened does not poll as hung up;
    // one open and close of the slave makes it do so until the station opens it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0) {
        error = ErrnoText("cannot open the far end");
        return false;
    }
    ::close(slave);

    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    // Stays off until Probe() finds the slave held, because a hung-up master counts as readable
    // and would fire without pause.
    m_notifier->setEnabled(false);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyLine::ReadAvailable);
    m_probe.start();
    return true;
}

bool PtyLine::Publish(const QString& linkPath, QString& error) {
    const QFileInfo old(linkPath);
    // Tested before exists(), which follows links and so reports false for a link whose old target
    // is gone.
    if (old.isSymLink()) {
        if (!QFile::remove(linkPath)) {
            error = QStringLiteral("cannot replace the old link %1").arg(linkPath);
            return false;
        }
    } else if (old.exists()) {
        error = QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath);
        return false;
    }
    if (::symlink(QFile::encodeName(m_slavePath).constData(),
                  QFile::encodeName(linkPath).constData()) != 0) {
        error = ErrnoText("cannot make the link");
        return false;
    }
    m_linkPath = linkPath;
    return true;
}

bool PtyLine::Send(const QByteArray& bytes) {
    if (m_master < 0 || !SlaveHeld())
        return false;
    qsizetype done = 0;
    // One deadline covers the whole call, however many partial writes it takes. The wait blocks
    // the calling thread.
    const auto deadline = std::chrono::steady_clock::now() + kSendPatience;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The cast truncates, so a remainder of 0.4 ms becomes 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

void PtyLine::ReadAvailable() {
    QByteArray got;
    bool hungUp = false;
    for (;;) {
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Nothing more for now, or (0 or EIO) the slave has been closed.
            hungUp = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
            break;
        }
    }
    // Delivered before the hangup is reported, so the station's last bytes are still handled in
    // the state they were sent in.
    if (!got.isEmpty())
        Q_EMIT Received(got);
    if (hungUp && m_farEnd == FarEnd::Open) {
        m_notifier->setEnabled(false);
        m_farEnd = FarEnd::Closed;
        Q_EMIT FarEndClosed();
        m_probe.start();
    }
}

void PtyLine::Probe() {
    if (!SlaveHeld()) {
        // A station that came and went between two probes may have left bytes
        // behind; nobody waits for an answer to them.
        char buffer[4096];
        while (::read(m_master, buffer, sizeof buffer) > 0) {
        }
        return;
    }
    m_probe.stop();
    // Set before ReadAvailable() runs, since that reports a closure only from Open.
    m_farEnd = FarEnd::Open;
    Q_EMIT FarEndOpened();
    // Enabled before the first read: if the station has already gone again, ReadAvailable()
    // switches the notifier back off and restarts the probe.
    m_notifier->setEnabled(true);
    ReadAvailable();
}

bool PtyLine::SlaveHeld() const {
    // A zero timeout makes this a mere look; poll() reports POLLHUP whether or not it was asked
    // for.
    pollfd p{m_master, POLLIN, 0};
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

} // namespace zlksim
