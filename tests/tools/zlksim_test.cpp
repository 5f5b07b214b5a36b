// The line simulator as the station meets it: a real zlk-sim process behind a
// real pseudo-terminal. The test plays the station: it opens the published
// port with the station's own serial port code (raw mode) and follows the
// simulator's event lines on its standard output.
#include "exlink/crc16.h"
#include "exlink/frames.h"
#include "serial/serialport.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::SimulatorBin;
using testsupport::WaitFor;

// A generous bound for anything the simulator does at once.
constexpr auto kLimit = 5s;

const QByteArray kOk = "\r\nOK\r\n";
// Eight bytes: CR LF, four letters, CR LF. A ring sent while the station's end is closed is
// therefore reported as "tx-lost 8".
const QByteArray kRing = "\r\nRING\r\n";
const QByteArray kConnect = "\r\nCONNECT 19200\r\n";
const QByteArray kNoCarrier = "\r\nNO CARRIER\r\n";

// This unit sets its fields to telling values so that a mix-up in the status frame shows. The
// history 0x245 is expected there as low byte 0x45 and high byte 0x04, so the high byte is not
// simply 0x02. The clock and the "since" time lie at fixed dates, which lets a test tell them from
// the host's time.
const QString kUnit1 = QStringLiteral("serial=1001,password=A1B2C3,mod=2,version=12,restarts=3,"
                                      "history=0x245,word=0x0000000A,clock=2031-07-15T09:30,"
                                      "since=2030-01-02T03:04");
// Only serial and password are given. The tests rely on what the simulator fills in for the rest:
// version 1, modification 1, sensor word 0 and a clock that follows the host.
const QString kUnit2 = QStringLiteral("serial=2002,password=ZZ9ZZ9");

// One zlk-sim process; its event lines are collected as they come.
class SimProcess {
  public:
    // The signal is connected before the start, so the first lines cannot slip by. Starting does
    // not wait: a simulator that fails to come up is noticed when WaitReady() runs into its time
    // limit. The arguments are the simulator's command line as the test wrote it.
    explicit SimProcess(const QStringList& arguments) {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { Collect(); });
        m_process.start(SimulatorBin(), arguments);
    }
    // A simulator still running is ended here, while the members exist. They are destroyed in
    // reverse order, m_lines and m_pending before m_process, so output arriving during the
    // destruction of m_process would otherwise reach Collect() when its buffers are gone.
    ~SimProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits for "ready"; true when it came after the "port PATH" line.
    bool WaitReady() {
        // The order of the two checks matters: once "ready" was found, m_lines holds at least that
        // line and first() is allowed. WaitLine() matches by prefix, so the comparison also
        // demands that the line is "ready" and nothing longer. With several lines the first line
        // starts with a "line=1 " tag and this returns false; HuntGroup waits for "ready" by
        // itself.
        return WaitLine(QStringLiteral("ready")) == u"ready" &&
               m_lines.first().startsWith(u"port ");
    }
    // Cuts the five characters "port " off the first line: "port /dev/pts/7" gives "/dev/pts/7".
    // Meaningful after WaitReady() returned true, and for a simulator with a single, untagged
    // line.
    QString PortPath() const { return m_lines.isEmpty() ? QString() : m_lines.first().mid(5); }

    // The next line (after the one the last wait found) that starts with
    // `prefix`; empty when none came within `limit`.
    QString WaitLine(const QString& prefix, std::chrono::milliseconds limit = kLimit) {
        // Waiting moves forward through the lines. With "port ...", "ready", "call 1 ...", "ring
        // 1" collected and the cursor at 2, a wait for "ring" returns the fourth line and sets the
        // cursor to 4; a later wait for "call" no longer sees the third. So a test must wait for
        // events in the order in which the simulator prints them, and may skip those it does not
        // care about.
        qsizetype found = -1;
        WaitFor(
            [&] {
                // The condition is tried again and again while lines come in, each time from the
                // cursor. The search stops at the first match, so of two equal events the earlier
                // is returned and the later is left for the next wait.
                for (qsizetype i = m_cursor; i < m_lines.size() && found < 0; ++i) {
                    if (m_lines[i].startsWith(prefix))
                        found = i;
                }
                return found >= 0;
            },
            limit);
        // A wait in vain leaves the cursor where it was: the lines it looked through can still be
        // found by a wait for another prefix. Tests also use the empty result on purpose, with a
        // short limit, to show that an event did not happen.
        if (found < 0)
            return {};
        m_cursor = found + 1;
        return m_lines[found];
    }

    // Waits for the "faults" (or "error") line that answers a control line.
    QString ControlAndWait(const QString& line, const QString& prefix) {
        // The control line goes out before the search starts, but the search begins at the cursor,
        // not at the moment of writing. An older unread line with the same prefix would be taken
        // for the answer, so a test should have waited for earlier answers first.
        Control(line);
        return WaitLine(prefix);
    }
    // The newline that ends the control line is added here. The text may hold newlines of its own:
    // "call 1\ncall 2" reaches the simulator as two control lines in one write, which is how the
    // tests place calls at the same moment.
    void Control(const QString& line) { m_process.write((line + u'\n').toUtf8()); }

    // The whole history since the start, whatever WaitLine() has passed over. It grows when events
    // are processed, so a test that judges it as complete first waits for a line known to come
    // last.
    const QStringList& Lines() const { return m_lines; }
    QProcess& Process() { return m_process; }

  private:
    // Output comes in pieces of any size, so the part after the last newline stays in m_pending
    // until its end arrives. Cutting at the newline byte before decoding also keeps a UTF-8
    // character whole when it was split between two reads.
    void Collect() {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    // Index of the first line that WaitLine() has not passed yet. It moves only when a wait
    // succeeds.
    qsizetype m_cursor = 0;
};

// The station's end of the line, opened the way the station opens its port.
class Station {
  public:
    explicit Station(const QString& path) { Open(path); }

    // Used for the first opening and again after Close(). The result is seen through IsOpen(),
    // which the tests ask where an open port is needed. The speed is the one the simulator's
    // connect text names.
    void Open(const QString& path) {
        m_port.PortOpen(path);
        m_port.PortSetup(19200, serial::Parity::None);
    }
    void Close() { m_port.PortClose(); }
    bool IsOpen() const { return m_port.IsOpen(); }
    void Send(const QByteArray& bytes) { m_port.PortWrite(bytes); }

    // Reads byte by byte until `enough` holds for what came, or `limit` passed.
    QByteArray ReadUntil(const std::function<bool(const QByteArray&)>& enough,
                         std::chrono::milliseconds limit = kLimit) {
        // One byte is read at a time and the condition is asked before each, so reading stops
        // right at the byte that fulfils it and what follows stays in the port for the next read.
        // This is what lets tests compare with == and go on reading from an exact place. When the
        // time runs out, the bytes that did come are returned; the caller must check them.
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (!enough(got) && clock.elapsed() < limit.count()) {
            char byte;
            if (m_port.PortRead(&byte, 1) == 1)
                got.append(byte);
            // The simulator's output is collected, and control lines waiting in QProcess are
            // written, as events are processed. Many tests call Control() and then read the port
            // at once; without this call the control line could stay unsent for the whole read.
            QCoreApplication::processEvents();
        }
        return got;
    }
    QByteArray ReadUntilText(const QByteArray& needle) {
        // The result ends with the needle when it came and includes everything before it.
        // Comparing the result with the needle by == thus proves that nothing preceded it, while
        // endsWith() tolerates earlier bytes, such as further rings.
        return ReadUntil([&](const QByteArray& got) { return got.contains(needle); });
    }
    QByteArray ReadCount(qsizetype count, std::chrono::milliseconds limit = kLimit) {
        // May return fewer bytes when the time runs out, so callers check the size before they
        // index into a frame. It does not notice surplus bytes; tests that must exclude them
        // follow with ReadFor().
        return ReadUntil([count](const QByteArray& got) { return got.size() >= count; }, limit);
    }
    // Everything that comes within `window`.
    QByteArray ReadFor(std::chrono::milliseconds window) {
        // The condition never holds, so the full window is spent. An empty result is the tests'
        // proof of silence, and the time it takes is added to each run.
        return ReadUntil([](const QByteArray&) { return false; }, window);
    }

  private:
    serial::Port m_port;
};

// The CRC covers all bytes but the last two and follows them with its low byte first. The OK reply
// 4F BF E1 fits when the CRC of the single byte 4F is 0xE1BF. The frame must hold at least two
// bytes and end exactly at its CRC: one byte more or less and the result is false.
bool CrcRight(const QByteArray& frame) {
    const qsizetype n = frame.size();
    const quint16 crc = exlink::Crc16(frame.first(n - 2));
    return static_cast<quint8>(frame[n - 2]) == (crc & 0xFF) &&
           static_cast<quint8>(frame[n - 1]) == crc >> 8;
}

// Low byte first, after the frame letter: serial 1001 is 0x03E9 and comes as E9 03. The casts are
// needed because char may be signed, and E9 would then spread ones over the upper bits. Three
// bytes are enough, so it also serves for the cut frame of the "short-frame" fault.
quint16 SerialOf(const QByteArray& status) {
    return static_cast<quint16>(static_cast<quint8>(status[1]) | static_cast<quint8>(status[2])
                                                                     << 8);
}

// Five bytes, one value each: year counted from 2000, month, day, hour, minute. The clock takes
// bytes 6 to 10 and the working-since time bytes 11 to 15. The caller has checked the size of the
// frame.
exlink::UnitTime TimeAt(const QByteArray& status, int at) {
    return {static_cast<quint8>(status[at]), static_cast<quint8>(status[at + 1]),
            static_cast<quint8>(status[at + 2]), static_cast<quint8>(status[at + 3]),
            static_cast<quint8>(status[at + 4])};
}

// Year 31 becomes 2031. There are no seconds in the frame, so the result can lie almost a minute
// behind the real time; comparisons have to allow for it.
QDateTime ToDateTime(const exlink::UnitTime& t) {
    return QDateTime(QDate(2000 + t.year, t.month, t.day), QTime(t.hour, t.minute));
}

// The status frame's clock fields at offsets 6 and 11.
constexpr int kClockAt = 6;
constexpr int kWorkingSinceAt = 11;

// Says plainly, with the path, that the program is missing or cannot be run, where the other tests
// would only show time-outs.
TEST(SimBinary, IsBuilt) {
    EXPECT_TRUE(QFileInfo(SimulatorBin()).isExecutable()) << SimulatorBin().toStdString();
}

