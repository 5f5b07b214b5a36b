// Notifications: every event as a real command gets it (its environment and
// the JSON object on its standard input), how a command's run ends and what
// the event log hears of it, the queue in order and when it overflows, and
// the reminders of kept messages. Real scripts in a temporary folder, run as
// processes; the two example commands of the README with them.
#include "alarms/notify.h"
#include "config/exchanges.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>

using namespace alarms;
using namespace testsupport;

namespace {

// Keeps what it gets: the JSON object as `<seq>.json`, the environment
// (NUL-separated) as `<seq>.env`, in the folder given as its argument.
const char* const kRecorder = "cat > \"$1/$LORK_SEQ.json\"\n"
                              "env -0 > \"$1/$LORK_SEQ.env\"\n";

config::TPasport North() {
    config::TPasport p;
    p.Site = "АТС Северная";
    p.Folder = "north";
    p.Serial = 1002;
    p.SensorNames = config::DefaultSensorNames();
    p.SensorNames[5] = "Дверь машзала";
    return p;
}

class NotifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_out = m_dir.path() + "/вывод событий";
        ASSERT_TRUE(QDir().mkpath(m_out));
    }

    QString Path(const QString& name) const { return m_dir.path() + u'/' + name; }

    // An executable sh script `name` (its folder made when missing).
    QString Script(const QString& name, const QString& body) const {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(WriteFileBytes(path, ("#!/bin/sh\n" + body).toUtf8()));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        return path;
    }

    // The setting that runs `script` with the output folder as its argument.
    QString Command(const QString& script) const {
        return u'"' + script + QStringLiteral("\" \"") + m_out + u'"';
    }

    Notifier& Make(NotifyLimits limits = {}) {
        m_notifier =
            std::make_unique<Notifier>([this](const QString& l) { m_log.append(l); }, limits);
        return *m_notifier;
    }

    static bool WaitIdle(Notifier& n, std::chrono::milliseconds limit = 30s) {
        return WaitFor([&n] { return n.IsIdle(); }, limit);
    }

    // What the recorder kept of event `seq`.
    QJsonObject Json(quint64 seq) const {
        const QByteArray bytes = ReadFileBytes(QStringLiteral("%1/%2.json").arg(m_out).arg(seq));
        EXPECT_TRUE(bytes.endsWith("}\n")) << "one line, then its end: " << bytes.constData();
        EXPECT_EQ(bytes.count('\n'), 1) << bytes.constData();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.constData();
        return doc.object();
    }
    // The variables beginning with LORK_ that the recorder saw.
    QHash<QString, QString> Env(quint64 seq) const {
        QHash<QString, QString> vars;
        const QByteArray bytes = ReadFileBytes(QStringLiteral("%1/%2.env").arg(m_out).arg(seq));
        for (const QByteArray& entry : bytes.split('\0')) {
            const QString text = QString::fromUtf8(entry);
            const qsizetype eq = text.indexOf(u'=');
            if (text.startsWith(QStringLiteral("LORK_")) && eq > 0)
                vars.insert(text.left(eq), text.mid(eq + 1));
        }
        return vars;
    }
    qsizetype LogCount(const QString& line) const { return m_log.count(line); }

    QTemporaryDir m_dir;
    QString m_out;
    QStringList m_log;
    std::unique_ptr<Notifier> m_notifier;
};

using Fields = std::vector<std::pair<QString, QString>>;

struct KindCase {
    Event event;
    const char* kind;
    Fields fields; // all but event, time and seq, in their order
};

