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
#include <memory>

namespace {

using namespace std::chrono_literals;
using testsupport::SimulatorBin;
using testsupport::WaitFor;

// A generous bound for anything the simulator does at once.
constexpr auto kLimit = 5s;

// A result text has CR LF on both sides, and these constants hold all of it, so a comparison for
// equality also rules out an echo. kRing is 8 bytes long, the number the tx-lost lines report
// further down.
const QByteArray kOk = "\r\nOK\r\n";
const QByteArray kRing = "\r\nRING\r\n";
const QByteArray kConnect = "\r\nCONNECT 19200\r\n";
const QByteArray kNoCarrier = "\r\nNO CARRIER\r\n";

// The expected status fields in StatusFrameCarriesTheFieldsOfTheCallingUnit and the starting words
// in RandomUnitsCallWithAChangingSensorWord repeat values from here, so they have to change
// together.
const QString kUnit1 = QStringLiteral("serial=1001,password=A1B2C3,mod=2,version=12,restarts=3,"
                                      "history=0x245,word=0x0000000A,clock=2031-07-15T09:30,"
                                      "since=2030-01-02T03:04");
const QString kUnit2 = QStringLiteral("serial=2002,password=ZZ9ZZ9");

// One zlk-sim process; its event lines are collected as they come.
class SimProcess {
  public:
    explicit SimProcess(const QStringList& arguments) {
        // Connected before the start, so no early output goes unnoticed. The constructor doesn't
        // wait for the program; if it can't start, WaitReady runs into its limit and returns
        // false.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { Collect(); });
        m_process.start(SimulatorBin(), arguments);
    }
    ~SimProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            // Ended here, while all members still live: output that arrives during the wait runs
            // Collect, which writes to m_pending and m_lines, and those are destroyed before
            // m_process.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits for "ready"; true when it came after the "port PATH" line.
    bool WaitReady() {
        // The order of the two tests matters: a "ready" line found means the list isn't empty, so
        // first() may be called. Afterwards the cursor stands behind "ready", and later waits see
        // only what follows it.
        return WaitLine(QStringLiteral("ready")) == u"ready" &&
               m_lines.first().startsWith(u"port ");
    }
    // Drops the five characters of "port ": "port /dev/pts/3" gives "/dev/pts/3".
    QString PortPath() const { return m_lines.isEmpty() ? QString() : m_lines.first().mid(5); }

    // The next line (after the one the last wait found) that starts with
    // `prefix`; empty when none came within `limit`.
    QString WaitLine(const QString& prefix, std::chrono::milliseconds limit = kLimit) {
        qsizetype found = -1;
        WaitFor(
            [&] {
                // `found` stops the search at the first match and keeps it when WaitFor asks again
                // at the end.
                for (qsizetype i = m_cursor; i < m_lines.size() && found < 0; ++i) {
                    if (m_lines[i].startsWith(prefix))
                        found = i;
                }
                return found >= 0;
            },
            limit);
        if (found < 0)
            return {};
        // Lines skipped on the way to the match can't be found by a later wait, so waits in a row
        // also check the order of events. A wait that fails leaves the cursor where it was.
        m_cursor = found + 1;
        return m_lines[found];
    }

    // Waits for the "faults" (or "error") line that answers a control line.
    QString ControlAndWait(const QString& line, const QString& prefix) {
        // The first line with `prefix` behind the cursor counts as the answer, so an earlier one
        // of the same kind must have been waited for already. An answer of the other kind is not
        // noticed: the wait runs to its limit and gives an empty string.
        Control(line);
        return WaitLine(prefix);
    }
    // The write is only queued; the bytes leave while the event loop runs, which WaitLine and the
    // Station reads see to.
    void Control(const QString& line) { m_process.write((line + u'\n').toUtf8()); }

    const QStringList& Lines() const { return m_lines; }
    QProcess& Process() { return m_process; }

  private:
    void Collect() {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        // A line is decoded only once its newline is there, so "rea" followed by "dy\n" gives one
        // line "ready", and a UTF-8 character cut by a read is whole again before it is converted.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    qsizetype m_cursor = 0;
};

// The station's end of the line, opened the way the station opens its port.
class Station {
  public:
    explicit Station(const QString& path) { Open(path); }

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
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        // Reading one byte at a time stops exactly where `enough` first holds, and what follows
        // stays in the port for the next read. `enough` is asked before anything is read, so it
        // must cope with an empty array.
        while (!enough(got) && clock.elapsed() < limit.count()) {
            char byte;
            if (m_port.PortRead(&byte, 1) == 1)
                got.append(byte);
            // Keeps the simulator's control lines and event lines moving while the test reads the
            // port.
            QCoreApplication::processEvents();
        }
        return got;
    }
    QByteArray ReadUntilText(const QByteArray& needle) {
        // The result ends with the needle, unless the limit passed first. Tests compare with
        // endsWith where rings may come before the text, and with equality where nothing may.
        return ReadUntil([&](const QByteArray& got) { return got.contains(needle); });
    }
    QByteArray ReadCount(qsizetype count, std::chrono::milliseconds limit = kLimit) {
        return ReadUntil([count](const QByteArray& got) { return got.size() >= count; }, limit);
    }
    // Everything that comes within `window`.
    QByteArray ReadFor(std::chrono::milliseconds window) {
        // A condition that never holds makes the read last the whole window, which is how the
        // tests show that nothing more comes.
        return ReadUntil([](const QByteArray&) { return false; }, window);
    }

