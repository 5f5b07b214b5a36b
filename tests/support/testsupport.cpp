#include "support/testsupport.h"

#include "text/cp1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

Pty::Pty() {
    // O_NOCTTY keeps the terminal from becoming the test's controlling one; O_CLOEXEC keeps the
    // master out of the programs the test starts.
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    m_slavePath = QString::fromLocal8Bit(name);
    // Non-blocking, so that a full line gives Write() EAGAIN instead of stopping it inside the
    // system call.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    if (m_master >= 0)
        ::close(m_master);
}

void Pty::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    // A write may take just part of the bytes, so the loop goes on from `done`. It has no time
    // limit and processes no events: the slave side must be drained by another process or thread.
    while (done < bytes.size()) {
        ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("pseudo-terminal write failed");
        } else {
            QThread::msleep(1);
        }
    }
}

QByteArray Pty::ReadFor(std::chrono::milliseconds window, int until) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    // `until` ends the wait but does not cap the result: with until = 10, a single read that
    // brings 25 bytes returns all 25.
    while (clock.elapsed() < window.count() && (until < 0 || got.size() < until)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
        }
    }
    return got;
}

QByteArray Pty::ReadUntil(const QByteArray& needle, std::chrono::milliseconds limit) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    // The search covers everything read so far, so a needle split between two slices is found.
    // Bytes after it may be returned too and are then gone from the line; after a timeout the
    // result lacks the needle.
    while (!got.contains(needle) && clock.elapsed() < limit.count())
        got += ReadFor(20ms);
    return got;
}

bool Pty::SlaveClosed(std::chrono::milliseconds limit) {
    // With no slave descriptor open anywhere, the master reports a hang-up.
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{m_master, 0, 0};
        // POLLHUP is reported without being asked for, so no events are requested and unread input
        // does not end the poll.
        if (::poll(&p, 1, 10) > 0 && (p.revents & POLLHUP))
            return true;
    } while (clock.elapsed() < limit.count());
    return false;
}

unsigned Pty::SlaveSpeed() const {
    // Read through the master: on Linux it reports the settings of the slave
    // side. Opening the slave again would fail with EBUSY for anyone but root
    // while the station holds it in exclusive mode (TIOCEXCL).
    termios t{};
    if (tcgetattr(m_master, &t) != 0)
        return 0;
    return static_cast<unsigned>(cfgetospeed(&t));
}

StationHome::StationHome() {
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString StationHome::SettingsPath() const {
    return m_config.path() + QStringLiteral("/НПФ Велтра/ЛОРК_ЗЛК.conf");
}

QString StationHome::SocketPath() const {
    return m_runtime.path() + QStringLiteral("/TVeltraForm-%1").arg(getuid());
}

QProcessEnvironment StationHome::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // VirtualDesktop::Start() replaces this with "xcb" for tests that need real windows.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LORK_UNATTENDED"), QStringLiteral("1"));
    return env;
}

void StoreSettings(const QString& file, const SettingsValues& modem, const SettingsValues& main) {
    QSettings s(file, QSettings::IniFormat);
    // Written before beginGroup(), so these keys belong to no group. Keys already in the file and
    // not named here stay.
    for (const auto& [key, value] : main)
        s.setValue(key, value);
    s.beginGroup(QStringLiteral("Модем2"));
    for (const auto& [key, value] : modem)
        s.setValue(key, value);
    s.endGroup();
    // Puts the values on disk now, for a process started next.
    s.sync();
}

void StationHome::StoreSettings(const SettingsValues& modem, const SettingsValues& main) const {
    // Qualified, because the member of the same name hides the free function.
    testsupport::StoreSettings(SettingsPath(), modem, main);
}

void StopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

QString ProcessLines::Next(const QString& pattern, std::chrono::milliseconds limit) {
    const QRegularExpression re(pattern);
    QString found;
    WaitFor(
        [&] {
            if (!found.isEmpty()) // WaitFor asks once more at the end
                return true;
            Pull();
            // m_next moves past lines that do not match as well, so a later call cannot find them.
            // After "a", "b", "c", Next("b") leaves m_next at 2, and "a" is then seen by All()
            // alone.
            for (; m_next < m_lines.size(); ++m_next) {
                if (re.match(m_lines[m_next]).hasMatch()) {
                    found = m_lines[m_next++];
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

const QStringList& ProcessLines::All() {
    Pull();
    return m_lines;
}

void ProcessLines::Pull() {
    // canReadLine() and readLine() work on the current channel, which another reader of the same
    // process may have switched. An unfinished line stays in the process's buffer until its
    // newline comes.
    m_p.setReadChannel(m_channel);
    while (m_p.canReadLine())
        m_lines << QString::fromUtf8(m_p.readLine()).trimmed();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asked again even after the loop saw true, so `done` runs at least twice and must bear
    // repeating; this also catches a change made by the last events.
    return done();
}

QByteArray Cp1251Lines(const QString& text) {
    QString crlf = text;
    // Expects bare "\n": a "\r\n" already in the text would become "\r\r\n".
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text::ToCp1251(crlf);
}

int EnvNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // Unset, "abc", "0" and "-3" all give the fallback.
    return ok && value > 0 ? value : fallback;
}

QString SimulatorBin() {
    return QFileInfo(QStringLiteral(LORK_ALARM_BIN))
        .dir()
        .filePath(QStringLiteral("tools/zlk-sim"));
}

QByteArray ReadFileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool WritePassport(const QString& work, const QString& folder, const QString& site, int serial,
                   const QString& password, const QString& dial) {
    // The result is not used, since mkdir() also fails for a folder that exists; if it is really
    // missing, open() below fails.
    QDir(work).mkdir(folder);
    QFile f(work + "/" + folder + "/Паспорт.dat");
    return f.open(QIODevice::WriteOnly) &&
           f.write(Cp1251Lines(QStringLiteral("Site=%1\nНомер=%2\nModemDial=%3\nPassword=%4\n")
                                   .arg(site, QString::number(serial), dial, password))) > 0;
}

namespace {
quint16 FreeLoopback(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    quint16 port = 0;
    // Port 0 in `a` lets the kernel choose, and getsockname() reads the choice back into `a`. If
    // either call fails the result stays 0, which callers take as no port.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}
} // namespace

quint16 FreeLoopbackPort() {
    return FreeLoopback(SOCK_STREAM);
}

quint16 FreeLoopbackUdpPort() {
    return FreeLoopback(SOCK_DGRAM);
}

} // namespace testsupport