std::vector<KindCase> EveryKind() {
    const QString received = "15.12.2026 9:05:07";
    return {
        {AlarmEvent(North(), 0x00050003, 0x00000006, false, received, 2),
         "alarm",
         {{"text", "Сообщение: АТС Северная (номер 1002); в тревоге: 1, 2; изменились: 2, 3"},
          {"exchange", "АТС Северная"},
          {"serial", "1002"},
          {"folder", "north"},
          {"line", "2"},
          {"received", received},
          {"sensor_word", "00050003"},
          {"change_word", "00000006"},
          {"first_report", "0"},
          {"alarm_now", "1 2"},
          {"alarm_max", "1 3"},
          {"changed", "2 3"}}},
        {AlarmEvent(North(), 0x80010000, 0x00000001, true, received, 1),
         "alarm",
         {{"text", "Сообщение: АТС Северная (номер 1002); в тревоге: нет; первое сообщение"},
          {"exchange", "АТС Северная"},
          {"serial", "1002"},
          {"folder", "north"},
          {"line", "1"},
          {"received", received},
          {"sensor_word", "80010000"},
          {"change_word", "00000000"},
          {"first_report", "1"},
          {"alarm_now", ""},
          {"alarm_max", "1 16"},
          {"changed", ""}}},
        {RefusedEvent(RefuseReason::UnknownSerial, 4321, 1),
         "refused",
         {{"text", "Вызов отклонен: неизвестный номер 4321, линия 1"},
          {"reason", "unknown-serial"},
          {"serial", "4321"},
          {"line", "1"}}},
        {RefusedEvent(RefuseReason::WrongPassword, 1002, 3),
         "refused",
         {{"text", "Вызов отклонен: неверный пароль, номер 1002, линия 3"},
          {"reason", "wrong-password"},
          {"serial", "1002"},
          {"line", "3"}}},
        {RefusedEvent(RefuseReason::BadFrames, std::nullopt, 1),
         "refused",
         {{"text", "Вызов отклонен: ошибки в кадрах, линия 1"},
          {"reason", "bad-frames"},
          {"serial", ""},
          {"line", "1"}}},
        {AbandonedEvent(2, AbandonReason::NoStatusFrame),
         "abandoned",
         {{"text", "Вызов прерван, линия 2: нет кадра состояния"},
          {"line", "2"},
          {"detail", "нет кадра состояния"}}},
        {LineEvent(LineChange::LineLost, "/dev/ttyUSB0", 1),
         "line-lost",
         {{"text", "Линия 1 потеряна (порт /dev/ttyUSB0)"},
          {"line", "1"},
          {"port", "/dev/ttyUSB0"}}},
        {LineEvent(LineChange::LineBack, "/dev/ttyUSB0", 1),
         "line-back",
         {{"text", "Линия 1 снова работает (порт /dev/ttyUSB0)"},
          {"line", "1"},
          {"port", "/dev/ttyUSB0"}}},
        {LineEvent(LineChange::ModemSilent, "COM2", 2),
         "modem-silent",
         {{"text", "Модем линии 2 не отвечает (порт COM2)"}, {"line", "2"}, {"port", "COM2"}}},
        {LineEvent(LineChange::ModemBack, "COM2", 2),
         "modem-back",
         {{"text", "Модем линии 2 снова отвечает (порт COM2)"}, {"line", "2"}, {"port", "COM2"}}},
        {RecordEvent(RecordChange::Failed, "Отчеты/Alarm.rep: No space left on device"),
         "record-failed",
         {{"text", "Запись не удалась: Отчеты/Alarm.rep: No space left on device"},
          {"message", "Отчеты/Alarm.rep: No space left on device"}}},
        {RecordEvent(RecordChange::Written, "Отчеты/Alarm.rep"),
         "record-written",
         {{"text", "Записи снова пишутся: Отчеты/Alarm.rep"}, {"message", "Отчеты/Alarm.rep"}}},
        {StationEvent(StationChange::Started, "/srv/alarm"),
         "started",
         {{"text", "Станция запущена: /srv/alarm"}, {"workdir", "/srv/alarm"}}},
        {StationEvent(StationChange::Ended, "/srv/alarm"),
         "ended",
         {{"text", "Станция завершила работу: /srv/alarm"}, {"workdir", "/srv/alarm"}}},
        {ReminderEvent("АТС Южная", 2002, received, 30),
         "reminder",
         {{"text", "Сообщение не удалено 30 мин: АТС Южная (номер 2002), получено " + received},
          {"exchange", "АТС Южная"},
          {"serial", "2002"},
          {"received", received},
          {"minutes", "30"}}},
        {DroppedEvent(17, "mqtt"),
         "dropped",
         {{"text", "Пропущено событий при переполнении очереди: 17"},
          {"count", "17"},
          {"destination", "mqtt"}}},
        {DeletedEvent("АТС Южная", 2002, received, 4),
         "deleted",
         {{"text", "Сообщение удалено оператором: АТС Южная (номер 2002), получено " + received},
          {"exchange", "АТС Южная"},
          {"serial", "2002"},
          {"received", received},
          {"kept", "4"}}},
        {DestinationEvent(true, "mqtt", 12, "нет соединения"),
         "destination-down",
         {{"text", "Получатель mqtt не подтверждает события, в очереди: 12 (нет соединения)"},
          {"destination", "mqtt"},
          {"queued", "12"},
          {"detail", "нет соединения"}}},
        {DestinationEvent(false, "command", 0),
         "destination-back",
         {{"text", "Получатель command снова подтверждает события"},
          {"destination", "command"},
          {"queued", "0"},
          {"detail", ""}}},
        {TestEvent(), "test", {{"text", "Проверка оповещения"}}},
    };
}

// Each kind's fields, in the environment and in the JSON object alike, and
// nothing else of the station's LORK_ variables (the test program runs with
// LORK_UNATTENDED set).
TEST_F(NotifyTest, EveryKindOfEventReachesTheCommandWithItsFields) {
    ASSERT_FALSE(qgetenv("LORK_UNATTENDED").isEmpty());
    Notifier& n = Make();
    n.SetCommand(Command(Script("record.sh", kRecorder)));
    const std::vector<KindCase> cases = EveryKind();
    const QDateTime posted = QDateTime::currentDateTime();
    for (const KindCase& c : cases)
        n.Post(c.event);
    ASSERT_TRUE(WaitIdle(n));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const KindCase& c = cases[i];
        SCOPED_TRACE(QStringLiteral("%1 (event %2)").arg(c.kind).arg(i + 1).toStdString());
        const QJsonObject json = Json(i + 1);
        const QHash<QString, QString> env = Env(i + 1);
        Fields all = {{"event", c.kind}, {"seq", QString::number(i + 1)}};
        all.insert(all.end(), c.fields.begin(), c.fields.end());
        QSet<QString> names = {"time"};
        QSet<QString> vars = {"LORK_TIME"};
        for (const auto& [name, value] : all) {
            EXPECT_EQ(json.value(name).toString("(none)"), value) << name.toStdString();
            EXPECT_EQ(env.value("LORK_" + name.toUpper(), "(none)"), value) << name.toStdString();
            names.insert(name);
            vars.insert("LORK_" + name.toUpper());
        }
        const bool alarm = c.kind == QStringLiteral("alarm");
        if (alarm)
            names.insert("sensors");
        const QStringList keys = json.keys();
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), names);
        QSet<QString> envNames;
        for (auto v = env.cbegin(); v != env.cend(); ++v)
            if (!v.key().contains(QRegularExpression("^LORK_SENSOR_[0-9]+_")))
                envNames.insert(v.key());
        EXPECT_EQ(envNames, vars);
        EXPECT_EQ(env.size() - envNames.size(), alarm ? 64 : 0) << "16 sensors of 4 variables";

        const QString time = json.value("time").toString();
        EXPECT_EQ(env.value("LORK_TIME"), time);
        EXPECT_TRUE(time.endsWith(u'Z') || time.at(time.size() - 6) == u'+' ||
                    time.at(time.size() - 6) == u'-')
            << "with its offset from UTC: " << time.toStdString();
        const QDateTime when = QDateTime::fromString(time, Qt::ISODate);
        EXPECT_TRUE(when.isValid()) << time.toStdString();
        EXPECT_LE(std::abs(when.secsTo(posted)), 60) << time.toStdString();
        EXPECT_EQ(
            LogCount(QStringLiteral("Оповещение %1: команда завершилась с кодом 0").arg(c.kind)),
            std::count_if(cases.begin(), cases.end(),
                          [&c](const KindCase& o) { return o.kind == c.kind; }));
    }
}