  private:
    serial::Port m_port;
};

// The CRC covers all but the last two bytes and is stored low byte first: in the reply 4F BF E1 it
// reads 0xE1BF. The frame needs at least two bytes, so callers check the size before they come
// here.
bool CrcRight(const QByteArray& frame) {
    const qsizetype n = frame.size();
    const quint16 crc = exlink::Crc16(frame.first(n - 2));
    // The casts matter where char is signed: 0xBF would be a negative number and never equal the
    // CRC's byte.
    return static_cast<quint8>(frame[n - 2]) == (crc & 0xFF) &&
           static_cast<quint8>(frame[n - 1]) == crc >> 8;
}

quint16 SerialOf(const QByteArray& status) {
    // Low byte first: serial 1001 is 0x03E9 and stands in the frame as E9 03. Without the casts a
    // byte like E9 could be sign-extended and spoil the upper half.
    return static_cast<quint16>(static_cast<quint8>(status[1]) | static_cast<quint8>(status[2])
                                                                     << 8);
}

exlink::UnitTime TimeAt(const QByteArray& status, int at) {
    // Five single bytes: year, month, day, hour, minute. The clock at 6 therefore ends just before
    // the working-since time at 11.
    return {static_cast<quint8>(status[at]), static_cast<quint8>(status[at + 1]),
            static_cast<quint8>(status[at + 2]), static_cast<quint8>(status[at + 3]),
            static_cast<quint8>(status[at + 4])};
}

QDateTime ToDateTime(const exlink::UnitTime& t) {
    // The frame holds the year without its century, 31 for 2031, and no seconds, so a time read
    // back can lie up to a minute behind the clock it came from.
    return QDateTime(QDate(2000 + t.year, t.month, t.day), QTime(t.hour, t.minute));
}

// The status frame's clock fields at offsets 6 and 11.
constexpr int kClockAt = 6;
constexpr int kWorkingSinceAt = 11;

TEST(SimBinary, IsBuilt) {
    // When the program wasn't built, this failure names the path that was looked for, where the
    // other tests would only report timeouts.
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
        QByteArray ok;
        std::vector<Case> cases;
    };
    // With the defaults, lower case, a line feed before or after the command and spaces around it
    // make no difference. The second set replaces both result texts and gives the init and reset
    // commands other names, which are then accepted without "AT" in front.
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
        // The texts are fixed on the command line, so each set of arguments gets a simulator of
        // its own.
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
        // The simulator has "AT" by now but may act only on the CR. Were the pieces taken as
        // commands of their own, an error text would show up in this window.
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
        station.Send(command);
        // The event line proves that the command arrived and its answer was held back; silence on
        // the port alone would look the same if the command had been lost.
        EXPECT_EQ(sim.WaitLine(QStringLiteral("suppressed")), u"suppressed OK fault=no-ok");
    }
    // Read after all three commands, so one window covers every OK that might have slipped out.
    EXPECT_TRUE(station.ReadFor(300ms).isEmpty());

    // The rest of the modem still works: a call is answered.
    sim.Control(QStringLiteral("call 1"));
    EXPECT_TRUE(station.ReadUntilText(kRing).endsWith(kRing));
    station.Send("ATA\r");
    EXPECT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
    sim.Control(QStringLiteral("hangup"));
    EXPECT_TRUE(station.ReadUntilText(kNoCarrier).endsWith(kNoCarrier));

    EXPECT_EQ(sim.ControlAndWait(QStringLiteral("fault none"), QStringLiteral("faults")),
              u"faults none");
    station.Send("AT\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);
}

// --- Placing a call --------------------------------------------------------