// --- The modem in command mode -------------------------------------------

TEST(SimModem, CommandsGetTheirResultTexts) {
    struct Case {
        QByteArray sent;
        QByteArray reply;
    };
    struct Config {
        QStringList arguments;
        // The text that confirms a command under these arguments, for the command sent in pieces
        // after the cases.
        QByteArray ok;
        std::vector<Case> cases;
    };
    // The first set runs on the defaults: lower case, spaces around the command and a line feed
    // before or after it make no difference. The line feed after "AT&F\r" must not count as an
    // empty command, or its result would stand before the reply to the next case. The second set
    // changes texts and commands; "&F1" and "Z0" then count as commands although they do not begin
    // with AT.
    const Config configs[] = {
        {{},
         kOk,
         {
             {"AT\r", kOk},
             {"atz\r", kOk},
             {"AT&F\r\n", kOk},
             {"\nATE0V1X4\r", kOk},
             {"  at  \r", kOk},
             {"HELLO\r", "\r\nERROR\r\n"},
         }},
        {{"--ok", "FINE", "--error", "NOPE", "--init-cmd", "&F1", "--reset-cmd", "Z0"},
         "\r\nFINE\r\n",
         {
             {"AT\r", "\r\nFINE\r\n"},
             {"&f1\r", "\r\nFINE\r\n"},
             {"z0\r", "\r\nFINE\r\n"},
             {"XYZ\r", "\r\nNOPE\r\n"},
         }},
    };
    for (const Config& config : configs) {
        SCOPED_TRACE(config.arguments.join(u' ').toStdString());
        SimProcess sim(config.arguments);
        ASSERT_TRUE(sim.WaitReady());
        Station station(sim.PortPath());
        ASSERT_TRUE(station.IsOpen());
        for (const Case& c : config.cases) {
            SCOPED_TRACE(c.sent.toStdString());
            station.Send(c.sent);
            // Exactly the result: no echo, nothing else before it.
            EXPECT_EQ(station.ReadUntilText(c.reply), c.reply);
        }
        // A command may arrive in pieces.
        station.Send("A");
        station.Send("T");
        EXPECT_TRUE(station.ReadFor(200ms).isEmpty()); // nothing before the CR
        station.Send("\r");
        EXPECT_EQ(station.ReadUntilText(config.ok), config.ok);
    }
}

TEST(SimModem, NoOkFaultWithholdsOkUntilCleared) {
    SimProcess sim({"--fault", "no-ok", "--connect-delay", "50"});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());

    for (const QByteArray command : {"AT\r", "ATZ\r", "AT&F\r"}) {
        // The reply is withheld, so the event line is the only sign that the command was taken.
        // Waiting for it after each command also keeps the three apart.
        station.Send(command);
        EXPECT_EQ(sim.WaitLine(QStringLiteral("suppressed")), u"suppressed OK fault=no-ok");
    }
    EXPECT_TRUE(station.ReadFor(300ms).isEmpty());

    // The rest of the modem still works: a call is answered.
    sim.Control(QStringLiteral("call 1"));
    // The caller may ring more than once before the test reads, hence endsWith() and not an exact
    // comparison, here and for the connect text.
    EXPECT_TRUE(station.ReadUntilText(kRing).endsWith(kRing));
    station.Send("ATA\r");
    EXPECT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
    sim.Control(QStringLiteral("hangup"));
    EXPECT_TRUE(station.ReadUntilText(kNoCarrier).endsWith(kNoCarrier));

    EXPECT_EQ(sim.ControlAndWait(QStringLiteral("fault none"), QStringLiteral("faults")),
              u"faults none");
    // The exact comparison shows that the three results withheld earlier are dropped, not
    // delivered late: a single OK comes, the one for this command.
    station.Send("AT\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);
}

// --- Placing a call --------------------------------------------------------

TEST(SimCall, RingsUntilAnsweredThenConnectsAfterTheDelay) {
    // The times fit together: a 200 ms look after ATA ends well before the 400 ms connect delay,
    // so CONNECT must not have come by then. The last look of 300 ms spans about three ring
    // intervals, so a caller that kept ringing after the answer would be heard.
    SimProcess sim({"--ring-interval", "100", "--connect-delay", "400", "--unit", kUnit1});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());

    sim.Control(QStringLiteral("call 1"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("call")), u"call 1 serial=1001 word=0x0000000A");
    const QByteArray rings =
        station.ReadUntil([](const QByteArray& got) { return got.count(kRing) >= 3; });
    EXPECT_EQ(rings, kRing + kRing + kRing);

    station.Send("ATA\r");
    EXPECT_EQ(sim.WaitLine(QStringLiteral("rx-command")), u"rx-command ATA");
    // The connect delay holds the connect text back (a ring already on its
    // way may still come).
    EXPECT_FALSE(station.ReadFor(200ms).contains("CONNECT"));
    EXPECT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("data-mode")), u"data-mode");
    // Answered: no more rings.
    EXPECT_TRUE(station.ReadFor(300ms).isEmpty());
}

TEST(SimCall, UnansweredCallerGivesUpAfterTheRingCount) {
    SimProcess sim({"--ring-interval", "50", "--ring-count", "3", "--connect-delay", "50"});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());

    sim.Control(QStringLiteral("call 1"));
    // The station has read nothing so far; the rings wait in the open port. Once the caller has
    // given up, one read must find exactly the three of them, without a fourth and without any
    // text for the end of the attempt.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("unanswered")), u"unanswered 3");
    EXPECT_EQ(station.ReadFor(300ms), kRing + kRing + kRing);

    // Nobody calls any more: answering finds no carrier.
    station.Send("ATA\r");
    EXPECT_EQ(station.ReadUntilText(kNoCarrier), kNoCarrier);
    // 300 ms is several times the connect delay of 50 ms, so a connection wrongly made would have
    // shown itself by then.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("data-mode"), 300ms), QString());
}

// --- The unit in data mode -------------------------------------------------

class SimUnit : public testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so each starts with a fresh simulator, no
    // faults and the units' first sensor words. The port path is known only after "ready", which
    // is why the station is made here and not as a plain member. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        ASSERT_TRUE(m_sim.WaitReady());
        m_station = std::make_unique<Station>(m_sim.PortPath());
        ASSERT_TRUE(m_station->IsOpen());
    }

    // Places a call from `unit` and answers it.
    void Connect(int unit, const QString& word = {}) {
        // The ring must be there before ATA: an answer without a caller gets NO CARRIER. With no
        // word given the line ends in a space, and the unit keeps the word it has. An ASSERT
        // leaves only this function, so tests wrap the call in ASSERT_NO_FATAL_FAILURE. The line
        // must be idle, and afterwards the cursor stands behind "data-mode".
        m_sim.Control(QStringLiteral("call %1 %2").arg(unit).arg(word));
        ASSERT_FALSE(m_sim.WaitLine(QStringLiteral("ring")).isEmpty());
        m_station->Send("ATA\r");
        ASSERT_TRUE(m_station->ReadUntilText(kConnect).endsWith(kConnect));
        ASSERT_EQ(m_sim.WaitLine(QStringLiteral("data-mode")), u"data-mode");
    }

    // Sends 'P' with `password`; returns the 37 bytes of the reply.
    QByteArray AskStatus(const QByteArray& password) {
        // Needs a connected call. What comes back is the first 37 bytes, whatever they are, or
        // fewer after the time limit; size, CRC and content are for the caller to check.
        m_station->Send(exlink::CommandFrame('P', password));
        return m_station->ReadCount(exlink::kStatusFrameSize);
    }

    // Switches faults by control line; true once the simulator took it.
    bool SetFault(const QString& name) {
        // Even "none" is confirmed, by "faults none". A refused name is answered by an "error"
        // line instead; the wait then ends empty and the result is false.
        return m_sim.ControlAndWait(QStringLiteral("fault ") + name, QStringLiteral("faults"))
            .startsWith(u"faults");
    }

    // The number in "call N" counts the --unit options from 1: call 1 comes from serial 1001, call
    // 2 from serial 2002.
    SimProcess m_sim{{"--unit", kUnit1, "--unit", kUnit2, "--connect-delay", "50"}};
    std::unique_ptr<Station> m_station;
};

TEST_F(SimUnit, StatusFrameCarriesTheFieldsOfTheCallingUnit) {
    struct Case {
        int unit;
        QString word; // control line override
        exlink::StatusFields expected;
    };
    // The expected values repeat kUnit1 as they should look in the frame. The clock is left out
    // here because it runs; the test fills it in from the frame after checking that it is
    // plausible.
    exlink::StatusFields unit1;
    unit1.serial = 1001;
    unit1.version = 12;
    unit1.workingSince = {30, 1, 2, 3, 4};
    unit1.restarts = 3;
    unit1.historyLow = 0x45;
    unit1.historyHigh = 0x04;
    unit1.sensorWord = 0x0A;
    unit1.modification = 2;
    exlink::StatusFields unit2;
    unit2.serial = 2002;
    unit2.version = 1;
    unit2.modification = 1;
    exlink::StatusFields unit2Word = unit2;
    unit2Word.sensorWord = 0x80000001;
    exlink::StatusFields unit1Word = unit1;
    unit1Word.sensorWord = 65535;

    // The cases depend on their order, since a word given with a call stays with the unit: the
    // third call gives none and must still carry 0x80000001. That value uses the highest and the
    // lowest bit, so a word cut to 16 or 31 bits would show. 65535 checks that decimal is taken
    // too, and arrives as 0x0000FFFF.
    const Case cases[] = {
        {1, {}, unit1},
        {2, QStringLiteral("0x80000001"), unit2Word},
        {2, {}, unit2Word}, // the unit keeps its new word
        {1, QStringLiteral("65535"), unit1Word},
    };
    const QByteArray passwords[] = {"A1B2C3", "ZZ9ZZ9"};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("unit %1 word %2").arg(c.unit).arg(c.word).toStdString());
        ASSERT_NO_FATAL_FAILURE(Connect(c.unit, c.word));
        const QByteArray status = AskStatus(passwords[c.unit - 1]);
        ASSERT_EQ(status.size(), exlink::kStatusFrameSize);
        EXPECT_TRUE(CrcRight(status));

        // The clock cannot be known to the minute beforehand. It is taken from the frame, checked
        // to lie within two minutes of the right time, and then put into the expected fields. So
        // the whole frame, CRC included, can still be compared byte for byte with one built from
        // those fields.
        exlink::StatusFields expected = c.expected;
        const exlink::UnitTime clock = TimeAt(status, kClockAt);
        if (c.unit == 1) {
            // clock=2031-07-15T09:30 at start, running since.
            const QDateTime set(QDate(2031, 7, 15), QTime(9, 30));
            EXPECT_GE(ToDateTime(clock), set);
            EXPECT_LE(ToDateTime(clock), set.addSecs(120));
        } else {
            // Host time, and working since the simulator's start.
            const QDateTime now = QDateTime::currentDateTime();
            EXPECT_LE(std::abs(ToDateTime(clock).secsTo(now)), 120);
            expected.workingSince = TimeAt(status, kWorkingSinceAt);
            EXPECT_LE(std::abs(ToDateTime(expected.workingSince).secsTo(now)), 120);
        }
        expected.clock = clock;
        EXPECT_EQ(status.toHex(' '), exlink::StatusFrame(expected).toHex(' '));
        // The word is printed as eight hex digits in capitals: 10 becomes 0000000A. It is
        // formatted by itself first, so that toUpper() does not touch the "0x" and the names
        // around it.
        EXPECT_EQ(
            m_sim.WaitLine(QStringLiteral("tx-status")),
            QStringLiteral("tx-status serial=%1 word=0x%2 password-status=0 "
                           "clock-status=0x80 crc=ok size=37")
                .arg(expected.serial)
                .arg(QStringLiteral("%1").arg(expected.sensorWord, 8, 16, QChar(u'0')).toUpper()));

        // Ends the call with the unit's own password and reads to the no-carrier text. Without
        // this the next case would place its call on a busy line, and leftover bytes would stand
        // before its frame.
        m_station->Send(exlink::CommandFrame('S', passwords[c.unit - 1]));
        ASSERT_TRUE(m_station->ReadUntilText(kNoCarrier).endsWith(kNoCarrier));
    }
}

