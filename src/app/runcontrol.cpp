#include "app/runcontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace app {
namespace {

constexpr int kConnectWaitMs = 1000;
constexpr int kAnswerWaitMs = 10000;
constexpr unsigned long kRetryPauseMs = 50; // a starting station not listening yet
constexpr int kBusyRetryMs = 10;            // a full backlog: tried again this often
// Far longer than any message: a connection that sends more without a line
// end is no run-control program, and is dropped.
constexpr qsizetype kMaxLine = 1024;

const QString kRunControlWord = QStringLiteral("RUN_CONTROL ");
const QString kRaiseWord = QStringLiteral("RAISE");
const QString kStateWord = QStringLiteral("STATE");

// The user id at the other end of a connected local socket.
std::optional<uid_t> PeerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return cred.uid;
}

bool SameUser(int fd) {
    const std::optional<uid_t> uid = PeerUid(fd);
    return uid && *uid == getuid();
}

// The address of the socket file `path`, or nothing when the path does not
// fit an AF_UNIX address.
std::optional<sockaddr_un> Address(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

// The whole of `bytes` to a stream socket; false when the other end is gone.
bool SendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kConnectWaitMs) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Waits until `fd` has something to read, for at most `ms`.
bool WaitReadable(int fd, qint64 ms) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, static_cast<int>(std::max<qint64>(ms, 0)));
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// A connected socket to the station at `path`, or -1 when none listens there
// (or it is full) for `connectWaitMs`.
int Connect(const QByteArray& path, int connectWaitMs) {
    const std::optional<sockaddr_un> address = Address(path);
    if (!address)
        return -1;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        // EAGAIN: the station's backlog is full, it is busy; anything else
        // (no file, nobody listening) is no station.
        if (error != EAGAIN || clock.elapsed() + kBusyRetryMs > connectWaitMs)
            return -1;
        QThread::msleep(kBusyRetryMs);
    }
}

std::optional<QString> Send(const RunControlMessage& message, const QString& path,
                            int connectWaitMs, int answerWaitMs) {
    const int fd = Connect(QFile::encodeName(path), connectWaitMs);
    if (fd < 0)
        return std::nullopt;
    QByteArray answer;
    if (SameUser(fd) && SendAll(fd, message.Text().toUtf8() + '\n')) {
        QElapsedTimer clock;
        clock.start();
        while (!answer.contains('\n') && WaitReadable(fd, answerWaitMs - clock.elapsed())) {
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
    }
    ::close(fd);
    if (!answer.contains('\n'))
        return std::nullopt;
    return QString::fromUtf8(answer.first(answer.indexOf('\n'))).trimmed();
}

} // namespace

namespace {

// Why `dir` is no private folder of this user: not a folder (a link is
// none), another owner, or open to others. Empty when it is one.
QString NotPrivate(const QString& dir) {
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    if (st.st_uid != ::getuid())
        return QStringLiteral("owned by uid %1").arg(st.st_uid);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("open to other users (mode %1)")
            .arg(st.st_mode & 07777, 4, 8, QChar(u'0'));
    return {};
}

} // namespace

RunControlPlace RunControlDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && NotPrivate(runtime).isEmpty())
        return {runtime, {}};
    // No private runtime folder (a cron job, su, some display managers): a
    // folder of this user's own in the temporary folder, never one that
    // another user made.
    const QString own = QDir::tempPath() + QStringLiteral("/lork-alarm-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return {own, NotPrivate(own)};
}

QString RunControlSocketPath() {
    return RunControlDir().folder + QStringLiteral("/TVeltraForm-%1").arg(::getuid());
}

RunControlServer::RunControlServer(Handlers handlers, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers)) {}

RunControlServer::~RunControlServer() {
    Close();
}

