// The exchange link: command frames, the receiver with its resynchronisation
// and failure limit, and the status frame handler, against a line that
// records what is sent on it, a real event log and real snapshot files.
#include "alarms/datetimetext.h"
#include "alarms/desk.h"
#include "alarms/journal.h"
#include "alarms/records.h"
#include "alarms/snapshot.h"
#include "exlink/crc16.h"
#include "exlink/exchangelink.h"
#include "exlink/frames.h"
#include "filewrites.h"
#include "support/linerecorder.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

using namespace exlink;
using namespace testsupport;

namespace {

// A view that shows nothing: the desk's window is not under test here.
class NoView : public alarms::DeskView {
  public:
    void ShowPanels(const alarms::SensorPanels&) override {}
    void SetMessageCaptions(const QString&, const QString&) override {}
    void SetCounter(const QString&) override {}
    void AppendMemo(const QString&) override {}
    void ApplyLayout() override {}
};

// Records what the link asks and hands each frame to a real alarm desk.
class RecordingHost : public LinkHost {
  public:
    QStringList calls;
    QDateTime now{QDate(2007, 3, 5), QTime(9, 5, 30)};
    alarms::AlarmDesk* desk = nullptr;
    QString block; // the last frame's lines for the event log
    void ShowNotice(LinkNotice n) override {
        static const char* const kNames[] = {"Connecting", "CrcError", "SyncLost", "SessionBroken"};
        calls << QStringLiteral("Notice ") + kNames[static_cast<int>(n)];
    }
    void HideStatus() override { calls << "HideStatus"; }
    void ShowMismatch(PassportMismatch m) override {
        calls << (m == PassportMismatch::Serial ? "Mismatch Serial" : "Mismatch Modification");
    }
    alarms::FrameRecorded RecordFrame(const alarms::TakenFrame& f) override {
        if (f.newMessage)
            calls << QStringLiteral("AddMessage %1 %2")
                         .arg(f.sensorWord, 8, 16, QLatin1Char('0'))
                         .arg(f.exchange);
        block = f.logBlock;
        return desk->RecordFrame(f);
    }
    // Refusals, for the notifications: "bad-frames -", "unknown-serial 2002" ...
    QStringList refused;
    void CallerRefused(alarms::RefuseReason reason, std::optional<qint32> serial) override {
        const char* const names[] = {"unknown-serial", "wrong-password", "bad-frames"};
        refused << QStringLiteral("%1 %2").arg(QString::fromLatin1(names[static_cast<int>(reason)]),
                                               serial ? QString::number(*serial)
                                                      : QStringLiteral("-"));
    }
    QDateTime Now() const override { return now; }
};

// Puts the device `device` (/dev/full: every write fails for want of room)
// behind the descriptor this process has open on `path`, the way a disk that
// fills up under an open file behaves. False when no such descriptor is open.
bool ReplaceOpenFile(const QString& path, const char* device) {
    // The links under /proc/self/fd show resolved paths, so a temporary folder reached through a
    // symbolic link would not match without this.
    const QString target = QFileInfo(path).canonicalFilePath();
    // The System filter includes descriptors that point to devices. It is needed when the
    // descriptor already stands on /dev/full and is to be moved back to a file.
    QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files);
    while (fds.hasNext()) {
        const QString fd = fds.next();
        if (QFileInfo(fd).symLinkTarget() != target)
            continue;
        const int other = ::open(device, O_WRONLY | O_CLOEXEC);
        const int number = QFileInfo(fd).fileName().toInt();
        // dup2 puts the new target under the old number, so the log goes on writing through its
        // own handle without noticing. The extra descriptor can then be closed, as the duplicate
        // stays open by itself.
        const bool done = other >= 0 && ::dup2(other, number) == number;
        if (other >= 0)
            ::close(other);
        return done;
    }
    return false;
}

// The bytes of the regular file `path`; nothing for a device (/dev/full
// reads as endless zeros).
QByteArray RegularFileBytes(const QString& path) {
    return QFileInfo(path).isFile() ? ReadFileBytes(path) : QByteArray();
}