TEST_F(SimUnit, PasswordStatusTellsWhetherThePasswordFits) {
    struct Case {
        QByteArray password;
        const char* fault;
        bool accepted;
    };
    // Refusal is told by byte 4 alone: zero when the password fits, something else when not, while
    // the frame stays complete with a right CRC. Letter case counts. The last case gives the right
    // password and has it refused by the fault.
    const Case cases[] = {
        {"A1B2C3", "none", true},          {"A1B2C4", "none", false},
        {"a1b2c3", "none", false},         {"ZZ9ZZ9", "none", false}, // another unit's
        {"A1B2C3", "bad-password", false},
    };
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString() + " " + c.fault);
        // Set for each case, also for "none", so that no case depends on the faults of the one
        // before.
        ASSERT_TRUE(SetFault(QString::fromLatin1(c.fault)));
        const QByteArray status = AskStatus(c.password);
        ASSERT_EQ(status.size(), exlink::kStatusFrameSize);
        EXPECT_TRUE(CrcRight(status));
        EXPECT_EQ(status[4] == 0, c.accepted);
        EXPECT_EQ(m_sim.WaitLine(QStringLiteral("rx-frame")),
                  QStringLiteral("rx-frame P password=%1 crc=ok").arg(c.password));
    }
}

TEST_F(SimUnit, SIsAnsweredAndEndsTheCall) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    m_station->Send(exlink::CommandFrame('S', "A1B2C3"));
    // The three bytes are the OK reply: the letter O and its CRC, low byte first. The comparison
    // fixes the order, reply first and then the modem's text, with nothing between them.
    EXPECT_EQ(m_station->ReadUntilText(kNoCarrier), QByteArray("\x4F\xBF\xE1") + kNoCarrier);
    EXPECT_EQ(m_sim.WaitLine(QStringLiteral("hangup")), u"hangup S");
    // The simulator must be back in command mode before AT is sent; until then the bytes would
    // still belong to the call.
    EXPECT_EQ(m_sim.WaitLine(QStringLiteral("command-mode")), u"command-mode");
    // Command mode again: AT is a command, a frame is not answered as one.
    m_station->Send("AT\r");
    EXPECT_EQ(m_station->ReadUntilText(kOk), kOk);
    m_station->Send(exlink::CommandFrame('P', "A1B2C3"));
    EXPECT_TRUE(m_station->ReadFor(300ms).isEmpty());
}

TEST_F(SimUnit, AnswersWhatTheLineCarries) {
    QByteArray badP = exlink::CommandFrame('P', "A1B2C3");
    // One flipped bit is enough for the CRC not to fit. The letter stays intact, so the simulator
    // recognises the frame and has to judge it by the CRC.
    badP[8] = static_cast<char>(badP[8] ^ 0x40);
    QByteArray badS = exlink::CommandFrame('S', "A1B2C3");
    badS[7] = static_cast<char>(badS[7] ^ 0x01);
    const QByteArray p = exlink::CommandFrame('P', "A1B2C3");
    const QByteArray ok("\x4F\xBF\xE1");
    const QByteArray error("\x45\xB5\xE1");
    // A marker, not a reply: it stands in the table for a status frame, whose clock keeps running
    // and which therefore cannot be written down as fixed bytes.
    const QByteArray status = "status";

    struct Case {
        const char* what;
        std::vector<QByteArray> pieces; // written one after another, 50 ms apart
        QByteArray reply;               // or `status` for a status frame of unit 1
    };
    // The cases share one call, so none of them may end it; the S with a bad CRC is refused and
    // the next case proves that the line is still up. In "P\x01\x02" before a real P the first
    // letter starts a false frame that would swallow part of the true one. The receiver has to
    // find the true frame three bytes further on. A cut S must likewise not eat the P after it.
    const Case cases[] = {
        {"zero byte", {QByteArray(1, '\0')}, ok},
        {"P with a bad CRC", {badP}, error},
        {"S with a bad CRC (the call goes on)", {badS}, error},
        {"P in pieces after junk", {"\x11\x7F" + p.first(4), p.sliced(4)}, status},
        {"junk holding a P", {"P\x01\x02" + p}, status},
        {"a stray S cut short, then P", {"S\x01", p}, status},
    };
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QByteArray& piece : c.pieces) {
            m_station->Send(piece);
            // A condition that never holds makes this a plain pause during which events go on. It
            // separates the pieces in time, so the simulator cannot count on a frame arriving in
            // one read.
            testsupport::WaitFor([] { return false; }, 50ms);
        }
        if (c.reply == status) {
            const QByteArray got = m_station->ReadCount(exlink::kStatusFrameSize);
            ASSERT_EQ(got.size(), exlink::kStatusFrameSize);
            EXPECT_EQ(got[0], 'P');
            EXPECT_EQ(SerialOf(got), 1001);
            EXPECT_TRUE(CrcRight(got));
        } else {
            EXPECT_EQ(m_station->ReadCount(c.reply.size()), c.reply);
        }
        // A false frame start that was answered as well, by an error reply for instance, would be
        // heard here, and would otherwise spoil the next case.
        EXPECT_TRUE(m_station->ReadFor(250ms).isEmpty()); // and nothing more
    }
}

TEST_F(SimUnit, FaultsSpoilTheRepliesAsAsked) {
    const QByteArray p = exlink::CommandFrame('P', "A1B2C3");
    const QByteArray error("\x45\xB5\xE1");
    struct Case {
        const char* fault;
        std::function<void(Station&)> check;
    };
    // Each entry names a fault and what the station then has to see. An ASSERT inside an entry
    // leaves only that lambda; the loop below still clears the fault and goes on with its own
    // checks.
    const Case cases[] = {
        {"bad-crc",
         [&](Station& s) {
             s.Send(p);
             const QByteArray got = s.ReadCount(exlink::kStatusFrameSize);
             ASSERT_EQ(got.size(), exlink::kStatusFrameSize);
             EXPECT_EQ(SerialOf(got), 1001);
             EXPECT_FALSE(CrcRight(got));
         }},
        {"unknown-serial",
         [&](Station& s) {
             s.Send(p);
             const QByteArray got = s.ReadCount(exlink::kStatusFrameSize);
             ASSERT_EQ(got.size(), exlink::kStatusFrameSize);
             EXPECT_EQ(SerialOf(got), 65000);
             EXPECT_TRUE(CrcRight(got));
         }},
        {"short-frame",
         [&](Station& s) {
             s.Send(p);
             // Reads for a fixed time, since waiting for all 37 bytes would run to the full limit.
             // It also shows that the rest of the frame does not follow late: 20 bytes are all
             // there is.
             const QByteArray got = s.ReadFor(400ms);
             ASSERT_EQ(got.size(), 20);
             EXPECT_EQ(got[0], 'P');
             EXPECT_EQ(SerialOf(got), 1001);
         }},
        {"clock-fail",
         [&](Station& s) {
             s.Send(p);
             const QByteArray got = s.ReadCount(exlink::kStatusFrameSize);
             ASSERT_EQ(got.size(), exlink::kStatusFrameSize);
             // 0x80 is the status of a clock that works, as the "tx-status" line of a good frame
             // shows. Any other value is accepted as the failure.
             EXPECT_NE(static_cast<quint8>(got[5]), 0x80);
             EXPECT_TRUE(CrcRight(got));
         }},
        {"noise",
         [&](Station& s) {
             for (const QByteArray& ask : {p, QByteArray(1, '\0')}) {
                 s.Send(ask);
                 const QByteArray letter = ask == p ? "P" : "O";
                 const qsizetype size = ask == p ? exlink::kStatusFrameSize : exlink::kReplySize;
                 // This noise consists of bytes from 0x80 up, so the first P or O, both below
                 // 0x80, must be the start of the reply. Reading stops once the reply's length is
                 // complete from that letter on. The slice given to CrcRight() then ends exactly
                 // at the CRC: 37 bytes for a status frame, 3 for an OK reply.
                 const QByteArray got = s.ReadUntil([&](const QByteArray& g) {
                     const qsizetype at = g.indexOf(letter);
                     return at >= 0 && g.size() - at >= size;
                 });
                 const qsizetype at = got.indexOf(letter);
                 ASSERT_GT(at, 0) << "no noise before the reply";
                 for (qsizetype i = 0; i < at; ++i)
                     EXPECT_GE(static_cast<quint8>(got[i]), 0x80);
                 EXPECT_TRUE(CrcRight(got.sliced(at)));
             }
         }},
        {"error-reply",
         [&](Station& s) {
             s.Send(p);
             EXPECT_EQ(s.ReadCount(exlink::kReplySize), error);
             // The fault is still switched on for this second request; that a good frame comes now
             // shows that it spoils a single reply.
             s.Send(p); // once only
             const QByteArray got = s.ReadCount(exlink::kStatusFrameSize);
             ASSERT_EQ(got.size(), exlink::kStatusFrameSize);
             EXPECT_TRUE(CrcRight(got));
         }},
        {"silence",
         [&](Station& s) {
             // Both kinds of request, a frame and a zero byte, must stay without any answer. They
             // must not be answered later either, which the look after clearing the fault checks.
             s.Send(p);
             s.Send(QByteArray(1, '\0'));
             EXPECT_TRUE(s.ReadFor(400ms).isEmpty());
         }},
    };
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    // All faults run within one call. After each the fault is cleared, the line must be quiet, and
    // a plain request must work again. So a fault that leaves something behind is reported under
    // its own name and not under that of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(SetFault(QString::fromLatin1(c.fault)));
        c.check(*m_station);
        ASSERT_TRUE(SetFault(QStringLiteral("none")));
        EXPECT_TRUE(m_station->ReadFor(100ms).isEmpty());
        // Cleared: the next status frame is whole and right again.
        const QByteArray status = AskStatus("A1B2C3");
        ASSERT_EQ(status.size(), exlink::kStatusFrameSize);
        EXPECT_TRUE(CrcRight(status));
        EXPECT_EQ(SerialOf(status), 1001);
    }
}

