// An orderly end on a signal: the handler hands the signal to the event loop,
// and the real station, sent SIGTERM, SIGINT or SIGHUP, ends the way "Выход"
// ends it: the port closed, its run-control socket gone, status 0.
#include "app/endsignals.h"
#include "app/runcontrol.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace testsupport;

namespace {

// The handling a signal has now.
void (*Handling(int signal))(int) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(EndSignals, EachSignalReachesTheEventLoopAndTheHandlingIsRestoredAfter) {
    for (int signal : app::EndSignals::kSignals) {
        SCOPED_TRACE(app::SignalName(signal));
        const auto before = Handling(signal);
        std::vector<int> heard;
        {
            app::EndSignals end([&](int s) { heard.push_back(s); });
            ASSERT_TRUE(end.IsValid());
            EXPECT_EQ(end.Received(), 0);
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(heard.empty()) << "heard in the event loop, not in the handler";
            EXPECT_TRUE(WaitFor([&] { return !heard.empty(); }, 5s));
            EXPECT_EQ(heard, std::vector<int>{signal});
            EXPECT_EQ(end.Received(), signal);
            // One at a time: a second object takes no signals.
            app::EndSignals second([](int) {});
            EXPECT_FALSE(second.IsValid());
            // A second signal is heard too (a second try to end).
            ASSERT_EQ(::raise(SIGTERM), 0);
            EXPECT_TRUE(WaitFor([&] { return heard.size() == 2; }, 5s));
            EXPECT_EQ(heard.back(), SIGTERM);
            EXPECT_EQ(end.Received(), signal) << "the first one stays";
        }
        EXPECT_EQ(Handling(signal), before);
    }
}

// The station on the line simulator, ended by a signal.
class StationEnd : public StationFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StationFixture::SetUp());
        ASSERT_TRUE(m_simDir.isValid());
        ASSERT_NO_FATAL_FAILURE(Exchange("ats1", "Первая", 1001, "ABC123"));
        m_home.StoreSettings({{"Порт", Link()}});
    }
    void TearDown() override {
        if (HasFailure())
            std::fprintf(stderr, "simulator:\n%s\nstation:\n%s\n",
                         m_simOut.All().join('\n').toUtf8().constData(), m_stationErr.constData());
        StopProcess(m_station);
        StopProcess(m_sim);
    }

    QString Link() const { return m_simDir.path() + "/modem"; }

    QTemporaryDir m_simDir;
    QProcess m_sim, m_station;
    ProcessLines m_simOut{m_sim, QProcess::StandardOutput};
    QByteArray m_stationErr;
};

TEST_F(StationEnd, ASignalEndsTheStationInOrder) {
    for (int signal : app::EndSignals::kSignals) {
        SCOPED_TRACE(app::SignalName(signal));
        m_sim.start(SimulatorBin(), {"--link", Link()});
        ASSERT_TRUE(m_sim.waitForStarted(5000));
        ASSERT_FALSE(m_simOut.Next("^ready$", 10s).isEmpty());

        m_station.setProcessEnvironment(m_env);
        m_station.setWorkingDirectory(m_work.path());
        m_station.start(LORK_ALARM_BIN, {});
        ASSERT_TRUE(m_station.waitForStarted(5000));
        // Running: the modem set up, the station answering on its socket.
        ASSERT_FALSE(m_simOut.Next("^rx-command AT&F$", 30s).isEmpty());
        ASSERT_TRUE(WaitFor(
            [&] {
                return app::SendToStation(app::RunControlMessage::State(), m_home.SocketPath())
                    .has_value();
            },
            10s));

        ::kill(static_cast<pid_t>(m_station.processId()), signal);
        ASSERT_TRUE(m_station.waitForFinished(20000));
        m_stationErr = m_station.readAllStandardError();
        EXPECT_EQ(m_station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_station.exitCode(), 0);
        EXPECT_TRUE(m_stationErr.contains(QByteArray("lork-alarm: ") + app::SignalName(signal) +
                                          ": ending\n"));
        EXPECT_FALSE(m_simOut.Next("^port-closed$", 5s).isEmpty()) << "the port closed";
        EXPECT_FALSE(QFileInfo::exists(m_home.SocketPath())) << "run control ended";
        EXPECT_TRUE(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt")
                        .startsWith(Cp1251Lines("Протокол аварийной сигнализации\n")));
        StopProcess(m_sim);
    }
}

// A start-up box (the settings check failed, no exchange found) waits for its
// OK. An end signal meanwhile ends the station at once and in order, with
// status 0: the box is closed and the start-up goes no further (no settings
// dialog after the box, no more boxes).
TEST_F(StationEnd, ASignalDuringAStartUpBoxEndsTheStationThere) {
    struct Case {
        const char* name;
        const char* port;
        bool exchanges;
        const char* box; // the start of the box's line on standard error
    };
    const Case cases[] = {
        {"settings check failed", "/dev/lork-no-such-port", true,
         "ЛОРК - Ошибка: Недопустимый параметр конфигурации"},
        {"no exchange", "нет", false, "ЛОРК - Ошибка: Не найдены АТС"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_home.StoreSettings({{"Порт", c.port}});
        if (!c.exchanges) {
            ASSERT_TRUE(QDir(m_work.path() + "/ats1").removeRecursively());
        }
        QProcessEnvironment env = m_env;
        env.remove("LORK_UNATTENDED"); // the box waits for OK
        env.insert("LORK_TRACE_STATE", "1");
        m_station.setProcessEnvironment(env);
        m_station.setWorkingDirectory(m_work.path());
        ProcessLines err{m_station, QProcess::StandardError};
        m_station.start(LORK_ALARM_BIN, {});
        ASSERT_TRUE(m_station.waitForStarted(5000));
        ASSERT_FALSE(err.Next(QStringLiteral("^") + c.box, 30s).isEmpty());

        ::kill(static_cast<pid_t>(m_station.processId()), SIGTERM);
        const bool ended = m_station.waitForFinished(10000);
        const QStringList said = err.All();
        EXPECT_TRUE(ended) << said.join('\n').toStdString();
        StopProcess(m_station);
        EXPECT_EQ(m_station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_station.exitCode(), 0);
        EXPECT_TRUE(said.contains("lork-alarm: SIGTERM: ending")) << said.join('\n').toStdString();
        EXPECT_FALSE(said.contains("lork-alarm: settings dialog open"))
            << said.join('\n').toStdString();
        EXPECT_EQ(said.filter(QRegularExpression("^ЛОРК - Ошибка: ")).size(), 1)
            << said.join('\n').toStdString();
    }
}

} // namespace