// A frame from serial 2002, the exchange at index 1, while the fixture selects index 0. A test can
// thus tell whether the link went by the frame's serial or by the selection.
StatusFields Example() {
    StatusFields f;
    f.serial = 2002;
    f.version = 12;
    f.passwordStatus = 0;
    f.clockStatus = 0x80;
    f.sensorWord = 0x0000000A;
    // The order is year, month, day, hour, minute, so this is 9:04 on 5 March 2007.
    f.clock = {7, 3, 5, 9, 4};
    f.workingSince = {7, 3, 1, 8, 0};
    f.historyLow = 0x45;
    f.historyHigh = 0;
    f.restarts = 3;
    f.modification = 1;
    return f;
}

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkdir("south");
        QDir(m_dir.path()).mkdir("north");
        AddPassport("Северная", "north", "NORTH7", 1001, 1); // index 0: the selected one
        AddPassport("Южная", "south", "SOUTH1", 2002, 1);
        QDir(m_dir.path()).mkdir("Отчеты");
        m_host.desk = &m_desk;
        m_desk.SetClock([this] { return m_host.now; });
        m_desk.Open();
        m_desk.Restore(); // the message journal beside the log
        m_headerSize = ReadLog().size();
        m_state.SelectedExchange = 0;
        m_state.ModemStep = modem::Step::LinkActive;
        m_state.RunMode = modem::Mode::Call;
        m_config.AutoAnswer = "0";
        m_config.SignalSound = "0";
        m_config.Signal2File = "Сирена.wav";
        m_config.Sound = "1";
    }

    // The table and the two masks must grow together, since one index stands for the same exchange
    // in all three.
    void AddPassport(const QString& site, const QString& folder, const QString& password,
                     qint32 serial, quint8 modification) {
        config::TPasport p;
        p.Site = site;
        p.Folder = folder;
        p.Password = password;
        p.Serial = serial;
        p.Modification = modification;
        p.SensorNames = config::DefaultSensorNames();
        m_register.ExchangeTable.push_back(p);
        m_register.SensorEnableMask.push_back(0);
        m_register.SensorSignalMask.push_back(0);
    }

    // Bytes go in one at a time, so a block may hold several frames or a broken one, and the
    // receiver has to find the borders itself.
    void Feed(const QByteArray& bytes) {
        for (char b : bytes)
            m_link.ReceiveByte(static_cast<quint8>(b));
    }
    QByteArray ReadLog() const { return ReadFileBytes(m_dir.path() + "/LORKAlarmLog.txt"); }
    // What the run wrote into the event log after its header.
    QString Logged() const { return text::FromCp1251(ReadLog().mid(m_headerSize)); }
    // What the link sent since the last look.
    QByteArray Line() { return m_line.TakeSent(); }

    QTemporaryDir m_dir;
    modem::RunState m_state;
    config::TMainConfig m_config;
    config::ExchangeRegister m_register;
    LineRecorder m_line;
    NoView m_view;
    alarms::AlarmDesk m_desk{m_config, m_register, QDir(m_dir.path()), m_view};
    alarms::EventLog& m_log = m_desk.Log();
    RecordingHost m_host;
    ExchangeLink m_link{m_state, m_register, m_line, m_log, m_host};
    qsizetype m_headerSize = 0;
};

TEST_F(LinkTest, CommandFramesCarryThePasswordOfTheSelectedExchange) {
    m_link.SendCommand('P');
    const QByteArray p = Line();
    EXPECT_EQ(p, CommandFrame('P', "NORTH7"));
    // One command letter, six password bytes and two CRC bytes make nine.
    EXPECT_EQ(p.size(), 9);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(m_link.CommandBuffer().data()), 9), p)
        << "the buffer holds the frame sent, CRC included";
    // Sending a command sets the step countdown to 10; the next test relies on this to see that
    // nothing was sent.
    EXPECT_EQ(m_state.StepCountdown, 10);
    m_link.SendCommand('S');
    EXPECT_EQ(Line(), CommandFrame('S', "NORTH7")) << "'S' repeats the password of the 'P'";
    EXPECT_EQ(Logged(), "Команда Центра: P\r\nКоманда Центра: S\r\n");
    EXPECT_FALSE(ReadLog().contains("NORTH7")) << "the password goes on the line only";
}

