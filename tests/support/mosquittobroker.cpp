/*
 * Runs a real mosquitto broker and its command line clients as child processes, so that tests can
 * talk MQTT over loopback. A start writes a configuration into the broker's temporary folder,
 * launches the program and waits until its listeners take connections. The broker's log file is
 * the shared source of truth: the subscriber reads it to learn that its subscription stands, and
 * the publish counts are taken from it. A subscriber therefore needs a broker that is already up,
 * because it asks for the port and the log when it starts.
 */
#include "support/mosquittobroker.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The broker lives in sbin, which an ordinary user's PATH may lack.
QString Tool(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    // A tool found nowhere keeps its bare name, so the failure shows up when the process is
    // started and the message can name it.
    return found.isEmpty() ? name : found;
}

// A listener on loopback at `port` takes connections: 127.0.0.1, or ::1
// with `v6`.
bool Accepts(quint16 port, bool v6 = false) {
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        // On loopback a port without a listener refuses at once, so this blocking connect suits a
        // polling loop. The connection is closed again without a byte sent.
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ::close(fd);
    return ok;
}

QString UserName() {
    const passwd* pw = getpwuid(getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

bool Run(const QString& program, const QStringList& args, QString* why) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(30000)) {
        *why = program + QStringLiteral(" did not start");
        return false;
    }
    p.waitForFinished(60000);
    // Both checks are needed: a crashed program has no meaningful exit code. The merged channels
    // put the tool's own error text into the reason.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

} // namespace

// ::1 can be bound here (IPv6 is not switched off).
bool HasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a{};
    // The port stays 0, so the system picks a free one and a port already taken can't be mistaken
    // for missing IPv6.
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return bound;
}

bool WritePasswordFile(const QString& path, const QString& user, const QString& password) {
    QString why;
    // Removed first, so that a failed run leaves no file with earlier passwords behind.
    QFile::remove(path);
    return Run(Tool(QStringLiteral("mosquitto_passwd")),
               {QStringLiteral("-c"), QStringLiteral("-b"), path, user, password}, &why);
}

std::optional<TestCertificates> MakeCertificates(const QString& folder, QString* why,
                                                 const QString& names) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *why = QStringLiteral("openssl is not installed");
        return std::nullopt;
    }
    const QDir d(folder);
    TestCertificates c{d.filePath(QStringLiteral("ca.crt")),
                       d.filePath(QStringLiteral("server.crt")),
                       d.filePath(QStringLiteral("server.key"))};
    const QString caKey = d.filePath(QStringLiteral("ca.key"));
    const QString csr = d.filePath(QStringLiteral("server.csr"));
    const QString ext = d.filePath(QStringLiteral("server.ext"));
    if (!WriteFileBytes(ext,
                        "subjectAltName=" + names.toUtf8() + "\nbasicConstraints=CA:FALSE\n")) {
        *why = QStringLiteral("cannot write ") + ext;
        return std::nullopt;
    }
    // The order matters: the last step signs the request of the second with the CA key of the
    // first. The chain stops at the first failure, so the reason is that step's. With -nodes the
    // keys have no passphrase, and nothing stops to ask for one.
    const bool ok = Run(openssl,
                        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
                         c.caFile, "-days", "2", "-subj", "/CN=lork test CA"},
                        why) &&
                    Run(openssl,
                        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", c.keyFile, "-out", csr,
                         "-subj", "/CN=localhost"},
                        why) &&
                    Run(openssl,
                        {"x509", "-req", "-in", csr, "-CA", c.caFile, "-CAkey", caKey,
                         "-CAcreateserial", "-out", c.certFile, "-days", "2", "-extfile", ext},
                        why);
    if (!ok)
        return std::nullopt;
    return c;
}

MosquittoBroker::MosquittoBroker(BrokerOptions options) : m_options(std::move(options)) {}

MosquittoBroker::~MosquittoBroker() {
    Kill();
}

