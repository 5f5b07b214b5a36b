/*
 * Turns the command line of the simulator into an Options object, and holds the help text that
 * describes the same options by hand. ParseOptions lets QCommandLineParser split the arguments,
 * then converts and checks the values group by group, stopping at the first problem with a
 * one-line message in `error`. Single numbers pass through ParseNumber with an upper bound, units
 * through ParseUnit and fault names through FaultByName. The order matters near the end: the unit
 * list has to be complete before --call is checked, since its length is the bound there. Options
 * that are not given leave the defaults of the Options struct as they are.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QDateTime>

namespace zlksim {

namespace {

// One hour, the common bound of the three duration options. 3,600,000 fits an int, so an interval
// counted in int milliseconds can hold any value let through.
constexpr quint64 kMaxMilliseconds = 3'600'000;
// One day, the bound of both MIN and MAX. In milliseconds it is 86,400,000, still far below the
// int limit of 2,147,483,647. HelpText spells the number out, so a change here needs one there.
constexpr quint64 kMaxAutoCallSeconds = 86'400;
// One hour; HelpText has this range written out too, as 0..3600.
constexpr quint64 kMaxAutoFirstSeconds = 3'600;

} // namespace

// The text is one raw string literal, so line breaks and quotes stand as typed, and a closing
// parenthesis directly followed by a double quote would end it early. Nothing is filled in at run
// time: the defaults in parentheses copy the initialisers in Options, and ranges such as "up to 8
// times" copy the constants. Whoever changes a default, a limit or an option has to change this
// text by hand.
QString HelpText() {
    return QStringLiteral(R"(Usage: zlk-sim [OPTION]...
The line simulator: a Hayes-compatible modem on a pseudo-terminal, with alarm
units of telephone exchanges behind it. The station's port setting is the path
in the first output line ("port /dev/pts/N") or the --link path. Closing the
port does not end the simulator: it serves the port again when it is reopened.

The line
  --link PATH            make PATH a symbolic link to the port (an old link is
                         replaced; the link is removed at exit). Given more
                         than once (up to 8 times), each makes a line of its
                         own: see "Several lines"
  --control PATH         control file: created (or emptied) at start, then read
                         as it grows; every complete line appended to it
                         (echo "call 1" >> PATH) is run. Control lines are also
                         read from standard input.
  --call N|all           place a call from unit N at start, or the power cut
                         of the control line "call all"
  --seed N               the noise faults and the unattended calls draw from N,
                         the same in every run (random without it)

Unattended calls (a demonstration, a soak run)
  --auto-call MIN:MAX    a call from a random unit every MIN to MAX seconds
                         (1..86400; drawn anew each time, counted from the end
                         of the call before; one that falls due during a call
                         placed by a control line is drawn anew from its end).
                         Each time the unit's sensor word changes: one to three
                         of its sensors (bits 0..15; see sensors= of --unit)
                         flip, and bits 16..31 become the sensors set at the
                         call before or now
  --auto-first S         (5) seconds from the station's first init command
                         (the modem set up) to the first of them; 0..3600
  --auto-fault PERCENT   (0) this share of them, 0..100, brings a line fault
                         for that call only: one of noise, line-noise,
                         bad-frames, error-reply, drawn each time

The modem (command mode)
  Bytes up to CR make a command (LF is ignored, letter case does not matter,
  nothing is echoed, as after ATE0). Results go out Hayes verbose style:
  CR LF text CR LF.
    AT, the reset and init commands, any other AT... command  -> OK text
    the answer command    -> after --connect-delay the connect text, data mode
                             (with no call ringing: the no-carrier text)
    any other line        -> error text
  --reset-cmd CMD          (ATZ)
  --init-cmd CMD           (AT&F)
  --answer-cmd CMD         (ATA)
  --ok TEXT                (OK)
  --error TEXT             (ERROR)
  --ring TEXT              (RING)
  --connect TEXT           (CONNECT 19200)
  --no-carrier TEXT        (NO CARRIER)
  --connect-delay MS       (1000) from the answer command to the connect text
  --ring-interval MS       (2000) between the rings of a call; the first ring
                           goes out at once
  --ring-count N           (10) rings after which an unanswered caller gives up
  --silence-timeout MS     (30000) in data mode, this long without a byte from
                           the station ends the call (0: never)

Several lines (a hunt group)
  With --link given 2 to 8 times the simulator is as many modem lines,
  numbered 1, 2, ... in the order of the --link options, each on a
  pseudo-terminal of its own, with the modem options above, behind one
  exchange: the lines form a hunt group, as a central station's lines do. A
  unit's call rings on the first idle line, lowest number first; while every
  line is busy it waits (the unit redials) and rings as soon as a line is
  free, the waiting calls in the order they were placed. A unit is in one call
  at a time: a call of a unit that rings, is connected or waits is refused. Every event line of one
  line begins with "line=K " ("line=2 ring 1"); the simulator's own (ready,
  waiting, power-cut, all-acknowledged, auto-call, error, quit) carry none.
  With one line (one --link, or none) no line carries the tag, and a call
  placed while the line is busy is refused ("error a call is in progress");
  only the calls of a power cut wait for it.
  Unattended calls come one at a time, on the first idle line, from a unit
  not in a call.

Hanging up
  A pseudo-terminal has no DTR, so the simulator cannot see the station drop
  DTR to hang up (nor does it take the +++ escape). A call ends only when the
  unit has answered the 'S' command, after --silence-timeout, on the control
  line "hangup", or when the station closes the port. The no-carrier text is
  sent then (not to a closed port) and the modem is in command mode again.

The units (data mode)
  --unit KEY=VALUE,...   an alarm unit; repeatable, numbered 1, 2, ... in the
                         order given. Without --unit there is one unit with all
                         defaults. Numbers are decimal, or hexadecimal with 0x.
      serial=N           1..65535 (1000 + unit number)
      password=XXXXXX    6 characters (000000)
      mod=N              modification code 0..255 (1)
      version=N          0..255 (1)
      restarts=N         0..255 (0)
      history=N          history top 0..8191, sent as 7 low and 6 high bits (0)
      word=N             32-bit sensor word (0)
      sensors=N          the sensors --auto-call changes, bit n-1 for sensor n
                         (0xFFFF: all 16)
      clock=YYYY-MM-DDTHH:MM   the unit's clock now; it runs on (host's local
                         time)
      since=YYYY-MM-DDTHH:MM   working since (the start of the simulator)
  The unit of the present call answers
      'P' command frame ('P', 6 password bytes, CRC)
                         -> 37-byte status frame; password status 0 when the
                            password is the unit's, else 1
      'S' command frame  -> OK reply 4F BF E1; then the call ends
      a zero byte        -> OK reply (resynchronisation)
      a frame with a bad CRC -> ERROR reply 45 B5 E1
  Frames may arrive split, or after other bytes; those are skipped.

Faults (--fault NAME, repeatable; or the control line "fault NAME [call]")
  no-ok            the modem answers no command with OK
  bad-crc          the status frame carries a wrong CRC
  error-reply      the next 'P' gets an ERROR reply instead, and the zero byte
                   after it a second ERROR reply, so that the centre starts the
                   link over with a new 'P' (once)
  noise            1..8 random bytes (0x80..0xFF) before every data reply
  line-noise       1..8 random bytes of any value before every data reply; in
                   one burst of two, also a frame letter (O, E or P), an OK
                   reply or an ERROR reply at a random place among them, as
                   a real line may bring
  bad-frames       before every data reply, an OK reply whose CRC is wrong
                   (4F 00 00): the centre counts a failure for each
  bad-password     password status 1 even for the right password
  clock-fail       clock status 0x00 instead of 0x80
  unknown-serial   the status frame carries a serial of no configured unit
                   (65000, or the next free one below)
  short-frame      only the first 20 bytes of the status frame are sent
  silence          the unit sends nothing in data mode (an 'S' still ends
                   the call)
  A fault lasts until "fault none"; with "call", only to the end of the present
  call (or of the next one when none is in progress).

Control lines (standard input and --control; one a line; # starts a comment)
  call N [WORD]      place a call from unit N; WORD first becomes its sensor
                     word (and stays so for later calls)
  call all [WORD]    a power cut: every unit calls, with WORD as its sensor
                     word when given; a unit whose call fails (unanswered,
                     silence time-out, hung up, the port closed) calls again,
                     until each has taken its 'S'. A unit in a call then calls
                     once that call is over; one waiting makes its waiting
                     call the power cut's. Refused while a power cut is under
                     way
  fault NAME [call] [line=K]   switch a fault on, on line K or on every line
  fault none [line=K]          switch every fault off, on line K or on every
                     line
  hangup [line=K]    end the call on line K (or on every line that has one),
                     or stop its ringing
  quit               end the simulator. So do SIGINT and SIGTERM; the end of
                     standard input does not.
  Started in the background from a terminal ("zlk-sim ... &"), it leaves
  standard input to the shell: use --control then.

Events (standard output, one line each, flushed at once; with several lines
each line's own begin with "line=K ", see "Several lines")
  port PATH                 first line(s): the path the station opens, one
                            line each
  link PATH                 the --link link has been made
  ready                     control lines are taken from now on
  port-opened               the station opened the port
  port-closed               the station closed the port
  rx-command TEXT           a command line (other bytes as \xHH; a unit's
                            password as ******)
  rx-junk N                 a line of N bytes that is no command
  tx TEXT                   a result text went out (OK, ERROR, CONNECT 19200,
                            NO CARRIER ...), or a data reply: tx OK-reply,
                            tx ERROR-reply
  suppressed WHAT fault=NAME  a reply a fault held back
  call N serial=S word=0xWWWWWWWW   a call was placed: it rings on this line
  waiting N serial=S word=0xWWWWWWWW   unit N calls, and every line is busy
  power-cut N               every unit, N of them, calls ("call all")
  all-acknowledged N        each of the power cut's N units has taken its 'S'
  ring N                    the N-th ring text of the call went out
  unanswered N              the caller gave up after N rings
  rx-ignored N              N bytes came while connecting or hanging up
  data-mode                 connected: the unit speaks from now on
  rx-frame L password=XXXXXX crc=ok|bad   a command frame, letter L (P or S)
  rx-zero                   a zero byte (resynchronisation)
  rx-skip N                 N bytes skipped while looking for a frame
  tx-noise N [with=WHAT]    N noise bytes went out before the next reply; WHAT:
                            O-letter, E-letter, P-letter, OK-reply or
                            ERROR-reply, when the noise carried one
  tx-bad-frame              a reply with a wrong CRC went out before the next reply
  tx-status serial=S word=0xWWWWWWWW password-status=N clock-status=0xHH
            crc=ok|bad size=N   (one line) a status frame went out
  hangup REASON             the call ended: S, silence-timeout, command or
                            port-closed; always followed by "command-mode"
  command-mode
  tx-lost N                 N bytes not sent: the port is closed
  faults none|NAME,...      the faults now on the line (NAME/call: for this
                            call only)
  auto-call in S s          the next unattended call comes in S seconds
  error TEXT                a control line that could not be done
  quit                      the simulator ends
Passwords appear in rx-frame lines only.
)");
}

// Expects a freshly constructed Options: units and faults are appended to what is there, and
// absent options keep the value they find. On Error the object may be half filled, because values
// are stored as soon as they pass, so the caller should use it only after Run. On Help nothing has
// been written to it.
ParseOutcome ParseOptions(const QStringList& arguments, Options& options, QString& error) {
    QCommandLineParser parser;
    // Makes "-link x" mean the same as "--link x". Qt's default would read it as the bundled short
    // options -l, -i, -n and -k. The short form -h still works.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    // The third argument, the value name, is what makes Qt expect a value after the option;
    // without it the option would be a plain switch. The description stays empty because the help
    // comes from HelpText, not from the parser.
    const auto valued = [](const char* name) {
        return QCommandLineOption(QString::fromLatin1(name), {}, QStringLiteral("value"));
    };
    // These objects have to live to the end of the function: the tables further down keep pointers
    // to them, and each later query goes through them. A new option needs an entry here, one in
    // the addOptions list, code that reads it, and its lines in HelpText.
    const QCommandLineOption link = valued("link"), control = valued("control"),
                             call = valued("call"), ok = valued("ok"), err = valued("error"),
                             ring = valued("ring"), connect = valued("connect"),
                             noCarrier = valued("no-carrier"), reset = valued("reset-cmd"),
                             init = valued("init-cmd"), answer = valued("answer-cmd"),
                             connectDelay = valued("connect-delay"),
                             ringInterval = valued("ring-interval"),
                             ringCount = valued("ring-count"),
                             silenceTimeout = valued("silence-timeout"), unit = valued("unit"),
                             fault = valued("fault"), seed = valued("seed"),
                             autoCall = valued("auto-call"), autoFirst = valued("auto-first"),
                             autoFault = valued("auto-fault");
    // An option declared above but left out of this list would be rejected by the parser as
    // unknown when the user gives it.
    parser.addOptions({help,         link,         control,   call,           ok,   err,
                       ring,         connect,      noCarrier, reset,          init, answer,
                       connectDelay, ringInterval, ringCount, silenceTimeout, unit, fault,
                       seed,         autoCall,     autoFirst, autoFault});
    // parse() skips the first element as the program name. `arguments` comes without one, so a
    // name is put in front; otherwise the first real argument would be lost. parse() reports
    // failure by its result, where process() would print a message and end the program itself.
    if (!parser.parse(QStringList(QStringLiteral("zlk-sim")) + arguments)) {
        error = parser.errorText();
        return ParseOutcome::Error;
    }
    // Tested before any value is looked at, so "--help --seed abc" still shows the help. An
    // unknown option or a missing value has already ended in Error by then, even with --help
    // present.
    if (parser.isSet(help))
        return ParseOutcome::Help;
    // All input comes through options, so a stray word is an error. This also catches a value with
    // an unquoted space: in "--ring RING RING" the second RING ends up here.
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments()[0]);
        return ParseOutcome::Error;
    }

    options.linkPaths = parser.values(link);
    if (options.linkPaths.size() > kMaxLines) {
        error = QStringLiteral("--link at most %1 times, one a line").arg(kMaxLines);
        return ParseOutcome::Error;
    }
    // indexOf finds the first place of a path, so a path is new exactly when that place is its
    // own. With A, B, A the third entry has i = 2 but indexOf gives 0, and the list is refused.
    // Two lines cannot share one link, as the later link would replace the earlier.
    for (qsizetype i = 0; i < options.linkPaths.size(); ++i) {
        if (options.linkPaths.indexOf(options.linkPaths[i]) != i) {
            error = QStringLiteral("--link %1 is given twice").arg(options.linkPaths[i]);
            return ParseOutcome::Error;
        }
    }
    // Without --control this is an empty string, which stands for no control file. When the option
    // is repeated, value() returns the last one given.
    options.controlPath = parser.value(control);

    // Pairs each text option with the field it overrides, so one loop serves all eight. The values
    // are stored as UTF-8 bytes, the form in which Options keeps its texts and commands.
    const std::pair<const QCommandLineOption*, QByteArray*> texts[] = {
        {&ok, &options.okText},
        {&err, &options.errorText},
        {&ring, &options.ringText},
        {&connect, &options.connectText},
        {&noCarrier, &options.noCarrierText},
        {&reset, &options.resetCommand},
        {&init, &options.initCommand},
        {&answer, &options.answerCommand},
    };
    // The isSet test protects the defaults: value() of an absent option is an empty string and
    // would wipe out, for example, "OK". A value given as empty, as in "--ok=", does replace the
    // default.
    for (const auto& [option, text] : texts) {
        if (parser.isSet(*option))
            *text = parser.value(*option).toUtf8();
    }

    // The three durations share one range, which includes 0. That suits the connect delay (no
    // wait) and the silence timeout (never); the ring interval gets a stricter test after the
    // loop.
    const std::pair<const QCommandLineOption*, std::chrono::milliseconds*> durations[] = {
        {&connectDelay, &options.connectDelay},
        {&ringInterval, &options.ringInterval},
        {&silenceTimeout, &options.silenceTimeout},
    };
    for (const auto& [option, duration] : durations) {
        if (!parser.isSet(*option))
            continue;
        // The bound is applied before the conversion, so the unsigned 64-bit number fits the
        // signed count of std::chrono::milliseconds.
        const auto ms = ParseNumber(parser.value(*option), kMaxMilliseconds);
        if (!ms) {
            // Each option made by `valued` has a single name, so constFirst() is the name as the
            // user knows it, for example "--ring-interval takes milliseconds, 0..3600000".
            error = QStringLiteral("--%1 takes milliseconds, 0..%2")
                        .arg(option->names().constFirst())
                        .arg(kMaxMilliseconds);
            return ParseOutcome::Error;
        }
        *duration = std::chrono::milliseconds(*ms);
    }
    // A QTimer with interval 0 fires on every pass of the event loop, so ring texts would go out
    // without a pause. The loop above accepts 0, hence this separate test.
    if (options.ringInterval == 0ms) {
        error = QStringLiteral("--ring-interval must be above 0");
        return ParseOutcome::Error;
    }
    if (parser.isSet(ringCount)) {
        // 0 is a valid number for ParseNumber, so it is refused separately: a call has to ring at
        // least once before its caller gives up.
        const auto n = ParseNumber(parser.value(ringCount), 1000);
        if (!n || *n == 0) {
            error = QStringLiteral("--ring-count takes 1..1000");
            return ParseOutcome::Error;
        }
        options.ringCount = static_cast<int>(*n);
    }

    // Read once, so that all units are set up against the same moment, even if the clock ticks
    // over while they are parsed.
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList unitTexts = parser.values(unit);
    for (qsizetype i = 0; i < unitTexts.size(); ++i) {
        // Units are numbered from 1, in the order given. ParseUnit has to fill `error` when it
        // fails, because the return below adds no message of its own.
        auto parsed = ParseUnit(unitTexts[i], static_cast<int>(i + 1), now, error);
        if (!parsed)
            return ParseOutcome::Error;
        // Only earlier units are in the list at this point, so a unit is never compared with
        // itself. A default serial can clash as well: by the help text unit 1 defaults to 1001, so
        // "--unit word=1 --unit serial=1001" ends with "unit 2: serial 1001 is unit 1's already".
        for (size_t other = 0; other < options.units.size(); ++other) {
            if (options.units[other].serial == parsed->serial) {
                error = QStringLiteral("unit %1: serial %2 is unit %3's already")
                            .arg(i + 1)
                            .arg(parsed->serial)
                            .arg(other + 1);
                return ParseOutcome::Error;
            }
        }
        options.units.push_back(*parsed);
    }
    // From here on there is at least one unit, which the range check of --call relies on. The
    // result is dereferenced without a test, so ParseUnit must go on accepting an empty text as a
    // unit with all defaults.
    if (options.units.empty())
        options.units.push_back(*ParseUnit(QString(), 1, now, error));

    // Names are looked up one by one and kept in the order given; a name given twice is stored
    // twice.
    for (const QString& name : parser.values(fault)) {
        const auto f = FaultByName(name);
        if (!f) {
            // Both texts go into a single arg() call, which replaces the two markers in one pass.
            // With chained calls, a name typed by the user that contains "%2" would be taken for
            // the second marker.
            error = QStringLiteral("unknown fault \"%1\" (faults: %2)").arg(name, FaultNames());
            return ParseOutcome::Error;
        }
        options.faults.push_back(*f);
    }

    if (parser.isSet(seed)) {
        // The bound is the largest quint32, so the cast below loses nothing. A seed of 0 is
        // accepted and differs from no seed, because Options::seed is an optional.
        const auto n = ParseNumber(parser.value(seed), 0xFFFFFFFFu);
        if (!n) {
            error = QStringLiteral("--seed takes a number, 0..4294967295");
            return ParseOutcome::Error;
        }
        options.seed = static_cast<quint32>(*n);
    }

    if (parser.isSet(autoCall)) {
        const QStringList bounds = parser.value(autoCall).split(u':');
        // Zero marks a bound that is missing or unreadable. Without exactly two parts the loop
        // does not run and both stay 0; a part that fails to parse becomes 0 through value_or.
        quint64 seconds[2] = {0, 0};
        for (qsizetype i = 0; i < 2 && bounds.size() == 2; ++i)
            seconds[i] = ParseNumber(bounds[i], kMaxAutoCallSeconds).value_or(0);
        // This one test catches each bad form. "30" and "1:2:3" leave 0 and 0, and "x:9" gives 0
        // and 9, so the first half refuses them; "9:x" gives 9 and 0, and "60:30" gives 60 and 30,
        // so the second half does. "30:30" passes and means a fixed interval.
        if (seconds[0] == 0 || seconds[0] > seconds[1]) {
            error = QStringLiteral("--auto-call takes MIN:MAX seconds, 1 <= MIN <= MAX <= %1")
                        .arg(kMaxAutoCallSeconds);
            return ParseOutcome::Error;
        }
        // Both are at least 1 here, so autoCallMax is no longer 0, the value that means unattended
        // calls are off.
        options.autoCallMin = std::chrono::seconds(seconds[0]);
        options.autoCallMax = std::chrono::seconds(seconds[1]);
    }
    if (parser.isSet(autoFirst)) {
        // 0 is allowed here, unlike in --auto-call: the first call may then come with no wait
        // after the init command.
        const auto n = ParseNumber(parser.value(autoFirst), kMaxAutoFirstSeconds);
        if (!n) {
            error = QStringLiteral("--auto-first takes seconds, 0..%1").arg(kMaxAutoFirstSeconds);
            return ParseOutcome::Error;
        }
        options.autoCallFirst = std::chrono::seconds(*n);
    }
    if (parser.isSet(autoFault)) {
        const auto n = ParseNumber(parser.value(autoFault), 100);
        if (!n) {
            error = QStringLiteral("--auto-fault takes a percentage, 0..100");
            return ParseOutcome::Error;
        }
        options.autoFaultPercent = static_cast<int>(*n);
    }
    // Without --auto-call these two would have no effect, so the user is told instead of waiting
    // for calls that never come. The test stands after the values were read, so a bad value is
    // reported first.
    if ((parser.isSet(autoFirst) || parser.isSet(autoFault)) && !parser.isSet(autoCall)) {
        error = QStringLiteral("--auto-first and --auto-fault go with --auto-call");
        return ParseOutcome::Error;
    }

    if (parser.isSet(call)) {
        const QString value = parser.value(call);
        // The number of units is the bound, so this has to stay below the loop that fills them.
        // With three units, 1 to 3 are accepted; 0 passes ParseNumber and is refused by the test
        // on *n.
        const auto n = ParseNumber(value, options.units.size());
        // "ALL" or "All" is stored as "all", and a number is written back in plain decimal from
        // its parsed value, so callAtStart holds one of two fixed forms when it is run as a
        // control line.
        if (value.compare(u"all", Qt::CaseInsensitive) == 0) {
            options.callAtStart = QStringLiteral("all");
        } else if (n && *n > 0) {
            options.callAtStart = QString::number(*n);
        } else {
            error = QStringLiteral("--call takes a unit number, 1..%1, or all")
                        .arg(options.units.size());
            return ParseOutcome::Error;
        }
    }
    return ParseOutcome::Run;
}

} // namespace zlksim