TEST_F(LinkTest, NothingIsSentOrLoggedOutsideTheLinkStepOrWithoutAPort) {
    const std::pair<const char*, modem::Step> steps[] = {
        {"idle", modem::Step::Idle},
        {"connected", modem::Step::Connected},
        {"hanging up", modem::Step::HangUp},
    };
    for (const auto& [what, step] : steps) {
        m_state.ModemStep = step;
        // The 3 is a marker. A command that went out would have set the countdown to 10, so an
        // unchanged 3 proves that SendCommand stopped before that.
        m_state.StepCountdown = 3;
        m_link.SendCommand('P');
        EXPECT_EQ(Line(), QByteArray()) << what;
        EXPECT_EQ(m_state.StepCountdown, 3) << what;
    }
    // Byte 0 holds the command letter and byte 1 the first letter of "NORTH7". The buffer is
    // filled before the step is checked, so its content does not prove that anything was sent.
    EXPECT_EQ(m_link.CommandBuffer()[1], 'N') << "the buffer is filled all the same";
    m_state.ModemStep = modem::Step::LinkActive;
    // The step is right again and only the port is closed, so this part tests the second condition
    // alone.
    m_line.open = false;
    m_link.SendCommand('P');
    EXPECT_EQ(m_state.StepCountdown, 3) << "port closed";
    EXPECT_EQ(Logged(), "");
}

TEST_F(LinkTest, AnSBeforeAnyPCarriesZeroBytes) {
    m_link.SendCommand('S');
    // The length 7 is given because the text holds zero bytes: without it the array would end
    // after the 'S'.
    EXPECT_EQ(Line(), WithCrc(QByteArray("S\0\0\0\0\0\0", 7)));
}

TEST_F(LinkTest, LinkStartShowsTheStatusAndSendsP) {
    m_state.ModemStep = modem::Step::Connected;
    m_link.ResyncPending = true;
    m_link.FailureCount = 5;
    m_link.LinkStart();
    EXPECT_EQ(m_host.calls, QStringList{"Notice Connecting"});
    EXPECT_EQ(m_state.ModemStep, modem::Step::LinkActive);
    EXPECT_EQ(Line(), CommandFrame('P', "NORTH7"));
    EXPECT_FALSE(m_link.ResyncPending);
    EXPECT_EQ(m_link.FailureCount, 0);
}

// One row of the receiver test: the bytes fed in a given run mode, then the log text, failure
// count, resynchronisation flag and host calls expected afterwards.
struct StreamCase {
    const char* what;
    modem::Mode runMode;
    QByteArray stream;
    const char* logged;
    int failures;
    bool resync;
    QStringList calls;
};

TEST_F(LinkTest, ReceiverOutcomes) {
    const QByteArray ok = OkReply(), err = ErrorReply();
    const StreamCase cases[] = {
        {"good OkReply", modem::Mode::Idle, ok, "- OK\r\n", 0, false, {}},
        {"bad OkReply outside a call",
         modem::Mode::Idle,
         "O\xBF\xE0",
         "",
         1,
         true,
         {"Notice CrcError"}},
        {"bad OkReply during a call", modem::Mode::Call, "O\xBF\xE0", "", 1, false, {}},
        {"noise is dropped", modem::Mode::Call, "xyz\x01\xFF", "", 0, false, {}},
        {"one ErrorReply", modem::Mode::Call, err, "- Ошибка\r\n", 1, true, {"Notice SyncLost"}},
        {"bad ErrorReply is logged, then counted",
         modem::Mode::Idle,
         QByteArray("E\xB5\x00", 3),
         "- Ошибка\r\n",
         1,
         true,
         {"Notice CrcError"}},
        {"modem text: the 'O' of NO CARRIER fails",
         modem::Mode::Call,
         "NO CARRIER",
         "",
         1,
         false,
         {}},
        {"a good OkReply ends a resynchronisation",
         modem::Mode::Call,
         err + ok,
         "- Ошибка\r\n- OK\r\n",
         0,
         false,
         {"Notice SyncLost", "HideStatus"}},
        {"two ErrorReplies restart the link",
         modem::Mode::Call,
         err + err,
         "- Ошибка\r\n- Ошибка\r\nКоманда Центра: P\r\n",
         0,
         false,
         {"Notice SyncLost", "HideStatus", "Notice Connecting"}},
    };
    for (const StreamCase& c : cases) {
        m_link.LinkStart();
        m_log.Create(QDir(m_dir.path()));
        m_host.calls.clear();
        Line();
        m_state.RunMode = c.runMode;
        Feed(c.stream);
        EXPECT_EQ(Logged(), QString::fromUtf8(c.logged)) << c.what;
        EXPECT_EQ(m_link.FailureCount, c.failures) << c.what;
        EXPECT_EQ(m_link.ResyncPending, c.resync) << c.what;
        EXPECT_EQ(m_host.calls, c.calls) << c.what;
        EXPECT_EQ(m_state.ModemStep, modem::Step::LinkActive) << c.what;
    }
}

