#pragma once
// The real station process on the line simulator's pseudo-terminal, the way
// the end-to-end tests run it: the simulator plays the modem and the alarm
// units behind its --link path, the station runs in a working directory of
// its own with a private home, and both sides' output is read line by line.

#include "app/runcontrol.h"
#include "support/stationfixture.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>

#include <cstdio>

namespace testsupport {

class SimStationTest : public StationFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StationFixture::SetUp());
        ASSERT_TRUE(m_simDir.isValid());
        ASSERT_TRUE(QFile::exists(SimulatorBin())) << SimulatorBin().toStdString();
    }
    void TearDown() override {
        if (HasFailure()) { // what both sides said, to see where it went wrong
            std::fprintf(stderr, "simulator:\n  %s\nstation:\n  %s\n",
                         m_simOut.All().join("\n  ").toUtf8().constData(),
                         m_stationErr.All().join("\n  ").toUtf8().constData());
        }
        StopProcess(m_station);
        StopProcess(m_sim);
    }

    void StartSimulator(const QStringList& units, const QStringList& more = {}) {
        QStringList args = {"--link", LinkPath(),        "--ring-interval",
                            "1000",   "--connect-delay", "200"};
        for (const QString& u : units)
            args << "--unit" << u;
        args << more;
        m_sim.start(SimulatorBin(), args);
        ASSERT_TRUE(m_sim.waitForStarted(5000));
        ASSERT_FALSE(m_simOut.Next("^ready$", 10s).isEmpty());
    }
    // The south exchange (unit 2002, password SOUTH1) with the simulator's
    // `units`, the station started and idle.
    void StartSouth(const QStringList& units, const QStringList& simOptions = {}) {
        ASSERT_NO_FATAL_FAILURE(StartSimulator(units, simOptions));
        Exchange("south", "Южная", 2002, "SOUTH1");
        ASSERT_NO_FATAL_FAILURE(StartStation());
        ASSERT_NO_FATAL_FAILURE(UntilIdle());
    }
    void Sim(const QByteArray& line) { m_sim.write(line + '\n'); }

    QString LinkPath() const { return m_simDir.path() + "/modem"; }

    // The station on the simulator's link, with the main settings `main`;
    // `program` is the station's binary (a copy elsewhere, for one).
    void StartStation(const SettingsValues& main = {}, const QString& program = LORK_ALARM_BIN) {
        m_home.StoreSettings({{"Порт", LinkPath()}}, main);
        if (!m_furtherPorts.isEmpty()) { // further lines: groups Линия2 ..
            QSettings s(m_home.SettingsPath(), QSettings::IniFormat);
            for (qsizetype i = 0; i < m_furtherPorts.size(); ++i)
                s.setValue(QStringLiteral("Линия%1/Порт").arg(i + 2), m_furtherPorts[i]);
            s.sync();
        }
        QProcessEnvironment env = m_env;
        env.insert("LORK_TRACE_STATE", "1");
        m_station.setProcessEnvironment(env);
        m_station.setWorkingDirectory(m_work.path());
        m_station.start(program, {});
        ASSERT_TRUE(m_station.waitForStarted(5000));
    }

    // The state-line captions the station has shown, in order.
    QStringList Captions() {
        QStringList captions;
        for (const QString& line : m_stationErr.All()) {
            const qsizetype at = line.indexOf(" state ");
            if (at > 0)
                captions << line.mid(at + 7);
        }
        return captions;
    }

    // The station's own state line (state, run mode, window, port, messages).
    QString StateLine() const {
        return app::SendToStation(app::RunControlMessage::State(), m_home.SocketPath())
            .value_or(QString());
    }
    // Waits until the state line says `messages` kept and received, the
    // message of `shown` on screen.
    bool UntilCounted(int messages, const QString& shown, std::chrono::milliseconds limit = 5s) {
        const QString tail = QStringLiteral("\tmessages=%1\treceived=%1\tshown=%2")
                                 .arg(QString::number(messages), shown);
        return WaitFor([&] { return StateLine().endsWith(tail); }, limit);
    }
    // Waits until the last caption is "Ожидание сообщений" again.
    bool UntilWaiting(std::chrono::milliseconds limit) {
        return WaitFor([&] { return Captions().endsWith("Ожидание сообщений"); }, limit);
    }
    // Waits until the state line tells of the lost line: state "Ошибка", the
    // port closed.
    bool UntilPortLost(std::chrono::milliseconds limit) {
        return WaitFor(
            [&] {
                const QString state = StateLine();
                return state.startsWith("Ошибка\t") && state.contains("\tport=closed\t");
            },
            limit);
    }
    // Seconds between the first state-line captions `from` and `to` in the
    // station's trace (after the first `after`), or -1.
    double SecondsBetween(const QString& after, const QString& from, const QString& to) {
        QTime fromTime, toTime;
        bool started = false;
        for (const QString& line : m_stationErr.All()) {
            const qsizetype at = line.indexOf(" state ");
            if (at < 0)
                continue;
            const QString caption = line.mid(at + 7);
            const QTime time = QTime::fromString(line.left(at), "HH:mm:ss.zzz");
            started = started || caption == after;
            if (started && caption == from && !fromTime.isValid())
                fromTime = time;
            else if (fromTime.isValid() && caption == to && !toTime.isValid())
                toTime = time;
        }
        if (!fromTime.isValid() || !toTime.isValid())
            return -1;
        return fromTime.msecsTo(toTime) / 1000.0;
    }

    QString EventLog() const {
        return text::FromCp1251(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"));
    }
    QString ReportPath() const { return m_work.path() + "/Отчеты/Alarm.rep"; }
    QString Report() const { return text::FromCp1251(ReadFileBytes(ReportPath())); }

    // Start-up until the station waits for messages.
    void UntilIdle() {
        ASSERT_FALSE(m_simOut.Next("^rx-command ATZ$", 20s).isEmpty());
        ASSERT_FALSE(m_simOut.Next("^rx-command AT&F$", 10s).isEmpty());
        ASSERT_TRUE(WaitFor([&] { return Captions().contains("Ожидание сообщений"); }, 15s))
            << Captions().join(", ").toStdString();
    }

    QTemporaryDir m_simDir;
    QStringList m_furtherPorts; // the ports of further lines, none by default
    QProcess m_sim, m_station;
    ProcessLines m_simOut{m_sim, QProcess::StandardOutput};
    ProcessLines m_stationErr{m_station, QProcess::StandardError};
};

} // namespace testsupport