// An alarm's 16 sensors: name, state now and "Макс", changed.
TEST_F(NotifyTest, AnAlarmCarriesEachSensor) {
    Notifier& n = Make();
    n.SetCommand(Command(Script("record.sh", kRecorder)));
    const config::TPasport p = North();
    // now: 1, 2, 16; "Макс": 1, 3; changed: 2, 3, 16 (bits above 16 not looked at)
    n.Post(AlarmEvent(p, 0x00058003, 0xFFFF8006, false, "t", 1));
    n.Post(AlarmEvent(p, 0x00058003, 0xFFFF8006, true, "t", 1)); // a first report: none changed
    ASSERT_TRUE(WaitIdle(n));
    const QSet<int> now = {1, 2, 16}, max = {1, 3}, changed = {2, 3, 16};
    for (quint64 seq : {1, 2}) {
        const QJsonArray sensors = Json(seq).value("sensors").toArray();
        const QHash<QString, QString> env = Env(seq);
        ASSERT_EQ(sensors.size(), 16);
        for (int k = 1; k <= 16; ++k) {
            SCOPED_TRACE(QStringLiteral("event %1, sensor %2").arg(seq).arg(k).toStdString());
            const QJsonObject s = sensors[k - 1].toObject();
            const QString var = QStringLiteral("LORK_SENSOR_%1_").arg(k);
            const bool wasChanged = seq == 1 && changed.contains(k);
            EXPECT_EQ(s.value("number").toInt(), k);
            EXPECT_EQ(s.value("name").toString(), p.SensorNames[std::size_t(k - 1)]);
            EXPECT_EQ(env.value(var + "NAME"), p.SensorNames[std::size_t(k - 1)]);
            EXPECT_EQ(s.value("now"), QJsonValue(now.contains(k)));
            EXPECT_EQ(s.value("max"), QJsonValue(max.contains(k)));
            EXPECT_EQ(s.value("changed"), QJsonValue(wasChanged));
            EXPECT_EQ(env.value(var + "NOW"), now.contains(k) ? "1" : "0");
            EXPECT_EQ(env.value(var + "MAX"), max.contains(k) ? "1" : "0");
            EXPECT_EQ(env.value(var + "CHANGED"), wasChanged ? "1" : "0");
        }
    }
    EXPECT_EQ(Json(1).value("sensors").toArray()[5].toObject().value("name"), "Дверь машзала");
}

// Texts of a unit or a passport that a shell would act on reach the command
// as they are, and nothing of them is run.
TEST_F(NotifyTest, QuotesNewlinesAndShellTextsReachTheCommandUnchangedAndRunNothing) {
    const QString hit = Path("hit");
    config::TPasport p = North();
    p.Site = "АТС \"Северная\" 'А'; $(touch " + hit + "1) `touch " + hit + "2` | & > < * ?\n" +
             "вторая строка\tи \\ $HOME конец";
    p.SensorNames[6] = "$(touch " + hit + "3); `touch " + hit + "4` \"\" '' \\\n\r";
    p.SensorNames[7] = "-n"; // what echo or printf would take for an option
    const QString message = "Отчеты/$(touch " + hit + "5)/Alarm.rep; touch " + hit + "6";
    Notifier& n = Make();
    // The script's folder has a blank, its path quoted in the setting.
    n.SetCommand(Command(Script("с пробелом/record.sh", kRecorder)));
    n.Post(AlarmEvent(p, 0x00000040, 0, false, "t", 1));
    n.Post(RecordEvent(RecordChange::Failed, message));
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(Json(1).value("exchange").toString(), p.Site);
    EXPECT_EQ(Env(1).value("LORK_EXCHANGE"), p.Site);
    for (int k : {6, 7}) {
        EXPECT_EQ(Json(1).value("sensors").toArray()[k].toObject().value("name").toString(),
                  p.SensorNames[std::size_t(k)]);
        EXPECT_EQ(Env(1).value(QStringLiteral("LORK_SENSOR_%1_NAME").arg(k + 1)),
                  p.SensorNames[std::size_t(k)]);
    }
    EXPECT_TRUE(Json(1).value("text").toString().contains(p.Site));
    EXPECT_EQ(Json(2).value("message").toString(), message);
    EXPECT_EQ(Env(2).value("LORK_MESSAGE"), message);
    for (int i = 1; i <= 6; ++i)
        EXPECT_FALSE(QFileInfo::exists(hit + QString::number(i))) << i;
}

