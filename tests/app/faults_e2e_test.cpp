// End to end, with faults: the real station on the line simulator while the
// line, the disk or the working directory fails under it. An alarm that
// reached the station is shown, kept and counted whatever fails; the operator
// hears of every record that could not be written; a station that cannot
// keep its event log does not start.
#include "app/simstation.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const QFileDevice::Permissions kReadOnlyDir = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions kOpenDir = kReadOnlyDir | QFileDevice::WriteOwner;

void SetMode(const QString& path, QFileDevice::Permissions mode) {
    ASSERT_TRUE(QFile::setPermissions(path, mode)) << path.toStdString();
}

const QStringList kSouth = {"serial=2002,password=SOUTH1,word=0x0000000A"};

class FaultTest : public SimStationTest {
  public:
    using SimStationTest::ReportPath;
    QString Work(const QString& name) const { return m_work.path() + "/" + name; }
    // The station's file-size limit (soft; the hard one stays), as a full
    // disk: every write past `bytes` fails. Root is held by it too.
    bool LimitFileSize(rlim_t bytes) {
        rlimit old{};
        const pid_t pid = static_cast<pid_t>(m_station.processId());
        if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &old) != 0)
            return false;
        const rlimit now{std::min(bytes, old.rlim_max), old.rlim_max};
        return ::prlimit(pid, RLIMIT_FSIZE, &now, nullptr) == 0;
    }

  protected:
    void TearDown() override {
        SimStationTest::TearDown();
        // Folders a case made read-only, open again so that they can be removed.
        QFile::setPermissions(m_work.path(), kOpenDir);
        QDirIterator it(m_work.path(), QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::setPermissions(it.next(), kOpenDir);
    }

    // The state line says `messages` kept and received, the south one shown.
    bool Counted(int messages) { return UntilCounted(messages, "Южная"); }
    // The station's error boxes (written to standard error when unattended).
    QStringList Boxes() {
        QStringList boxes;
        for (const QString& line : m_stationErr.All())
            if (line.startsWith("ЛОРК Сигнализация: ") || line.startsWith("ЛОРК - Ошибка: "))
                boxes << line;
        return boxes;
    }
};

// The simulator vanishes in the middle of a call, at the point of the case.
struct LostCall {
    const char* name;
    QByteArray fault; // a fault of that call, or empty
    const char* killAfter;
};

void PrintTo(const LostCall& c, std::ostream* os) {
    *os << c.name;
}

class SimulatorGone : public FaultTest, public ::testing::WithParamInterface<LostCall> {};