TEST_F(LinkTest, TwentyFailuresAbandonTheLinkAndTheRestOfTheBlockIsDropped) {
    QByteArray block;
    for (int i = 0; i < 20; ++i)
        block += QByteArray("O\x00\x00", 3);
    block += StatusFrame(Example()) + OkReply();
    Feed(block);
    EXPECT_EQ(m_link.FailureCount, 20);
    EXPECT_EQ(m_state.RunMode, modem::Mode::Idle);
    EXPECT_EQ(m_state.ModemStep, modem::Step::HangUp);
    EXPECT_EQ(Logged(), "Сеанс связи прерван\r\n") << "nothing after it was taken";
    EXPECT_EQ(m_host.calls, QStringList{"Notice SessionBroken"});
    EXPECT_EQ(m_host.refused, QStringList{"bad-frames -"});
}

TEST_F(LinkTest, ErrorReplyPairsNeverAbandonTheLink) {
    // The first ErrorReply of a pair raises the count to 1 and the second restarts the link, which
    // sets it back to 0. Sixty of them therefore never add up to the limit of 20.
    for (int i = 0; i < 30; ++i)
        Feed(ErrorReply() + ErrorReply());
    EXPECT_EQ(m_state.ModemStep, modem::Step::LinkActive);
    EXPECT_EQ(m_state.RunMode, modem::Mode::Call);
    EXPECT_LT(m_link.FailureCount, 20);
}

TEST_F(LinkTest, TheExampleFrameIsLoggedLineForLine) {
    Feed(StatusFrame(Example()) + OkReply()); // the OkReply in the same block is seen too
    // The block names "Южная", the owner of serial 2002, although "Северная" is selected: during a
    // call the frame's serial decides.
    const QString expected = "\r\n\r\n- - - - - - - - - -\r\n\r\n"
                             "Выбран ЗЛК: Южная\r\n"
                             "Версия #12, пароль OK, RTC OK\r\n"
                             "Датчики: 0000000A\r\n"
                             "Время ЗЛК: 9:04 5.3.07, ЛОРК: 9:05 5.3.07\r\n"
                             "Верх истории: 045\r\n"
                             "Работа с 8:00 1.3.07, рестартов 3\r\n"
                             "Команда Центра: S\r\n"
                             "- OK\r\n";
    // Compared as bytes in the log's own encoding, so a wrong code page or line ending fails here,
    // which a comparison of decoded text could miss.
    EXPECT_EQ(ReadLog().mid(m_headerSize), text::ToCp1251(expected));
    EXPECT_EQ(m_host.calls, QStringList({"HideStatus", "AddMessage 0000000a 1"}));
    EXPECT_EQ(Line(), CommandFrame('S', QByteArray(6, '\0')));
    // The snapshot goes into the folder of the exchange found by serial, and its time is the
    // host's clock, not the one in the frame.
    const alarms::SensorSnapshot snap = alarms::ReadSnapshot(m_dir.path() + "/south", [](auto&) {});
    EXPECT_EQ(snap.word, 0x0000000Au);
    EXPECT_EQ(snap.since, alarms::DateTimeText(m_host.now));
    EXPECT_EQ(m_state.ModemStep, modem::Step::LinkActive) << "the watchdog closes the call later";
}