// How a command's run ends, as the event log has it: its exit status with
// the first three lines of its standard error.
TEST_F(NotifyTest, HowACommandEndedGoesToTheEventLog) {
    struct Case {
        const char* what;
        const char* body;
        QStringList log;
    };
    const Case cases[] = {
        {"success, silent", "exit 0\n", {"Оповещение test: команда завершилась с кодом 0"}},
        {"failure with four lines of errors",
         "cat >/dev/null\nprintf 'первая\\n\\n  вторая  \\r\\nтретья\\nчетвертая\\n' >&2\nexit 2\n",
         {"Оповещение test: команда завершилась с кодом 2: первая", "Оповещение test: вторая",
          "Оповещение test: третья"}},
        {"success with a warning",
         "echo 'предупреждение' >&2\n",
         {"Оповещение test: команда завершилась с кодом 0: предупреждение"}},
        {"killed by a signal",
         "echo 'до сигнала' >&2\nkill -TERM $$\n",
         {"Оповещение test: команда завершилась по сигналу 15: до сигнала"}},
        {"does not read its input",
         "exec 0<&-\nexit 3\n",
         {"Оповещение test: команда завершилась с кодом 3"}},
        {"writes on its standard output only",
         "cat\nexit 0\n",
         {"Оповещение test: команда завершилась с кодом 0"}},
        {"a long line of errors",
         "head -c 100000 /dev/zero | tr '\\0' x >&2\nexit 1\n",
         {"Оповещение test: команда завершилась с кодом 1: " + QString(4096, u'x')}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        Notifier& n = Make();
        n.SetCommand(Script(QStringLiteral("case%1.sh").arg(++i), c.body));
        n.Post(TestEvent());
        ASSERT_TRUE(WaitIdle(n));
        EXPECT_EQ(m_log, c.log);
    }
}

// A command that outlives its time limit is killed with what it started, the
// event log says so, and the next event still goes out.
TEST_F(NotifyTest, AHangingCommandIsKilledAtItsLimitAndTheNextEventGoesOut) {
    Notifier& n = Make({.timeLimit = 700ms});
    n.SetCommand(Command(Script("hang.sh", QStringLiteral("if [ \"$LORK_EVENT\" = test ]; then\n"
                                                          "    sleep 60 &\n"
                                                          "    echo $! > \"$1/child\"\n"
                                                          "    wait\n"
                                                          "fi\n") +
                                               kRecorder)));
    n.Post(TestEvent());
    n.Post(StationEvent(StationChange::Ended, "/srv/alarm"));
    ASSERT_TRUE(WaitIdle(n, 20s));
    EXPECT_EQ(m_log, QStringList({"Оповещение test: команда не завершилась за 0,7 с и остановлена",
                                  "Оповещение ended: команда завершилась с кодом 0"}));
    EXPECT_EQ(Json(2).value("event"), "ended");
    EXPECT_FALSE(QFileInfo::exists(m_out + "/1.json"));
    // The command's child went with it (gone, or a zombie of whoever reaps it).
    const pid_t child = ReadFileBytes(m_out + "/child").trimmed().toInt();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(WaitFor(
        [child] {
            const QByteArray stat = ReadFileBytes(QStringLiteral("/proc/%1/stat").arg(child));
            return (::kill(child, 0) != 0 && errno == ESRCH) || stat.contains(") Z ");
        },
        10s));
}

// A command that cannot be started is named once for a run of such events;
// every event is still tried, and a command that comes back runs.
TEST_F(NotifyTest, AMissingCommandIsLoggedOnceAndLaterEventsAreStillTried) {
    const QString later = Path("later.sh");
    Notifier& n = Make();
    n.SetCommand(Command(later));
    for (int i = 0; i < 3; ++i)
        n.Post(TestEvent());
    ASSERT_TRUE(WaitIdle(n));
    const QString missing = "Оповещение test: команда не найдена: " + later;
    EXPECT_EQ(m_log, QStringList({missing}));

    Script("later.sh", kRecorder);
    n.Post(TestEvent());
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(Json(4).value("event"), "test");

    ASSERT_TRUE(QFile::remove(later));
    n.Post(TestEvent());
    n.Post(TestEvent());
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(m_log,
              QStringList({missing, "Оповещение test: команда завершилась с кодом 0", missing}))
        << "a new run of failures is named again";

    struct Case {
        QString command;
        QString line;
    };
    const QString plain = Path("plain.sh");
    ASSERT_TRUE(WriteFileBytes(plain, "#!/bin/sh\nexit 0\n")); // not executable
    const Case cases[] = {
        {"lork-no-such-command --x", "Оповещение test: команда не найдена: lork-no-such-command"},
        {plain, "Оповещение test: команда не является исполняемым файлом: " + plain},
        {m_dir.path(), "Оповещение test: команда не является исполняемым файлом: " + m_dir.path()},
    };
    for (const Case& c : cases) {
        m_log.clear();
        n.SetCommand(c.command);
        n.Post(TestEvent());
        n.Post(TestEvent());
        ASSERT_TRUE(WaitIdle(n));
        EXPECT_EQ(m_log, QStringList({c.line}));
    }
}

// The command waits at a gate (a file) until the test opens it; each run
// appends "seq event count serial" to the file `order`.
const char* const kGated = "while [ ! -e \"$1/go\" ]; do sleep 0.02; done\n"
                           "printf '%s %s %s %s\\n' \"$LORK_SEQ\" \"$LORK_EVENT\" \"$LORK_COUNT\" "
                           "\"$LORK_SERIAL\" >> \"$1/order\"\n";

// A process the command starts that leaves its session (as a mailer that
// daemonises does) writes its number to "<folder>/left" and sleeps.
const char* const kLeaver =
    "setsid sh -c 'echo $$ > \"$1/left.tmp\" && mv \"$1/left.tmp\" \"$1/left\" && exec sleep 60' "
    "sh \"$1\" &\n"
    "while [ ! -e \"$1/left\" ]; do sleep 0.01; done\n";

// Process `pid` is gone: ended and reaped (a zombie still takes a signal).
bool Gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Process `pid` runs (not a zombie).
bool Runs(pid_t pid) {
    const QByteArray stat = ReadFileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.size() > end + 2 && stat.at(end + 2) != 'Z' && stat.at(end + 2) != 'X';
}

// Ends a process a failed check left behind.
void EndLeftover(pid_t pid) {
    if (pid > 0 && !Gone(pid)) {
        ::kill(pid, SIGKILL);
        WaitFor([pid] { return ::waitpid(pid, nullptr, WNOHANG) != 0 || !Runs(pid); }, 5s);
    }
}

// What a command leaves running ends with it, even what left its session and
// its process group, whether the command exits, is killed at its time limit
// or is stopped as the station ends; and it is reaped, no zombie stays.
TEST_F(NotifyTest, WhatACommandLeavesRunningEndsWithItEvenOutsideItsSession) {
    struct Case {
        const char* what;
        QString body;
        std::chrono::milliseconds timeLimit;
        bool stationEnds;
        QStringList log;
    };
    const QString leaver = QString::fromUtf8(kLeaver);
    const QString exited = "Оповещение test: команда завершилась с кодом 0";
    const Case cases[] = {
        {"setsid in the background, the command exits", leaver, 10s, false, {exited}},
        {"a double fork: orphaned while the command still runs",
         "( " + QString(leaver).replace("&\n", "& )\n"),
         10s,
         false,
         {exited}},
        {"it stays in the command's session",
         QString(leaver).replace("setsid sh", "sh"),
         10s,
         false,
         {exited}},
        {"setsid, then the command outlives its time limit",
         leaver + "sleep 60\n",
         700ms,
         false,
         {"Оповещение test: команда не завершилась за 0,7 с и остановлена"}},
        {"setsid, then the station ends while the command runs",
         leaver + "sleep 60\n",
         30s,
         true,
         {"Оповещение: станция завершается, остановлено команд: 1, не отправлено событий: 0"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        QFile::remove(m_out + "/left");
        Notifier& n = Make({.timeLimit = c.timeLimit});
        n.SetCommand(Command(Script(QStringLiteral("leaver%1.sh").arg(++i), c.body)));
        n.Post(TestEvent());
        if (c.stationEnds) {
            ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(m_out + "/left"); }, 10s));
            n.Finish(100ms);
        }
        ASSERT_TRUE(WaitIdle(n));
        EXPECT_EQ(m_log, c.log);
        const pid_t left = ReadFileBytes(m_out + "/left").trimmed().toInt();
        ASSERT_GT(left, 0);
        EXPECT_TRUE(WaitFor([left] { return Gone(left); }, 5s)) << "left running: " << left;
        EndLeftover(left);
    }
}

