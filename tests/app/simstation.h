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
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// One preparation of the modem on the simulator, from the hang-up to the rest
// (DTR off 1 s, on 2 s, the reset's OK within 2 s, 1 s to the init, its OK
// within 2 s, 2 s to the decision, the hang-up again), with room for the
// simulator's replies. On a loaded machine an OK may come too late and the
// preparation starts over, so a wait for a line that is being prepared allows
// several of them: it waits on the state it needs, not on the first try.
inline constexpr std::chrono::seconds kPreparation{15};
inline constexpr std::chrono::seconds kPreparations = 4 * kPreparation;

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
        for (int fd : m_heldTerminals)
            ::close(fd);
    }

    void StartSimulator(const QStringList& units, const QStringList& more = {}) {
        // A caller rings for a minute: long enough for a preparation of the
        // modem that starts over on a loaded machine.
        QStringList args = {"--link",          LinkPath(), "--ring-interval", "1000",
                            "--connect-delay", "200",      "--ring-count",    "60"};
        for (const QString& u : units)
            args << "--unit" << u;
        args << more;
        m_sim.start(SimulatorBin(), args);
        ASSERT_TRUE(m_sim.waitForStarted(5000));
        ASSERT_FALSE(m_simOut.Next("^ready$", 10s).isEmpty());
        if (m_holdTerminals) {
            ASSERT_NO_FATAL_FAILURE(HoldTerminal(LinkPath()));
        }
    }
    // Keeps the terminal the link leads to open until the test ends, so that
    // its number stays taken when the simulator dies: no other program (a
    // test beside this one) gets that number, and the link the dead simulator
    // leaves behind leads nowhere. Taken before the station opens the port
    // (it holds it exclusively then). Not for a test that watches the
    // simulator see the port closed: a terminal held here is never closed.
    void HoldTerminal(const QString& link) {
        const QString terminal = QFile::symLinkTarget(link);
        const int fd = ::open(QFile::encodeName(terminal).constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << terminal.toStdString();
        m_heldTerminals.push_back(fd);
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
    // `program` is the station's binary (a copy elsewhere, for one), started
    // with `args`.
    void StartStation(const SettingsValues& main = {}, const QString& program = LORK_ALARM_BIN,
                      const QStringList& args = {}) {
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
        m_station.start(program, args);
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
        // The fields of further lines and of the destinations may follow.
        return WaitFor(
            [&] {
                const QString state = StateLine();
                return state.endsWith(tail) || state.contains(tail + u'\t');
            },
            limit);
    }
    // The captions of the last try of a preparation whose captions are
    // `captions`: a try that failed (an OK too late on a loaded machine) ends
    // with "Ошибка", and the preparation starts over.
    static QStringList LastTry(const QStringList& captions) {
        return captions.mid(captions.lastIndexOf("Ошибка") + 1);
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

    // Start-up until the station waits for messages, however many
    // preparations it takes.
    void UntilIdle() {
        ASSERT_FALSE(m_simOut.Next("^rx-command ATZ$", kPreparations).isEmpty());
        ASSERT_FALSE(m_simOut.Next("^rx-command AT&F$", kPreparations).isEmpty());
        ASSERT_TRUE(
            WaitFor([&] { return Captions().contains("Ожидание сообщений"); }, kPreparations))
            << Captions().join(", ").toStdString();
    }

    QTemporaryDir m_simDir;
    bool m_holdTerminals = false; // each simulator's terminal held (HoldTerminal)
    std::vector<int> m_heldTerminals;
    QStringList m_furtherPorts; // the ports of further lines, none by default
    QProcess m_sim, m_station;
    ProcessLines m_simOut{m_sim, QProcess::StandardOutput};
    ProcessLines m_stationErr{m_station, QProcess::StandardError};
};

} // namespace testsupport