// A unit that sends the same frame again within one call makes one message;
// each copy is still logged and answered. Another sensor word, another unit
// or a new call makes a new message.
TEST_F(LinkTest, ARepeatedFrameInOneCallMakesNoSecondMessage) {
    StatusFields other = Example();
    other.sensorWord = 0x0B;
    StatusFields north = Example();
    north.serial = 1001;
    for (int i = 0; i < 3; ++i)
        Feed(StatusFrame(Example()));
    Feed(StatusFrame(other) + StatusFrame(Example()) + StatusFrame(north));
    EXPECT_EQ(m_host.calls.filter("AddMessage"),
              QStringList({"AddMessage 0000000a 1", "AddMessage 0000000b 1",
                           "AddMessage 0000000a 1", "AddMessage 0000000a 0"}));
    EXPECT_EQ(Logged().count("Повтор кадра: датчики 0000000A"), 2);
    EXPECT_EQ(Logged().count("Команда Центра: S"), 6) << "every frame is answered";

    m_link.LinkStart(); // the next call
    Feed(StatusFrame(north));
    EXPECT_EQ(m_host.calls.filter("AddMessage").size(), 5);

    // A message that could not be kept is not remembered: the copy is taken.
    // The database cannot take it while another program holds its write lock
    // (an sqlite3 shell left in a transaction, say).
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(m_dir.path() + "/LORKStation.db").constData(),
                              &holder, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    m_link.LinkStart();
    Feed(StatusFrame(north) + StatusFrame(north));
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(holder);
    EXPECT_EQ(m_host.calls.filter("AddMessage").size(), 7);
    EXPECT_EQ(Logged().count("Команда Центра: S"), 7)
        << "no 'S' for a message the database could not keep";
    EXPECT_TRUE(Logged().contains("не удалось записать " + m_dir.path() + "/LORKStation.db"))
        << Logged().toStdString();
    // Once the lock is gone, the next call's message is kept and answered.
    m_link.LinkStart();
    Feed(StatusFrame(north));
    EXPECT_EQ(Logged().count("Команда Центра: S"), 8);
}

// A line that, the moment the 'S' goes out, reads what the records hold.
class RecordsAtS : public LineRecorder {
  public:
    explicit RecordsAtS(QString dir) : m_dir(std::move(dir)) {}
    QByteArray log;
    alarms::SensorSnapshot snapshot;
    QList<alarms::StoredMessage> kept; // the database's messages
    void PortWrite(const QByteArray& data) override {
        if (data.startsWith('S')) {
            log = ReadFileBytes(m_dir + "/LORKAlarmLog.txt");
            snapshot = alarms::ReadSnapshot(m_dir + "/south", [](auto&) {});
            alarms::StationDb db; // as another program reads it
            db.Open(QDir(m_dir));
            kept = db.Messages();
        }
        LineRecorder::PortWrite(data);
    }

  private:
    QString m_dir;
};

TEST_F(LinkTest, TheFrameIsOnRecordWhenItsSGoesOut) {
    RecordsAtS line(m_dir.path());
    ExchangeLink link{m_state, m_register, line, m_log, m_host};
    StatusFields f = Example();
    for (const quint32 word : {0x0000000Au, 0x00050003u}) {
        SCOPED_TRACE(word);
        f.sensorWord = word;
        const QByteArray frame = StatusFrame(f);
        // The frame's last byte alone, as it comes off the line last.
        for (char b : frame.first(frame.size() - 1))
            link.ReceiveByte(static_cast<quint8>(b));
        ASSERT_TRUE(line.writes.isEmpty());
        long writes = 0;
        long databaseWrites = 0;
        {
            const exlinktest::FileWrites counted(m_dir.path());
            link.ReceiveByte(static_cast<quint8>(frame.back()));
            writes = counted.Count();
            databaseWrites = counted.DatabaseCount();
        }
        ASSERT_EQ(line.TakeSent(), CommandFrame('S', QByteArray(6, '\0')));
        // The event log held the frame's whole block, the snapshot its word.
        const QString logged = text::FromCp1251(line.log);
        const QString hex = QString::number(word, 16).rightJustified(8, u'0').toUpper();
        EXPECT_TRUE(logged.endsWith("\r\nДатчики: " + hex +
                                    "\r\n"
                                    "Время ЗЛК: 9:04 5.3.07, ЛОРК: 9:05 5.3.07\r\n"
                                    "Верх истории: 045\r\n"
                                    "Работа с 8:00 1.3.07, рестартов 3\r\n"
                                    "Команда Центра: S\r\n"))
            << logged.toStdString();
        EXPECT_EQ(line.snapshot.word, word);
        EXPECT_EQ(line.snapshot.since, alarms::DateTimeText(m_host.now));
        ASSERT_FALSE(line.kept.isEmpty()) << "the message committed";
        EXPECT_EQ(line.kept.last().word, word);
        // One write each: the message's report and its snapshot, the frame's
        // block of lines, and the log's line of the 'S'. A crash can't leave
        // half a block, and the snapshot is written once. The message, the
        // event's number and its outbox entries are one commit of the
        // database: the pages it changed, each a frame of its log.
        EXPECT_EQ(writes, 4);
        EXPECT_GE(databaseWrites, 2);
    }
}