TEST_F(SimUnit, CallOnlyFaultEndsWithTheCall) {
    ASSERT_EQ(
        m_sim.ControlAndWait(QStringLiteral("fault unknown-serial call"), QStringLiteral("faults")),
        u"faults unknown-serial/call");
    // First the call the fault was ordered for, with the false serial 65000, then the next one,
    // with the true serial and no "fault none" in between. The S of the first call is still taken,
    // so a normal end of the call is enough to lift the fault.
    for (quint16 serial : {65000, 1001}) {
        ASSERT_NO_FATAL_FAILURE(Connect(1));
        EXPECT_EQ(SerialOf(AskStatus("A1B2C3")), serial);
        m_station->Send(exlink::CommandFrame('S', "A1B2C3"));
        ASSERT_TRUE(m_station->ReadUntilText(kNoCarrier).endsWith(kNoCarrier));
    }
}

TEST(SimLineNoise, AnyByteFrameLettersAndWholeRepliesTheSameForTheSameSeed) {
    // Forty zero bytes, each answered by an OK reply with line noise before it.
    struct Run {
        QByteArray bytes;  // everything the station end read
        QStringList noise; // the simulator's tx-noise lines
    };
    // A fresh simulator for each run, because the seed is a start option and the noise depends on
    // everything drawn before. The checks are EXPECT, since ASSERT cannot be used in a function
    // that returns a value. The rings and the connect text are read here and do not get into the
    // result.
    const auto run = [](const QString& seed) {
        Run r;
        SimProcess sim({"--connect-delay", "50", "--seed", seed, "--fault", "line-noise"});
        EXPECT_TRUE(sim.WaitReady());
        Station station(sim.PortPath());
        sim.Control(QStringLiteral("call 1"));
        EXPECT_FALSE(sim.WaitLine(QStringLiteral("ring")).isEmpty());
        station.Send("ATA\r");
        EXPECT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
        EXPECT_EQ(sim.WaitLine(QStringLiteral("data-mode")), u"data-mode");
        for (int i = 0; i < 40; ++i) {
            station.Send(QByteArray(1, '\0'));
            // One byte at a time, waiting for both of its event lines, noise first and then the
            // reply. The forty requests are therefore handled singly and in the same order in
            // every run, which a comparison between runs needs.
            r.noise << sim.WaitLine(QStringLiteral("tx-noise"));
            EXPECT_EQ(sim.WaitLine(QStringLiteral("tx OK-reply")), u"tx OK-reply");
        }
        r.bytes = station.ReadFor(300ms);
        return r;
    };
    const Run first = run(QStringLiteral("7"));
    ASSERT_EQ(first.noise.size(), 40);
    // Now and then the noise carries each thing a frame receiver reacts to.
    for (const char* piece : {"O-letter", "E-letter", "P-letter", "OK-reply", "ERROR-reply"})
        EXPECT_TRUE(first.noise.join(u' ').contains(QStringLiteral("with=") + piece)) << piece;
    // Bytes below 0x80: one per reply ('O'), one per piece carried; more than
    // that are random bytes of any value.
    const qsizetype structural = 40 + first.noise.filter(QStringLiteral("with=")).size();
    // An OK reply 4F BF E1 has one byte below 0x80, its letter, and an ERROR reply 45 B5 E1 has
    // one as well. If 12 of the 40 noise lines name a piece, 52 low bytes are explained by replies
    // and pieces. A 53rd must then be random noise, which shows that this fault, unlike "noise",
    // also uses low values.
    const qsizetype low = std::count_if(first.bytes.begin(), first.bytes.end(),
                                        [](char b) { return static_cast<quint8>(b) < 0x80; });
    EXPECT_GT(low, structural);

    const Run again = run(QStringLiteral("7"));
    EXPECT_EQ(again.noise, first.noise);
    EXPECT_EQ(again.bytes, first.bytes) << "the same seed, the same line";
    // Guards against a seed that is read but has no effect: two runs with 7 must agree, and a run
    // with 8 must differ.
    EXPECT_NE(run(QStringLiteral("8")).bytes, first.bytes);
}

// --- The line ---------------------------------------------------------------

