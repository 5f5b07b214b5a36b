// The serial port against a real pseudo-terminal: the test plays the modem on
// the master side, the Port opens the slave side.
#include "serial/serialport.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace serialtest {
bool ReadKernelSpeeds(int fd, unsigned& input, unsigned& output); // kernel_speed_probe.cpp
} // namespace serialtest

namespace {

using namespace std::chrono_literals;
using serial::Port;
using testsupport::Pty;
using Clock = std::chrono::steady_clock;

// Every byte value, over and over: NUL, CR, LF, XON/XOFF, ^C, ^D, DEL and
// 8-bit bytes are the ones a terminal in cooked mode would eat or change.
QByteArray EveryByteValue(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

// Reads from the port until `expected` bytes came or `limit` passed.
QByteArray ReadFromPort(Port& port, int expected, std::chrono::milliseconds limit) {
    QByteArray got;
    char buffer[serial::kMaxWrite];
    const auto end = Clock::now() + limit;
    while (got.size() < expected && Clock::now() < end) {
        const int n = port.PortRead(buffer, sizeof buffer);
        if (n < 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

// A port opened on a fresh pseudo-terminal and set up the way the station
// always uses it.
class PortOnPty : public testing::Test {
  protected:
    void SetUp() override {
        m_port.PortOpen(m_pty.SlavePath());
        ASSERT_TRUE(m_port.IsOpen());
        m_port.PortSetup(9600, serial::Parity::None);
    }

    Pty m_pty;
    Port m_port;
};

TEST(SerialPortNames, DevicePathAndSimulatedNames) {
    struct Case {
        const char* name;
        const char* path;
        bool simulated;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0", false},
        {"com3", "/dev/ttyS2", false},
        {"Com2", "/dev/ttyS1", false},
        {"COM10", "/dev/ttyS9", false},
        {"/dev/ttyUSB0", "/dev/ttyUSB0", false},
        {"COM0", "COM0", false},
        {"COMx", "COMx", false},
        {"COM", "COM", false},
        {"COM1 ", "COM1 ", false},
        {"xCOM1", "xCOM1", false},
        {"COM-1", "COM-1", false},
        {"COM+1", "COM+1", false},
        {"<", "<", true},
        {"a>b", "a>b", true},
        {"COM1<", "COM1<", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Port::DevicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.path));
        EXPECT_EQ(Port::IsSimulatedName(QString::fromLatin1(c.name)), c.simulated);
    }
}

TEST(SerialPortList, ListsEveryDeviceOnceByPath) {
    Port port;
    port.PortList();
    const QStringList first = port.PortNames();
    if (first.isEmpty())
        GTEST_SKIP() << "no serial ports on this machine";
    port.PortList();
    EXPECT_EQ(port.PortNames(), first); // a new list, not one added to the last
    for (const QString& name : first) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith(QLatin1String("/dev/")));
        EXPECT_TRUE(QFileInfo::exists(name));
    }
}

TEST_F(PortOnPty, OpensATerminalForItselfAlone) {
    const int handle = m_port.PortHandle();
    EXPECT_GE(handle, 3);
    EXPECT_NE(handle, serial::kSimulatedHandle);
    EXPECT_TRUE(::isatty(handle));

    // A second Port is kept out while the first holds the device ...
    Port second;
    second.PortOpen(m_pty.SlavePath());
    EXPECT_EQ(second.PortHandle(), -1);

    // ... but the holder itself may open it again: its own handle goes first.
    m_port.PortOpen(m_pty.SlavePath());
    ASSERT_TRUE(m_port.IsOpen());
    m_port.PortSetup(9600, serial::Parity::None);
    m_port.PortWrite("AT\r");
    EXPECT_EQ(m_pty.ReadFor(1s, 3), QByteArray("AT\r"));

    m_port.PortClose();
    second.PortOpen(m_pty.SlavePath());
    EXPECT_TRUE(second.IsOpen());
}

TEST(SerialPortOpen, FailedOpenLeavesNoPort) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regularFile = dir.filePath(QStringLiteral("modem"));
    {
        QFile f(regularFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ATZ\r");
    }
    const QString missing = dir.filePath(QStringLiteral("ttyUSB7"));
    const QString cases[] = {missing, regularFile, QStringLiteral("/dev/null"), dir.path()};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        Pty pty;
        Port port;
        port.PortOpen(pty.SlavePath());
        ASSERT_TRUE(port.IsOpen());
        port.PortOpen(path);
        EXPECT_EQ(port.PortHandle(), -1);
        // The port that was open before has been closed.
        EXPECT_TRUE(pty.SlaveClosed(1s));
    }
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(SerialPortOpen, HandleNeverBelowThree) {
    // With stdin closed the device lands on descriptor 0, which would read as
    // "no port".
    struct StdinClosed {
        int saved = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
        StdinClosed() {
            if (saved >= 0)
                ::close(0);
        }
        ~StdinClosed() {
            if (saved >= 0) {
                ::dup2(saved, 0);
                ::close(saved);
            }
        }
    };
    Pty pty;
    StdinClosed stdinClosed;
    Port port;
    port.PortOpen(pty.SlavePath());
    EXPECT_GE(port.PortHandle(), 3);
    port.PortSetup(9600, serial::Parity::None);
    port.PortWrite("ATH\r");
    EXPECT_EQ(pty.ReadFor(1s, 4), QByteArray("ATH\r"));
}

TEST(SerialPortOpen, CloseReleasesTheDevice) {
    Pty pty;
    {
        Port port;
        port.PortOpen(pty.SlavePath());
        ASSERT_TRUE(port.IsOpen());
        EXPECT_FALSE(pty.SlaveClosed(50ms));
        port.PortClose();
        EXPECT_EQ(port.PortHandle(), -1);
        EXPECT_TRUE(pty.SlaveClosed(1s));
        char byte;
        EXPECT_EQ(port.PortRead(&byte, 1), -1);
        port.PortClose(); // closing twice is harmless

        port.PortOpen(pty.SlavePath());
        ASSERT_TRUE(port.IsOpen());
        EXPECT_FALSE(pty.SlaveClosed(50ms));
    }
    // The destructor closed it.
    EXPECT_TRUE(pty.SlaveClosed(1s));
}

TEST_F(PortOnPty, WritesOnlyWholeBlocksUpToTheLimit) {
    struct Case {
        int size;
        bool sent;
    };
    const Case cases[] = {
        {1, true}, {serial::kMaxWrite, true}, {serial::kMaxWrite + 1, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray data = EveryByteValue(c.size);
        m_port.PortWrite(data);
        // A block cut short would show as its first bytes arriving.
        EXPECT_EQ(m_pty.ReadFor(c.sent ? 2s : 300ms, c.sent ? c.size : 1),
                  c.sent ? data : QByteArray());
    }
}

TEST_F(PortOnPty, ReadsRawBytesInOrderWithoutEcho) {
    const QByteArray sent = EveryByteValue(3 * 256);
    m_pty.Write(sent);
    EXPECT_EQ(ReadFromPort(m_port, sent.size(), 2s), sent);
    EXPECT_EQ(m_pty.ReadFor(200ms), QByteArray());
}

TEST_F(PortOnPty, ReadWaitsOneTimeOutForTheFirstByte) {
    char buffer[16];

    auto started = Clock::now();
    EXPECT_EQ(m_port.PortRead(buffer, sizeof buffer), 0);
    const auto silent = Clock::now() - started;
    EXPECT_GE(silent, 80ms);
    EXPECT_LT(silent, 1s);

    // Buffered bytes come back at once.
    m_pty.Write("OK");
    std::this_thread::sleep_for(50ms);
    started = Clock::now();
    EXPECT_EQ(m_port.PortRead(buffer, sizeof buffer), 2);
    EXPECT_LT(Clock::now() - started, 80ms);

    // A byte arriving during the wait ends it, without waiting out the time-out.
    Clock::time_point written;
    std::thread modem([&] {
        std::this_thread::sleep_for(10ms);
        written = Clock::now();
        m_pty.Write("R");
    });
    const int n = m_port.PortRead(buffer, sizeof buffer);
    const auto returned = Clock::now();
    modem.join();
    ASSERT_EQ(n, 1);
    EXPECT_EQ(buffer[0], 'R');
    EXPECT_LT(returned - written, 80ms);
}

TEST_F(PortOnPty, AHungUpDeviceFailsEveryReadAndTheFailuresAreCounted) {
    char buffer[16];
    EXPECT_EQ(m_port.PortRead(buffer, sizeof buffer), 0) << "silence is no failure";
    EXPECT_EQ(m_port.FailedReads(), 0);

    // The far end goes away (a line simulator killed, an adapter pulled out):
    // the line is hung up, and its reads come back empty at once.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    ASSERT_EQ(::dup2(null, m_pty.MasterFd()), m_pty.MasterFd());
    ::close(null);
    for (int i = 1; i <= 3; ++i) {
        const auto started = Clock::now();
        EXPECT_EQ(m_port.PortRead(buffer, sizeof buffer), -1) << i;
        EXPECT_LT(Clock::now() - started, 80ms) << i;
        EXPECT_EQ(m_port.FailedReads(), i);
    }

    // A read that works again, or a new open, starts the count afresh.
    Pty other;
    m_port.PortOpen(other.SlavePath());
    ASSERT_TRUE(m_port.IsOpen());
    EXPECT_EQ(m_port.FailedReads(), 0);
    other.Write("OK");
    EXPECT_EQ(ReadFromPort(m_port, 2, 1s), "OK");
    EXPECT_EQ(m_port.FailedReads(), 0);
}

TEST(SerialPortSetup, SetsLineAndRawMode) {
    struct Case {
        int baud;
        serial::Parity parity;
        speed_t constant; // 0: none in termios, set through termios2
        bool odd;
    };
    // In this order: a termios2 speed first, then a B-constant speed over it
    // (which must not keep the earlier input speed).
    const Case cases[] = {
        {14400, serial::Parity::Odd, 0, true},
        {19200, serial::Parity::None, B19200, false},
        {28800, serial::Parity::Even, 0, false},
        {115200, serial::Parity::None, B115200, false},
    };
    Pty pty;
    Port port;
    port.PortOpen(pty.SlavePath());
    ASSERT_TRUE(port.IsOpen());
    const int fd = port.PortHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        // Everything PortSetup must undo, as another program may have left it.
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd, &tio), 0);
        tio.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IGNBRK;
        tio.c_oflag |= OPOST;
        tio.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
        tio.c_cflag |= CSTOPB | CRTSCTS;
        tio.c_cflag &= ~CLOCAL;
        tio.c_cflag = c.odd ? tio.c_cflag & ~PARODD : tio.c_cflag | PARODD;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);

