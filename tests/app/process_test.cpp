// The real station program started as a process: start-up ends, the single
// instance rule (starts at the same moment, a slow first start), and run
// control from another process.
#include "app/runcontrol.h"
#include "support/stationfixture.h"
#include "text/cp1251.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const QByteArray kHeader = Cp1251Lines("Протокол аварийной сигнализации\n"
                                       "-------------------------------\n\n");

class StationProcess : public StationFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StationFixture::SetUp());
        ASSERT_TRUE(m_elsewhere.isValid());
    }

    void TearDown() override {
        for (QProcess* p : m_started) {
            if (p->state() == QProcess::Running)
                ::kill(static_cast<pid_t>(p->processId()), SIGCONT); // one a test stopped
            StopProcess(*p);
            delete p;
        }
    }

    void AddExchange(const QString& folder, const QString& site, int serial,
                     const QString& work = {}) {
        ASSERT_TRUE(WritePassport(work.isEmpty() ? m_work.path() : work, folder, site, serial,
                                  "ABC123", "ATDP123"));
    }

    QProcess* Start(const QStringList& args = {}, const QString& dir = {}) {
        auto* p = new QProcess;
        m_started.push_back(p);
        p->setProcessEnvironment(m_env);
        p->setWorkingDirectory(dir.isEmpty() ? m_work.path() : dir);
        p->start(LORK_ALARM_BIN, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // Runs a one-shot command of the program and returns its exit code.
    int Run(const QStringList& args, QByteArray* out = nullptr) {
        QProcess* p = Start(args, m_elsewhere.path());
        EXPECT_TRUE(p->waitForFinished(15000));
        if (out)
            *out = p->readAllStandardOutput();
        return p->exitCode();
    }

    QString State() {
        QByteArray out;
        Run({"--state"}, &out);
        return QString::fromUtf8(out).trimmed();
    }

    // Waits until the running station answers the state query.
    bool WaitUntilRunning() {
        const QString socket = m_home.SocketPath();
        return WaitFor(
            [&] { return app::SendToStation(app::RunControlMessage::State(), socket).has_value(); },
            10s);
    }

    // A working directory of its own with one exchange, kept for the test.
    QString NewWorkDir() {
        m_dirs.push_back(std::make_unique<QTemporaryDir>());
        EXPECT_TRUE(m_dirs.back()->isValid());
        AddExchange("ats1", "Первая", 1, m_dirs.back()->path());
        return m_dirs.back()->path();
    }

    // What lies in `dir` and at the socket: name, inode, size, modification
    // time; any file made, rewritten or replaced changes it.
    std::string Listing(const QString& dir) const {
        QStringList entries;
        QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        QStringList paths{m_home.SocketPath()};
        while (it.hasNext())
            paths << it.next();
        for (const QString& path : paths) {
            struct stat st {};
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
                entries << path + " missing";
                continue;
            }
            entries << QStringLiteral("%1 %2 %3 %4.%5")
                           .arg(path)
                           .arg(st.st_ino)
                           .arg(st.st_size)
                           .arg(st.st_mtim.tv_sec)
                           .arg(st.st_mtim.tv_nsec);
        }
        entries.sort();
        return entries.join('\n').toStdString();
    }

    static void Signal(QProcess* p, int signal) {
        ::kill(static_cast<pid_t>(p->processId()), signal);
    }

    QTemporaryDir m_elsewhere;
    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;
    std::vector<QProcess*> m_started;
};

TEST_F(StationProcess, HelpAndVersion) {
    QByteArray out;
    EXPECT_EQ(Run({"--help"}, &out), 0);
    EXPECT_TRUE(out.contains("--pause"));
    EXPECT_EQ(Run({"--version"}, &out), 0);
    EXPECT_TRUE(out.startsWith("lork-alarm "));
    EXPECT_EQ(Run({"--no-such-option"}), 2);
}

