// The modem and the alarm unit behind it, played on the master side of a
// pseudo-terminal for the real station (bench/frame_to_s.sh). What the
// station sends as AT commands is answered with OK; while a call is wanted and
// the station holds the port, a ring comes every second; ATA is answered
// with CONNECT after 200 ms. Then the 'P' command is answered with a status
// frame, written at the line's pace (one byte every 10 bits at 19200 bit/s),
// and the time runs from the write of its last byte until the 'S' command
// has been read back. The 'S' is answered with the OK reply, the call ends
// with NO CARRIER 200 ms later, and the next call rings one second after that.
//
//   bench_modem CALLS SERIAL PASSWORD
//
// Standard output: "ready <port>" once the port is there (the station's
// settings name it), then "call <n> <ns>" for every call, the frame's last
// byte to the 'S' in nanoseconds. What the station sent, and when, goes to
// standard error. Ends with 0 after CALLS calls; with 1 when a call does not
// come through within its time limit, the line closes or the station sends
// something else than the 'S' of the frame.
#include "exlink/frames.h"
#include "support/testsupport.h"

#include <QDateTime>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kRingPeriod = 1s;
constexpr auto kConnectDelay = 200ms;
constexpr auto kCarrierLoss = 200ms;
// One byte on the line: a start bit, eight data bits and a stop bit.
constexpr auto kByteTime = std::chrono::nanoseconds(10 * 1'000'000'000LL / 19200);
// The first call waits for the station's start-up as well.
constexpr auto kFirstCallLimit = 120s;
constexpr auto kCallLimit = 60s;

enum class State { Command, Answering, WaitP, WaitS, Hanging };

const Clock::time_point kStart = Clock::now();

void Trace(const char* what, const QByteArray& detail = {}) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - kStart).count();
    std::fprintf(stderr, "%10.3f %s %s\n", ms, what, detail.constData());
}

[[noreturn]] void Fail(const char* why, const QByteArray& detail = {}) {
    Trace(why, detail);
    std::fprintf(stderr, "bench_modem: %s %s\n", why, detail.constData());
    std::exit(1);
}

exlink::StatusFields Status(int serial, int call) {
    const QDateTime now = QDateTime::currentDateTime();
    exlink::StatusFields f;
    f.serial = static_cast<quint16>(serial);
    f.version = 12;
    f.clock = {static_cast<quint8>(now.date().year() % 100),
               static_cast<quint8>(now.date().month()), static_cast<quint8>(now.date().day()),
               static_cast<quint8>(now.time().hour()), static_cast<quint8>(now.time().minute())};
    f.workingSince = {24, 1, 1, 0, 0};
    // Sensor 1 goes on and off from call to call: every message is an alarm
    // or its end.
    f.sensorWord = 0x0000000A ^ static_cast<quint32>(call % 2);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_modem CALLS SERIAL PASSWORD\n");
        return 2;
    }
    const int calls = std::atoi(argv[1]);
    const int serial = std::atoi(argv[2]);
    const QByteArray password = QByteArray(argv[3]).left(exlink::kPasswordSize);
    const QByteArray pCommand = exlink::CommandFrame('P', password);
    const QByteArray sCommand = exlink::CommandFrame('S', password);

    testsupport::Pty pty;
    const int fd = pty.MasterFd();
    // Raw: no echo of what is written here before the station sets the line
    // up, which would come back as commands.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    // A master whose far end was never opened does not report a hang-up; after
    // one open and close it does, until the station opens the port.
    const int slave = ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        Fail("cannot open the far end");
    ::close(slave);
    std::printf("ready %s\n", pty.SlavePath().toLocal8Bit().constData());
    std::fflush(stdout);

    State state = State::Command;
    bool held = false; // the station has the port open
    int done = 0;
    QByteArray line, data;
    Clock::time_point lastByte;
    Clock::time_point nextRing = Clock::now() + kRingPeriod;
    Clock::time_point due;
    Clock::time_point limit = Clock::now() + kFirstCallLimit;

    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= limit)
            Fail("no call came through in time; in the state", QByteArray::number(int(state)));
        if (state == State::Command && held && now >= nextRing) {
            pty.Write("\r\nRING\r\n");
            Trace("tx RING");
            nextRing = now + kRingPeriod;
        } else if (state == State::Answering && now >= due) {
            pty.Write("\r\nCONNECT 19200\r\n");
            Trace("tx CONNECT 19200");
            state = State::WaitP;
            data.clear();
        } else if (state == State::Hanging && now >= due) {
            pty.Write("\r\nNO CARRIER\r\n");
            Trace("tx NO CARRIER");
            if (++done == calls)
                return 0;
            state = State::Command;
            line.clear();
            nextRing = Clock::now() + kRingPeriod;
            limit = Clock::now() + kCallLimit;
        }

        Clock::time_point wake = limit;
        if (state == State::Command)
            wake = std::min(wake, nextRing);
        else if (state == State::Answering || state == State::Hanging)
            wake = std::min(wake, due);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<qint64>(wait.count(), 0)));
        if (ready > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            if (held)
                Fail("the station closed the line");
            std::this_thread::sleep_for(20ms); // not open yet
            continue;
        }
        if (!held) {
            held = true;
            Trace("the station opened the line");
        }
        if (ready <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        const Clock::time_point readAt = Clock::now();
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            Fail("the station closed the line");
        const QByteArray bytes(buffer, n);

        switch (state) {
        case State::Command:
            for (const char c : bytes) {
                if (c != '\r') {
                    if (c != '\n' && line.size() < 256)
                        line.append(c);
                    continue;
                }
                const QByteArray command = line.trimmed().toUpper();
                line.clear();
                if (command.isEmpty())
                    continue;
                Trace("rx", command);
                if (command == "ATA") {
                    state = State::Answering;
                    due = Clock::now() + kConnectDelay;
                    break; // what follows the answer command is not a command
                }
                if (command.startsWith("AT"))
                    pty.Write("\r\nOK\r\n");
            }
            break;
        case State::WaitP:
            data += bytes;
            if (data.contains(pCommand)) {
                Trace("rx P");
                const QByteArray frame = exlink::StatusFrame(Status(serial, done));
                const Clock::time_point first = Clock::now();
                for (qsizetype i = 0; i < frame.size(); ++i) {
                    std::this_thread::sleep_until(first + i * kByteTime);
                    if (i == frame.size() - 1)
                        lastByte = Clock::now();
                    pty.Write(frame.sliced(i, 1));
                }
                Trace("tx status frame");
                state = State::WaitS;
                data.clear();
            } else if (data.size() > 64) {
                Fail("no P command but", data.toHex(' '));
            }
            break;
        case State::WaitS:
            data += bytes;
            if (data.size() < sCommand.size())
                break;
            if (!data.startsWith(sCommand))
                Fail("not the S command:", data.toHex(' '));
            std::printf(
                "call %d %lld\n", done + 1,
                static_cast<long long>(std::chrono::nanoseconds(readAt - lastByte).count()));
            std::fflush(stdout);
            Trace("rx S");
            pty.Write(exlink::OkReply());
            state = State::Hanging;
            due = Clock::now() + kCarrierLoss;
            break;
        case State::Answering:
        case State::Hanging:
            break; // the modem is busy, or the unit has hung up
        }
    }
}