        port.PortSetup(c.baud, c.parity);
        ASSERT_EQ(::tcgetattr(fd, &tio), 0);
        unsigned input = 0;
        unsigned output = 0;
        ASSERT_TRUE(serialtest::ReadKernelSpeeds(fd, input, output));
        EXPECT_EQ(output, static_cast<unsigned>(c.baud));
        EXPECT_EQ(input, static_cast<unsigned>(c.baud));
        if (c.constant != 0) {
            EXPECT_EQ(::cfgetospeed(&tio), c.constant);
        }
        // The pseudo-terminal driver forces CS8 and CREAD and drops PARENB
        // whatever is asked, so of the parity only its sense shows here.
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), 0u);
        EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(tio.c_iflag &
                      (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IGNBRK),
                  0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 1);
    }
}

TEST_F(PortOnPty, RemembersDtrAndRts) {
    EXPECT_TRUE(m_port.DtrState());
    EXPECT_TRUE(m_port.RtsState());

    m_port.PortSetDtr(false);
    m_port.PortSetup(19200, serial::Parity::None);
    EXPECT_FALSE(m_port.DtrState());
    EXPECT_TRUE(m_port.RtsState());
    m_port.PortSetRts(false);
    m_port.PortSetup(14400, serial::Parity::None);
    EXPECT_FALSE(m_port.DtrState());
    EXPECT_FALSE(m_port.RtsState());

    // A closed port changes nothing.
    m_port.PortClose();
    m_port.PortSetDtr(true);
    m_port.PortSetRts(true);
    m_port.PortSetup(9600, serial::Parity::None);
    m_port.PortWrite("AT\r");
    EXPECT_FALSE(m_port.DtrState());
    EXPECT_FALSE(m_port.RtsState());
    EXPECT_EQ(m_port.PortHandle(), -1);

    // Opening raises both again.
    m_port.PortOpen(m_pty.SlavePath());
    EXPECT_TRUE(m_port.DtrState());
    EXPECT_TRUE(m_port.RtsState());
}