TEST(SimCall, RingsUntilAnsweredThenConnectsAfterTheDelay) {
    SimProcess sim({"--ring-interval", "100", "--connect-delay", "400", "--unit", kUnit1});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());

    sim.Control(QStringLiteral("call 1"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("call")), u"call 1 serial=1001 word=0x0000000A");
    // The read stops at the last byte of the third ring, so the comparison below also shows that
    // nothing stands between the rings.
    const QByteArray rings =
        station.ReadUntil([](const QByteArray& got) { return got.count(kRing) >= 3; });
    EXPECT_EQ(rings, kRing + kRing + kRing);

    station.Send("ATA\r");
    // Waiting for this line first makes sure that the simulator has the command, so the 200 ms
    // that follow lie inside the 400 ms connect delay.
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
    // Nothing is read from the port during this wait, so the three rings collect there and are
    // read together below. The 300 ms are six ring intervals, long enough for a fourth ring to
    // show.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("unanswered")), u"unanswered 3");
    EXPECT_EQ(station.ReadFor(300ms), kRing + kRing + kRing);

    // Nobody calls any more: answering finds no carrier.
    station.Send("ATA\r");
    EXPECT_EQ(station.ReadUntilText(kNoCarrier), kNoCarrier);
    // A line that must not come: the wait is cut to 300 ms and has to end empty.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("data-mode"), 300ms), QString());
}

// --- The unit in data mode -------------------------------------------------

class SimUnit : public testing::Test {
  protected:
    void SetUp() override {
        // The simulator is a member, so every test of this fixture starts a process of its own,
        // with no faults, calls or changed words left from another test.
        ASSERT_TRUE(m_sim.WaitReady());
        m_station = std::make_unique<Station>(m_sim.PortPath());
        ASSERT_TRUE(m_station->IsOpen());
    }

    // Places a call from `unit` and answers it.
    void Connect(int unit, const QString& word = {}) {
        // With no word given the line ends in a space and the unit calls with the word it has.
        // Units are counted from 1 in the order of the --unit options.
        m_sim.Control(QStringLiteral("call %1 %2").arg(unit).arg(word));
        // The call must be ringing before ATA goes out: answering when nobody calls gives NO
        // CARRIER. These assertions leave only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_FALSE(m_sim.WaitLine(QStringLiteral("ring")).isEmpty());
        m_station->Send("ATA\r");
        ASSERT_TRUE(m_station->ReadUntilText(kConnect).endsWith(kConnect));
        ASSERT_EQ(m_sim.WaitLine(QStringLiteral("data-mode")), u"data-mode");
    }

    // Sends 'P' with `password`; returns the 37 bytes of the reply.
    QByteArray AskStatus(const QByteArray& password) {
        m_station->Send(exlink::CommandFrame('P', password));
        // A reply that stays short is returned as it is once the limit passes, so the caller
        // checks the size before it looks at single bytes.
        return m_station->ReadCount(exlink::kStatusFrameSize);
    }

    // Switches faults by control line; true once the simulator took it.
    bool SetFault(const QString& name) {
        // Reading the answer does two things: the fault is in force before the next frame is sent,
        // and the "faults" line is used up, so the next call can't mistake it for its own answer.
        return m_sim.ControlAndWait(QStringLiteral("fault ") + name, QStringLiteral("faults"))
            .startsWith(u"faults");
    }

    // Declared before the station, so it is destroyed after it and the port's user goes first.
    SimProcess m_sim{{"--unit", kUnit1, "--unit", kUnit2, "--connect-delay", "50"}};
    std::unique_ptr<Station> m_station;
};