// Checks how the raw bytes of a status frame turn into the words and numbers of the log, at
// ordinary and extreme values.
TEST_F(LinkTest, FieldDecoding) {
    struct Case {
        quint8 low, high, password, clock;
        const char* versionLine;
        const char* historyLine;
    };
    // The history figures fit the high byte shifted left by five and ORed with the low one: 0x03
    // gives 0x60, which ORed with 0x60 stays 060, where a sum would give 0C0. With 0x3F and 0x7F
    // the result is 7FF. The password is OK only for 0 among these values. The clock is OK for
    // 0x80 but not for 0x81, so testing the top bit alone would not do.
    const Case cases[] = {
        {0x60, 0x03, 0, 0x80, "Версия #12, пароль OK, RTC OK", "Верх истории: 060"},
        {0x7F, 0x3F, 1, 0x00, "Версия #12, пароль ??, RTC авария", "Верх истории: 7FF"},
        {0x00, 0x01, 0xFF, 0x81, "Версия #12, пароль ??, RTC авария", "Верх истории: 020"},
    };
    for (const Case& c : cases) {
        m_log.Create(QDir(m_dir.path()));
        StatusFields f = Example();
        f.historyLow = c.low;
        f.historyHigh = c.high;
        f.passwordStatus = c.password;
        f.clockStatus = c.clock;
        // The rows share serial and sensor word, so later ones count as repeats within the call.
        // That does no harm, as a repeated frame still has its lines logged.
        Feed(StatusFrame(f));
        const QStringList lines = Logged().split("\r\n");
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.versionLine))) << c.historyLine;
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.historyLine))) << c.historyLine;
    }
}

TEST_F(LinkTest, AnUnknownSerialIsRefused) {
    StatusFields f = Example();
    f.serial = 65000;
    Feed(StatusFrame(f));
    EXPECT_EQ(Logged(), "Отказ: нет паспорта\r\n");
    EXPECT_EQ(m_state.RunMode, modem::Mode::Idle);
    EXPECT_EQ(m_state.ModemStep, modem::Step::HangUp);
    EXPECT_EQ(Line(), QByteArray()) << "no 'S'";
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/south/Sensor.dat"));
    EXPECT_EQ(m_host.refused, QStringList{"unknown-serial 65000"});
}

// A unit that reports the centre's password wrong is taken all the same, and
// told of as refused.
TEST_F(LinkTest, AWrongPasswordIsToldOfAndTheFrameTaken) {
    StatusFields f = Example();
    f.passwordStatus = 1;
    Feed(StatusFrame(f));
    EXPECT_EQ(m_host.refused, QStringList{"wrong-password 2002"});
    EXPECT_TRUE(m_host.calls.contains("AddMessage 0000000a 1"));
    EXPECT_TRUE(Logged().contains("пароль ??"));
}

// One row of the identity test: how the frame arrives, which unit it claims to be, the host calls
// expected, and whether it is taken and so answered with 'S'.
struct IdentityCase {
    const char* what;
    modem::Mode runMode;
    bool simulated;
    quint16 serial;
    quint8 modification;
    QStringList calls;
    bool taken;
};

TEST_F(LinkTest, IdentityAndModificationChecksOutsideACall) {
    const QString serialError = "Mismatch Serial";
    const QString modError = "Mismatch Modification";
    const IdentityCase cases[] = {
        {"idle, other serial",
         modem::Mode::Idle,
         false,
         2002,
         1,
         {"HideStatus", serialError},
         false},
        {"starting, other serial: no box",
         modem::Mode::StartUp,
         false,
         2002,
         1,
         {"HideStatus"},
         false},
        {"idle, simulated port: no identity check",
         modem::Mode::Idle,
         true,
         2002,
         1,
         {"HideStatus"},
         true},
        {"idle, selected serial", modem::Mode::Idle, false, 1001, 1, {"HideStatus"}, true},
        {"idle, modification differs: box, still taken",
         modem::Mode::Idle,
         false,
         1001,
         3,
         {"HideStatus", modError},
         true},
        {"starting, modification differs: no box",
         modem::Mode::StartUp,
         false,
         1001,
         3,
         {"HideStatus"},
         true},
        {"in a call any exchange is taken",
         modem::Mode::Call,
         false,
         2002,
         3,
         {"HideStatus", "AddMessage 0000000a 1"},
         true},
    };
    for (const IdentityCase& c : cases) {
        m_log.Create(QDir(m_dir.path()));
        m_host.calls.clear();
        m_line.simulated = c.simulated;
        m_state.RunMode = c.runMode;
        m_state.ModemStep = modem::Step::LinkActive;
        StatusFields f = Example();
        f.serial = c.serial;
        f.modification = c.modification;
        Feed(StatusFrame(f));
        EXPECT_EQ(m_host.calls, c.calls) << c.what;
        EXPECT_EQ(Logged().contains("Команда Центра: S"), c.taken) << c.what;
        if (!c.taken) {
            EXPECT_EQ(Logged(), "Отказ: номер БК - 2\r\n") << c.what;
            EXPECT_EQ(m_state.ModemStep, modem::Step::HangUp) << c.what;
        }
    }
}