TEST(SimLine, ServesTheStationAgainAfterItClosedThePort) {
    SimProcess sim({"--connect-delay", "50"});
    ASSERT_TRUE(sim.WaitReady());
    // Rings before the station has ever opened the port are lost, not kept
    // for it.
    sim.Control(QStringLiteral("call 1"));
    // The eight bytes of one ring. The call itself is placed all the same; it is hung up next, so
    // that the station finds an idle line when it opens the port.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("tx-lost")), u"tx-lost 8");
    sim.Control(QStringLiteral("hangup"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup command");
    EXPECT_FALSE(sim.Lines().contains(QStringLiteral("port-opened")));

    Station station(sim.PortPath());
    EXPECT_EQ(sim.WaitLine(QStringLiteral("port-opened")), u"port-opened");
    // Had the lost ring been kept, it would come out now, before the first command.
    EXPECT_TRUE(station.ReadFor(200ms).isEmpty());
    station.Send("AT\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);

    // Closed during a call: the call ends (a real port drops DTR on close).
    sim.Control(QStringLiteral("call 1"));
    ASSERT_TRUE(station.ReadUntilText(kRing).endsWith(kRing));
    station.Send("ATA\r");
    ASSERT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
    station.Close();
    // The two events are awaited in the order they are printed; the reverse order would skip
    // "port-closed" and fail.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("port-closed")), u"port-closed");
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup port-closed");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        station.Open(sim.PortPath());
        ASSERT_TRUE(station.IsOpen());
        station.Send("AT\r"); // command mode again
        EXPECT_EQ(station.ReadUntilText(kOk), kOk);
        station.Close();
        // Waiting for this line makes sure that the simulator has noticed the closing before the
        // port is opened again in the next round or the next call is placed.
        EXPECT_EQ(sim.WaitLine(QStringLiteral("port-closed")), u"port-closed");
    }
    // Rings while the port is closed are lost, not kept for the next opener.
    sim.Control(QStringLiteral("call 1"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("tx-lost")), u"tx-lost 8");
    sim.Control(QStringLiteral("hangup"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup command");
    station.Open(sim.PortPath());
    EXPECT_TRUE(station.ReadFor(200ms).isEmpty());
}

TEST(SimLine, SilenceTimeoutEndsTheCall) {
    SimProcess sim({"--connect-delay", "50", "--silence-timeout", "300"});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());
    sim.Control(QStringLiteral("call 1"));
    ASSERT_TRUE(station.ReadUntilText(kRing).endsWith(kRing));
    station.Send("ATA\r");
    // After ATA the station sends nothing at all, so the 300 ms run out. The exact comparison
    // shows that the two modem texts follow one another with nothing between, and that the unit
    // does not speak first.
    EXPECT_EQ(station.ReadUntilText(kNoCarrier), kConnect + kNoCarrier);
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup silence-timeout");
}

TEST(SimLine, LinkPointsAtThePortAndGoesAtExit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("modem"));
    // The target does not exist, so the link dangles. The simulator must replace it and not stop
    // because the name is taken.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/pts"), link)); // an old link

    SimProcess sim({"--link", link});
    ASSERT_TRUE(sim.WaitReady());
    // The second line of the output, right after the port. value() gives an empty string when the
    // line is missing, so the check fails and nothing is indexed out of range.
    EXPECT_EQ(sim.Lines().value(1), QStringLiteral("link ") + link);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.PortPath());

    Station station(link);
    ASSERT_TRUE(station.IsOpen());
    station.Send("AT\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);

    // On Linux this sends SIGTERM. A normal exit with code 0 means that the simulator handled the
    // signal and ended by itself; that is also what gives it the chance to remove its link.
    sim.Process().terminate();
    ASSERT_TRUE(sim.Process().waitForFinished(5000));
    EXPECT_EQ(sim.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.Process().exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// --- Control --------------------------------------------------------------

TEST(SimControl, ControlFileDrivesTheSimulator) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString control = dir.filePath(QStringLiteral("control"));
    // The file is opened and closed anew for each piece of text, so the text is in the file when
    // the function returns, as with a shell's ">>". The test does not create the file beforehand:
    // the simulator is started with a path at which nothing is there yet.
    const auto append = [&](const QByteArray& text) {
        QFile file(control);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(text);
    };

    SimProcess sim(
        {"--control", control, "--unit", kUnit1, "--unit", kUnit2, "--connect-delay", "50"});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());

    append("call 2 0x1234\n");
    EXPECT_EQ(sim.WaitLine(QStringLiteral("call")), u"call 2 serial=2002 word=0x00001234");
    EXPECT_TRUE(station.ReadUntilText(kRing).endsWith(kRing));
    // The first half has no newline. Acted on too early, "fault unknown" would be refused as an
    // unknown name, and the second half as well.
    append("fault unknown");
    append("-serial\n"); // a line written in two goes
    EXPECT_EQ(sim.WaitLine(QStringLiteral("faults")), u"faults unknown-serial");
    station.Send("ATA\r");
    ASSERT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
    station.Send(exlink::CommandFrame('P', "ZZ9ZZ9"));
    const QByteArray status = station.ReadCount(exlink::kStatusFrameSize);
    ASSERT_EQ(status.size(), exlink::kStatusFrameSize);
    EXPECT_EQ(SerialOf(status), 65000);

    append("hangup\n");
    EXPECT_EQ(station.ReadUntilText(kNoCarrier), kNoCarrier);
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup command");

    // The simulator must end by itself; the test sends no signal. Code 0 tells this from the 2 of
    // a bad command line.
    append("quit\n");
    ASSERT_TRUE(WaitFor([&] { return sim.Process().state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(sim.Process().exitCode(), 0);
}

TEST(SimControl, BadControlLinesAreRefusedAndTheSimulatorGoesOn) {
    SimProcess sim({"--unit", kUnit1});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());
    // Missing, zero and too large numbers, words that are no numbers, unknown names and a hang-up
    // without a call. "call 2" is wrong because there is one unit, and 0x100000000 because it
    // needs 33 bits. Each must bring an "error" line of its own, since the wait starts behind the
    // previous one.
    const char* lines[] = {"call",        "call 0", "call 2",          "call 1 0x100000000",
                           "call 1 word", "fault",  "fault lightning", "fault noise forever",
                           "hangup",      "dial 1"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(sim.ControlAndWait(QString::fromLatin1(line), QStringLiteral("error"))
                        .startsWith(u"error "));
    }
    EXPECT_FALSE(sim.Lines().join(u'\n').contains(u"faults")); // no fault was switched on
    station.Send("AT\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);
    // After all the refusals a good line still works. The 10 is decimal and shows as 0x0000000A.
    sim.Control(QStringLiteral("call 1 10"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("call")), u"call 1 serial=1001 word=0x0000000A");
}

TEST(SimControl, CallOptionCallsAtStart) {
    // The --call option stands before the units it refers to: its number is checked against the
    // units once all options are known.
    SimProcess sim({"--call", "2", "--unit", kUnit1, "--unit", kUnit2});
    ASSERT_TRUE(sim.WaitReady());
    EXPECT_EQ(sim.WaitLine(QStringLiteral("call")), u"call 2 serial=2002 word=0x00000000");
    EXPECT_EQ(sim.WaitLine(QStringLiteral("ring")), u"ring 1");
}

TEST(SimControl, BadCommandLinesKeepTheSimulatorFromStarting) {
    // Among the reasons are a range whose lower bound is the higher one (5:2), a range from zero
    // (0:3), a single number where a range is due (30) and a share above one hundred (101). Two
    // units with the same serial are refused too, since the station could not tell them apart by
    // it.
    const QStringList cases[] = {
        {"--bogus"},
        {"extra"},
        {"--ring-count", "0"},
        {"--connect-delay", "soon"},
        {"--fault", "lightning"},
        {"--call", "2"}, // one unit only
        {"--unit", "serial=1", "--unit", "serial=1"},
        {"--unit", "word=0x100000000"},
        {"--unit", "clock=tomorrow"},
        {"--unit", "sensors=0"},
        {"--auto-call", "5:2"},
        {"--auto-call", "0:3"},
        {"--auto-call", "30"},
        {"--auto-call", "1:2", "--auto-fault", "101"},
        {"--auto-call", "1:2", "--auto-first", "soon"},
        {"--auto-fault", "20"}, // without --auto-call
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess sim;
        sim.start(SimulatorBin(), arguments);
        ASSERT_TRUE(sim.waitForFinished(5000));
        // Code 2, a complaint on standard error and nothing on standard output must come together.
        // A "port" line there would mean that the simulator had gone on to make its port.
        EXPECT_EQ(sim.exitCode(), 2);
        EXPECT_TRUE(sim.readAllStandardError().startsWith("zlk-sim: "));
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty()); // no port was made
    }
}

// --- Unattended calls ----------------------------------------------------------

// The unattended calls a simulator places while the station end leaves each
// one unanswered (one short ring): its "auto-call", "call" and "faults"
// lines, in order.
QStringList UnattendedCalls(const QStringList& arguments, int calls) {
    // Unit 2 changes its sensors 5 and 6 only.
    SimProcess sim(QStringList{"--ring-count", "1", "--ring-interval", "100", "--unit", kUnit1,
                               "--unit", kUnit2 + QStringLiteral(",sensors=0x0030")} +
                   arguments);
    EXPECT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());
    // Nothing before the station has set the modem up (its init command).
    for (const QByteArray command : {"AT\r", "ATZ\r"}) {
        station.Send(command);
        EXPECT_EQ(station.ReadUntilText(kOk), kOk);
    }
    // The callers here use a first delay of at most one second, so 1.5 s would be enough for a
    // call to show. AT and ATZ have been answered by now, which proves that they do not start the
    // calls; AT&F is what does.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("auto-call"), 1500ms), QString());
    station.Send("AT&F\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);
    QStringList lines;
    for (int i = 0; i < calls; ++i) {
        // Each call ends with this event after its single ring. If one does not come within ten
        // seconds the loop stops, and the caller sees from the number of lines that calls are
        // missing.
        if (sim.WaitLine(QStringLiteral("unanswered"), 10s).isEmpty())
            break;
    }
    // The lines are taken from the whole history, in order. The announcement of the call after the
    // last one may or may not have been printed by now, so callers must not expect an exact number
    // of "auto-call" lines.
    for (const QString& line : sim.Lines()) {
        if (line.startsWith(u"auto-call ") || line.startsWith(u"call ") ||
            line.startsWith(u"faults "))
            lines << line;
    }
    return lines;
}

// The lines that begin with `prefix`.
QStringList StartingWith(const QStringList& lines, const QString& prefix) {
    // The anchor is needed because the filter matches anywhere in a line: "call " would otherwise
    // also find "auto-call in 1 s". The prefix is escaped so that it is taken literally.
    return lines.filter(QRegularExpression(u'^' + QRegularExpression::escape(prefix)));
}

TEST(SimAutoCall, RandomUnitsCallWithAChangingSensorWord) {
    const QStringList arguments = {"--auto-call", "1:2", "--auto-first", "1", "--seed", "11"};
    const QStringList lines = UnattendedCalls(arguments, 6);
    const QStringList calls = StartingWith(lines, QStringLiteral("call "));
    ASSERT_EQ(calls.size(), 6) << lines.join(u'\n').toStdString();
    // The first a second after the init command, then one to two seconds
    // after each call.
    const QStringList delays = StartingWith(lines, QStringLiteral("auto-call "));
    ASSERT_GE(delays.size(), 6);
    EXPECT_EQ(delays[0], u"auto-call in 1 s");
    for (const QString& delay : delays.mid(1))
        EXPECT_TRUE(delay == u"auto-call in 1 s" || delay == u"auto-call in 2 s")
            << delay.toStdString();
    EXPECT_TRUE(delays.contains(QStringLiteral("auto-call in 2 s"))) << "drawn each time";
    // The first value is the word of kUnit1, the second the default of a unit without one. Each is
    // replaced by what the unit last sent, so every call is judged against the unit's own previous
    // one.
    quint32 word[] = {0x0000000A, 0x00000000}; // the units' words before
    bool called[] = {false, false};
    for (const QString& call : calls) {
        SCOPED_TRACE(call.toStdString());
        const QStringList fields = call.split(u' '); // call N serial=S word=0xW
        ASSERT_EQ(fields.size(), 4);
        const int unit = fields[1].toInt() - 1;
        ASSERT_TRUE(unit == 0 || unit == 1);
        EXPECT_EQ(fields[2], unit == 0 ? u"serial=1001" : u"serial=2002");
        called[unit] = true;
        bool ok = false;
        // Seven characters, "word=0x", stand before the digits.
        const quint32 now = fields[3].mid(7).toUInt(&ok, 16);
        ASSERT_TRUE(ok);
        const quint32 before = word[unit] & 0xFFFF;
        // One to three sensors changed; the upper half holds those set before
        // or now.
        const int flipped = std::popcount((now ^ before) & 0xFFFF);
        EXPECT_GE(flipped, 1);
        EXPECT_LE(flipped, 3);
        if (unit == 1) {
            // The unit was given sensors=0x0030, bits 4 and 5. The mask 0xFFCF covers the other
            // fourteen of the lower half, and none of them may differ.
            EXPECT_EQ((now ^ before) & 0xFFCFu, 0u) << "only the sensors given change";
        }
        EXPECT_EQ(now >> 16, before | (now & 0xFFFF));
        word[unit] = now;
    }
    EXPECT_TRUE(called[0] && called[1]) << "the caller is drawn each time";
    EXPECT_TRUE(StartingWith(lines, QStringLiteral("faults")).isEmpty())
        << "no fault without --auto-fault";
    // A second simulator with the same arguments has to give the same callers and words in the
    // same order. The "auto-call" lines are left out, as their number can vary by one.
    EXPECT_EQ(StartingWith(UnattendedCalls(arguments, 6), QStringLiteral("call ")), calls)
        << "the same seed, the same calls";
}

TEST(SimAutoCall, AFaultComesForItsCallOnly) {
    const QStringList all =
        UnattendedCalls({"--auto-call", "1:1", "--auto-first", "0", "--auto-fault", "100"}, 6);
    // Six calls give exactly twelve lines: "faults" and then "call", six times. A fault that ended
    // with its call and was reported by a line of its own would break this count.
    const QStringList lines = all.filter(QRegularExpression(QStringLiteral("^(call|faults) ")));
    ASSERT_EQ(lines.size(), 12) << all.join(u'\n').toStdString();
    QStringList faults;
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        SCOPED_TRACE(lines[i].toStdString());
        // Every call brings one line fault of its own; the one before is gone.
        ASSERT_TRUE(lines[i + 1].startsWith(u"call "));
        // Cuts off the seven characters "faults ". The "/call" in what remains marks a fault that
        // lasts for one call, and the comparison with whole names also shows that there is never a
        // second fault beside it.
        const QString fault = lines[i].mid(7);
        EXPECT_TRUE(
            QStringList({"noise/call", "line-noise/call", "bad-frames/call", "error-reply/call"})
                .contains(fault));
        faults << fault;
    }
    faults.removeDuplicates();
    EXPECT_GE(faults.size(), 2) << "the fault is drawn each time";
}

// --- Passwords ----------------------------------------------------------------

TEST(SimPasswords, AppearInFrameLinesOnly) {
    SimProcess sim({"--unit", kUnit1, "--connect-delay", "50"});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());

    station.Send("ATDTA1B2C3\r"); // a command that happens to hold it
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);
    station.Send("PA1B2C3\r"); // a frame in command mode
    EXPECT_TRUE(station.ReadUntilText("ERROR\r\n").endsWith("ERROR\r\n"));
    sim.Control(QStringLiteral("call 1"));
    ASSERT_TRUE(station.ReadUntilText(kRing).endsWith(kRing));
    station.Send("ATA\r");
    ASSERT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
    station.Send(exlink::CommandFrame('P', "A1B2C3"));
    EXPECT_EQ(station.ReadCount(exlink::kStatusFrameSize).size(), exlink::kStatusFrameSize);
    station.Send(exlink::CommandFrame('S', "A1B2C3"));
    EXPECT_TRUE(station.ReadUntilText(kNoCarrier).endsWith(kNoCarrier));
    // The last event of the call. From here on the history holds everything the checks below look
    // at.
    ASSERT_EQ(sim.WaitLine(QStringLiteral("command-mode")), u"command-mode");

    EXPECT_EQ(sim.Lines().count(QStringLiteral("rx-command ATDT******")), 1);
    // Exactly two lines may show the password, those of the P and the S frame sent in the call.
    // The dialled command appears with six asterisks in its place, and the frame sent in command
    // mode must not show it at all. Case is ignored, because a command might be printed in
    // capitals.
    int frameLines = 0;
    for (const QString& line : sim.Lines()) {
        if (line.contains(u"A1B2C3", Qt::CaseInsensitive)) {
            EXPECT_TRUE(line.startsWith(u"rx-frame ")) << line.toStdString();
            ++frameLines;
        }
    }
    EXPECT_EQ(frameLines, 2);

    // Nor in the complaints about a bad --unit.
    const QStringList badUnits[] = {
        {"--unit", "password=SECRET7"},
        {"--unit", "serial=1,SECRET7"},
        {"--unit", "password=SECRET,serial=x"},
    };
    // The password is at fault itself, stands without its key, or is in order beside a bad serial.
    // In each the complaint must name the unit and yet not quote what was typed.
    for (const QStringList& arguments : badUnits) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess bad;
        bad.start(SimulatorBin(), arguments);
        ASSERT_TRUE(bad.waitForFinished(5000));
        EXPECT_EQ(bad.exitCode(), 2);
        const QByteArray complaint = bad.readAllStandardError();
        EXPECT_TRUE(complaint.startsWith("zlk-sim: unit 1: ")) << complaint.constData();
        EXPECT_FALSE(complaint.contains("SECRET")) << complaint.constData();
        EXPECT_TRUE(bad.readAllStandardOutput().isEmpty());
    }
}