TEST_F(StationProcess, WithoutAnExchangeItEndsInOrderWithItsMessage) {
    m_home.StoreSettings({{"Порт", "<"}});
    QProcess* p = Start();
    ASSERT_TRUE(p->waitForFinished(15000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    EXPECT_TRUE(err.contains("ЛОРК - Ошибка: Не найдены АТС")) << err.toStdString();
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"), kHeader);
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/Отчеты/Alarm.rep"), kHeader);
    EXPECT_TRUE(QDir(m_work.path()).exists("Архив"));
    EXPECT_TRUE(QDir(m_work.path()).exists("Копии"));
}

TEST_F(StationProcess, SettingsThatFailTwiceEndTheStartSilently) {
    m_home.StoreSettings({{"Порт", "<"}}, {{"Заголовки", "99"}});
    AddExchange("ats1", "Первая", 1);
    QProcess* p = Start();
    ASSERT_TRUE(p->waitForFinished(15000));
    EXPECT_EQ(p->exitCode(), 1);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    EXPECT_EQ(err.count("Недопустимый параметр конфигурации"), 1) << err.toStdString();
    EXPECT_FALSE(err.contains("Не найдены АТС"));
}

TEST_F(StationProcess, AFailedCheckShowsTheDialogWhoseConfirmLetsTheStationStart) {
    Pty pty;
    m_home.StoreSettings({{"Порт", pty.SlavePath()}, {"Init", "AT+MS=V34,1,300,33600"}},
                         {{"Заголовки", "99"}});
    AddExchange("ats1", "Первая", 1);
    m_env.insert("LORK_CONFIRM_SETTINGS", "1"); // the dialog confirmed unchanged
    QProcess* p = Start();
    ASSERT_TRUE(WaitUntilRunning()) << p->readAllStandardError().toStdString();
    // The greeting of the check, the dialog's, then the modem prepared.
    const QByteArray line = pty.ReadUntil("ATZ\r", 10s);
    EXPECT_TRUE(line.startsWith("AT\rAT\r")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("ATZ\r")) << line.toStdString();
    StopProcess(*p);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    const qsizetype message = err.indexOf("ЛОРК - Ошибка: Недопустимый параметр конфигурации");
    const qsizetype dialog = err.indexOf("settings dialog: OKBitBtn pressed");
    EXPECT_GE(message, 0) << err.toStdString();
    EXPECT_GT(dialog, message) << err.toStdString();
    EXPECT_EQ(err.count("Недопустимый параметр конфигурации"), 1);
    QSettings stored(m_home.SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("Заголовки").toString(), "100");
    EXPECT_EQ(stored.value("Модем2/Порт").toString(), pty.SlavePath());
    EXPECT_EQ(stored.value("Модем2/Init").toString(), "AT+MS=V34,1,300,33600");
}

TEST_F(StationProcess, ASecondStartBringsUpTheFirstAndTouchesNothing) {
    m_home.StoreSettings({{"Порт", "<"}});
    AddExchange("ats1", "Первая", 1);
    QProcess* first = Start();
    ASSERT_TRUE(WaitUntilRunning()) << first->readAllStandardError().toStdString();
    ASSERT_EQ(Run({"--pause"}), 0);
    ASSERT_TRUE(State().contains("window=hidden"));

    QProcess* second = Start({}, m_elsewhere.path());
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QDir(m_elsewhere.path())
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                    .isEmpty())
        << "no event log, no report file, no working directories";
    EXPECT_TRUE(State().contains("window=shown")) << "shown even while paused";
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(StationProcess, StartsAtTheSameMomentLeaveExactlyOneStation) {
    // An autostart entry and a double click, or more: every start in a
    // working directory of its own, so that any file a start makes shows.
    m_home.StoreSettings({{"Порт", "<"}});
    for (int count : {2, 3, 4, 5, 5, 5}) {
        SCOPED_TRACE(testing::Message() << count << " starts");
        QStringList dirs;
        for (int i = 0; i < count; ++i)
            dirs << NewWorkDir();
        std::vector<QProcess*> starts;
        for (const QString& dir : dirs) { // all started before any is waited for
            auto* p = new QProcess;
            m_started.push_back(p);
            starts.push_back(p);
            p->setProcessEnvironment(m_env);
            p->setWorkingDirectory(dir);
            p->start(LORK_ALARM_BIN, {});
        }
        const auto ended = [&] {
            return std::count_if(starts.begin(), starts.end(),
                                 [](QProcess* p) { return p->state() == QProcess::NotRunning; });
        };
        ASSERT_TRUE(WaitFor([&] { return ended() >= count - 1; }, 30s))
            << ended() << " of " << count << " ended";
        WaitFor([] { return false; }, 300ms); // the one left goes on
        ASSERT_EQ(ended(), count - 1);

        for (int i = 0; i < count; ++i) {
            QProcess* p = starts[i];
            if (p->state() == QProcess::Running) {
                EXPECT_EQ(ReadFileBytes(dirs[i] + "/LORKAlarmLog.txt"), kHeader)
                    << "the running station keeps the event log";
                EXPECT_TRUE(State().contains("window=shown")) << "it answers";
                continue;
            }
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            EXPECT_EQ(QDir(dirs[i])
                          .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                          .join(' ')
                          .toStdString(),
                      "ats1")
                << "no event log, no report file, no working directories";
        }
        for (QProcess* p : starts)
            StopProcess(*p);
    }
}

TEST_F(StationProcess, ASlowFirstStartIsWaitedForAndLeftAlone) {
    m_home.StoreSettings({{"Порт", "<"}});
    AddExchange("ats1", "Первая", 1);
    QProcess* first = Start();
    // Stopped as soon as it listens, the first stands for one still busy with
    // its start (a large passport): it holds the lock but does not answer.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(m_home.SocketPath()); }, 10s));
    Signal(first, SIGSTOP);
    const std::string before = Listing(m_work.path());

    QProcess* second = Start(); // in the same working directory
    // Longer than a command waits for an answer; an earlier second start
    // gave up here, took the socket over and recreated the event log.
    EXPECT_FALSE(WaitFor([&] { return second->state() == QProcess::NotRunning; }, 12s))
        << "the second start waits for the first";
    EXPECT_EQ(Listing(m_work.path()), before) << "nothing touched while waiting";

    Signal(first, SIGCONT);
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QString err = QString::fromUtf8(second->readAllStandardError());
    EXPECT_FALSE(err.contains("Недопустимый параметр")) << err.toStdString();
    EXPECT_FALSE(err.contains("lork-alarm:")) << err.toStdString();

    ASSERT_TRUE(WaitUntilRunning()) << "the first still answers on its socket";
    EXPECT_TRUE(State().contains("window=shown"));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"), kHeader);
}

TEST_F(StationProcess, AStartWhoseRunningStationEndsGoesOnAsTheStation) {
    m_home.StoreSettings({{"Порт", "<"}});
    AddExchange("ats1", "Первая", 1);
    QProcess* first = Start();
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(m_home.SocketPath()); }, 10s));
    Signal(first, SIGSTOP);
    const QString otherWork = NewWorkDir();
    QProcess* second = Start({}, otherWork);
    EXPECT_FALSE(WaitFor([&] { return second->state() == QProcess::NotRunning; }, 1s));
    EXPECT_FALSE(QFileInfo::exists(otherWork + "/LORKAlarmLog.txt")) << "only waiting";

    Signal(first, SIGKILL); // it dies during its start, its socket left behind
    ASSERT_TRUE(first->waitForFinished(5000));
    ASSERT_TRUE(WaitUntilRunning()) << second->readAllStandardError().toStdString();
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_EQ(ReadFileBytes(otherWork + "/LORKAlarmLog.txt"), kHeader);
}