// Only a frame in a call makes a message (and with it the alarm sound the
// settings ask for); outside a call it is logged and answered.
TEST_F(LinkTest, OnlyAFrameInACallMakesAMessage) {
    const std::pair<const char*, modem::Mode> modes[] = {
        {"idle", modem::Mode::Idle},
        {"in a call", modem::Mode::Call},
    };
    for (const auto& [what, mode] : modes) {
        m_host.calls.clear();
        m_state.RunMode = mode;
        m_state.ModemStep = modem::Step::LinkActive;
        m_state.LinkWatchdog = 150;
        StatusFields f = Example();
        f.serial = 1001;
        Feed(StatusFrame(f));
        EXPECT_EQ(m_host.calls.contains("AddMessage 0000000a 0"), mode == modem::Mode::Call)
            << what;
        EXPECT_EQ(m_desk.History().MessageCount() > 0, mode == modem::Mode::Call) << what;
        // The call closes one second after its message.
        EXPECT_EQ(m_state.LinkWatchdog, mode == modem::Mode::Call ? 5 : 150) << what;
        EXPECT_EQ(Line().right(9), CommandFrame('S', QByteArray(6, '\0'))) << what;
    }
}

// One way of making the records fail, with what must then be seen: whether the log still gets the
// frame's lines, how many reports arrive and how the failure text begins.
struct RecordFault {
    const char* what;
    // Makes the records of the frame fail: the working folder `dir`, whose
    // event log `log` has just been created.
    std::function<void(const QString& dir, alarms::EventLog& log)> breakRecords;
    bool logWritten;   // the frame's lines still reach the event log
    int reports;       // failures reported: one per run of them
    const char* shown; // the beginning of the failure reported, or logged
};

TEST_F(LinkTest, AFailedRecordStopsNothingButTheS) {
    const RecordFault faults[] = {
        {"the disk fills up under the open event log",
         [](const QString& dir, alarms::EventLog&) {
             ASSERT_TRUE(ReplaceOpenFile(dir + "/LORKAlarmLog.txt", "/dev/full"));
         },
         false, 1, "Ошибка ввода-вывода: не удалось записать LORKAlarmLog.txt"},
        {"the event log on /dev/full from the start",
         [](const QString& dir, alarms::EventLog& log) {
             log.Close();
             QFile::remove(dir + "/LORKAlarmLog.txt");
             ASSERT_TRUE(QFile::link("/dev/full", dir + "/LORKAlarmLog.txt"));
             EXPECT_THROW(log.Create(QDir(dir)), alarms::IoError);
         },
         false, 1, "Ошибка ввода-вывода: не удалось записать LORKAlarmLog.txt"},
        // A folder where the snapshot file should be: no one can replace it.
        // The message reports it, once.
        {"the snapshot cannot be written",
         [](const QString& dir, alarms::EventLog&) {
             ASSERT_TRUE(QDir(dir).mkpath("south/Sensor.dat/x"));
         },
         true, 1, "Ошибка ввода-вывода"},
    };
    for (const RecordFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkdir("south");
        QDir(dir.path()).mkdir("north");
        QDir(dir.path()).mkdir("Отчеты");
        alarms::AlarmDesk desk{m_config, m_register, QDir(dir.path()), m_view};
        desk.SetClock([this] { return m_host.now; });
        alarms::EventLog& log = desk.Log();
        QStringList reported;
        log.SetFailureHandler([&](const QString& message) { reported << message; });
        desk.Open();
        desk.Restore();
        const qsizetype header = ReadFileBytes(dir.path() + "/LORKAlarmLog.txt").size();
        ASSERT_NO_FATAL_FAILURE(fault.breakRecords(dir.path(), log));
        ExchangeLink link{m_state, m_register, m_line, log, m_host};
        m_host.desk = &desk;
        m_host.calls.clear();

        // The link starts: its 'P' goes out whatever the records can take.
        link.LinkStart();
        EXPECT_EQ(Line(), CommandFrame('P', "NORTH7"));
        // The unit's frame is taken and shown, but not answered with 'S', so
        // that the unit calls again.
        for (char b : StatusFrame(Example()))
            link.ReceiveByte(static_cast<quint8>(b));
        EXPECT_TRUE(m_host.calls.contains("AddMessage 0000000a 1"))
            << m_host.calls.join(" | ").toStdString();
        EXPECT_EQ(Line(), QByteArray()) << "no 'S'";
        EXPECT_EQ(m_state.ModemStep, modem::Step::LinkActive) << "the watchdog ends the call";
        // One report for the whole run of failures, however many lines failed.
        ASSERT_EQ(reported.size(), fault.reports) << reported.join(" | ").toStdString();
        if (fault.reports > 0) {
            EXPECT_TRUE(reported[0].startsWith(QString::fromUtf8(fault.shown)))
                << reported[0].toStdString();
        }
        const QString logged =
            text::FromCp1251(RegularFileBytes(dir.path() + "/LORKAlarmLog.txt").mid(header));
        EXPECT_EQ(logged.contains("Датчики: 0000000A\r\n"), fault.logWritten)
            << logged.toStdString();
        if (fault.logWritten) {
            EXPECT_TRUE(logged.contains(QString::fromUtf8(fault.shown))) << logged.toStdString();
        }
        EXPECT_FALSE(logged.contains("Команда Центра: S"));
        m_host.desk = &m_desk;
    }
}