void RunControlServer::Close() {
    while (!m_clients.empty())
        Drop(m_clients.back().get());
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // The file is removed only while it is still the one this server made.
    struct stat st {};
    if (!m_path.isEmpty() && ::lstat(m_path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_ino == m_inode)
        ::unlink(m_path.constData());
    m_path.clear();
}

bool RunControlServer::Listen(const QString& path) {
    Close();
    const QByteArray file = QFile::encodeName(path);
    const std::optional<sockaddr_un> address = Address(file);
    if (!address)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The socket file takes the mode of the socket: its user's alone from the
    // moment it exists.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    const auto bindTo = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    };
    bool bound = bindTo();
    if (!bound && errno == EADDRINUSE) {
        // Nobody answered there (the caller asked first), so the socket is
        // stale; anything but a socket is left alone.
        struct stat st {};
        if (::lstat(file.constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            ::unlink(file.constData()) == 0)
            bound = bindTo();
    }
    struct stat st {};
    if (!bound || ::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0 ||
        ::stat(file.constData(), &st) != 0 || ::listen(fd, 16) != 0) {
        if (bound)
            ::unlink(file.constData());
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = file;
    m_inode = st.st_ino;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &RunControlServer::Accept);
    return true;
}

void RunControlServer::Accept() {
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: all taken; anything else: tried again when readable
        }
        if (!SameUser(fd)) {
            ::close(fd); // refused unread
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Client* raw = client.get();
        connect(client->notifier.get(), &QSocketNotifier::activated, this,
                [this, raw] { Read(raw); });
        m_clients.push_back(std::move(client));
    }
}

void RunControlServer::Read(Client* client) {
    char buffer[512];
    ssize_t n;
    do {
        n = ::recv(client->fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) { // gone before its line was complete
        Drop(client);
        return;
    }
    client->line.append(buffer, n);
    const qsizetype end = client->line.indexOf('\n');
    if (end < 0) {
        if (client->line.size() > kMaxLine)
            Drop(client);
        return;
    }
    // One message a connection: the answer, then the end of it. The handlers
    // may run an event loop of their own, so the client is taken out of the
    // list first and closed here whatever they do.
    client->notifier->setEnabled(false);
    const QByteArray line = client->line.first(end);
    const std::unique_ptr<Client> owned = Take(client);
    const QString answer = Answer(line);
    SendAll(owned->fd, answer.toUtf8() + '\n');
    Release(*owned);
}

std::unique_ptr<RunControlServer::Client> RunControlServer::Take(Client* client) {
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [client](const auto& c) { return c.get() == client; });
    if (it == m_clients.end())
        return nullptr;
    std::unique_ptr<Client> owned = std::move(*it);
    m_clients.erase(it);
    return owned;
}

void RunControlServer::Drop(Client* client) {
    if (const std::unique_ptr<Client> owned = Take(client))
        Release(*owned);
}

// The notifier may be the one whose signal runs now: it goes later, after
// it has stopped watching the descriptor.
void RunControlServer::Release(Client& client) {
    client.notifier->setEnabled(false);
    client.notifier.release()->deleteLater();
    ::close(client.fd);
    client.fd = -1;
}

QString RunControlServer::Answer(const QByteArray& line) {
    const auto message = RunControlMessage::Parse(QString::fromUtf8(line).trimmed());
    if (!message)
        return QStringLiteral("UNKNOWN");
    switch (message->kind) {
    case RunControlMessage::Kind::RunControl:
        m_handlers.runControl(message->lParam);
        break;
    case RunControlMessage::Kind::Raise:
        m_handlers.raise();
        break;
    case RunControlMessage::Kind::State:
        return m_handlers.state();
    }
    return QStringLiteral("OK");
}

QString RunControlMessage::Text() const {
    switch (kind) {
    case Kind::RunControl:
        return kRunControlWord + QString::number(lParam);
    case Kind::Raise:
        return kRaiseWord;
    case Kind::State:
        return kStateWord;
    }
    return {};
}

std::optional<RunControlMessage> RunControlMessage::Parse(const QString& line) {
    if (line == kRaiseWord)
        return Raise();
    if (line == kStateWord)
        return State();
    if (line.startsWith(kRunControlWord)) {
        bool ok = false;
        const int lParam = line.mid(kRunControlWord.size()).toInt(&ok);
        if (ok)
            return RunControlMessage{Kind::RunControl, lParam};
    }
    return std::nullopt;
}

std::optional<QString> SendToStation(const RunControlMessage& message, const QString& path) {
    return Send(message, path, kConnectWaitMs, kAnswerWaitMs);
}

SecondStart RaiseRunningStation(const std::function<bool()>& tryTakeLock,
                                std::chrono::milliseconds limit, const QString& path) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (tryTakeLock())
            return SecondStart::LockTaken;
        const qint64 left = limit.count() - clock.elapsed();
        if (left <= 0)
            return SecondStart::NoAnswer;
        // A station busy with its start-up (a large passport) answers once its
        // event loop runs: wait for that as long as the limit allows.
        const int wait = static_cast<int>(left);
        if (Send(RunControlMessage::Raise(), path, std::min(wait, kConnectWaitMs), wait))
            return SecondStart::Raised;
        QThread::msleep(kRetryPauseMs);
    }
}

} // namespace app
