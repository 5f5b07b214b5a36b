/*
 * Runs snmptrapd as a child process and turns its text output back into ReceivedTrap records.
 * Start() settles the port; StartOnce() writes the configuration, launches the daemon and waits
 * for its version banner. What it prints gathers in m_output, filled by the readyRead handler and
 * by Log() and kept over restarts. Traps() parses that whole text anew at each call, and
 * WaitForTraps() repeats this while WaitFor() runs the event loop.
 */
#include "support/snmptrapd.h"

#include "support/testsupport.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* kPrefix = "LORK-ALARM-MIB::";

// snmptrapd lives in sbin, which an ordinary user's PATH may lack.
QString TrapdBin() {
    QString found = QStandardPaths::findExecutable(QStringLiteral("snmptrapd"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            QStringLiteral("snmptrapd"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    // When neither search finds it, the bare name goes on to QProcess, so the lack shows up as a
    // failed start with its reason in Failure().
    return found.isEmpty() ? QStringLiteral("snmptrapd") : found;
}

} // namespace

QString MibFolder() {
    return QStringLiteral(LORK_SOURCE_DIR "/mibs");
}

QString ReceivedTrap::Value(const QString& object) const {
    const QString v = objects.value(object);
    // The cut is at the first ": ", so "STRING: a: b" gives "a: b". A value without a type comes
    // back whole, an unknown object as an empty string.
    const qsizetype colon = v.indexOf(QStringLiteral(": "));
    return colon < 0 ? v : v.mid(colon + 2);
}

SnmpTrapd::SnmpTrapd(TrapdOptions options) : m_options(std::move(options)) {}

SnmpTrapd::~SnmpTrapd() {
    // Members go in reverse order, m_output before m_process, and the readyRead handler writes to
    // m_output; so the process is ended here, while both exist.
    if (Running()) {
        m_process->kill();
        m_process->waitForFinished(30000);
    }
}

bool SnmpTrapd::Start() {
    if (Running())
        return true;
    if (m_port != 0)
        return StartOnce();
    // The port is only probed and closed again, so another process can take it before snmptrapd
    // binds it; each attempt asks for a port anew.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreeLoopbackUdpPort();
        if (m_port != 0 && StartOnce())
            return true;
    }
    return false;
}

bool SnmpTrapd::StartOnce() {
    m_failure.clear();
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return false;
    }
    const QDir dir(m_dir.path());
    QString conf = QStringLiteral("authCommunity log,execute,net %1\n").arg(m_options.community);
    if (!m_options.user.isEmpty())
        conf += QStringLiteral("createUser %1 SHA %2 AES %3\nauthUser log,execute,net %1 priv\n")
                    .arg(m_options.user, m_options.authKey, m_options.privKey);
    WriteFileBytes(dir.filePath(QStringLiteral("snmptrapd.conf")), conf.toUtf8());
    // The log keeps the banners of earlier starts, so a restart counts as up when their number
    // grows, say from 1 to 2. Log() also saves what the old process left unread, before the next
    // line destroys it.
    const qsizetype before = Log().count(QStringLiteral("NET-SNMP version"));

    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its persistent state (the engine's boots) and any snmp.conf in the
    // temporary folder, never in /var/lib/snmp or ~/.snmp.
    env.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("SNMPCONFPATH"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("MIBDIRS"), MibFolder());
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(m_process.get(), &QProcess::readyRead,
                     [this, process = m_process.get()] { m_output += process->readAll(); });
    // One line a notification: its security, then each object, by tabs.
    m_process->start(TrapdBin(),
                     {QStringLiteral("-f"), QStringLiteral("-n"), QStringLiteral("-C"),
                      QStringLiteral("-c"), dir.filePath(QStringLiteral("snmptrapd.conf")),
                      QStringLiteral("-M"), MibFolder(), QStringLiteral("-m"),
                      QStringLiteral("LORK-ALARM-MIB"), QStringLiteral("-Lo"), QStringLiteral("-F"),
                      QStringLiteral("TRAP %P\t%V\t%v\n"),
                      QStringLiteral("udp:127.0.0.1:%1").arg(m_port)});
    if (!m_process->waitForStarted(30000)) {
        m_failure = QStringLiteral("snmptrapd did not start: ") + m_process->errorString();
        return false;
    }
    const bool up = WaitFor(
        [&] {
            return m_process->state() != QProcess::Running ||
                   Log().count(QStringLiteral("NET-SNMP version")) > before;
        },
        std::chrono::seconds(30));
    // The wait also ends when the process dies, so `up` alone does not mean that it listens.
    if (!up || m_process->state() != QProcess::Running) {
        m_failure = QStringLiteral("snmptrapd did not come up: ") + Log();
        if (Running())
            m_process->kill();
        m_process->waitForFinished(30000);
        return false;
    }
    return true;
}

bool SnmpTrapd::Running() const {
    return m_process && m_process->state() == QProcess::Running;
}

void SnmpTrapd::Stop() {
    if (Running())
        StopProcess(*m_process);
    // Called for its side effect: it moves the last output into m_output.
    Log();
}

QString SnmpTrapd::Log() const {
    if (m_process)
        m_output += m_process->readAll();
    return QString::fromUtf8(m_output);
}

QList<ReceivedTrap> SnmpTrapd::Traps() const {
    QList<ReceivedTrap> traps;
    for (const QString& line : Log().split(u'\n')) {
        if (!line.startsWith(QStringLiteral("TRAP ")))
            continue;
        ReceivedTrap trap;
        trap.line = line;
        const QStringList parts = line.mid(5).split(u'\t');
        trap.security = parts.value(0);
        // Part 0 is the security text. A part without " = " is no object and is passed over.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const qsizetype eq = parts[i].indexOf(QStringLiteral(" = "));
            if (eq < 0)
                continue;
            QString name = parts[i].left(eq);
            const QString value = parts[i].mid(eq + 3);
            // The notification is known by its value, not its name: "OID:
            // LORK-ALARM-MIB::lorkAlarmTaken" is cut after 5 + 16 characters, leaving
            // "lorkAlarmTaken".
            if (value.startsWith(QStringLiteral("OID: ") + QString::fromLatin1(kPrefix)))
                trap.notification = value.mid(5 + int(qstrlen(kPrefix)));
            if (name.startsWith(QString::fromLatin1(kPrefix))) {
                name = name.mid(int(qstrlen(kPrefix)));
                // ".0" marks the single instance of a scalar object; other indexes stay in the
                // name.
                if (name.endsWith(QStringLiteral(".0")))
                    name.chop(2);
                trap.objects.insert(name, value);
            }
        }
        traps << trap;
    }
    return traps;
}

bool SnmpTrapd::WaitForTraps(int count, std::chrono::milliseconds limit,
                             const std::function<bool(const ReceivedTrap&)>& which) {
    return WaitFor(
        [&] {
            // Counts from the first start on, so notifications that came before this call count
            // too.
            int seen = 0;
            for (const ReceivedTrap& t : Traps())
                if (!which || which(t))
                    ++seen;
            return seen >= count;
        },
        limit);
}

} // namespace testsupport