void MosquittoBroker::WriteConfig() const {
    QString c;
    // Run as root, the broker would otherwise change to the mosquitto
    // account, which cannot enter a temporary folder of root's.
    c += QStringLiteral("user %1\n").arg(UserName());
    c += QStringLiteral("allow_anonymous %1\n")
             .arg(m_options.allowAnonymous ? QStringLiteral("true") : QStringLiteral("false"));
    if (!m_options.passwordFile.isEmpty())
        c += QStringLiteral("password_file %1\n").arg(m_options.passwordFile);
    c += QStringLiteral("persistence %1\n")
             .arg(m_options.persistence ? QStringLiteral("true") : QStringLiteral("false"));
    c += QStringLiteral("persistence_location %1/\n").arg(m_dir.path());
    c += QStringLiteral("log_dest file %1/mosquitto.log\n").arg(m_dir.path());
    // PublishesReceived and MqttSubscriber::Start search the log for PUBLISH and SUBACK lines,
    // which a narrower log type would leave out.
    c += QStringLiteral("log_type all\nconnection_messages true\n");
    // A subscriber of the tests may lag a thousand messages behind.
    c += QStringLiteral("max_queued_messages 100000\nmax_inflight_messages 100\n");
    // Both loopback addresses where the machine has the IPv6 one: a client
    // that names the broker "localhost" may be handed ::1 first.
    QStringList addresses = {QStringLiteral("127.0.0.1")};
    if (HasIpv6Loopback())
        addresses << QStringLiteral("::1");
    for (const QString& address : addresses) {
        // The certificate lines belong to the listener above them, so they are repeated for each
        // address.
        c += QStringLiteral("listener %1 %2\n").arg(m_port).arg(address);
        if (!m_options.certFile.isEmpty())
            c += QStringLiteral("certfile %1\nkeyfile %2\n")
                     .arg(m_options.certFile, m_options.keyFile);
    }
    if (m_options.websockets) {
        c += QStringLiteral("listener %1 127.0.0.1\nprotocol websockets\n").arg(m_wsPort);
        if (!m_options.httpDir.isEmpty())
            c += QStringLiteral("http_dir %1\n").arg(m_options.httpDir);
    }
    WriteFileBytes(m_dir.filePath(QStringLiteral("mosquitto.conf")), c.toUtf8());
}

bool MosquittoBroker::Start() {
    if (Running())
        return true;
    // A port once chosen is kept, so a broker started again is found by its clients at the same
    // address.
    if (m_port != 0)
        return StartOnce();
    // A port found free may be taken before the broker binds it: pick again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreeLoopbackPort();
        m_wsPort = m_options.websockets ? FreeLoopbackPort() : 0;
        if (m_port != 0 && m_port != m_wsPort && StartOnce())
            return true;
        // Only a taken port is worth another try; other failures, such as a missing program, would
        // just repeat.
        if (!m_failure.contains(QStringLiteral("in use")))
            break;
    }
    return false;
}

bool MosquittoBroker::StartOnce() {
    m_failure.clear();
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return false;
    }
    WriteConfig();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(Tool(QStringLiteral("mosquitto")),
                     {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!m_process->waitForStarted(30000)) {
        m_failure = QStringLiteral("mosquitto did not start: ") + m_process->errorString();
        return false;
    }
    // The wait also ends when the process exits, so a broker that rejects its configuration fails
    // at once and not after 30 seconds. Each listener is probed, since one may be open before
    // another.
    const bool up = WaitFor(
        [&] {
            return m_process->state() != QProcess::Running ||
                   (Accepts(m_port) && (!HasIpv6Loopback() || Accepts(m_port, true)) &&
                    (m_wsPort == 0 || Accepts(m_wsPort)));
        },
        std::chrono::seconds(30));
    // A finished wait may mean either outcome, hence the second look at the process state.
    if (!up || m_process->state() != QProcess::Running) {
        m_failure = QStringLiteral("mosquitto did not come up: ") +
                    QString::fromLocal8Bit(m_process->readAll()) + Log();
        Kill();
        return false;
    }
    return true;
}

bool MosquittoBroker::Running() const {
    // A paused broker still counts as running, because its process exists.
    return m_process && m_process->state() == QProcess::Running;
}

void MosquittoBroker::Stop() {
    if (!Running())
        return;
    // A stopped process can't act on SIGTERM; the signal stays pending and is delivered when
    // Resume continues the process. Sent in this order, it is already waiting when the broker
    // wakes.
    if (m_paused)
        ::kill(pid_t(m_process->processId()), SIGTERM);
    Resume();
    StopProcess(*m_process);
}

void MosquittoBroker::Kill() {
    if (!Running())
        return;
    // SIGKILL ends even a paused process and gives the broker no chance to save its state, unlike
    // Stop.
    m_process->kill();
    m_process->waitForFinished(30000);
}

void MosquittoBroker::Pause() {
    // The system still completes TCP connections to a paused broker, up to the listener's backlog,
    // but nothing answers on them: clients see silence, not a refusal.
    if (Running() && ::kill(pid_t(m_process->processId()), SIGSTOP) == 0)
        m_paused = true;
}

void MosquittoBroker::Resume() {
    if (Running())
        ::kill(pid_t(m_process->processId()), SIGCONT);
    m_paused = false;
}