// --- Several lines: a hunt group ----------------------------------------------

// Event lines as a failed check shows them: one a line.
std::string Text(const QStringList& lines) {
    return lines.join(u'\n').toStdString();
}

// The tag of line `number`'s event lines when the simulator has `lines` lines.
QString Tag(int lines, int number) {
    return lines == 1 ? QString() : QStringLiteral("line=%1 ").arg(number);
}

// A simulator with `lines` lines, each published by a link of its own, and the
// station's end of every line.
class HuntGroup {
  public:
    HuntGroup(int lines, const QStringList& more) : m_count(lines), m_sim(Arguments(more)) {}

    // Waits for "ready", then opens every line through its link.
    bool Start() {
        // "ready" comes after the lines' ports and links, so the links exist by now. The stations
        // open them in the order 1 to n, which is also the order of their "port-opened" events.
        // After a false result At() must not be used, as some stations may be missing.
        if (m_sim.WaitLine(QStringLiteral("ready")) != u"ready")
            return false;
        for (int k = 1; k <= m_count; ++k) {
            m_stations.push_back(std::make_unique<Station>(Link(k)));
            if (!m_stations.back()->IsOpen())
                return false;
        }
        return true;
    }
    QString Link(int number) const { return m_dir.filePath(QStringLiteral("line%1").arg(number)); }
    // The :: is needed: within the class the plain name would find this method and not the
    // function above.
    QString Tag(int number) const { return ::Tag(m_count, number); }
    SimProcess& Sim() { return m_sim; }
    // Lines are numbered from 1 as in the event lines, the vector from 0. Valid once Start() has
    // returned true.
    Station& At(int number) { return *m_stations[static_cast<size_t>(number - 1)]; }

  private:
    QStringList Arguments(const QStringList& more) const {
        QStringList arguments;
        for (int k = 1; k <= m_count; ++k)
            arguments << "--link" << Link(k);
        return arguments + more;
    }

    // The order of these members matters. m_sim is started with Arguments(), which already uses
    // the directory and the count, so both must be built before it. At the end the order is
    // reversed: the stations close their ports first, then the simulator is ended, and the
    // directory goes last.
    QTemporaryDir m_dir;
    int m_count;
    SimProcess m_sim;
    std::vector<std::unique_ptr<Station>> m_stations;
};

// The station answers the call ringing on its line; true once connected.
bool AnswerCall(Station& station) {
    // Reads through whatever is still in the port, such as rings or the end of an earlier call, up
    // to the connect text. The station then stands exactly at the start of data mode.
    station.Send("ATA\r");
    return station.ReadUntilText(kConnect).endsWith(kConnect);
}

// The station, connected, takes the unit's status and sends its 'S'; true
// when the call went so, to the no-carrier text.
bool StatusAndS(Station& station, const QByteArray& password = "000000") {
    // The default password is the one that units without a password option have. The status frame
    // is read completely before the S goes out, so no part of it is left for the next read. Only
    // its size is checked here. Afterwards the line is idle and read to its end, ready for the
    // next call.
    station.Send(exlink::CommandFrame('P', password));
    if (station.ReadCount(exlink::kStatusFrameSize).size() != exlink::kStatusFrameSize)
        return false;
    station.Send(exlink::CommandFrame('S', password));
    return station.ReadUntilText(kNoCarrier).endsWith(kNoCarrier);
}

// The station's side of a whole call on its line.
bool Acknowledge(Station& station) {
    return AnswerCall(station) && StatusAndS(station);
}

// An event line taken apart: its line (0 untagged) and the rest.
struct Tagged {
    int line = 0;
    QString event;
};
Tagged Untag(const QString& line) {
    // "line=2 call 3 serial=1003" gives 2 and "call 3 serial=1003"; "ready" gives 0 and "ready".
    // The expression is built once and kept, as this runs for every line of long histories.
    static const QRegularExpression tagged(QStringLiteral("^line=(\\d+) (.*)$"));
    const auto m = tagged.match(line);
    if (!m.hasMatch())
        return {0, line};
    return {m.captured(1).toInt(), m.captured(2)};
}

// The unit number of a "call N ..." or "waiting N ..." event.
int CallerOf(const QString& event) {
    // Takes the second word, so the tag must have been removed first. A line without a number
    // there gives 0, which is no unit.
    return event.section(u' ', 1, 1).toInt();
}

// What the exchange did with the calls, from event `from` on: each call
// placed ("line=K call N", without its serial and word), each "waiting N",
// each power cut's start and end, each error.
QStringList CallEvents(const QStringList& lines, qsizetype from = 0) {
    // The part in brackets stops before " serial=": "line=1 call 3 serial=1003 word=0x00000000" is
    // kept as "line=1 call 3". The anchor keeps out other lines that merely contain such words.
    // Events not named here, rings and frames among them, are dropped, so steps can state just
    // what the exchange decided.
    static const QRegularExpression call(
        QStringLiteral("^((line=\\d+ )?call \\d+|waiting \\d+) serial="));
    QStringList events;
    for (const QString& line : lines.mid(from)) {
        if (const auto m = call.match(line); m.hasMatch())
            events << m.captured(1);
        else if (line.startsWith(u"power-cut ") || line.startsWith(u"all-acknowledged ") ||
                 line.startsWith(u"error "))
            events << line;
    }
    return events;
}

// The first event line that puts a unit in a second call while its first is
// waiting or on a line; empty when there is none. A waiting call that gets
// its line is the same call.
QString SecondCall(const QStringList& lines) {
    std::map<int, int> onLine; // line -> unit
    std::set<int> waiting;
    const auto busyOnALine = [&](int unit) {
        return std::any_of(onLine.begin(), onLine.end(),
                           [unit](const auto& entry) { return entry.second == unit; });
    };
    for (const QString& line : lines) {
        const Tagged t = Untag(line);
        if (t.event.startsWith(u"waiting ")) {
            const int unit = CallerOf(t.event);
            if (waiting.count(unit) || busyOnALine(unit))
                return line;
            waiting.insert(unit);
        } else if (t.event.startsWith(u"call ")) {
            const int unit = CallerOf(t.event);
            if (busyOnALine(unit) || onLine.count(t.line))
                return line;
            waiting.erase(unit);
            onLine[t.line] = unit;
        } else if (t.event == u"command-mode" || t.event.startsWith(u"unanswered ")) {
            onLine.erase(t.line);
        }
    }
    return {};
}

