// The demo as a new user starts it (scripts/demo.sh, installed as
// lork-alarm-demo): it makes its folder, starts the line simulator and the
// station, an exchange calls, the call is answered, reported and told on the
// terminal; the station ended by a signal takes the simulator and the
// launcher with it.
#include "app/runcontrol.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

using namespace testsupport;

namespace {

const QString kLauncher = QStringLiteral(LORK_SOURCE_DIR "/scripts/demo.sh");

// The processes whose parent is `parent`, with the programs they run.
QList<std::pair<qint64, QString>> Children(qint64 parent) {
    QList<std::pair<qint64, QString>> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QByteArray stat = ReadFileBytes("/proc/" + entry + "/stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children.append({pid, QFileInfo("/proc/" + entry + "/exe").symLinkTarget()});
    }
    return children;
}

bool Alive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

bool IsSymLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

class Demo : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_home.IsValid());
        m_env = m_home.Environment(); // the offscreen platform, a runtime folder of its own
        m_env.insert("XDG_DATA_HOME", m_data.path());
        m_env.insert("LORK_ALARM_BIN", LORK_ALARM_BIN);
        m_env.insert("ZLK_SIM_BIN", SimulatorBin());
        m_env.insert("LORK_DEMO_CALLS", "2:3");
    }
    void TearDown() override {
        if (HasFailure())
            std::fprintf(stderr, "line:\n%s\n", ReadFileBytes(Folder() + "/zlk-sim.log").data());
        for (QProcess* p : {&m_launcher, &m_second})
            StopProcess(*p);
    }

    QString Folder() const { return m_data.path() + "/lork-alarm-demo"; }
    QString State() const {
        return app::SendToStation(app::RunControlMessage::State(), m_home.SocketPath())
            .value_or(QString());
    }

    QTemporaryDir m_data;
    StationHome m_home;
    QProcessEnvironment m_env;
    QProcess m_launcher, m_second;
};

TEST_F(Demo, ACallIsAnsweredAndReportedAndAllEndsWithTheStation) {
    m_launcher.setProcessEnvironment(m_env);
    m_launcher.start(kLauncher, {});
    ASSERT_TRUE(m_launcher.waitForStarted(5000));

    // An exchange calls by itself; the station answers and shows it.
    ASSERT_TRUE(WaitFor([&] { return State().contains("\treceived=1\t"); }, 90s))
        << State().toStdString() << m_launcher.readAllStandardError().toStdString();
    const QString shown = State().section(u'\t', -1).section(u'=', 1);
    EXPECT_FALSE(shown.isEmpty()) << State().toStdString();
    const QString report = text::FromCp1251(ReadFileBytes(Folder() + "/work/Отчеты/Alarm.rep"));
    EXPECT_TRUE(report.contains(shown)) << report.toStdString();
    // The terminal's line of that call: the exchange shown, its sensors in
    // alarm as the report's "Т" column has them, acknowledged.
    ProcessLines out(m_launcher, QProcess::StandardOutput);
    const QString told = out.Next("; acknowledged", 10s);
    ASSERT_FALSE(told.isEmpty()) << out.All().join('\n').toStdString();
    EXPECT_TRUE(told.contains(" " + shown + " (serial ")) << told.toStdString();
    QStringList inAlarm; // the sensors whose "Т" column in the last report says "А"
    const QStringList lines = report.split("\r\n");
    const qsizetype table = lines.lastIndexOf(QString(40, u'-')) + 1;
    const QRegularExpression row(" ([-АН]) ([АН]) ([АН])(    | вкл)( сигн)?$");
    for (qsizetype k = 0; k < 16 && table > 0 && table + k < lines.size(); ++k) {
        const QRegularExpressionMatch m = row.match(lines[table + k]);
        EXPECT_TRUE(m.hasMatch()) << lines[table + k].toStdString();
        if (m.captured(2) == u"А")
            inAlarm << QString::number(k + 1);
    }
    EXPECT_TRUE(told.contains(
        "sensors in alarm: " + (inAlarm.isEmpty() ? QString("none") : inAlarm.join(", ")) + ";"))
        << told.toStdString() << "\n"
        << report.toStdString();

    // The demo's own folder: its settings, exchanges and sounds.
    EXPECT_TRUE(QFileInfo::exists(Folder() + "/config/НПФ Велтра/ЛОРК_ЗЛК.conf"));
    EXPECT_EQ(QDir(Folder() + "/work").entryList({"ats-*"}, QDir::Dirs).size(), 5);
    for (const char* sound : {"Звонок.wav", "Сирена.wav"})
        EXPECT_TRUE(ReadFileBytes(Folder() + "/work/" + sound).startsWith("RIFF")) << sound;

    const QString link = Folder() + "/modem";
    const QString port = QFileInfo(link).symLinkTarget();
    ASSERT_FALSE(port.isEmpty());
    qint64 station = 0, simulator = 0;
    for (const auto& [pid, program] : Children(m_launcher.processId())) {
        if (program == QFileInfo(LORK_ALARM_BIN).canonicalFilePath())
            station = pid;
        else if (program == QFileInfo(SimulatorBin()).canonicalFilePath())
            simulator = pid;
    }
    ASSERT_NE(station, 0);
    ASSERT_NE(simulator, 0);

    // Started again meanwhile: the running demo's station comes up, and the
    // line stays as it is.
    m_second.setProcessEnvironment(m_env);
    m_second.start(kLauncher, {});
    ASSERT_TRUE(m_second.waitForFinished(70000));
    EXPECT_EQ(m_second.exitCode(), 0) << m_second.readAllStandardError().toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), port);
    EXPECT_TRUE(Alive(station) && Alive(simulator));
    const QStringList programs = {QFileInfo(LORK_ALARM_BIN).canonicalFilePath(),
                                  QFileInfo(SimulatorBin()).canonicalFilePath()};
    const auto children = Children(m_launcher.processId());
    EXPECT_EQ(std::count_if(children.begin(), children.end(),
                            [&](const auto& child) { return programs.contains(child.second); }),
              2)
        << "one station, one simulator";

    // A signal ends the station (a message is kept: it ends all the same),
    // and with it the simulator, its link and the launcher.
    ::kill(static_cast<pid_t>(station), SIGTERM);
    ASSERT_TRUE(m_launcher.waitForFinished(30000));
    EXPECT_EQ(m_launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_launcher.exitCode(), 0);
    EXPECT_FALSE(Alive(station));
    EXPECT_FALSE(Alive(simulator));
    EXPECT_FALSE(IsSymLink(link));
    const QByteArray line = ReadFileBytes(Folder() + "/zlk-sim.log");
    EXPECT_TRUE(line.contains("\nport-closed\n")) << "the station closed the port";
    EXPECT_TRUE(line.endsWith("\nquit\n"));
}