TEST_F(StationProcess, PauseResumeAndShowFromAnotherProcess) {
    Pty pty;
    m_home.StoreSettings({{"Порт", pty.SlavePath()}});
    AddExchange("ats1", "Первая", 1);
    QProcess* station = Start();
    ASSERT_EQ(pty.ReadUntil("AT\r", 10s), QByteArray("AT\r")) << "the start-up greeting";
    ASSERT_TRUE(WaitUntilRunning());
    EXPECT_EQ(State(),
              "Запуск\tRunMode=4\twindow=shown\tport=open\tmessages=0\treceived=0\tshown=");

    EXPECT_EQ(Run({"--pause"}), 0);
    EXPECT_EQ(
        State(),
        "Приостановлено\tRunMode=0\twindow=hidden\tport=closed\tmessages=0\treceived=0\tshown=");
    EXPECT_TRUE(pty.SlaveClosed(2s));

    EXPECT_EQ(Run({"--show"}), 0);
    EXPECT_EQ(
        State(),
        "Приостановлено\tRunMode=0\twindow=shown\tport=closed\tmessages=0\treceived=0\tshown=");

    EXPECT_EQ(Run({"--resume"}), 0);
    EXPECT_TRUE(State().startsWith("Восстановление\tRunMode=2\twindow=shown"));
    EXPECT_EQ(pty.ReadUntil("AT\r", 5s), QByteArray("AT\r")) << "port reopened, modem greeted";
    EXPECT_TRUE(WaitFor(
        [&] {
            return State() ==
                   "Запуск\tRunMode=4\twindow=shown\tport=open\tmessages=0\treceived=0\tshown=";
        },
        3s));
    EXPECT_EQ(station->state(), QProcess::Running);
}