TEST_P(SimulatorGone, TheStationPreparesTheModemItComesBackAsAndTakesTheNextCall) {
    m_holdTerminals = true;
    ASSERT_NO_FATAL_FAILURE(StartSouth(kSouth));
    if (!GetParam().fault.isEmpty())
        Sim(GetParam().fault);
    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next(GetParam().killAfter, 30s).isEmpty());
    m_sim.kill();
    ASSERT_TRUE(m_sim.waitForFinished(5000));

    EXPECT_TRUE(UntilPortLost(10s)) << StateLine().toStdString();
    EXPECT_TRUE(StateLine().endsWith("\tmessages=0\treceived=0\tshown=")) << "nothing came";
    // Longer than the station's reopening pause: it keeps running on its
    // own, with no simulator behind the link.
    WaitFor([] { return false; }, 4s);
    ASSERT_EQ(m_station.state(), QProcess::Running);

    ASSERT_NO_FATAL_FAILURE(StartSimulator(kSouth));
    EXPECT_FALSE(m_simOut.Next("^rx-command AT$", kPreparations).isEmpty()) << "the greeting";
    ASSERT_NO_FATAL_FAILURE(UntilIdle());
    ASSERT_TRUE(UntilWaiting(kPreparations)) << Captions().join(", ").toStdString();
    EXPECT_TRUE(EventLog().contains("Порт модема недоступен: " + LinkPath() + "\r\n"));
    EXPECT_TRUE(EventLog().contains("Порт модема открыт снова: " + LinkPath() + "\r\n"));

    Sim("call 1 0x00000003");
    EXPECT_EQ(m_simOut.Next("^rx-frame S ", kPreparations), "rx-frame S password=SOUTH1 crc=ok");
    EXPECT_TRUE(Counted(1)) << StateLine().toStdString();
    EXPECT_EQ(EventLog().count("Датчики: "), 1) << EventLog().toStdString();
    EXPECT_TRUE(EventLog().contains("Датчики: 00000003\r\n"));
    EXPECT_EQ(Report().count("ЗЛК: Южная"), 1) << Report().toStdString();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lost, SimulatorGone,
                         ::testing::Values(LostCall{"RightAfterTheConnectText", {}, "^data-mode$"},
                                           LostCall{"WhileTheStationWaitsForTheFrame",
                                                    "fault silence call", "^rx-frame P "}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record the station cannot write while it runs. The unit hears its 'S'
// only once the event log and the snapshot hold the frame; the report file
// is the operator's, and its failure is reported without holding the 'S'.
struct RecordFault {
    const char* name;
    bool rootProof; // root's rights do not get past it
    std::function<void(FaultTest&)> arrange, undo;
    const char* told; // in the error box
    bool answered;    // the unit hears its 'S'
};

void PrintTo(const RecordFault& c, std::ostream* os) {
    *os << c.name;
}

class RecordFails : public FaultTest, public ::testing::WithParamInterface<RecordFault> {};

TEST_P(RecordFails, TheAlarmIsShownKeptAndCountedAndTheOperatorTold) {
    const RecordFault& c = GetParam();
    if (!c.rootProof && ::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop root";
    // A unit that gets no 'S' hangs up 3 s after the centre fell silent.
    ASSERT_NO_FATAL_FAILURE(StartSouth(kSouth, {"--silence-timeout", "3000"}));
    c.arrange(*this);
    ASSERT_FALSE(HasFatalFailure());

    Sim("call 1");
    ASSERT_FALSE(
        m_simOut.Next("^tx-status serial=2002 .* crc=ok size=37$", kPreparations).isEmpty());
    EXPECT_TRUE(Counted(1)) << StateLine().toStdString();
    EXPECT_EQ(m_simOut.Next("^hangup ", 15s), c.answered ? "hangup S" : "hangup silence-timeout");
    EXPECT_EQ(m_station.state(), QProcess::Running);
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].contains(c.told)) << boxes[0].toStdString();

    // The fault mended: the next call is recorded in full and answered.
    c.undo(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(UntilWaiting(40s)) << Captions().join(", ").toStdString();
    Sim("call 1 0x00000005");
    EXPECT_EQ(m_simOut.Next("^hangup ", kPreparations), "hangup S");
    EXPECT_TRUE(Counted(2)) << StateLine().toStdString();
    EXPECT_TRUE(EventLog().contains("Датчики: 00000005\r\n")) << EventLog().toStdString();
    EXPECT_TRUE(Report().endsWith("=\r\n\r\n")) << Report().toStdString();
    EXPECT_GE(Report().count("ЗЛК: Южная"), 1);
    EXPECT_EQ(ReadFileBytes(Work("south/Sensor.dat")).left(1), QByteArray("\x05"));
    EXPECT_EQ(Boxes().size(), 1) << "nothing more to tell";
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordFails,
    ::testing::Values(
        RecordFault{"ReportFileIsAFolder", true,
                    [](FaultTest& t) {
                        ASSERT_TRUE(QFile::remove(t.ReportPath()));
                        ASSERT_TRUE(QDir().mkpath(t.ReportPath() + "/x"));
                    },
                    [](FaultTest& t) { ASSERT_TRUE(QDir(t.ReportPath()).removeRecursively()); },
                    "не удалось записать Отчеты/Alarm.rep", true},
        RecordFault{"ReportFileIsReadOnly", false,
                    [](FaultTest& t) { SetMode(t.ReportPath(), QFileDevice::ReadOwner); },
                    [](FaultTest& t) {
                        SetMode(t.ReportPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                    },
                    "не удалось записать Отчеты/Alarm.rep", true},
        RecordFault{"ReportsFolderIsReadOnlyAndItsFileGone", false,
                    [](FaultTest& t) {
                        ASSERT_TRUE(QFile::remove(t.ReportPath()));
                        SetMode(t.Work("Отчеты"), kReadOnlyDir);
                    },
                    [](FaultTest& t) { SetMode(t.Work("Отчеты"), kOpenDir); },
                    "не удалось записать Отчеты/Alarm.rep", true},
        RecordFault{"ExchangeFolderIsReadOnly", false,
                    [](FaultTest& t) { SetMode(t.Work("south"), kReadOnlyDir); },
                    [](FaultTest& t) { SetMode(t.Work("south"), kOpenDir); }, "Sensor.dat", false},
        RecordFault{"DiskIsFull", true,
                    [](FaultTest& t) {
                        // Not one more byte in the event log.
                        ASSERT_TRUE(t.LimitFileSize(
                            static_cast<rlim_t>(QFileInfo(t.Work("LORKAlarmLog.txt")).size())));
                    },
                    [](FaultTest& t) { ASSERT_TRUE(t.LimitFileSize(RLIM_INFINITY)); },
                    "Ошибка ввода-вывода: не удалось записать", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The report file (or its folder) removed while the station runs: the next
// report makes it again, with its heading, and holds that report.
struct ReportGone {
    const char* name;
    const char* removed; // in the working directory
};

void PrintTo(const ReportGone& c, std::ostream* os) {
    *os << c.name;
}

class ReportRemoved : public FaultTest, public ::testing::WithParamInterface<ReportGone> {};

TEST_P(ReportRemoved, TheNextReportMakesTheFileAgain) {
    ASSERT_NO_FATAL_FAILURE(StartSouth(kSouth));
    Sim("call 1 0x00000001");
    ASSERT_EQ(m_simOut.Next("^hangup ", kPreparations), "hangup S");
    ASSERT_TRUE(Counted(1)) << StateLine().toStdString();
    ASSERT_EQ(Report().count("ЗЛК: Южная"), 1) << Report().toStdString();

    const QString removed = Work(GetParam().removed);
    ASSERT_TRUE(QFileInfo(removed).isDir() ? QDir(removed).removeRecursively()
                                           : QFile::remove(removed));
    ASSERT_TRUE(UntilWaiting(40s));
    Sim("call 1 0x00000002");
    EXPECT_EQ(m_simOut.Next("^hangup ", kPreparations), "hangup S");
    EXPECT_TRUE(Counted(2)) << StateLine().toStdString();
    const QString report = Report();
    EXPECT_TRUE(ReadFileBytes(ReportPath())
                    .startsWith(Cp1251Lines("Протокол аварийной сигнализации\n" + QString(31, '-') +
                                            "\n\nЗЛК: Южная\n")))
        << report.toStdString();
    EXPECT_EQ(report.count("ЗЛК: Южная"), 1) << "the second report only";
    EXPECT_TRUE(report.contains("АОН 2 норма")) << report.toStdString();
    EXPECT_TRUE(report.endsWith("=\r\n\r\n")) << report.toStdString();
    EXPECT_TRUE(EventLog().contains("Датчики: 00000001\r\n"));
    EXPECT_TRUE(EventLog().contains("Датчики: 00000002\r\n"));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Removed, ReportRemoved,
                         ::testing::Values(ReportGone{"TheFile", "Отчеты/Alarm.rep"},
                                           ReportGone{"ItsFolder", "Отчеты"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The event log cannot be made at start: the station says why and ends.
struct NoEventLog {
    const char* name;
    bool rootProof;
    std::function<void(FaultTest&)> arrange;
};

void PrintTo(const NoEventLog& c, std::ostream* os) {
    *os << c.name;
}

class EventLogMissing : public FaultTest, public ::testing::WithParamInterface<NoEventLog> {};

TEST_P(EventLogMissing, TheStationSaysWhyAndEnds) {
    if (!GetParam().rootProof && ::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop root";
    Exchange("south", "Южная", 2002, "SOUTH1");
    GetParam().arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_TRUE(m_station.waitForFinished(20000)) << "no hang";
    EXPECT_EQ(m_station.exitStatus(), QProcess::NormalExit) << "no crash";
    EXPECT_EQ(m_station.exitCode(), 1);
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << m_stationErr.All().join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("ЛОРК Сигнализация: Ошибка ввода-вывода: не удалось создать "))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("LORKAlarmLog.txt")) << boxes[0].toStdString();
    EXPECT_FALSE(app::SendToStation(app::RunControlMessage::State(), m_home.SocketPath()))
        << "no station left to answer";
}

INSTANTIATE_TEST_SUITE_P(
    Start, EventLogMissing,
    ::testing::Values(NoEventLog{"AFolderInItsPlace", true,
                                 [](FaultTest& t) {
                                     ASSERT_TRUE(QDir().mkpath(t.Work("LORKAlarmLog.txt/x")));
                                 }},
                      NoEventLog{"AReadOnlyWorkingDirectory", false,
                                 [](FaultTest& t) { SetMode(t.Work(""), kReadOnlyDir); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls one right after the other, each placed as soon as the unit has heard
// the 'S' of the one before: every one is answered, shown, counted and
// recorded, in order. A call takes the station about 10 s (the modem's
// preparation and the link's pauses), so the test command runs 6 of them;
// LORK_CALLS_IN_A_ROW=200 runs the long version (about 35 minutes).
TEST_F(FaultTest, CallsInARowAreAllAnsweredAndKept) {
    const int calls = EnvNumber("LORK_CALLS_IN_A_ROW", 6);
    ASSERT_NO_FATAL_FAILURE(StartSouth(kSouth));
    for (int i = 1; i <= calls; ++i) {
        Sim(QStringLiteral("call 1 0x%1").arg(i, 8, 16, QChar(u'0')).toLatin1());
        ASSERT_EQ(m_simOut.Next("^hangup ", 60s), "hangup S") << "call " << i;
    }
    EXPECT_TRUE(Counted(calls)) << StateLine().toStdString();
    const QStringList sim = m_simOut.All();
    EXPECT_EQ(sim.filter(QRegularExpression("^rx-command ATA$")).size(), calls);
    EXPECT_TRUE(sim.filter(QRegularExpression("^(unanswered|error) ")).isEmpty());
    QStringList words;
    for (int i = 1; i <= calls; ++i)
        words << "Датчики: " + QStringLiteral("%1").arg(i, 8, 16, QChar(u'0')).toUpper();
    const QString log = EventLog();
    static const QRegularExpression logged("Датчики: [0-9A-F]{8}");
    QStringList seen;
    for (auto it = logged.globalMatch(log); it.hasNext();)
        seen << it.next().captured(0);
    EXPECT_EQ(seen, words);
    EXPECT_EQ(Report().count("ЗЛК: Южная\r\n"), calls);
    EXPECT_EQ(Report().count("\r\n" + QString(48, u'=') + "\r\n\r\n"), calls);
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("\n").toStdString();
}

// Sound is an announcement, never a condition for answering: a station whose
// sound module is missing takes every call, shows and counts it, and names
// each sound file once in the event log with the reason it stays silent;
// the audio libraries are never loaded.
TEST_F(FaultTest, WithoutItsSoundModuleTheStationAnswersInSilence) {
    // The station's binary alone in a folder of its own: no module beside it,
    // none in the library folder next to that.
    const QString bin = m_simDir.path() + "/bin/lork-alarm";
    ASSERT_TRUE(QDir().mkpath(m_simDir.path() + "/bin"));
    ASSERT_TRUE(QFile::copy(LORK_ALARM_BIN, bin));
    const QString ring = LORK_SOURCE_DIR "/tests/sound/fixtures/tone440.wav";
    const QString siren = LORK_SOURCE_DIR "/tests/sound/fixtures/tone1000.wav";
    m_env.insert("PULSE_SERVER", "unix:/nonexistent/lork-no-server"); // quiet all the same
    ASSERT_NO_FATAL_FAILURE(StartSimulator(kSouth));
    Exchange("south", "Южная", 2002, "SOUTH1");
    // The ring for every call, the siren for every message.
    ASSERT_NO_FATAL_FAILURE(
        StartStation({{"СигналЗвук", "2"}, {"СигналФайл", ring}, {"Сигнал2Файл", siren}}, bin));
    ASSERT_NO_FATAL_FAILURE(UntilIdle());
    for (int call = 1; call <= 2; ++call) {
        Sim("call 1");
        ASSERT_EQ(m_simOut.Next("^hangup ", 60s), "hangup S") << "call " << call;
        EXPECT_TRUE(Counted(call)) << StateLine().toStdString();
    }
    const QString log = EventLog();
    for (const QString& file : {ring, siren}) {
        EXPECT_EQ(log.count("Звуковой файл " + file +
                            " не воспроизводится: не загружен модуль звука lork-sound.so"),
                  1)
            << log.toStdString();
    }
    const QByteArray maps =
        ReadFileBytes(QStringLiteral("/proc/%1/maps").arg(m_station.processId()));
    ASSERT_FALSE(maps.isEmpty());
    EXPECT_FALSE(maps.contains("libQt6Multimedia"));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("\n").toStdString();
}

} // namespace
