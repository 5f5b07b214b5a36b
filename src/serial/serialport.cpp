#include "serial/serialport.h"

#include "serial/baudrate.h"
#include "serial/portlist.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

namespace {

// Descriptors below this are stdin/stdout/stderr: a port handle of 0 would
// read as "no port", so a device that lands there is moved up.
constexpr int kLowestPortFd = 3;

// The B-constant for `baudRate`, or 0 when termios has none (B0 itself means
// "hang up" and is never wanted here).
speed_t SpeedConstant(int baudRate) {
    struct Entry {
        int baud;
        speed_t constant;
    };
    static constexpr Entry kSpeeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Entry& e : kSpeeds) {
        if (e.baud == baudRate)
            return e.constant;
    }
    return 0;
}

// Opens the device at `path` for this station alone. Returns the descriptor
// (never below kLowestPortFd, never kSimulatedHandle) or -1.
int OpenDevice(const QString& path) {
    // O_NONBLOCK: a modem port without CLOCAL set would otherwise block the
    // open until the modem raises DCD.
    int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fd < kLowestPortFd) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kLowestPortFd);
        ::close(fd);
        if (moved < 0)
            return -1;
        fd = moved;
    }
    // Not a terminal (a regular file, /dev/null ...): not a serial port.
    // Locked by another program, or by another Port of this one: not ours.
    if (fd == kSimulatedHandle || !::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // Also keeps out programs that open the device without asking flock (root
    // is exempt); the flock above already holds, so a failure changes nothing.
    ::ioctl(fd, TIOCEXCL);
    // Reads wait at most one time-out from the very start: a read in the
    // terminal's default canonical mode could block until a line end comes,
    // and PortClose would then wait for it.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        tio.c_lflag &= ~ICANON;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = static_cast<cc_t>(kReadTimeout / 100ms);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SetModemLine(int fd, int line, bool on) {
    // A pseudo-terminal has no modem lines and refuses these; nothing to do then.
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

Port::Port() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Port::~Port() {
    PortClose();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void Port::PortList() {
    m_portNames = ScanSerialPorts(QStringLiteral("/sys/class/tty"), QStringLiteral("/dev"));
}

void Port::PortOpen(const QString& name) {
    PortClose();
    m_failedReads = 0;
    if (IsSimulatedName(name)) {
        m_handle = kSimulatedHandle;
        return;
    }
    const int fd = OpenDevice(DevicePath(name));
    m_handle = fd;
    if (fd < 0)
        return;
    PortSetDtr(true);
    PortSetRts(true);
}

void Port::PortClose() {
    if (!IsRealOpen())
        return;
    const int fd = m_handle.exchange(-1);
    // The reader sees -1 from now on; a wait it has under way ends now, a read
    // within one read time-out, and only then may the descriptor number go.
    WakeReader();
    std::lock_guard lock(m_readMutex);
    // Lift the exclusive-open flag, so that the device (a pseudo-terminal above
    // all, whose state outlives our close) can be opened again.
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

void Port::PortSetup(int baudRate, Parity parity) {
    if (!IsRealOpen())
        return;
    const int fd = PortHandle();
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return;

    // Raw bytes both ways: the modem protocol carries binary blocks, so no
    // byte may be translated, stripped, echoed or taken as a signal.
    tio.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                     IUCLC | IXON | IXOFF | IXANY | IMAXBEL);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN);

    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    switch (parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        tio.c_cflag |= PARENB;
        break;
    }

    // A read returns at once with what is buffered, else waits up to 100 ms
    // (VTIME is in tenths of a second) for the first byte.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = static_cast<cc_t>(kReadTimeout / 100ms);

    const speed_t speed = SpeedConstant(baudRate);
    if (speed != 0) {
        // No separate input speed: a speed set through termios2 earlier left
        // one in CIBAUD, and the port would keep receiving at that speed.
        tio.c_cflag &= ~CIBAUD;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    ::tcsetattr(fd, TCSANOW, &tio);
    if (speed == 0 && baudRate > 0)
        detail::SetArbitraryBaudRate(fd, baudRate);

    // Some drivers drop DTR/RTS on a speed change; put back what was asked for.
    PortSetDtr(m_dtr);
    PortSetRts(m_rts);
}

void Port::PortSetDtr(bool on) {
    if (!IsRealOpen())
        return;
    m_dtr = on;
    SetModemLine(PortHandle(), TIOCM_DTR, on);
}

void Port::PortSetRts(bool on) {
    if (!IsRealOpen())
        return;
    m_rts = on;
    SetModemLine(PortHandle(), TIOCM_RTS, on);
}

void Port::PortWrite(const QByteArray& data) {
    if (data.isEmpty() || data.size() > kMaxWrite || !IsRealOpen())
        return;
    const int fd = PortHandle();
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, data.size() - done);
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

int Port::PortRead(char* buffer, int count) {
    std::lock_guard lock(m_readMutex);
    const int fd = PortHandle();
    if (fd == kSimulatedHandle)
        return 0;
    if (fd <= 0)
        return -1;
    if (count <= 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(fd, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        // Nothing came: the time-out, or a device that is hung up for good,
        // whose reads return nothing at once and which polls as hung up.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            n = -1;
    }
    if (n < 0) {
        ++m_failedReads;
        return -1;
    }
    m_failedReads = 0;
    return static_cast<int>(n);
}

bool Port::WaitReadable() {
    std::lock_guard lock(m_readMutex);
    const int fd = PortHandle();
    if (fd <= 0 || fd == kSimulatedHandle || m_wakeFd < 0)
        return true;
    // No time limit: an idle line leaves the reader asleep. PortClose and a
    // stop request end the wait through the event counter.
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    int n;
    do {
        n = ::poll(fds, 2, -1);
    } while (n < 0 && errno == EINTR);
    if (fds[1].revents & POLLIN) {
        quint64 wakes = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &wakes, sizeof wakes);
    }
    // Bytes, a hang-up or an error of the device: PortRead tells which.
    return n < 0 || fds[0].revents != 0;
}

void Port::WakeReader() {
    if (m_wakeFd < 0)
        return;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t put = ::write(m_wakeFd, &one, sizeof one);
}

QString Port::DevicePath(const QString& name) {
    if (name.size() > 3 && name.first(3).compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0) {
        const QStringView digits = QStringView(name).sliced(3);
        bool allDigits = true;
        for (QChar c : digits)
            allDigits = allDigits && c >= u'0' && c <= u'9';
        bool ok = false;
        const int number = allDigits ? digits.toInt(&ok) : 0;
        if (ok && number >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    }
    return name;
}

bool Port::IsSimulatedName(const QString& name) {
    return name.contains(u'<') || name.contains(u'>');
}

bool Port::IsRealOpen() const {
    const int fd = PortHandle();
    return fd > 0 && fd != kSimulatedHandle;
}

} // namespace serial