TEST_F(SimUnit, StatusFrameCarriesTheFieldsOfTheCallingUnit) {
    struct Case {
        int unit;
        QString word; // control line override
        exlink::StatusFields expected;
    };
    exlink::StatusFields unit1;
    unit1.serial = 1001;
    unit1.version = 12;
    unit1.workingSince = {30, 1, 2, 3, 4};
    unit1.restarts = 3;
    // The two bytes expected for history=0x245 agree with a split after seven bits: 0x245 is 581,
    // or 4 * 128 + 69, which gives 0x04 in the high byte and 0x45 in the low one.
    unit1.historyLow = 0x45;
    unit1.historyHigh = 0x04;
    unit1.sensorWord = 0x0A;
    unit1.modification = 2;
    exlink::StatusFields unit2;
    // What kUnit2 leaves out is expected at its default: version 1, modification 1, and no
    // restarts, history or sensor word.
    unit2.serial = 2002;
    unit2.version = 1;
    unit2.modification = 1;
    exlink::StatusFields unit2Word = unit2;
    unit2Word.sensorWord = 0x80000001;
    exlink::StatusFields unit1Word = unit1;
    unit1Word.sensorWord = 65535;

    // The order of the rows matters: a word given with a call stays with its unit, so the third
    // row, which gives none, expects the word of the second. 0x80000001 has the highest and lowest
    // of the 32 bits set, so a word cut short or read as signed would show.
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

        // A copy, because the times depend on when the test runs. They are checked for being
        // plausible, then put into the expected frame so that all 37 bytes can be compared at
        // once.
        exlink::StatusFields expected = c.expected;
        const exlink::UnitTime clock = TimeAt(status, kClockAt);
        if (c.unit == 1) {
            // clock=2031-07-15T09:30 at start, running since.
            const QDateTime set(QDate(2031, 7, 15), QTime(9, 30));
            // The unit's clock starts at the time given and runs on, so it may be later than that
            // but never earlier; two minutes leave room for a slow machine.
            EXPECT_GE(ToDateTime(clock), set);
            EXPECT_LE(ToDateTime(clock), set.addSecs(120));
        } else {
            // Host time, and working since the simulator's start.
            const QDateTime now = QDateTime::currentDateTime();
            // The distance is taken without its sign, since the frame drops the seconds: 10:30
            // read at 10:30:59 is already 59 seconds off.
            EXPECT_LE(std::abs(ToDateTime(clock).secsTo(now)), 120);
            expected.workingSince = TimeAt(status, kWorkingSinceAt);
            EXPECT_LE(std::abs(ToDateTime(expected.workingSince).secsTo(now)), 120);
        }
        expected.clock = clock;
        // Compared as hex text, so that a failure prints readable bytes and shows which one
        // differs.
        EXPECT_EQ(status.toHex(' '), exlink::StatusFrame(expected).toHex(' '));
        EXPECT_EQ(
            m_sim.WaitLine(QStringLiteral("tx-status")),
            QStringLiteral("tx-status serial=%1 word=0x%2 password-status=0 "
                           "clock-status=0x80 crc=ok size=37")
                .arg(expected.serial)
                .arg(QStringLiteral("%1").arg(expected.sensorWord, 8, 16, QChar(u'0')).toUpper()));

        // The call must be over before the next round places one. NO CARRIER is waited for because
        // it comes after the reply to 'S'.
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
    // The password has to match exactly: one character off, other letter case and the other unit's
    // password are all turned down. With the bad-password fault even the right one is reported as
    // wrong.
    const Case cases[] = {
        {"A1B2C3", "none", true},          {"A1B2C4", "none", false},
        {"a1b2c3", "none", false},         {"ZZ9ZZ9", "none", false}, // another unit's
        {"A1B2C3", "bad-password", false},
    };
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    // All rows run within one call, which also shows that a wrong password doesn't end it; the
    // unit still sends a full status frame with a right CRC.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString() + " " + c.fault);
        ASSERT_TRUE(SetFault(QString::fromLatin1(c.fault)));
        const QByteArray status = AskStatus(c.password);
        ASSERT_EQ(status.size(), exlink::kStatusFrameSize);
        EXPECT_TRUE(CrcRight(status));
        // Byte 4 is the password status: 0 when the password fits, anything else when it doesn't.
        EXPECT_EQ(status[4] == 0, c.accepted);
        EXPECT_EQ(m_sim.WaitLine(QStringLiteral("rx-frame")),
                  QStringLiteral("rx-frame P password=%1 crc=ok").arg(c.password));
    }
}

TEST_F(SimUnit, SIsAnsweredAndEndsTheCall) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    m_station->Send(exlink::CommandFrame('S', "A1B2C3"));
    // The equality fixes the order on the line: first the three bytes of the OK reply, then the
    // modem's NO CARRIER.
    EXPECT_EQ(m_station->ReadUntilText(kNoCarrier), QByteArray("\x4F\xBF\xE1") + kNoCarrier);
    EXPECT_EQ(m_sim.WaitLine(QStringLiteral("hangup")), u"hangup S");
    // Found behind the hangup line, so the mode changes after the call has ended. AT is sent only
    // now, when the modem is sure to take it as a command.
    EXPECT_EQ(m_sim.WaitLine(QStringLiteral("command-mode")), u"command-mode");
    // Command mode again: AT is a command, a frame is not answered as one.
    m_station->Send("AT\r");
    EXPECT_EQ(m_station->ReadUntilText(kOk), kOk);
    m_station->Send(exlink::CommandFrame('P', "A1B2C3"));
    EXPECT_TRUE(m_station->ReadFor(300ms).isEmpty());
}