// A command's leftovers are ended when that command ends, not when another
// one does; and a process the program started itself is not touched.
TEST_F(NotifyTest, ALeftoverWaitsForItsOwnCommandAndTheProgramsOwnChildIsLeftAlone) {
    QProcess own;
    own.start("sleep", {"60"});
    ASSERT_TRUE(own.waitForStarted());
    Notifier& n = Make({.parallel = 2});
    // Event 1 leaves a process running and waits at the gate; event 2 ends
    // once that process runs.
    n.SetCommand(
        Command(Script("leaver.sh", "if [ \"$LORK_SEQ\" = 1 ]; then\n" +
                                        QString::fromUtf8(kLeaver) + QString::fromUtf8(kGated) +
                                        "fi\n"
                                        "while [ ! -e \"$1/left\" ]; do sleep 0.01; done\n")));
    n.Post(TestEvent());
    n.Post(TestEvent());
    ASSERT_TRUE(WaitFor([&] { return m_log.size() == 1; }, 10s));
    EXPECT_EQ(n.Running(), 1);
    const pid_t left = ReadFileBytes(m_out + "/left").trimmed().toInt();
    ASSERT_GT(left, 0);
    EXPECT_TRUE(Runs(left)) << "its command still runs";
    ASSERT_TRUE(WriteFileBytes(m_out + "/go", ""));
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(m_log, QStringList({"Оповещение test: команда завершилась с кодом 0",
                                  "Оповещение test: команда завершилась с кодом 0"}));
    EXPECT_TRUE(WaitFor([left] { return Gone(left); }, 5s)) << "left running: " << left;
    EndLeftover(left);
    EXPECT_EQ(own.state(), QProcess::Running);
    EXPECT_TRUE(Runs(static_cast<pid_t>(own.processId())));
    own.kill();
    EXPECT_TRUE(own.waitForFinished());
    EXPECT_EQ(own.exitStatus(), QProcess::CrashExit) << "killed here, reaped by its QProcess";
}