QString MosquittoBroker::Log() const {
    return QString::fromUtf8(ReadFileBytes(m_dir.filePath(QStringLiteral("mosquitto.log"))));
}

// Counts the log's PUBLISH lines from one client on one topic: first those without the DUP flag,
// then those with it. The sample line below gives {0, 1}. Escaping keeps dots or plus signs in the
// names literal, and the closing quote keeps 'a/1' from matching 'a/10'.
std::pair<int, int> MosquittoBroker::PublishesReceived(const QString& clientId,
                                                       const QString& topic) const {
    // "Received PUBLISH from station (d1, q1, r0, m5, 'a/1', ... (3 bytes))"
    const QRegularExpression re(
        QStringLiteral("Received PUBLISH from %1 \\(d([01]), q\\d, r\\d, m\\d+, '%2'")
            .arg(QRegularExpression::escape(clientId), QRegularExpression::escape(topic)));
    std::pair<int, int> got{0, 0};
    for (auto it = re.globalMatch(Log()); it.hasNext();) {
        if (it.next().captured(1) == QStringLiteral("1"))
            ++got.second;
        else
            ++got.first;
    }
    return got;
}

MqttSubscriber::MqttSubscriber(const MosquittoBroker& broker, QString topic, QString clientId)
    : m_broker(broker), m_topic(std::move(topic)), m_clientId(std::move(clientId)) {}

MqttSubscriber::~MqttSubscriber() {
    Stop();
}

bool MqttSubscriber::Start(std::chrono::milliseconds limit) {
    static int made = 0;
    // The broker's log tells when the subscription stands; it names the
    // client, so a subscriber without a session gets a name of its own too.
    const QString id =
        m_clientId.isEmpty()
            ? QStringLiteral("sub-%1-%2").arg(QCoreApplication::applicationPid()).arg(++made)
            : m_clientId;
    const QString subacked = QStringLiteral("Sending SUBACK to %1").arg(id);
    // A named client may have subscribed before, and its old SUBACK lines are still in the log.
    // With one there already, the wait below needs a second.
    const qsizetype before = m_broker.Log().count(subacked);
    QStringList args{QStringLiteral("-h"),
                     QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"),
                     QString::number(m_broker.Port()),
                     QStringLiteral("-t"),
                     m_topic,
                     QStringLiteral("-v"),
                     QStringLiteral("-q"),
                     QStringLiteral("1"),
                     QStringLiteral("-i"),
                     id};
    // With -c the broker keeps the session of a named client, so messages sent while it is away
    // can reach it on its next start.
    if (!m_clientId.isEmpty())
        args << QStringLiteral("-c");
    // Half a line left from an earlier run must not be joined to the new output; complete messages
    // stay.
    m_pending.clear();
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(Tool(QStringLiteral("mosquitto_sub")), args);
    if (!m_process.waitForStarted(30000))
        return false;
    return WaitFor(
               [&] {
                   return m_broker.Log().count(subacked) > before ||
                          m_process.state() != QProcess::Running;
               },
               limit) &&
           m_process.state() == QProcess::Running;
}

void MqttSubscriber::Stop() {
    Pull();
    StopProcess(m_process);
    // Takes in what was printed up to the end of the process.
    Pull();
}

void MqttSubscriber::Pull() {
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // Output arrives in arbitrary pieces, so only complete lines become messages: "a/1 x\na/2"
    // yields "a/1 x" and keeps "a/2" until its newline comes.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_messages << QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
}

QStringList MqttSubscriber::Messages() {
    Pull();
    return m_messages;
}

bool MqttSubscriber::WaitForMessages(int count, std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
            Pull();
            // The count covers the messages gathered so far, not just those since the last call.
            return m_messages.size() >= count;
        },
        limit);
}

QStringList ReadRetained(const MosquittoBroker& broker, const QString& topic, int count,
                         std::chrono::seconds limit) {
    QProcess p;
    p.start(Tool(QStringLiteral("mosquitto_sub")),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(broker.Port()), QStringLiteral("-t"), topic, QStringLiteral("-v"),
             QStringLiteral("--retained-only"), QStringLiteral("-C"), QString::number(count),
             QStringLiteral("-W"), QString::number(limit.count())});
    // The tool gives up by itself after limit seconds; the 30 seconds on top leave it time to
    // start and exit. A limit of 10 waits at most 40000 ms.
    p.waitForFinished(int(limit.count()) * 1000 + 30000);
    QStringList lines;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    return lines;
}

} // namespace testsupport
