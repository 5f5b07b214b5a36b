#include "app/runcontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace app {
namespace {

constexpr int kConnectWaitMs = 1000;
constexpr int kAnswerWaitMs = 10000;
constexpr unsigned long kRetryPauseMs = 50; // a starting station not listening yet

const QString kRunControlWord = QStringLiteral("RUN_CONTROL ");
const QString kRaiseWord = QStringLiteral("RAISE");
const QString kStateWord = QStringLiteral("STATE");

// The user id at the other end of a connected local socket.
std::optional<uid_t> PeerUid(qintptr fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (fd < 0 || getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return cred.uid;
}

bool SameUser(const QLocalSocket& socket) {
    const std::optional<uid_t> uid = PeerUid(socket.socketDescriptor());
    return uid && *uid == getuid();
}

std::optional<QString> Send(const RunControlMessage& message, const QString& path,
                            int connectWaitMs, int answerWaitMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectWaitMs))
        return std::nullopt;
    if (!SameUser(socket))
        return std::nullopt;
    socket.write(message.Text().toUtf8() + '\n');
    socket.flush();
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.contains('\n')) {
        const qint64 left = answerWaitMs - clock.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left)))
            break;
        answer += socket.readAll();
    }
    if (!answer.contains('\n'))
        return std::nullopt;
    return QString::fromUtf8(answer).trimmed();
}

} // namespace

QString RunControlSocketPath() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/TVeltraForm-%1").arg(getuid());
}

RunControlServer::RunControlServer(Handlers handlers, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &RunControlServer::OnNewConnection);
}

bool RunControlServer::Listen(const QString& path) {
    if (m_server.listen(path))
        return true;
    // Nobody answered there (the caller asked first), so the socket is stale.
    QLocalServer::removeServer(path);
    return m_server.listen(path);
}

void RunControlServer::OnNewConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(*socket)) {
            socket->abort();
            continue;
        }
        auto serve = [this, socket] {
            if (!socket->canReadLine())
                return;
            const auto message =
                RunControlMessage::Parse(QString::fromUtf8(socket->readLine()).trimmed());
            QString answer = QStringLiteral("OK");
            if (!message) {
                answer = QStringLiteral("UNKNOWN");
            } else {
                switch (message->kind) {
                case RunControlMessage::Kind::RunControl:
                    m_handlers.runControl(message->lParam);
                    break;
                case RunControlMessage::Kind::Raise:
                    m_handlers.raise();
                    break;
                case RunControlMessage::Kind::State:
                    answer = m_handlers.state();
                    break;
                }
            }
            socket->write(answer.toUtf8() + '\n');
            socket->flush();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, serve);
        QTimer::singleShot(0, socket, serve); // the line may be there already
    }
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
