// zlk-sim: the line simulator. It stands in for the Hayes modem of the
// station and for the alarm units that call it: a pseudo-terminal whose far
// end the station opens as its serial port, a modem dialogue in command mode,
// and the units' frames in data mode. Tests, the demo and a field engineer
// drive it with control lines on standard input or through a control file,
// and follow it through its event lines on standard output.
//
// With several --link options the simulator is a hunt group of lines, each a
// modem of its own (see simulator.h). Then every event line of one line
// begins with "line=K " (K from 1, in the order of the --link options):
// "line=2 ring 1", "line=1 port /dev/pts/4"; the lines marked * below are the
// simulator's own and carry no tag. With one line (one --link, or none) no
// line carries one.
//
// Event lines (standard output, one each, flushed at once):
//   port PATH                  always the first line(s): the path the station
//                              opens, one line each
//   link PATH                  the --link link has been made
//   ready *                    control lines are taken from now on
//   port-opened, port-closed   the station opened / closed the port
//   rx-command TEXT            a command line; bytes other than printable ASCII
//                              as \xHH, a configured password as ******
//   rx-junk N                  a line of N bytes that is no command
//   tx TEXT                    a result text went out (tx OK, tx CONNECT 19200,
//                              tx NO CARRIER ...) or a data reply (tx OK-reply,
//                              tx ERROR-reply)
//   suppressed WHAT fault=NAME a reply held back by a fault
//   call N serial=S word=0xWWWWWWWW   unit N calls: its call rings on this line
//   waiting N serial=S word=0xWWWWWWWW *   unit N calls, and every line is busy:
//                              the call rings as soon as one is free, the
//                              waiting calls oldest first
//   power-cut N *              every unit (N of them) calls ("call all")
//   all-acknowledged N *       each of the power cut's N units has got its 'S'
//   ring N                     the N-th ring of the call went out
//   unanswered N               the caller gave up after N rings
//   rx-ignored N               N bytes came while connecting or hanging up
//   data-mode                  connected
//   rx-frame L password=XXXXXX crc=ok|bad   a command frame ('P' or 'S')
//   rx-zero                    a zero byte (resynchronisation)
//   rx-skip N                  N bytes skipped while looking for a frame
//   tx-noise N [with=WHAT]     N noise bytes went out before a reply; line-noise
//                              may carry a frame letter or a whole reply in them
//   tx-bad-frame               a reply with a wrong CRC went out before a reply
//   tx-status serial=S word=0xWWWWWWWW password-status=N clock-status=0xHH crc=ok|bad size=N
//   hangup REASON              S, silence-timeout, command or port-closed;
//                              always followed by "command-mode"
//   command-mode
//   tx-lost N                  N bytes not sent: the port is closed
//   faults none|NAME[/call],...   the faults now on
//   auto-call in S s *         the next unattended call (--auto-call) comes in S seconds
//   error TEXT *               a control line that could not be done
//   quit *
// A password appears in rx-frame lines and nowhere else. The --help text
// describes options, control lines and faults.

#include "controlinput.h"
#include "eventlog.h"
#include "options.h"
#include "ptyline.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void Fail(const QString& message) {
    std::fprintf(stderr, "zlk-sim: %s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    using namespace zlksim;
    QCoreApplication app(argc, argv);

    Options options;
    QString error;
    switch (ParseOptions(app.arguments().mid(1), options, error)) {
    case ParseOutcome::Help:
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case ParseOutcome::Error:
        Fail(error + QStringLiteral("\n(zlk-sim --help tells more)"));
        return 2;
    case ParseOutcome::Run:
        break;
    }

    // One pseudo-terminal a line.
    const qsizetype lineCount = std::max<qsizetype>(1, options.linkPaths.size());
    const auto tag = [lineCount](qsizetype i) { return LineTag(i + 1, lineCount); };
    std::vector<std::unique_ptr<PtyLine>> lines;
    for (qsizetype i = 0; i < lineCount; ++i) {
        lines.push_back(std::make_unique<PtyLine>());
        if (!lines.back()->Open(error)) {
            Fail(error);
            return 1;
        }
        Emit(tag(i) + QStringLiteral("port ") + lines.back()->SlavePath());
    }
    for (qsizetype i = 0; i < options.linkPaths.size(); ++i) {
        if (!lines[static_cast<size_t>(i)]->Publish(options.linkPaths[i], error)) {
            Fail(error);
            return 1;
        }
        Emit(tag(i) + QStringLiteral("link ") + options.linkPaths[i]);
    }

    // SIGINT and SIGTERM end the event loop, so that the link is removed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        Fail(QStringLiteral("no signal channel"));
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        Emit(QStringLiteral("quit"));
        QCoreApplication::quit();
    });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Sent to the background later, a read of the terminal fails instead of
    // stopping the line.
    std::signal(SIGTTIN, SIG_IGN);

    const QString callAtStart = options.callAtStart;
    const QString controlPath = options.controlPath;
    std::vector<PtyLine*> linePointers;
    for (const auto& line : lines)
        linePointers.push_back(line.get());
    Simulator simulator(std::move(options), linePointers);
    QObject::connect(&simulator, &Simulator::QuitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    StdinReader stdinReader;
    QObject::connect(&stdinReader, &StdinReader::LineRead, &simulator, &Simulator::Control);
    ControlFile controlFile;
    if (!controlPath.isEmpty()) {
        if (!controlFile.Start(controlPath, error)) {
            Fail(error);
            return 1;
        }
        QObject::connect(&controlFile, &ControlFile::LineRead, &simulator, &Simulator::Control);
    }

    Emit(QStringLiteral("ready"));
    if (!callAtStart.isEmpty())
        simulator.Control(QStringLiteral("call ") + callAtStart);
    return app.exec();
}