TEST_F(StationProcess, AnotherUserCannotControlTheStation) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    m_home.StoreSettings({{"Порт", "<"}});
    AddExchange("ats1", "Первая", 1);
    Start();
    ASSERT_TRUE(WaitUntilRunning());
    // Let the other user reach the socket's directory, so that only the
    // station's own checks stand in the way.
    QFile::setPermissions(m_home.RuntimePath(), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(m_elsewhere.path(), QFileDevice::Permissions(0x7777));
    QProcess other;
    other.setProcessEnvironment(m_env);
    other.setWorkingDirectory(m_elsewhere.path());
    other.start("setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups", LORK_ALARM_BIN, "--pause"});
    ASSERT_TRUE(other.waitForFinished(15000));
    EXPECT_EQ(other.exitCode(), 1) << other.readAllStandardError().toStdString();
    // The station's own run control uses the runtime folder only while it is
    // private again.
    QFile::setPermissions(m_home.RuntimePath(), QFileDevice::Permissions(0x7700));
    EXPECT_TRUE(State().startsWith("Запуск\tRunMode=4\twindow=shown")) << "not paused";
}

TEST_F(StationProcess, RunControlWithoutAStationSaysSo) {
    EXPECT_EQ(Run({"--pause"}), 1);
}

// Another user's file or folder: owned by nobody when this runs as root.
void GiveAway(const QString& path) {
    if (getuid() == 0) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
}

// Without a runtime folder of its own (a cron job, su) the station's socket
// and lock do not go into the shared temporary folder, where another user
// could put them first, but into a private folder of the user's in it.
class SharedTemp : public StationProcess {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StationProcess::SetUp());
        ASSERT_TRUE(m_shared.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_shared.path()).constData(), 01777), 0);
        m_env.remove("XDG_RUNTIME_DIR");
        m_env.insert("TMPDIR", m_shared.path());
        m_home.StoreSettings({{"Порт", "<"}});
        AddExchange("ats1", "Первая", 1);
    }
    QString Private() const {
        return m_shared.path() + QStringLiteral("/lork-alarm-%1").arg(getuid());
    }
    QTemporaryDir m_shared;
};