// 200 alarms at once: Post only queues (the first command is still at its
// gate when all are posted, and the event loop runs on meanwhile), and once
// the gate opens every one goes out, in order.
TEST_F(NotifyTest, ABurstOf200AlarmsGoesOutWholeAndInOrderWithoutHoldingUpThePoster) {
    Notifier& n = Make();
    n.SetCommand(Command(Script("gated.sh", kGated)));
    config::TPasport p = North();
    for (int i = 1; i <= 200; ++i) {
        p.Serial = 5000 + i;
        n.Post(AlarmEvent(p, quint32(i), 0, false, "t", 1));
    }
    EXPECT_EQ(n.Waiting(), 200) << "nothing was run by Post itself";
    bool loopRan = false;
    QTimer::singleShot(0, [&loopRan] { loopRan = true; });
    EXPECT_TRUE(WaitFor([&] { return loopRan && n.Running() == 1; }, 5s));
    EXPECT_FALSE(QFileInfo::exists(m_out + "/order")) << "the first command is at its gate";
    EXPECT_EQ(n.Waiting(), 199);

    ASSERT_TRUE(WriteFileBytes(m_out + "/go", ""));
    ASSERT_TRUE(WaitIdle(n, 90s));
    QStringList expected;
    for (int i = 1; i <= 200; ++i)
        expected.append(QStringLiteral("%1 alarm  %2").arg(i).arg(5000 + i));
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(m_out + "/order")).split(u'\n', Qt::SkipEmptyParts),
              expected);
    EXPECT_EQ(LogCount("Оповещение alarm: команда завершилась с кодом 0"), 200);
}

// A full queue leaves events out; they are counted, and the count goes out as
// one "dropped" event right after the events that were kept, before those
// posted once there was room.
TEST_F(NotifyTest, WhenTheQueueOverflowsOneDroppedEventSaysHowMany) {
    Notifier& n = Make({.queue = 5});
    n.SetCommand(Command(Script("gated.sh", kGated)));
    for (int i = 0; i < 12; ++i) // 5 kept (seq 1..5), 7 left out (seq 6..12)
        n.Post(TestEvent());
    ASSERT_TRUE(WaitFor([&] { return n.Running() == 1; }, 5s));
    EXPECT_EQ(n.Waiting(), 5) << "2 .. 5 and the notice (seq 13)";
    ASSERT_TRUE(WriteFileBytes(m_out + "/go", ""));
    ASSERT_TRUE(WaitIdle(n));
    n.Post(TestEvent()); // seq 14
    n.Post(TestEvent());
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(m_out + "/order")).split(u'\n', Qt::SkipEmptyParts),
              QStringList({"1 test  ", "2 test  ", "3 test  ", "4 test  ", "5 test  ",
                           "13 dropped 7 ", "14 test  ", "15 test  "}));
    EXPECT_EQ(LogCount("Оповещение: очередь заполнена (5 событий), новые события пропускаются"), 1);
    EXPECT_EQ(LogCount("Оповещение: пропущено событий: 7"), 1);
}

// With two at once, two commands run side by side and the third waits.
TEST_F(NotifyTest, AtMostTheGivenNumberOfCommandsRunAtOnce) {
    Notifier& n = Make({.parallel = 2});
    n.SetCommand(Command(
        Script("gated.sh", "echo \"$LORK_SEQ\" >> \"$1/begun\"\n" + QString::fromUtf8(kGated))));
    for (int i = 0; i < 3; ++i)
        n.Post(TestEvent());
    EXPECT_TRUE(
        WaitFor([&] { return ReadFileBytes(m_out + "/begun").split('\n').size() == 3; }, 10s));
    EXPECT_EQ(n.Running(), 2);
    EXPECT_EQ(n.Waiting(), 1);
    ASSERT_TRUE(WriteFileBytes(m_out + "/go", ""));
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(ReadFileBytes(m_out + "/begun").split('\n').size(), 4) << "all three ran";
}

// Off: nothing is queued, and what waited is given up and counted.
TEST_F(NotifyTest, TurnedOffNothingRunsAndWhatWaitedIsGivenUp) {
    Notifier& n = Make();
    EXPECT_FALSE(n.Enabled());
    n.Post(TestEvent());
    EXPECT_TRUE(n.IsIdle());
    n.SetCommand(Command(Script("gated.sh", kGated)));
    EXPECT_TRUE(n.Enabled());
    for (int i = 0; i < 4; ++i)
        n.Post(TestEvent());
    ASSERT_TRUE(WaitFor([&] { return n.Running() == 1; }, 5s));
    n.SetCommand("   ");
    EXPECT_FALSE(n.Enabled());
    EXPECT_EQ(m_log, QStringList({"Оповещение выключено, не отправлено событий: 3"}));
    ASSERT_TRUE(WriteFileBytes(m_out + "/go", ""));
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(ReadFileBytes(m_out + "/order"), "1 test  \n") << "the one running ended as usual";
}

