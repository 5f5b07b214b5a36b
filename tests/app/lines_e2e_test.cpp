// End to end: the real station on several modem lines at once, one line
// simulator per line, each with the alarm unit of an exchange of its own.
// Calls that come in at the same moment are all answered, shown, reported,
// logged and acknowledged, each on its own exchange; a line that is lost is
// shown failed while the others go on.
#include "app/simstation.h"

#include <QRegularExpression>

#include <memory>

using namespace testsupport;

namespace {

// The simulator of a further line, with its event lines.
struct FurtherSim {
    QProcess process;
    ProcessLines out{process, QProcess::StandardOutput};
};

class LinesTest : public SimStationTest {
  protected:
    void TearDown() override {
        SimStationTest::TearDown();
        for (const auto& sim : m_further)
            StopProcess(sim->process);
    }

    // Exchange n (1 ..): folder "atsN", site "АТС N", unit 1000 + n with
    // password "PASS0n"; its unit calls line n with sensor word Word(n).
    static QString Unit(int n) {
        return QStringLiteral("serial=%1,password=PASS0%2,word=0x%3")
            .arg(1000 + n)
            .arg(n)
            .arg(Word(n), 8, 16, QLatin1Char('0'));
    }
    static quint32 Word(int n) { return 0x00010000u * quint32(n) + (1u << (n - 1)); }
    static QString Site(int n) { return QStringLiteral("АТС %1").arg(n); }
    QString FurtherLink(int n) const { return m_simDir.path() + QStringLiteral("/modem%1").arg(n); }

    // `lines` lines, each with its simulator and exchange, the station started
    // and every line waiting for calls.
    void StartLines(int lines, bool firstToo = true) {
        if (firstToo) {
            ASSERT_NO_FATAL_FAILURE(StartSimulator({Unit(1)}));
        }
        for (int n = 2; n <= lines; ++n) {
            auto sim = std::make_unique<FurtherSim>();
            sim->process.start(SimulatorBin(),
                               {"--link", FurtherLink(n), "--ring-interval", "1000",
                                "--connect-delay", "200", "--ring-count", "60", "--unit", Unit(n)});
            ASSERT_TRUE(sim->process.waitForStarted(5000));
            ASSERT_FALSE(sim->out.Next("^ready$", 10s).isEmpty());
            if (m_holdTerminals) {
                ASSERT_NO_FATAL_FAILURE(HoldTerminal(FurtherLink(n)));
            }
            m_further.push_back(std::move(sim));
            m_furtherPorts << FurtherLink(n);
        }
        for (int n = 1; n <= lines; ++n)
            Exchange(QStringLiteral("ats%1").arg(n), Site(n), 1000 + n,
                     QStringLiteral("PASS0%1").arg(n));
        ASSERT_NO_FATAL_FAILURE(StartStation());
        if (firstToo) {
            ASSERT_TRUE(
                WaitFor([&] { return AllLines(lines, "Ожидание сообщений,open"); }, kPreparations))
                << StateLine().toStdString();
        }
    }
    // Every line's field of the state line reads `state`.
    bool AllLines(int lines, const QString& state) {
        const QStringList fields = StateLine().split(u'\t');
        for (int n = 1; n <= lines; ++n)
            if (!fields.contains(QStringLiteral("line%1=%2").arg(n).arg(state)))
                return false;
        return true;
    }
    ProcessLines& Out(int n) { return n == 1 ? m_simOut : m_further[std::size_t(n - 2)]->out; }
    void Call(int n) {
        QProcess& sim = n == 1 ? m_sim : m_further[std::size_t(n - 2)]->process;
        sim.write("call 1\n");
    }
    bool UntilReceived(int messages) {
        const QRegularExpression counted(
            QStringLiteral("\tmessages=%1\treceived=%1\t").arg(messages));
        return WaitFor([&] { return counted.match(StateLine()).hasMatch(); }, 10s);
    }

