// The real station program started as a process: start-up ends, the single
// instance rule, and run control from another process.
#include "app/runcontrol.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace testsupport;

namespace {

const QByteArray kHeader = Cp1251Lines("Протокол аварийной сигнализации\n"
                                       "-------------------------------\n\n");

class StationProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        for (QTemporaryDir* d : {&m_work, &m_elsewhere})
            ASSERT_TRUE(d->isValid());
        ASSERT_TRUE(m_home.IsValid());
        m_env = m_home.Environment();
    }

    void TearDown() override {
        for (QProcess* p : m_started) {
            StopProcess(*p);
            delete p;
        }
    }

    void StoreModem(std::initializer_list<std::pair<const char*, QString>> values,
                    std::initializer_list<std::pair<const char*, QString>> main = {}) {
        QSettings s(m_home.SettingsPath(), QSettings::IniFormat);
        for (auto& [k, v] : main)
            s.setValue(QString::fromUtf8(k), v);
        s.beginGroup("Модем2");
        for (auto& [k, v] : values)
            s.setValue(QString::fromUtf8(k), v);
        s.endGroup();
        s.sync();
    }

    void AddExchange(const QString& folder, const QString& site, int serial) {
        QDir(m_work.path()).mkdir(folder);
        QFile f(m_work.path() + "/" + folder + "/Паспорт.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            Cp1251Lines(QStringLiteral("Site=%1\nНомер=%2\nModemDial=ATDP123\nPassword=ABC123\n")
                            .arg(site)
                            .arg(serial)));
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

    QTemporaryDir m_work, m_elsewhere;
    StationHome m_home;
    QProcessEnvironment m_env;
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
    StoreModem({{"Порт", "<"}});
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
    StoreModem({{"Порт", "<"}}, {{"Заголовки", "99"}});
    AddExchange("ats1", "Первая", 1);
    QProcess* p = Start();
    ASSERT_TRUE(p->waitForFinished(15000));
    EXPECT_EQ(p->exitCode(), 1);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    EXPECT_EQ(err.count("Недопустимый параметр конфигурации"), 1) << err.toStdString();
    EXPECT_FALSE(err.contains("Не найдены АТС"));
}

TEST_F(StationProcess, ASecondStartBringsUpTheFirstAndTouchesNothing) {
    StoreModem({{"Порт", "<"}});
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

TEST_F(StationProcess, PauseResumeAndShowFromAnotherProcess) {
    Pty pty;
    StoreModem({{"Порт", pty.SlavePath()}});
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
    StoreModem({{"Порт", "<"}});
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
    EXPECT_TRUE(State().startsWith("Запуск\tRunMode=4\twindow=shown")) << "not paused";
}

TEST_F(StationProcess, RunControlWithoutAStationSaysSo) {
    EXPECT_EQ(Run({"--pause"}), 1);
}

} // namespace