// The station's end: the last events go out when they can within the limit;
// what is left is killed and given up, and the log says so.
TEST_F(NotifyTest, FinishWaitsForTheLastEventsWithinItsLimit) {
    {
        Notifier& n = Make();
        n.SetCommand(Command(Script("record.sh", kRecorder)));
        n.Post(StationEvent(StationChange::Ended, "/srv/alarm"));
        n.Finish(20s);
        EXPECT_TRUE(n.IsIdle());
        EXPECT_EQ(Json(1).value("event"), "ended");
    }
    m_log.clear();
    Notifier& n = Make();
    n.SetCommand(Command(Script("gated.sh", "echo $$ > \"$1/pid\"\n" + QString::fromUtf8(kGated))));
    n.Post(TestEvent());
    n.Post(TestEvent());
    n.Finish(1s);
    EXPECT_TRUE(n.IsIdle());
    EXPECT_EQ(m_log, QStringList({"Оповещение: станция завершается, остановлено команд: 1, не "
                                  "отправлено событий: 1"}));
    const pid_t pid = ReadFileBytes(m_out + "/pid").trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "killed and reaped";
}

// A small HTTP server standing in for the chat's hook: it keeps the request's
// body and answers with `status`.
class Hook {
  public:
    explicit Hook(int status) : m_status(status) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Read(*s); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
    }
    QString Url() const {
        return QStringLiteral("http://127.0.0.1:%1/hook").arg(m_server.serverPort());
    }
    const QList<QByteArray>& Bodies() const { return m_bodies; }

  private:
    void Read(QTcpSocket& s) {
        QByteArray& request = m_requests[&s];
        request += s.readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = request.left(end).toLower();
        if (head.contains("expect: 100-continue") && !m_continued.contains(&s)) {
            m_continued.insert(&s);
            s.write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (request.size() < end + 4 + length)
            return;
        m_bodies.append(request.mid(end + 4, length));
        s.write(QStringLiteral("HTTP/1.1 %1 X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
                    .arg(m_status)
                    .toLatin1());
        s.disconnectFromHost();
        m_requests.remove(&s);
    }

    int m_status;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_requests;
    QSet<QTcpSocket*> m_continued;
    QList<QByteArray> m_bodies;
};

config::TPasport Hostile(const QString& hit) {
    config::TPasport p = North();
    p.Site = "АТС \"Северная\"; $(touch " + hit + ") `touch " + hit + "`\nTo: x@y & <z>";
    p.SensorNames[5] = "Дверь $(touch " + hit + ")\n'машзала'";
    return p;
}

// The README's chat example posts each event's text to the hook, encoded so
// that any text reads back as it was; a hook that fails shows in the log.
TEST_F(NotifyTest, TheChatExamplePostsTheTextToTheHook) {
    const QString script = LORK_SOURCE_DIR "/examples/notify-chat.sh";
    EXPECT_TRUE(ReadFileBytes(LORK_SOURCE_DIR "/README.md").contains(ReadFileBytes(script)))
        << "the README shows the example as it is";
    ASSERT_FALSE(QStandardPaths::findExecutable("curl").isEmpty()) << "scripts/deps.sh test";
    const QString hit = Path("hit");
    Hook ok(200);
    Notifier& n = Make();
    n.SetCommand(QStringLiteral("\"%1\" %2 chat_id=-100123 \"note=a b&c\"").arg(script, ok.Url()));
    const Event alarm = AlarmEvent(Hostile(hit), 0x00000020, 0x20, false, "t", 1);
    n.Post(alarm);
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(m_log, QStringList({"Оповещение alarm: команда завершилась с кодом 0"}));
    ASSERT_EQ(ok.Bodies().size(), 1);
    // x-www-form-urlencoded: a blank is "+", a "+" is "%2B".
    const QUrlQuery form(QString::fromLatin1(ok.Bodies()[0]).replace(u'+', QStringLiteral("%20")));
    EXPECT_EQ(form.queryItemValue("text", QUrl::FullyDecoded), alarm.Field("text"));
    EXPECT_EQ(form.queryItemValue("chat_id", QUrl::FullyDecoded), "-100123");
    EXPECT_EQ(form.queryItemValue("note", QUrl::FullyDecoded), "a b&c");
    EXPECT_FALSE(QFileInfo::exists(hit));

    m_log.clear();
    Hook failing(500);
    n.SetCommand(QStringLiteral("\"%1\" %2").arg(script, failing.Url()));
    n.Post(TestEvent());
    ASSERT_TRUE(WaitIdle(n));
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log[0].startsWith("Оповещение test: команда завершилась с кодом 22: curl: (22)"))
        << m_log[0].toStdString();
}