    std::vector<std::unique_ptr<FurtherSim>> m_further;
};

TEST_F(LinesTest, CallsAtTheSameMomentOnEveryLineAreAllTakenEachOnItsExchange) {
    for (const int lines : {2, 4}) {
        SCOPED_TRACE(lines);
        ASSERT_NO_FATAL_FAILURE(StartLines(lines));
        for (int n = 1; n <= lines; ++n)
            Call(n);
        for (int n = 1; n <= lines; ++n) {
            // The 'P' carries the selected exchange's password, as on one line.
            EXPECT_EQ(Out(n).Next("^rx-frame P ", kPreparations),
                      "rx-frame P password=PASS01 crc=ok");
            EXPECT_FALSE(Out(n).Next("^hangup S$", 20s).isEmpty()) << "line " << n;
        }
        ASSERT_TRUE(UntilReceived(lines)) << StateLine().toStdString();

        const QString log = EventLog();
        const QString report = Report();
        for (int n = 1; n <= lines; ++n) {
            SCOPED_TRACE(n);
            const QString hex =
                QStringLiteral("%1").arg(Word(n), 8, 16, QLatin1Char('0')).toUpper();
            // The frame's block whole, named by its line, with its own word.
            const QRegularExpression block(
                QStringLiteral("\r\n\r\n- - - - - - - - - -\r\n\r\n"
                               "Линия %1: Выбран ЗЛК: %2\r\n"
                               "Версия #1, пароль (OK|\\?\\?), RTC OK\r\nДатчики: %3\r\n")
                    .arg(n)
                    .arg(Site(n), hex));
            EXPECT_TRUE(block.match(log).hasMatch()) << log.toStdString();
            EXPECT_EQ(log.count(QStringLiteral("Линия %1: Команда Центра: S\r\n").arg(n)), 1);
            EXPECT_EQ(report.count(Site(n) + "\r\n"), 1) << report.toStdString();
            const QByteArray snapshot =
                ReadFileBytes(m_work.path() + QStringLiteral("/ats%1/Sensor.dat").arg(n));
            ASSERT_EQ(snapshot.size(), 56);
            const quint32 word = quint8(snapshot[0]) | quint32(quint8(snapshot[1])) << 8 |
                                 quint32(quint8(snapshot[2])) << 16 |
                                 quint32(quint8(snapshot[3])) << 24;
            EXPECT_EQ(word, Word(n)) << "the snapshot of its own exchange";
        }
        EXPECT_FALSE(log.contains("\r\nВыбран ЗЛК")) << "every block is named by its line";

        StopProcess(m_station);
        StopProcess(m_sim);
        for (const auto& sim : m_further)
            StopProcess(sim->process);
        m_further.clear();
        m_furtherPorts.clear();
        QDir(m_work.path()).removeRecursively();
        QDir().mkpath(m_work.path());
    }
}

TEST_F(LinesTest, ALostLineIsShownFailedWhileTheOthersTakeCalls) {
    m_holdTerminals = true;
    ASSERT_NO_FATAL_FAILURE(StartLines(2));
    StopProcess(m_further[0]->process); // line 2's port is gone
    ASSERT_TRUE(WaitFor([&] { return StateLine().contains("\tline2=Ошибка,closed"); }, 15s))
        << StateLine().toStdString();
    EXPECT_TRUE(StateLine().contains("\tline1=Ожидание сообщений,open"));

    Call(1);
    EXPECT_FALSE(Out(1).Next("^hangup S$", kPreparations).isEmpty());
    EXPECT_TRUE(UntilReceived(1)) << StateLine().toStdString();
    EXPECT_TRUE(StateLine().contains("\tline2=Ошибка,closed")) << StateLine().toStdString();
    EXPECT_TRUE(EventLog().contains("Линия 2: Порт модема недоступен: " + FurtherLink(2)));
}

// Line 1's port is missing at the start (a USB adapter renumbered after a
// power cut): the station starts on the lines that open, shows line 1 failed
// with its port closed, and opens it once its modem is there.
TEST_F(LinesTest, AFirstLineMissingAtTheStartIsShownFailedAndOpenedWhenItComes) {
    ASSERT_NO_FATAL_FAILURE(StartLines(3, false));
    ASSERT_TRUE(WaitFor(
        [&] {
            const QString state = StateLine();
            return state.contains("\tline1=Ошибка,closed") &&
                   state.contains("\tline2=Ожидание сообщений,open") &&
                   state.contains("\tline3=Ожидание сообщений,open");
        },
        kPreparations))
        << StateLine().toStdString();
    EXPECT_TRUE(EventLog().contains("Линия 1: Порт модема недоступен: " + LinkPath() + "\r\n"))
        << EventLog().toStdString();
    Call(2);
    EXPECT_FALSE(Out(2).Next("^hangup S$", kPreparations).isEmpty());
    EXPECT_TRUE(UntilReceived(1)) << StateLine().toStdString();

    ASSERT_NO_FATAL_FAILURE(StartSimulator({Unit(1)}));
    ASSERT_TRUE(WaitFor([&] { return AllLines(3, "Ожидание сообщений,open"); }, kPreparations))
        << StateLine().toStdString();
    Call(1);
    EXPECT_FALSE(Out(1).Next("^hangup S$", kPreparations).isEmpty());
    EXPECT_TRUE(UntilReceived(2)) << StateLine().toStdString();
}

} // namespace