TEST(SerialPortOpen, PortNeverOpened) {
    Port port;
    port.PortSetDtr(true);
    port.PortSetRts(true);
    port.PortSetup(9600, serial::Parity::None);
    port.PortWrite("AT\r");
    port.PortClose();
    char byte;
    EXPECT_EQ(port.PortRead(&byte, 1), -1);
    EXPECT_EQ(port.PortHandle(), -1);
    EXPECT_FALSE(port.DtrState());
    EXPECT_FALSE(port.RtsState());
}

TEST(SerialPortSimulated, AngleBracketNamesOpenThePortThatDoesNothing) {
    for (const char* name : {"<", "a>b", ">", "COM1<"}) {
        SCOPED_TRACE(name);
        Pty pty;
        Port port;
        port.PortOpen(pty.SlavePath());
        ASSERT_TRUE(port.IsOpen());
        port.PortSetDtr(false);

        port.PortOpen(QString::fromLatin1(name));
        EXPECT_EQ(port.PortHandle(), serial::kSimulatedHandle);
        EXPECT_TRUE(port.IsOpen());
        EXPECT_TRUE(port.IsSimulated());
        EXPECT_TRUE(pty.SlaveClosed(1s)); // the real port went first

        port.PortSetDtr(true);
        port.PortSetRts(false);
        port.PortSetup(9600, serial::Parity::None);
        port.PortWrite("ATZ\r");
        EXPECT_FALSE(port.DtrState());
        EXPECT_TRUE(port.RtsState());
        char buffer[16];
        const auto started = Clock::now();
        EXPECT_EQ(port.PortRead(buffer, sizeof buffer), 0);
        EXPECT_LT(Clock::now() - started, 1s);

        port.PortClose();
        EXPECT_EQ(port.PortHandle(), serial::kSimulatedHandle);

        port.PortOpen(pty.SlavePath());
        EXPECT_TRUE(port.IsOpen());
        EXPECT_FALSE(port.IsSimulated());
        EXPECT_TRUE(port.DtrState());
        port.PortSetup(9600, serial::Parity::None);
        port.PortWrite("ATZ\r");
        EXPECT_EQ(pty.ReadFor(1s, 4), QByteArray("ATZ\r"));
    }
}

} // namespace