TEST(SimHuntGroup, EachLineIsAPortOfItsOwnAndTagsItsEvents) {
    HuntGroup group(3, {});
    ASSERT_TRUE(group.Start());
    // Seven lines for three simulator lines: ports at index 0 to 2, links at 3 to 5, "ready" at 6.
    // The link of line k is therefore at 2 + k.
    SimProcess& sim = group.Sim();
    // First every line's port, then every line's link, then "ready".
    const QStringList start = sim.Lines().mid(0, 7);
    ASSERT_EQ(start.size(), 7);
    QStringList ports;
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const QString portLine = start[k - 1];
        EXPECT_TRUE(portLine.startsWith(group.Tag(k) + "port /dev/")) << portLine.toStdString();
        // Everything from the third word on: "line=1 port /dev/pts/5" gives "/dev/pts/5". The
        // paths are collected to show below that no two lines share a port.
        ports << portLine.section(u' ', 2);
        EXPECT_EQ(start[2 + k], group.Tag(k) + "link " + group.Link(k));
        EXPECT_EQ(QFileInfo(group.Link(k)).symLinkTarget(), ports.last());
        EXPECT_FALSE(sim.WaitLine(group.Tag(k) + "port-opened").isEmpty());
    }
    EXPECT_EQ(start[6], u"ready");
    ports.removeDuplicates();
    EXPECT_EQ(ports.size(), 3);

    // A command is answered on its own line only, and its events carry that
    // line's tag.
    for (int k : {2, 3, 1}) {
        SCOPED_TRACE(k);
        group.At(k).Send("AT\r");
        EXPECT_EQ(group.At(k).ReadUntilText(kOk), kOk);
        EXPECT_EQ(sim.WaitLine(group.Tag(k) + "rx-command"), group.Tag(k) + "rx-command AT");
        EXPECT_EQ(sim.WaitLine(group.Tag(k) + "tx"), group.Tag(k) + "tx OK");
        for (int other = 1; other <= 3; ++other) {
            if (other != k) {
                EXPECT_TRUE(group.At(other).ReadFor(100ms).isEmpty()) << other;
            }
        }
    }
    for (const QString& line : sim.Lines())
        EXPECT_TRUE(Untag(line).line > 0 || line == u"ready") << line.toStdString();
}

// One step of a run of calls: `action` is control lines for the simulator
// (several at once, one a line), or "S K": the station on line K answers the
// call there and acknowledges it, or "A K": it only answers. `events` are the
// call events that follow (see CallEvents), in order.
struct CallStep {
    QString action;
    QStringList events;
};

// Runs `steps` on a simulator of `lines` lines and `units` units whose calls
// ring on and on. After each placed call the station of its line reads the
// ring where its line was read to the end of its last call. Ends with the
// check that no unit was ever in two calls.
void RunCallSteps(int lines, int units, const std::vector<CallStep>& steps) {
    // A hundred rings at 200 ms make a caller hold on for about 20 seconds, so no call gives up by
    // itself during the steps. The units get an option each merely to exist; their passwords stay
    // at the default that StatusAndS() sends.
    QStringList options = {"--connect-delay", "50", "--ring-interval", "200",
                           "--ring-count",    "100"};
    for (int u = 0; u < units; ++u)
        options << "--unit"
                << "word=0";
    HuntGroup group(lines, options);
    ASSERT_TRUE(group.Start());
    SimProcess& sim = group.Sim();
    // Per line: whether its station has read all that came so far, and
    // whether it has answered the call there.
    std::vector<bool> readUp(static_cast<size_t>(lines + 1), true);
    std::vector<bool> answered(static_cast<size_t>(lines + 1), false);
    for (const CallStep& step : steps) {
        SCOPED_TRACE(step.action.toStdString());
        // Taken before the action, so that only events it causes are compared. The pause at the
        // end of the step before has let that step's events arrive.
        const qsizetype from = sim.Lines().size();
        const QString verb = step.action.section(u' ', 0, 0);
        if (verb == u"S" || verb == u"A") {
            const auto k = static_cast<size_t>(step.action.section(u' ', 1).toInt());
            Station& station = group.At(static_cast<int>(k));
            // After an earlier "A K" the call is connected already, and "S K" goes straight on to
            // the status and the S. A second ATA would go to the unit as data.
            if (!answered[k]) {
                ASSERT_TRUE(AnswerCall(station));
            }
            answered[k] = verb == u"A";
            if (verb == u"S") {
                ASSERT_TRUE(StatusAndS(station));
            }
            // After S the line has been read to its no-carrier text, so the next byte there
            // belongs to a new call. After A this is not so.
            readUp[k] = verb == u"S";
        } else {
            sim.Control(step.action);
            // A hang-up leaves a no-carrier text in the port that nobody has read. The action may
            // name any line, so the flag is dropped for all of them and the ring check is left out
            // until a line is read up again.
            if (step.action.contains(QStringLiteral("hangup")))
                std::fill(readUp.begin(), readUp.end(), false);
        }
        // Waits for as many events as are expected, and then a little longer: an event too many
        // makes the texts differ just like a missing one. For a step without events the first wait
        // is over at once and the pause is the whole test.
        WaitFor([&] { return CallEvents(sim.Lines(), from).size() >= step.events.size(); }, kLimit);
        WaitFor([] { return false; }, 300ms); // and nothing more comes
        EXPECT_EQ(Text(CallEvents(sim.Lines(), from)), Text(step.events));
        for (const QString& event : step.events) {
            // Where the station has read everything before, the first eight bytes of the new call
            // must be one ring, with nothing left over in front. More rings follow while the call
            // goes on, so the line then no longer counts as read. With a single line the events
            // have no tag and the line is 1.
            const Tagged placed = Untag(event);
            const int k = lines == 1 ? 1 : placed.line;
            if (!placed.event.startsWith(u"call ") || !readUp[static_cast<size_t>(k)])
                continue;
            EXPECT_EQ(group.At(k).ReadCount(kRing.size()), kRing) << "the ring on line " << k;
            readUp[static_cast<size_t>(k)] = false;
        }
    }
    EXPECT_EQ(SecondCall(sim.Lines()), QString()) << Text(sim.Lines());
}