TEST_F(SharedTemp, PlantedSocketAndLockAreNotTheStations) {
    // What another user put in the shared folder before the station started.
    for (const QString& name : {QStringLiteral("TVeltraForm-%1").arg(getuid()),
                                QStringLiteral("TVeltraForm-%1.lock").arg(getuid())}) {
        ASSERT_TRUE(WriteFileBytes(m_shared.path() + "/" + name, "planted"));
        GiveAway(m_shared.path() + "/" + name);
    }
    QProcess* first = Start();
    ASSERT_TRUE(WaitFor([&] { return State().contains("\tRunMode="); }, 15s))
        << first->readAllStandardError().toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(Private()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(
        QFileInfo::exists(Private() + QStringLiteral("/TVeltraForm-%1.lock").arg(getuid())));

    // A second start in the same working directory brings the first up and
    // leaves every file there as it was.
    const std::string before = Listing(m_work.path());
    const QByteArray log = ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt");
    QProcess* second = Start();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(Listing(m_work.path()), before);
    EXPECT_EQ(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"), log);
    EXPECT_EQ(first->state(), QProcess::Running);
}

struct Planted {
    const char* name;
    std::function<void(const QString& privateFolder, const QString& elsewhere)> plant;
    bool rootOnly;
};

void PrintTo(const Planted& p, std::ostream* os) {
    *os << p.name;
}

class PlantedFolder : public SharedTemp, public ::testing::WithParamInterface<Planted> {};

// A private folder that is not private (another user made it, it is open to
// others, or it is a link) is not used: the start says so on one line naming
// it, ends with 1 and touches nothing; run control says so too.
TEST_P(PlantedFolder, StopsTheStartTouchingNothing) {
    if (GetParam().rootOnly && getuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    GetParam().plant(Private(), m_elsewhere.path());
    const std::string before = Listing(m_work.path());
    QProcess* start = Start();
    ASSERT_TRUE(start->waitForFinished(15000));
    EXPECT_EQ(start->exitCode(), 1);
    const QStringList lines =
        QString::fromLocal8Bit(start->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    const QStringList ours = lines.filter("lork-alarm: ");
    ASSERT_EQ(ours.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(ours[0].contains(Private())) << ours[0].toStdString();
    EXPECT_TRUE(ours[0].contains("cannot be taken safely")) << ours[0].toStdString();
    EXPECT_EQ(Listing(m_work.path()), before);

    QProcess* state = Start({"--state"}, m_elsewhere.path());
    ASSERT_TRUE(state->waitForFinished(15000));
    EXPECT_EQ(state->exitCode(), 1);
    EXPECT_TRUE(state->readAllStandardError().contains("cannot be used safely"));
}

INSTANTIATE_TEST_SUITE_P(
    RunControl, PlantedFolder,
    ::testing::Values(Planted{"OpenToOthers",
                              [](const QString& folder, const QString&) {
                                  ASSERT_TRUE(QDir().mkdir(folder));
                                  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777),
                                            0);
                              },
                              false},
                      Planted{"ALinkToAFolderOfTheUsers",
                              [](const QString& folder, const QString& elsewhere) {
                                  ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700),
                                            0);
                                  ASSERT_TRUE(QFile::link(elsewhere, folder));
                              },
                              false},
                      Planted{"AnotherUsers",
                              [](const QString& folder, const QString&) {
                                  ASSERT_TRUE(QDir().mkdir(folder));
                                  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700),
                                            0);
                                  GiveAway(folder);
                              },
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

// An event log left by a run under root stops an operator's start, as a log
// that cannot be made does; the message says whose the file is and what to
// do. The station runs as nobody from a copy anyone may reach (the checkout
// may lie in root's own home).
TEST_F(StationProcess, ALogLeftByAnotherAccountNamesItsOwner) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to leave a file of root's for another user";
    QTemporaryDir place(QStringLiteral("/tmp/lork-owner-XXXXXX"));
    ASSERT_TRUE(place.isValid());
    const QString program = place.path() + "/lork-alarm";
    const QString work = place.path() + "/work";
    const QString tmp = place.path() + "/tmp";
    ASSERT_TRUE(QFile::copy(LORK_ALARM_BIN, program));
    ASSERT_TRUE(QDir().mkdir(work) && QDir().mkdir(tmp));
    ASSERT_EQ(::chmod(QFile::encodeName(place.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
    AddExchange("ats1", "Первая", 1, work);
    ASSERT_TRUE(WriteFileBytes(work + "/LORKAlarmLog.txt", "root's run\r\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(work + "/LORKAlarmLog.txt").constData(), 0644), 0);

    QProcess nobody;
    QProcessEnvironment env = m_env;
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", tmp);
    env.insert("HOME", tmp);
    env.insert("XDG_CONFIG_HOME", tmp);
    nobody.setProcessEnvironment(env);
    nobody.setWorkingDirectory(work);
    nobody.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    ASSERT_TRUE(nobody.waitForFinished(20000));
    EXPECT_EQ(nobody.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(nobody.readAllStandardError());
    EXPECT_TRUE(said.contains(work + "/LORKAlarmLog.txt")) << said.toStdString();
    EXPECT_TRUE(said.contains("root (uid 0)")) << said.toStdString();
    EXPECT_TRUE(said.contains("chown")) << said.toStdString();
    EXPECT_EQ(ReadFileBytes(work + "/LORKAlarmLog.txt"), "root's run\r\n");
}

} // namespace