TEST_F(LinkTest, EachRunOfFailedRecordsIsReportedOnce) {
    // The disk fills up, frees up, fills up again: two runs, two reports; and
    // the frame taken while there is room is answered.
    QStringList reported;
    m_log.SetFailureHandler([&](const QString& message) { reported << message; });
    const QString logPath = m_dir.path() + "/LORKAlarmLog.txt";
    const QByteArray frame = StatusFrame(Example());

    ASSERT_TRUE(ReplaceOpenFile(logPath, "/dev/full"));
    // The logging of the 'P' fails first and opens the run. The frame and the OkReply after it
    // fail too, but belong to the same run and bring no further report.
    m_link.LinkStart();
    Feed(frame);
    Feed(OkReply());
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(Line(), CommandFrame('P', "NORTH7")) << "the 'P', but no 'S'";

    // Room again: the same descriptor now writes into a file of its own.
    const QString roomy = m_dir.path() + "/roomy.txt";
    // The file has to exist beforehand, because ReplaceOpenFile opens its target without creating
    // it. The temporary QFile closes again at the end of the statement.
    QFile(roomy).open(QIODevice::WriteOnly);
    // The descriptor is looked for under /dev/full, where the first replacement left it, and no
    // longer under the log's path.
    ASSERT_TRUE(ReplaceOpenFile("/dev/full", roomy.toLocal8Bit().constData()));
    Feed(frame);
    EXPECT_EQ(reported.size(), 1);
    // The same frame is now answered, since its lines could be written. The 'S' carries "NORTH7"
    // because LinkStart has sent a 'P' this time.
    EXPECT_EQ(Line(), CommandFrame('S', "NORTH7"));
    EXPECT_TRUE(text::FromCp1251(ReadFileBytes(roomy)).contains("Команда Центра: S\r\n"));

    // The successful writes in between ended the first run, so the next failure opens a second one
    // and is reported anew.
    ASSERT_TRUE(ReplaceOpenFile(roomy, "/dev/full"));
    Feed(frame);
    EXPECT_EQ(reported.size(), 2);
    EXPECT_EQ(Line(), QByteArray());
}

// The arguments come as year, month, day, hour, minute, but the text puts the time first and the
// year last. Minutes and year take two digits, while hour, day and month are not padded: year 0
// gives "00" and hour 0 gives "0".
TEST(TimeText, Layout) {
    EXPECT_EQ(TimeText(7, 3, 5, 9, 4), "9:04 5.3.07");
    EXPECT_EQ(TimeText(26, 12, 15, 23, 59), "23:59 15.12.26");
    EXPECT_EQ(TimeText(0, 1, 1, 0, 0), "0:00 1.1.00");
}

} // namespace