// With four lines each line has a simulator and units of its own, which call
// on schedules of their own: every line takes calls, not line 1 alone.
TEST_F(Demo, WithFourLinesEveryLineTakesCalls) {
    constexpr int kLines = 4;
    m_env.insert("LORK_DEMO_LINES", QString::number(kLines));
    m_env.insert("LORK_DEMO_FAULTS", "0");
    m_launcher.setProcessEnvironment(m_env);
    m_launcher.start(kLauncher, {});
    ASSERT_TRUE(m_launcher.waitForStarted(5000));

    const QString logPath = Folder() + "/work/LORKAlarmLog.txt";
    const auto acknowledgedOn = [&](int line) {
        return text::FromCp1251(ReadFileBytes(logPath))
            .contains(QStringLiteral("Линия %1: Команда Центра: S\r\n").arg(line));
    };
    const auto everyLine = [&] {
        for (int line = 1; line <= kLines; ++line) {
            if (!acknowledgedOn(line))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitFor(everyLine, 120s)) << State().toStdString() << "\n"
                                          << text::FromCp1251(ReadFileBytes(logPath)).toStdString();
    for (int line = 1; line <= kLines; ++line)
        EXPECT_TRUE(acknowledgedOn(line)) << "line " << line << " took no call";
    const QString state = State();
    for (int line = 1; line <= kLines; ++line)
        EXPECT_TRUE(state.contains(QStringLiteral("\tline%1=").arg(line))) << state.toStdString();

    // The terminal tells the calls of each line, in whatever order they end.
    ProcessLines out(m_launcher, QProcess::StandardOutput);
    const auto told = [&](int line) {
        const QStringList& lines = out.All();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l.endsWith(QStringLiteral("acknowledged; line %1").arg(line));
        });
    };
    EXPECT_TRUE(WaitFor([&] { return told(1) && told(2) && told(3) && told(4); }, 10s))
        << out.All().join('\n').toStdString();
    // A simulator a line, each on its own link; all end with the station.
    const QString simulator = QFileInfo(SimulatorBin()).canonicalFilePath();
    const auto children = Children(m_launcher.processId());
    EXPECT_EQ(std::count_if(children.begin(), children.end(),
                            [&](const auto& child) { return child.second == simulator; }),
              kLines);
    m_launcher.terminate();
    ASSERT_TRUE(m_launcher.waitForFinished(30000));
    EXPECT_EQ(m_launcher.exitCode(), 0);
    for (const QString& link : {Folder() + "/modem", Folder() + "/modem2", Folder() + "/modem4"})
        EXPECT_FALSE(IsSymLink(link)) << link.toStdString() << " removed with its simulator";
}

TEST_F(Demo, WithoutADesktopItSaysHowToRunIt) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        m_env.remove(name);
    m_launcher.setProcessEnvironment(m_env);
    m_launcher.start(kLauncher, {});
    ASSERT_TRUE(m_launcher.waitForFinished(10000));
    EXPECT_EQ(m_launcher.exitCode(), 1);
    const QByteArray said = m_launcher.readAllStandardError();
    EXPECT_EQ(said.count('\n'), 1) << said.constData();
    EXPECT_TRUE(said.contains("xvfb-run -a ")) << said.constData();
    EXPECT_FALSE(QFileInfo::exists(Folder())) << "nothing made";
}

} // namespace