TEST(SimHuntGroup, ACallRingsOnTheFirstIdleLineOrWaitsItsTurn) {
    struct Case {
        const char* what;
        int lines;
        std::vector<CallStep> steps;
    };
    const Case cases[] = {
        {"two calls at the same moment ring on both lines",
         2,
         {{"call 1\ncall 2", {"line=1 call 1", "line=2 call 2"}}}},
        {"three calls on two lines: the third rings once a line is free",
         2,
         {{"call 1\ncall 2\ncall 3", {"line=1 call 1", "line=2 call 2", "waiting 3"}},
          {"S 2", {"line=2 call 3"}},
          {"S 1", {}}}},
        {"waiting calls ring in the order they were placed",
         2,
         {{"call 1\ncall 2\ncall 4\ncall 3",
           {"line=1 call 1", "line=2 call 2", "waiting 4", "waiting 3"}},
          {"S 1", {"line=1 call 4"}},
          {"S 1", {"line=1 call 3"}}}},
        {"the lowest idle line first, whichever unit calls",
         3,
         {{"call 3\ncall 1\ncall 2", {"line=1 call 3", "line=2 call 1", "line=3 call 2"}},
          {"S 2", {}},
          {"S 1", {}},
          {"call 4", {"line=1 call 4"}},
          {"call 3", {"line=2 call 3"}}}},
        {"a line freed by a hang-up takes the waiting call",
         2,
         {{"call 1\ncall 2\ncall 3", {"line=1 call 1", "line=2 call 2", "waiting 3"}},
          {"hangup line=1", {"line=1 call 3"}}}},
        {"one line: a call while it is busy is refused, as it always was",
         1,
         {{"call 1\ncall 2", {"call 1", "error a call is in progress"}},
          {"S 1", {}},
          {"call 2", {"call 2"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunCallSteps(c.lines, 4, c.steps);
    }
}

TEST(SimHuntGroup, AUnitIsInOneCallAtATime) {
    const QString twice = QStringLiteral("error unit %1 is in a call already");
    struct Case {
        const char* what;
        std::vector<CallStep> steps;
    };
    const Case cases[] = {
        {"ringing, connected, waiting: a second call of the unit is refused",
         {{"call 1", {"line=1 call 1"}},
          {"call 1", {twice.arg(1)}},
          {"A 1", {}},
          {"call 1", {twice.arg(1)}},
          {"call 2\ncall 3", {"line=2 call 2", "waiting 3"}},
          {"call 3", {twice.arg(3)}},
          {"S 1", {"line=1 call 3"}},
          {"call 1", {"waiting 1"}},
          {"call 1", {twice.arg(1)}}}},
        {"a power cut calls a unit in a call once that call is over",
         {{"call 1\ncall 2\ncall 3", {"line=1 call 1", "line=2 call 2", "waiting 3"}},
          {"A 1", {}},
          {"call all", {"power-cut 3"}},
          {"S 1", {"waiting 1", "line=1 call 3"}},
          {"S 2", {"waiting 2", "line=2 call 1"}},
          {"S 1", {"line=1 call 2"}},
          {"S 2", {}},
          {"S 1", {"all-acknowledged 3"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunCallSteps(2, 3, c.steps);
    }
}

// How the station end of a line meets the calls that ring there: it takes
// each whole, lets it ring, answers and then says nothing, or answers and
// the line drops.
enum class Answer { Acknowledge, Ignore, Silent, Drop };

TEST(SimPowerCut, EveryUnitCallsUntilItHasItsS) {
    struct Case {
        const char* what;
        std::vector<Answer> lines; // the station on each line
        QStringList options;       // more options of the simulator
        QStringList before;        // control lines before the power cut, each with its call
        QString start;             // the control line of the power cut ("": by --call all)
        std::vector<int> order;    // the units' calls, in this order (when given)
    };
    const auto ack = Answer::Acknowledge;
    // The orders are given where one line makes them certain. In {2, 1, 3, 2} unit 2 is already
    // ringing when the power goes; 1 and 3 are called next, and 2 comes once more at the end,
    // since its first call began before the cut. With two lines the order depends on timing and is
    // not checked.
    const Case cases[] = {
        {"one line: the units in turn", {ack}, {}, {}, "call all", {1, 2, 3}},
        {"two lines, both answered, with the power cut's word",
         {ack, ack},
         {},
         {},
         "call all 0x00C00003",
         {}},
        {"a line nobody answers: its callers call again",
         {ack, Answer::Ignore},
         {},
         {},
         "call all",
         {}},
        {"a line that stays silent after the connect",
         {ack, Answer::Silent},
         {},
         {},
         "call all",
         {}},
        {"a line whose call is dropped", {ack, Answer::Drop}, {}, {}, "call all", {}},
        {"a unit in a call when the power goes calls once more after it",
         {ack},
         {},
         {"call 2"},
         "call all 0x00000007",
         {2, 1, 3, 2}},
        {"from the start (--call all)", {ack, ack}, {"--call", "all"}, {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int lines = static_cast<int>(c.lines.size());
        // Failed calls must fail quickly: an unanswered one ends after four rings at 150 ms, a
        // silent one after 500 ms. The units start with the words 1, 2 and 3, so a word given with
        // the power cut can be told from their own.
        HuntGroup group(lines,
                        QStringList{"--connect-delay", "50", "--ring-interval", "150",
                                    "--ring-count", "4", "--silence-timeout", "500", "--unit",
                                    "word=1", "--unit", "word=2", "--unit", "word=3"} +
                            c.options);
        ASSERT_TRUE(group.Start());
        SimProcess& sim = group.Sim();
        for (const QString& line : c.before) {
            sim.Control(line);
            ASSERT_FALSE(sim.WaitLine(Tag(lines, 1) + "call ").isEmpty());
        }
        if (!c.start.isEmpty())
            sim.Control(c.start);
        ASSERT_EQ(sim.WaitLine(QStringLiteral("power-cut")), u"power-cut 3");
        // Sent right after the start, while no unit can have finished, so the refusal is certain.
        EXPECT_TRUE(sim.ControlAndWait(QStringLiteral("call all"), QStringLiteral("error"))
                        .startsWith(u"error a power cut is under way"));

        // The station plays each line's part in every call that rings there.
        std::vector<qsizetype> handled(static_cast<size_t>(lines), 0);
        // Keeps a simulator that never reports the end from hanging the test. The checks after the
        // loop then fail with the whole trace.
        QElapsedTimer clock;
        clock.start();
        while (!sim.Lines().contains(QStringLiteral("all-acknowledged 3")) &&
               clock.elapsed() < 30000) {
            for (int k = 1; k <= lines; ++k) {
                // The calls placed on the line so far, against those the station has dealt with.
                // Taking care of one line holds up the others, but their events are still
                // collected, and their calls are found on the next round. Calls are taken one by
                // one, even if several have come.
                const qsizetype calls =
                    sim.Lines().filter(QRegularExpression(u'^' + Tag(lines, k) + "call ")).size();
                qsizetype& done = handled[static_cast<size_t>(k - 1)];
                if (calls == done)
                    continue;
                ++done;
                Station& station = group.At(k);
                switch (c.lines[static_cast<size_t>(k - 1)]) {
                case Answer::Acknowledge:
                    ASSERT_TRUE(Acknowledge(station)) << "line " << k;
                    break;
                case Answer::Ignore:
                    break;
                case Answer::Silent:
                    // The station just answers and sends nothing more; the silence timeout ends
                    // the call. The no-carrier text stays unread, and the next AnswerCall() on
                    // this line reads over it.
                    ASSERT_TRUE(AnswerCall(station));
                    break;
                case Answer::Drop:
                    ASSERT_TRUE(AnswerCall(station));
                    sim.Control(QStringLiteral("hangup line=%1").arg(k));
                    break;
                }
            }
            WaitFor([] { return false; }, 20ms);
        }
        WaitFor([] { return false; }, 500ms); // no call after the last 'S'
        const QStringList all = sim.Lines();
        const std::string trace = Text(all);
        ASSERT_EQ(all.count(QStringLiteral("all-acknowledged 3")), 1) << trace;

        // Per unit: its calls in order, with the line each rang on, and the
        // 'S' it took; the last status frame it sent.
        std::vector<int> order;
        std::map<int, std::vector<int>> callLines;
        std::map<int, int> unitOnLine, sTaken;
        std::map<int, QString> lastWord;
        qsizetype lastS = -1;
        const qsizetype cut = all.indexOf(QStringLiteral("power-cut 3"));
        for (qsizetype i = 0; i < all.size(); ++i) {
            const Tagged t = Untag(all[i]);
            if (t.event.startsWith(u"call ")) {
                const int unit = CallerOf(t.event);
                order.push_back(unit);
                callLines[unit].push_back(t.line);
                unitOnLine[t.line] = unit;
            } else if (t.event.startsWith(u"rx-frame S ") && t.event.endsWith(u"crc=ok")) {
                ++sTaken[unitOnLine[t.line]];
                lastS = i;
            } else if (t.event.startsWith(u"tx-status ") && i > cut) {
                // From "tx-status serial=1002 word=0x00C00003 ..." this takes 1002 and stores the
                // word for unit 2, the units here having serials from 1001 up. Only frames after
                // the power cut count, and a later one replaces an earlier one.
                lastWord[t.event.section(u' ', 1, 1).mid(7).toInt() - 1000] =
                    t.event.section(u' ', 2, 2);
            }
        }
        EXPECT_GT(all.indexOf(QStringLiteral("all-acknowledged 3")), lastS) << trace;
        for (int unit = 1; unit <= 3; ++unit) {
            SCOPED_TRACE(unit);
            const int before = c.before.contains(QStringLiteral("call %1").arg(unit)) ? 1 : 0;
            // One S each for the power cut, and one more for a unit whose earlier call was also
            // taken to its end. More would mean that an acknowledged unit called again, fewer that
            // one was given up.
            EXPECT_EQ(sTaken[unit], 1 + before) << trace;
            // Two spaces mean that the control line has a third part, the word, as in "call all
            // 0x00C00003". Every unit must then have sent that word last.
            if (c.start.count(u' ') == 2) {
                EXPECT_EQ(lastWord[unit], QStringLiteral("word=") + c.start.section(u' ', 2))
                    << trace;
            }
            // A call on a line that does not take it is followed by another.
            const std::vector<int>& rang = callLines[unit];
            for (size_t i = 0; i < rang.size(); ++i) {
                // With one line the events have no tag and the number is 0, which is raised to 1
                // before it becomes an index. The unit's last call must have rung on a line that
                // acknowledges; every call on another line needs one after it.
                if (c.lines[static_cast<size_t>(std::max(rang[i], 1) - 1)] != ack) {
                    EXPECT_LT(i + 1, rang.size()) << "the unit called again after line " << rang[i];
                }
            }
        }
        if (!c.order.empty()) {
            EXPECT_EQ(order, c.order) << trace;
        }
        const bool failing =
            std::any_of(c.lines.begin(), c.lines.end(), [&](Answer a) { return a != ack; });
        if (failing) {
            EXPECT_GT(order.size(), 3u) << "calls that failed came again";
        }
        EXPECT_EQ(SecondCall(all), QString()) << trace;
    }
}

TEST(SimHuntGroup, AFaultOrAHangUpNamingALineIsForThatLineOnly) {
    HuntGroup group(2, {"--connect-delay", "50", "--unit", "word=0", "--unit", "word=0"});
    ASSERT_TRUE(group.Start());
    SimProcess& sim = group.Sim();
    // Both events must be in before the cases start. The cases compare every new line, and a late
    // "port-opened" would count as an answer.
    for (int k = 1; k <= 2; ++k)
        ASSERT_FALSE(sim.WaitLine(group.Tag(k) + "port-opened").isEmpty());
    struct Case {
        QString control;
        QStringList events; // the event lines that answer it, in order
    };
    const QString badLine = QStringLiteral("error line=K names one line, K from 1 to 2");
    const QString notHere = QStringLiteral("error line=K goes with fault and hangup only");
    const Case cases[] = {
        {"fault noise line=2", {"line=2 faults noise"}},
        {"fault silence call", {"line=1 faults silence/call", "line=2 faults noise,silence/call"}},
        {"fault none line=1", {"line=1 faults none"}},
        {"fault none", {"line=1 faults none", "line=2 faults none"}},
        {"fault noise line=3", {badLine}},
        {"fault noise line=0", {badLine}},
        {"fault noise line=1 line=2", {badLine}},
        {"call 1 line=1", {notHere}},
        {"quit line=2", {notHere}},
        {"hangup line=2", {"error no call to hang up on line 2"}},
        {"hangup", {"error no call to hang up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.toStdString());
        const qsizetype from = sim.Lines().size();
        sim.Control(c.control);
        WaitFor([&] { return sim.Lines().size() - from >= c.events.size(); }, kLimit);
        WaitFor([] { return false; }, 100ms);
        EXPECT_EQ(Text(sim.Lines().mid(from)), Text(c.events));
    }

    // A call on each line; the fault of line 2 spoils line 2's status only,
    // and the hang-up of line 1 ends line 1's call only.
    sim.Control(QStringLiteral("fault unknown-serial line=2"));
    ASSERT_FALSE(sim.WaitLine(QStringLiteral("line=2 faults unknown-serial")).isEmpty());
    sim.Control(QStringLiteral("call 1\ncall 2"));
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(group.At(k).ReadUntilText(kRing).endsWith(kRing));
        ASSERT_TRUE(AnswerCall(group.At(k)));
        group.At(k).Send(exlink::CommandFrame('P', "000000"));
        const QByteArray status = group.At(k).ReadCount(exlink::kStatusFrameSize);
        ASSERT_EQ(status.size(), exlink::kStatusFrameSize);
        EXPECT_EQ(SerialOf(status), k == 1 ? 1001 : 65000);
    }
    sim.Control(QStringLiteral("hangup line=1"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("line=1 hangup")), u"line=1 hangup command");
    EXPECT_TRUE(group.At(1).ReadUntilText(kNoCarrier).endsWith(kNoCarrier));
    group.At(2).Send(QByteArray(1, '\0'));
    EXPECT_EQ(group.At(2).ReadCount(exlink::kReplySize), QByteArray("\x4F\xBF\xE1"));
    EXPECT_TRUE(group.At(2).ReadFor(200ms).isEmpty());
    EXPECT_FALSE(sim.Lines().join(u'\n').contains(u"line=2 hangup"));
}

TEST(SimHuntGroup, BadLineOptionsKeepTheSimulatorFromStarting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList nine;
    for (int k = 1; k <= 9; ++k)
        nine << "--link" << dir.filePath(QStringLiteral("line%1").arg(k));
    const QString twice = dir.filePath(QStringLiteral("modem"));
    // Nine lines are too many, and one path cannot serve two lines, even with another between
    // them. The third case is a word other than "all" where a unit number is due.
    const QStringList cases[] = {
        nine,
        {"--link", twice, "--link", dir.filePath(QStringLiteral("other")), "--link", twice},
        {"--call", "everyone"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess sim;
        sim.start(SimulatorBin(), arguments);
        ASSERT_TRUE(sim.waitForFinished(5000));
        EXPECT_EQ(sim.exitCode(), 2);
        EXPECT_TRUE(sim.readAllStandardError().startsWith("zlk-sim: "));
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
        // The nine links and the doubled one all lie in this directory. That it is empty shows
        // that the options are judged as a whole before the first link is made.
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no link was made";
    }
}

} // namespace