TEST_F(SimUnit, AnswersWhatTheLineCarries) {
    QByteArray badP = exlink::CommandFrame('P', "A1B2C3");
    // Bytes 7 and 8 follow the letter and the six password characters and hold the CRC. Flipping
    // one bit there is certain to make it wrong and leaves the rest of the frame as it was.
    badP[8] = static_cast<char>(badP[8] ^ 0x40);
    QByteArray badS = exlink::CommandFrame('S', "A1B2C3");
    badS[7] = static_cast<char>(badS[7] ^ 0x01);
    const QByteArray p = exlink::CommandFrame('P', "A1B2C3");
    const QByteArray ok("\x4F\xBF\xE1");
    const QByteArray error("\x45\xB5\xE1");
    // A marker, not bytes from the line: a row with it expects a status frame, whose clock can't
    // be known beforehand.
    const QByteArray status = "status";

    struct Case {
        const char* what;
        std::vector<QByteArray> pieces; // written one after another, 50 ms apart
        QByteArray reply;               // or `status` for a status frame of unit 1
    };
    // The last three rows show that the unit finds a frame again after stray bytes: a 'P' or 'S'
    // that begins no valid frame must not swallow the real frame behind it.
    const Case cases[] = {
        {"zero byte", {QByteArray(1, '\0')}, ok},
        {"P with a bad CRC", {badP}, error},
        {"S with a bad CRC (the call goes on)", {badS}, error},
        {"P in pieces after junk", {"\x11\x7F" + p.first(4), p.sliced(4)}, status},
        {"junk holding a P", {"P\x01\x02" + p}, status},
        {"a stray S cut short, then P", {"S\x01", p}, status},
    };
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    // The rows share one call, so the rows after the 'S' with a bad CRC would fail if that frame
    // had ended it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QByteArray& piece : c.pieces) {
            m_station->Send(piece);
            // A wait that never succeeds serves as a pause of 50 ms with the event loop running,
            // so the pieces go out apart from each other.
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
        // ReadCount stops at the expected size and would miss a second reply; this window catches
        // it.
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
    const Case cases[] = {
        {"bad-crc",
         [&](Station& s) {
             s.Send(p);
             const QByteArray got = s.ReadCount(exlink::kStatusFrameSize);
             // In these checks ASSERT leaves only the lambda; the loop below still clears the
             // fault and tries the next one.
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
             // The CRC fits the changed number, so a receiver sees a sound frame from a unit it
             // doesn't know, not a damaged one.
             EXPECT_TRUE(CrcRight(got));
         }},
        {"short-frame",
         [&](Station& s) {
             s.Send(p);
             // Waiting for 37 bytes would only run into the limit, so the check takes what comes
             // in 400 ms: the first 20 bytes, with letter and serial still in place.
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
             // Byte 5 is the clock status, 0x80 when the clock is right, as the tx-status line
             // also reports it.
             EXPECT_NE(static_cast<quint8>(got[5]), 0x80);
             EXPECT_TRUE(CrcRight(got));
         }},
        {"noise",
         [&](Station& s) {
             for (const QByteArray& ask : {p, QByteArray(1, '\0')}) {
                 s.Send(ask);
                 const QByteArray letter = ask == p ? "P" : "O";
                 const qsizetype size = ask == p ? exlink::kStatusFrameSize : exlink::kReplySize;
                 // This noise has only bytes from 0x80 up, while 'P' and 'O' lie below, so the
                 // first such letter starts the reply. With three noise bytes before a three-byte
                 // reply, `at` is 3 and reading stops at six bytes.
                 const QByteArray got = s.ReadUntil([&](const QByteArray& g) {
                     const qsizetype at = g.indexOf(letter);
                     return at >= 0 && g.size() - at >= size;
                 });
                 const qsizetype at = got.indexOf(letter);
                 // Also fails when the letter never came and `at` is -1, so the slice below gets a
                 // valid position.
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
             // The fault is used up by one reply: the same request now gets its status frame
             // without any control line in between.
             s.Send(p); // once only
             const QByteArray got = s.ReadCount(exlink::kStatusFrameSize);
             ASSERT_EQ(got.size(), exlink::kStatusFrameSize);
             EXPECT_TRUE(CrcRight(got));
         }},
        {"silence",
         [&](Station& s) {
             s.Send(p);
             // Both kinds of request are tried, the frame and the zero byte that otherwise brings
             // an OK reply.
             s.Send(QByteArray(1, '\0'));
             EXPECT_TRUE(s.ReadFor(400ms).isEmpty());
         }},
    };
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(SetFault(QString::fromLatin1(c.fault)));
        c.check(*m_station);
        ASSERT_TRUE(SetFault(QStringLiteral("none")));
        // Anything left over from the spoiled reply would be taken for the start of the next
        // frame, so the line must be quiet before the status is asked for.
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
    // Two calls with no control line between them: the first reports 65000, the second 1001 again,
    // so the end of the first call alone removed the fault.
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
    const auto run = [](const QString& seed) {
        Run r;
        SimProcess sim({"--connect-delay", "50", "--seed", seed, "--fault", "line-noise"});
        // EXPECT rather than ASSERT here, because ASSERT returns without a value and this lambda
        // returns a Run.
        EXPECT_TRUE(sim.WaitReady());
        Station station(sim.PortPath());
        sim.Control(QStringLiteral("call 1"));
        EXPECT_FALSE(sim.WaitLine(QStringLiteral("ring")).isEmpty());
        station.Send("ATA\r");
        EXPECT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
        EXPECT_EQ(sim.WaitLine(QStringLiteral("data-mode")), u"data-mode");
        for (int i = 0; i < 40; ++i) {
            station.Send(QByteArray(1, '\0'));
            // One zero byte at a time, with both event lines awaited before the next, so the noise
            // and replies come in the same order in each run and can be compared byte by byte.
            r.noise << sim.WaitLine(QStringLiteral("tx-noise"));
            EXPECT_EQ(sim.WaitLine(QStringLiteral("tx OK-reply")), u"tx OK-reply");
        }
        // The port isn't read during the loop; the bytes of all 40 replies wait there and are
        // collected in one go.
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
    const qsizetype low = std::count_if(first.bytes.begin(), first.bytes.end(),
                                        [](char b) { return static_cast<quint8>(b) < 0x80; });
    EXPECT_GT(low, structural);

    const Run again = run(QStringLiteral("7"));
    EXPECT_EQ(again.noise, first.noise);
    EXPECT_EQ(again.bytes, first.bytes) << "the same seed, the same line";
    EXPECT_NE(run(QStringLiteral("8")).bytes, first.bytes);
}

// --- The line ---------------------------------------------------------------

TEST(SimLine, ServesTheStationAgainAfterItClosedThePort) {
    SimProcess sim({"--connect-delay", "50"});
    ASSERT_TRUE(sim.WaitReady());
    // Rings before the station has ever opened the port are lost, not kept
    // for it.
    sim.Control(QStringLiteral("call 1"));
    // The 8 bytes are one ring text, thrown away because nobody has the port open.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("tx-lost")), u"tx-lost 8");
    // Ends the call, so that no further ring can reach the station when it opens the port below.
    sim.Control(QStringLiteral("hangup"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup command");
    EXPECT_FALSE(sim.Lines().contains(QStringLiteral("port-opened")));

    Station station(sim.PortPath());
    EXPECT_EQ(sim.WaitLine(QStringLiteral("port-opened")), u"port-opened");
    EXPECT_TRUE(station.ReadFor(200ms).isEmpty());
    station.Send("AT\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);

    // Closed during a call: the call ends (a real port drops DTR on close).
    sim.Control(QStringLiteral("call 1"));
    ASSERT_TRUE(station.ReadUntilText(kRing).endsWith(kRing));
    station.Send("ATA\r");
    ASSERT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
    station.Close();
    // Waiting for the simulator to see the close comes before the port is opened again; otherwise
    // the two could run together and the call might not be ended.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("port-closed")), u"port-closed");
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup port-closed");

    // Two rounds show that closing and opening can be repeated, and that each opening finds the
    // modem ready for commands.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        station.Open(sim.PortPath());
        ASSERT_TRUE(station.IsOpen());
        station.Send("AT\r"); // command mode again
        EXPECT_EQ(station.ReadUntilText(kOk), kOk);
        station.Close();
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
    // The station sends nothing after ATA, so the 300 ms of silence run out. The equality shows
    // that NO CARRIER follows the connect text directly.
    EXPECT_EQ(station.ReadUntilText(kNoCarrier), kConnect + kNoCarrier);
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup silence-timeout");
}

TEST(SimLine, LinkPointsAtThePortAndGoesAtExit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("modem"));
    // The first argument is the target, the second the link. The target doesn't exist, so the
    // simulator has to replace a dangling link and not stop at it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/pts"), link)); // an old link

    SimProcess sim({"--link", link});
    ASSERT_TRUE(sim.WaitReady());
    // The link is announced right after the port line; value() gives an empty string instead of
    // failing when that line is absent.
    EXPECT_EQ(sim.Lines().value(1), QStringLiteral("link ") + link);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.PortPath());

    Station station(link);
    ASSERT_TRUE(station.IsOpen());
    station.Send("AT\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);

    sim.Process().terminate();
    ASSERT_TRUE(sim.Process().waitForFinished(5000));
    // A process that SIGTERM simply ended would count as a crash exit; a normal exit with code 0
    // shows that the simulator caught the signal and cleaned up.
    EXPECT_EQ(sim.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.Process().exitCode(), 0);
    // isSymLink looks at the link itself. exists() would follow it and be false for a link left
    // behind with its target gone.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// --- Control --------------------------------------------------------------

TEST(SimControl, ControlFileDrivesTheSimulator) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString control = dir.filePath(QStringLiteral("control"));
    const auto append = [&](const QByteArray& text) {
        // The file is opened and closed for each append, so the text is on disk when the lambda
        // returns. The first append also creates it, after the simulator has started.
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
    // A line counts only once its newline is there: "fault unknown" names no fault and would bring
    // an error if it were read before the rest arrived.
    append("fault unknown");
    append("-serial\n"); // a line written in two goes
    EXPECT_EQ(sim.WaitLine(QStringLiteral("faults")), u"faults unknown-serial");
    station.Send("ATA\r");
    ASSERT_TRUE(station.ReadUntilText(kConnect).endsWith(kConnect));
    station.Send(exlink::CommandFrame('P', "ZZ9ZZ9"));
    const QByteArray status = station.ReadCount(exlink::kStatusFrameSize);
    ASSERT_EQ(status.size(), exlink::kStatusFrameSize);
    // The fault was set while the phone was ringing and applies to the frame asked for later in
    // the call: unit 2 reports 65000 and not 2002.
    EXPECT_EQ(SerialOf(status), 65000);

    append("hangup\n");
    EXPECT_EQ(station.ReadUntilText(kNoCarrier), kNoCarrier);
    EXPECT_EQ(sim.WaitLine(QStringLiteral("hangup")), u"hangup command");

    append("quit\n");
    ASSERT_TRUE(WaitFor([&] { return sim.Process().state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(sim.Process().exitCode(), 0);
}

TEST(SimControl, BadControlLinesAreRefusedAndTheSimulatorGoesOn) {
    SimProcess sim({"--unit", kUnit1});
    ASSERT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());
    // Each line is wrong in one way: a number missing, unit 0, a unit beyond the only one, a word
    // one above 32 bits, a word that is no number, a fault missing or unknown, a word other than
    // "call" after the fault, a hangup with no call, and an unknown command.
    const char* lines[] = {"call",        "call 0", "call 2",          "call 1 0x100000000",
                           "call 1 word", "fault",  "fault lightning", "fault noise forever",
                           "hangup",      "dial 1"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // Each answer is awaited before the next line is sent, so every bad line has to bring an
        // error of its own.
        EXPECT_TRUE(sim.ControlAndWait(QString::fromLatin1(line), QStringLiteral("error"))
                        .startsWith(u"error "));
    }
    EXPECT_FALSE(sim.Lines().join(u'\n').contains(u"faults")); // no fault was switched on
    station.Send("AT\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);
    sim.Control(QStringLiteral("call 1 10"));
    EXPECT_EQ(sim.WaitLine(QStringLiteral("call")), u"call 1 serial=1001 word=0x0000000A");
}

TEST(SimControl, CallOptionCallsAtStart) {
    SimProcess sim({"--call", "2", "--unit", kUnit1, "--unit", kUnit2});
    ASSERT_TRUE(sim.WaitReady());
    // The line must come after "ready", where WaitReady left the cursor. --call names unit 2
    // before the --unit options define it, so their order on the command line doesn't matter.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("call")), u"call 2 serial=2002 word=0x00000000");
    EXPECT_EQ(sim.WaitLine(QStringLiteral("ring")), u"ring 1");
}

TEST(SimControl, BadCommandLinesKeepTheSimulatorFromStarting) {
    // The --auto-call rows show what its range must be: two numbers, the first not above the
    // second and at least 1. 101 is just past the highest --auto-fault value, 100.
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
        // Also fails when wrong arguments are accepted, since the simulator would then go on
        // running.
        ASSERT_TRUE(sim.waitForFinished(5000));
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
    // EXPECT, because this function returns a value and ASSERT can't be used in it; a simulator
    // that didn't start shows up as too few lines.
    EXPECT_TRUE(sim.WaitReady());
    Station station(sim.PortPath());
    // Nothing before the station has set the modem up (its init command).
    for (const QByteArray command : {"AT\r", "ATZ\r"}) {
        station.Send(command);
        EXPECT_EQ(station.ReadUntilText(kOk), kOk);
    }
    // AT and ATZ must not set off the calls. The wait of 1.5 seconds has to end empty, and it
    // comes before AT&F, which starts them.
    EXPECT_EQ(sim.WaitLine(QStringLiteral("auto-call"), 1500ms), QString());
    station.Send("AT&F\r");
    EXPECT_EQ(station.ReadUntilText(kOk), kOk);
    QStringList lines;
    for (int i = 0; i < calls; ++i) {
        // One "unanswered" line ends one call. When it stays away the loop stops early, and the
        // caller sees the shortfall in the number of lines.
        if (sim.WaitLine(QStringLiteral("unanswered"), 10s).isEmpty())
            break;
    }
    // Goes through all lines from the start and not from the cursor, since the waits above have
    // already passed the ones wanted here.
    for (const QString& line : sim.Lines()) {
        if (line.startsWith(u"auto-call ") || line.startsWith(u"call ") ||
            line.startsWith(u"faults "))
            lines << line;
    }
    return lines;
}

// The lines that begin with `prefix`.
QStringList StartingWith(const QStringList& lines, const QString& prefix) {
    // The prefix is escaped, so it is taken literally. The '^' keeps "auto-call in 1 s" out when
    // "call " is asked for.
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
    // At least six, because the delay before a seventh call may have been announced already.
    ASSERT_GE(delays.size(), 6);
    EXPECT_EQ(delays[0], u"auto-call in 1 s");
    for (const QString& delay : delays.mid(1))
        EXPECT_TRUE(delay == u"auto-call in 1 s" || delay == u"auto-call in 2 s")
            << delay.toStdString();
    EXPECT_TRUE(delays.contains(QStringLiteral("auto-call in 2 s"))) << "drawn each time";
    // Starts with word=0x0000000A from kUnit1 and 0 for unit 2, which gives none, and is brought
    // up to date after every call, since each change builds on the unit's last word.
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
        // Skips the seven characters of "word=0x" and reads the rest as hexadecimal.
        const quint32 now = fields[3].mid(7).toUInt(&ok, 16);
        ASSERT_TRUE(ok);
        // The lower 16 bits are the present state of the sensors. From 0x000A to 0x0003 the two
        // differ in 0x0009, which makes two sensors changed.
        const quint32 before = word[unit] & 0xFFFF;
        // One to three sensors changed; the upper half holds those set before
        // or now.
        const int flipped = std::popcount((now ^ before) & 0xFFFF);
        EXPECT_GE(flipped, 1);
        EXPECT_LE(flipped, 3);
        if (unit == 1) {
            // 0xFFCF is every one of the 16 bits but those of sensors=0x0030, sensors 5 and 6.
            EXPECT_EQ((now ^ before) & 0xFFCFu, 0u) << "only the sensors given change";
        }
        // Going from 0x000A to 0x0002 gives 0x000A0002: sensor 4 is off now but was on before, so
        // it stays in the upper half.
        EXPECT_EQ(now >> 16, before | (now & 0xFFFF));
        word[unit] = now;
    }
    EXPECT_TRUE(called[0] && called[1]) << "the caller is drawn each time";
    EXPECT_TRUE(StartingWith(lines, QStringLiteral("faults")).isEmpty())
        << "no fault without --auto-fault";
    EXPECT_EQ(StartingWith(UnattendedCalls(arguments, 6), QStringLiteral("call ")), calls)
        << "the same seed, the same calls";
}

TEST(SimAutoCall, AFaultComesForItsCallOnly) {
    const QStringList all =
        UnattendedCalls({"--auto-call", "1:1", "--auto-first", "0", "--auto-fault", "100"}, 6);
    // Leaves out the auto-call lines, so the list is six pairs of a "faults" line followed by its
    // "call" line.
    const QStringList lines = all.filter(QRegularExpression(QStringLiteral("^(call|faults) ")));
    ASSERT_EQ(lines.size(), 12) << all.join(u'\n').toStdString();
    QStringList faults;
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        SCOPED_TRACE(lines[i].toStdString());
        // Every call brings one line fault of its own; the one before is gone.
        ASSERT_TRUE(lines[i + 1].startsWith(u"call "));
        // Cuts off "faults ", seven characters. What remains must equal a single name, so a second
        // fault still in force would make the comparison fail.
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
    // The command is accepted although it holds the password; how it is logged is checked at the
    // end of the call.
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
    // The last event of the call: once it is here, the lines searched below include everything the
    // call produced.
    ASSERT_EQ(sim.WaitLine(QStringLiteral("command-mode")), u"command-mode");

    // The six characters of the password are replaced one for one, and the command before them
    // stays readable.
    EXPECT_EQ(sim.Lines().count(QStringLiteral("rx-command ATDT******")), 1);
    int frameLines = 0;
    for (const QString& line : sim.Lines()) {
        if (line.contains(u"A1B2C3", Qt::CaseInsensitive)) {
            EXPECT_TRUE(line.startsWith(u"rx-frame ")) << line.toStdString();
            ++frameLines;
        }
    }
    // One line for the 'P' frame and one for the 'S' frame. The count also shows that the search
    // really finds passwords, so the check in the loop isn't passed for lack of lines.
    EXPECT_EQ(frameLines, 2);

    // Nor in the complaints about a bad --unit.
    const QStringList badUnits[] = {
        {"--unit", "password=SECRET7"},
        {"--unit", "serial=1,SECRET7"},
        {"--unit", "password=SECRET,serial=x"},
    };
    // The text stands once as the password itself, once as a stray part without a key, and once
    // beside a serial that is no number. The complaint may name the unit but must not quote the
    // argument.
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

} // namespace