// The README's mail example hands sendmail one mail per event: the subject on
// one line, every field in the body. sendmail is a script here that keeps
// its arguments and its input (no mail system runs in a test).
TEST_F(NotifyTest, TheMailExampleHandsSendmailOneMailPerEvent) {
    const QString script = LORK_SOURCE_DIR "/examples/notify-mail.sh";
    EXPECT_TRUE(ReadFileBytes(LORK_SOURCE_DIR "/README.md").contains(ReadFileBytes(script)))
        << "the README shows the example as it is";
    const QString sendmail = Script("sendmail", "printf '%s\\n' \"$@\" > \"" + m_out +
                                                    "/args\"\ncat > \"" + m_out + "/mail\"\n");
    const QString hit = Path("hit");
    Notifier& n = Make();
    n.SetCommand(
        QStringLiteral("env \"SENDMAIL=%1\" \"%2\" ops@example.org").arg(sendmail, script));
    const Event alarm = AlarmEvent(Hostile(hit), 0x00000020, 0x20, false, "15.12.2026", 1);
    n.Post(alarm);
    ASSERT_TRUE(WaitIdle(n));
    EXPECT_EQ(m_log, QStringList({"Оповещение alarm: команда завершилась с кодом 0"}));
    EXPECT_EQ(ReadFileBytes(m_out + "/args"), "-i\n--\nops@example.org\n");
    const QString mail = QString::fromUtf8(ReadFileBytes(m_out + "/mail"));
    const qsizetype headEnd = mail.indexOf("\n\n");
    ASSERT_GT(headEnd, 0);
    const QStringList head = mail.left(headEnd).split(u'\n');
    EXPECT_EQ(head.value(0), "To: ops@example.org");
    EXPECT_EQ(head.size(), 5) << "To, Subject and the three MIME lines: nothing more";
    const QString subject = head.value(1);
    ASSERT_TRUE(subject.startsWith("Subject: =?UTF-8?B?") && subject.endsWith("?="));
    QString flat = alarm.Field("text");
    flat.replace(u'\n', u' ').replace(u'\t', u' ').replace(u'\r', u' ');
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(subject.mid(19).chopped(2).toLatin1())),
              flat);
    const QString body = mail.mid(headEnd + 2);
    EXPECT_TRUE(body.startsWith(alarm.Field("text") + "\n\n"));
    EXPECT_TRUE(body.contains("     6       1     0    1  " + Hostile(hit).SensorNames[5] + "\n"));
    const QJsonObject json = QJsonDocument::fromJson(body.section(u'\n', -2, -2).toUtf8()).object();
    EXPECT_EQ(json.value("exchange").toString(), Hostile(hit).Site) << "the JSON object last";
    EXPECT_EQ(json.value("sensors").toArray().size(), 16);
    EXPECT_FALSE(QFileInfo::exists(hit));
}

// Reminders of kept messages, the clock pinned: at N, 2N, 3N ... minutes
// after a message's receipt while it is kept.
TEST(Reminders, EveryNMinutesWhileAMessageIsKept) {
    const QDateTime t0(QDate(2026, 12, 15), QTime(9, 0, 0));
    QDateTime now = t0;
    const KeptMessage restored = {t0.addSecs(-45 * 60), "15.12.2026 8:15:00", "АТС Северная",
                                  1002}; // kept from before the start
    const KeptMessage fresh = {t0.addSecs(2 * 60), "15.12.2026 9:02:00", "АТС Южная", 2002};
    QList<KeptMessage> kept = {restored};
    QList<Event> posted;
    Reminders r([&kept] { return kept; }, [&posted](Event e) { posted.append(e); },
                [&now] { return now; });
    r.SetMinutes(10);

    struct Step {
        int atSeconds; // since t0
        QList<KeptMessage> kept;
        QStringList expected; // "serial minutes"
        const char* what;
    };
    const Step steps[] = {
        {4 * 60, {restored}, {}, "49 minutes kept: not yet"},
        {5 * 60, {restored}, {"1002 50"}, "50 minutes: the next moment of 10"},
        {5 * 60 + 30, {restored}, {}, "once per moment"},
        {9 * 60, {restored, fresh}, {}, "a new message, 7 minutes kept"},
        {12 * 60 + 40, {restored, fresh}, {"2002 10"}, "its first reminder, a little late"},
        {15 * 60, {restored, fresh}, {"1002 60"}, "the first one again"},
        {15 * 60, {restored, fresh}, {}, "no time passed"},
        {37 * 60, {restored, fresh}, {"1002 82", "2002 35"}, "several moments passed: one each"},
        {43 * 60, {fresh}, {"2002 41"}, "the first one deleted"},
        {40 * 60, {fresh}, {}, "the clock went back"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        now = t0.addSecs(s.atSeconds);
        kept = s.kept;
        posted.clear();
        r.CheckNow();
        QStringList got;
        for (const Event& e : posted) {
            got.append(e.Field("serial") + u' ' + e.Field("minutes"));
            EXPECT_EQ(e.kind, EventKind::Reminder);
            EXPECT_EQ(e.time, now);
            const KeptMessage& m = e.Field("serial") == "1002" ? restored : fresh;
            EXPECT_EQ(e.Field("exchange"), m.site);
            EXPECT_EQ(e.Field("received"), m.received);
        }
        EXPECT_EQ(got, s.expected);
    }

    r.SetMinutes(0);
    now = t0.addSecs(90 * 60);
    r.CheckNow();
    EXPECT_TRUE(posted.isEmpty()) << "off";
    r.SetMinutes(20);
    now = t0.addSecs(90 * 60 + 10);
    r.CheckNow();
    EXPECT_TRUE(posted.isEmpty()) << "moments before the setting are not reminded";
    now = t0.addSecs(102 * 60);
    r.CheckNow();
    EXPECT_EQ(posted.size(), 1) << "100 minutes kept, the fifth moment of 20";
}

} // namespace
