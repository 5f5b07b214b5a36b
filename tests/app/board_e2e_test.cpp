// End to end in a real browser: the board's page (board/) served by a real
// Mosquitto broker's WebSockets listener (http_dir) and opened in headless
// Chromium, driven with Selenium by tests/app/boardpeer.py; two real stations
// on the line simulator publish to that broker. The page shows both stations
// and every exchange, a call turns its exchange to alarm (first in the order,
// its sensors by name), a message its operator deletes (from the keyboard, on
// a virtual display) lowers the kept count, a station killed turns offline by
// its last will, and
// a station started again comes back with its exchanges and its calls. What
// no station makes in a test's time (a report days old, an event delivered
// twice or late) comes from mosquitto_pub through the same broker.
#include "app/simstation.h"
#include "support/mosquittobroker.h"
#include "support/virtualdesktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

using namespace testsupport;

namespace {

const QString kPeer = QStringLiteral(LORK_SOURCE_DIR "/tests/app/boardpeer.py");
const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, with its selenium

// A second station with a simulator, working directory and home of its own:
// the same rig as the test's own station.
class SecondStation : public SimStationTest {
  public:
    void TestBody() override {}
    void Start(quint16 brokerPort, const QString& name) {
        ASSERT_NO_FATAL_FAILURE(SetUp());
        Exchange("north", "АТС Северная", 1001, "NORTH1");
        Exchange("river", "Заречная АТС", 1003, "NORTH1");
        Broker(m_home, brokerPort, name);
        ASSERT_NO_FATAL_FAILURE(StartSimulator({"serial=1001,password=NORTH1"}));
        ASSERT_NO_FATAL_FAILURE(StartStation());
    }
    void Stop() { TearDown(); }
    static void Broker(const StationHome& home, quint16 port, const QString& name) {
        QSettings s(home.SettingsPath(), QSettings::IniFormat);
        s.setValue("MQTT/Адрес", QStringLiteral("127.0.0.1:%1").arg(port));
        s.setValue("MQTT/Имя", name);
    }
};

class BoardTest : public SimStationTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimStationTest::SetUp());
        for (const char* tool : {"chromium", "chromedriver"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/deps.sh test installs it)";
        }
        if (QProcess::execute(kPython, {"-c", "import selenium"}) != 0)
            GTEST_SKIP() << "python3-selenium is not installed (scripts/deps.sh test installs it)";
        BrokerOptions options;
        options.websockets = true;
        options.httpDir = QStringLiteral(LORK_SOURCE_DIR "/board");
        m_broker = std::make_unique<MosquittoBroker>(options);
        ASSERT_TRUE(m_broker->Start()) << m_broker->Failure().toStdString();
    }
    void TearDown() override {
        if (m_peer.state() != QProcess::NotRunning) {
            if (HasFailure()) {
                const QString shots = qEnvironmentVariable("LORK_BOARD_SHOTS");
                if (!shots.isEmpty())
                    Page("shot " + shots + "/board-failed.png");
                std::fprintf(stderr, "page:\n  %s\n",
                             m_peerOut.All().join("\n  ").toUtf8().constData());
            }
            m_peer.write("quit\n");
            m_peer.waitForFinished(30000);
            StopProcess(m_peer);
        }
        if (m_north)
            m_north->Stop();
        SimStationTest::TearDown();
        m_broker.reset();
    }

    // A virtual display with a window manager for station "Юг", whose
    // operator deletes a message with the keyboard.
    void StartDisplay() {
        if (const QString missing = VirtualDesktop::Missing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString()
                         << " is not installed (scripts/deps.sh test installs it)";
        ASSERT_NO_FATAL_FAILURE(m_desktop.Start(m_env));
    }
    QString Xdo(const QStringList& args) { return m_desktop.Xdo(args); }
    // The operator deletes the message on show: "Сообщение" → "Удалить" from
    // the keyboard (Alt into the menu bar, past "Работа" and "История", the
    // menu opened, up to its last item). Tried again while the state line
    // still counts `kept` messages: a key may come before the window is ready
    // on a loaded machine, and with the message gone "Удалить" is disabled.
    bool DeleteShownMessage(int kept) {
        const QString tail = QStringLiteral("\tmessages=%1\t").arg(kept - 1);
        return WaitFor(
            [&] {
                const QString id =
                    Xdo({"search", "--name", "^ЛОРК Cигнализация$"}).section(u'\n', 0, 0);
                if (id.isEmpty())
                    return false;
                Xdo({"windowactivate", "--sync", id});
                Xdo({"key", "--clearmodifiers", "--delay", "300", "Escape", "Escape", "alt",
                     "Right", "Right", "Return", "Up", "Return"});
                return WaitFor([&] { return StateLine().contains(tail); }, 5s);
            },
            90s);
    }

    // Station "Юг" (this test's own): two exchanges, their units behind a
    // simulator with two lines, the station answering on both.
    void StartSouth() {
        ASSERT_NO_FATAL_FAILURE(StartSimulator({"serial=2002,password=SOUTH1,word=0x00010003",
                                                "serial=2003,password=SOUTH1,word=0x00020002"},
                                               {"--link", SecondLink()}));
        m_furtherPorts = {SecondLink()};
        ASSERT_NO_FATAL_FAILURE(StartStation());
        ASSERT_TRUE(WaitFor(
            [&] {
                const QString state = StateLine();
                return state.contains("\tline1=Ожидание сообщений,open") &&
                       state.contains("\tline2=Ожидание сообщений,open");
            },
            kPreparations))
            << StateLine().toStdString();
    }
    QString SecondLink() const { return m_simDir.path() + "/modem2"; }

    void OpenPage() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYTHONIOENCODING", "utf-8");
        m_peer.setProcessEnvironment(env);
        m_peer.start(
            kPython,
            {kPeer, QStringLiteral("http://127.0.0.1:%1/").arg(m_broker->WebsocketsPort())});
        ASSERT_TRUE(m_peer.waitForStarted(10000));
        ASSERT_FALSE(m_peerOut.Next("^ready$", 120s).isEmpty())
            << m_peer.readAllStandardError().toStdString();
    }
    // One command to the page; its answer ("ok …", "timeout …", "error …").
    QString Page(const QString& command, std::chrono::seconds limit = 60s) {
        m_peer.write(command.toUtf8() + '\n');
        return m_peerOut.Next("^(ok|timeout|error)( |$)", limit);
    }
    // Waits until the JavaScript `expression` is true on the page.
    ::testing::AssertionResult UntilPage(const QString& expression,
                                         std::chrono::seconds limit = 60s) {
        const QString answer =
            Page(QStringLiteral("wait %1 %2").arg(limit.count()).arg(expression), limit + 60s);
        if (answer.startsWith("ok"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << expression.toStdString() << ": " << answer.toStdString();
    }
    // The value of the JavaScript `expression` on the page, as JSON.
    std::string Eval(const QString& expression) {
        const QString answer = Page("eval " + expression);
        return (answer.startsWith("ok ") ? answer.mid(3) : QStringLiteral("<%1>").arg(answer))
            .toStdString();
    }
    // Expressions on the page's elements.
    static QString StationCard(const QString& station) {
        return QStringLiteral("document.querySelector('.station[data-station=\"%1\"]')")
            .arg(station);
    }
    static QString Tile(const QString& station, int serial) {
        return QStringLiteral(
                   "document.querySelector('[data-exchange=\"%2\"][data-station=\"%1\"]')")
            .arg(station)
            .arg(serial);
    }
    static QString Online(const QString& station, bool online) {
        return QStringLiteral("(%1 || {dataset: {}}).dataset.online === '%2'")
            .arg(StationCard(station), online ? "true" : "false");
    }
    static QString Attribute(const QString& element, const QString& name) {
        return QStringLiteral("(%1 || {dataset: {}}).dataset.%2").arg(element, name);
    }

    // One message published to the broker as a station would (mosquitto_pub).
    bool Publish(const QString& topic, const QJsonObject& payload, bool retained) {
        QStringList args = {"-h", "127.0.0.1",
                            "-p", QString::number(m_broker->Port()),
                            "-q", "1",
                            "-t", topic,
                            "-m", QJsonDocument(payload).toJson(QJsonDocument::Compact)};
        if (retained)
            args << "-r";
        return QProcess::execute("mosquitto_pub", args) == 0;
    }
    static QString Iso(const QDateTime& when) {
        return when.toOffsetFromUtc(0).toString(Qt::ISODate);
    }

    VirtualDesktop m_desktop;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<SecondStation> m_north;
    QProcess m_peer;
    ProcessLines m_peerOut{m_peer, QProcess::StandardOutput};
};

TEST_F(BoardTest, ShowsEveryStationAndExchangeLiveThroughACallAKillAndARestart) {
    SecondStation::Broker(m_home, m_broker->Port(), "Юг");
    Exchange("south", "АТС Южная", 2002, "SOUTH1");
    Exchange("port", "Портовая АТС", 2003, "SOUTH1");
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    if (IsSkipped())
        return;
    m_north = std::make_unique<SecondStation>();
    ASSERT_NO_FATAL_FAILURE(m_north->Start(m_broker->Port(), "Север"));
    ASSERT_NO_FATAL_FAILURE(StartSouth());
    ASSERT_NO_FATAL_FAILURE(OpenPage());

    // Both stations, each with its exchanges, none in alarm yet.
    EXPECT_TRUE(UntilPage(Online("Север", true) + " && " + Online("Юг", true)));
    EXPECT_TRUE(UntilPage("document.querySelectorAll('[data-exchange]').length === 4"));
    for (const auto& [station, serial] :
         {std::pair{"Север", 1001}, {"Север", 1003}, {"Юг", 2002}, {"Юг", 2003}}) {
        SCOPED_TRACE(serial);
        EXPECT_NE(Eval(Tile(station, serial) + " !== null"), "false");
        EXPECT_EQ(Eval(Attribute(Tile(station, serial), "kept")), "\"0\"");
        EXPECT_EQ(Eval(Attribute(Tile(station, serial), "state")), "\"quiet\"") << "no report yet";
    }
    EXPECT_TRUE(UntilPage(StationCard("Юг") + ".querySelectorAll('.lines li').length === 2"))
        << "its two lines";

    // A call on station 2: its exchange in alarm, first, with its sensors
    // by name (sensors 1 and 2 now, sensor 1 in "Макс").
    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("hangup S$", kPreparations).isEmpty());
    EXPECT_TRUE(UntilPage(Attribute(Tile("Юг", 2002), "state") + " === 'alarm' && " +
                          Attribute(Tile("Юг", 2002), "kept") + " === '1'"));
    EXPECT_EQ(Eval("document.querySelector('#exchanges [data-exchange]').dataset.exchange"),
              "\"2002\"")
        << "alarm first";
    const QStringList retained =
        ReadRetained(*m_broker, QStringLiteral("lork/Юг/exchange/2002"), 1, 10s);
    ASSERT_EQ(retained.size(), 1);
    const QJsonArray names = QJsonDocument::fromJson(retained[0].section(u' ', 1).toUtf8())
                                 .object()["sensors"]
                                 .toArray();
    ASSERT_EQ(names.size(), 16);
    const auto name = [&](int n) {
        const QString given = names[n - 1].toString();
        return given.isEmpty() ? QStringLiteral("Датчик %1").arg(n) : given;
    };
    EXPECT_EQ(Eval(Tile("Юг", 2002) + ".querySelector('.now').textContent"),
              QStringLiteral("\"Тревога: %1, %2\"").arg(name(1), name(2)).toStdString());
    EXPECT_EQ(Eval(Tile("Юг", 2002) + ".querySelector('.max').textContent"),
              QStringLiteral("\"Макс: %1\"").arg(name(1)).toStdString());
    EXPECT_EQ(Eval(Tile("Юг", 2003) + ".dataset.state"), "\"quiet\"") << "the other one";
    EXPECT_TRUE(UntilPage("document.querySelector('#events "
                          "li[data-event=\"alarm\"][data-station=\"Юг\"]') !== null"));
    EXPECT_TRUE(UntilPage(StationCard("Юг") + ".querySelector('.messages').textContent === "
                                              "'Сообщений: 1'"));

    // The filter by state: only the exchange in alarm; by text: one station.
    EXPECT_EQ(Eval("(() => { const s = document.getElementById('filter-state'); s.value = "
                   "'alarm'; s.dispatchEvent(new Event('input')); return true; })()"),
              "true");
    EXPECT_TRUE(
        UntilPage("document.querySelectorAll('[data-exchange]:not([hidden])').length === 1"));
    EXPECT_EQ(Eval("(() => { document.getElementById('filter-state').value = 'all'; "
                   "const t = document.getElementById('filter-text'); t.value = 'север'; "
                   "t.dispatchEvent(new Event('input')); return true; })()"),
              "true");
    EXPECT_TRUE(
        UntilPage("[...document.querySelectorAll('[data-exchange]:not([hidden])')].map(e => "
                  "e.dataset.station).join() === 'Север,Север'"));
    Eval("(() => { const t = document.getElementById('filter-text'); t.value = ''; "
         "t.dispatchEvent(new Event('input')); return true; })()");

    // Deleted at the station by its operator: the kept count falls, on the
    // tile and on the station's card; the alarm stays (the sensors' state).
    ASSERT_TRUE(DeleteShownMessage(1)) << StateLine().toStdString();
    EXPECT_TRUE(UntilPage(Attribute(Tile("Юг", 2002), "kept") + " === '0'"));
    EXPECT_TRUE(UntilPage(StationCard("Юг") + ".querySelector('.messages').textContent === "
                                              "'Сообщений: 0'"));
    EXPECT_EQ(Eval(Attribute(Tile("Юг", 2002), "state")), "\"alarm\"");
    EXPECT_TRUE(UntilPage(
        "document.querySelector('#events li[data-event=\"deleted\"][data-station=\"Юг\"]') !== "
        "null"));

    // Killed: offline by its last will, its tiles marked; the other station
    // stays online.
    m_station.kill();
    ASSERT_TRUE(m_station.waitForFinished(10000));
    EXPECT_TRUE(UntilPage(Online("Юг", false) + " && " + Attribute(Tile("Юг", 2002), "online") +
                          " === 'false'"));
    EXPECT_EQ(Eval(Online("Север", true)), "true");
    const QString shots = qEnvironmentVariable("LORK_BOARD_SHOTS");
    if (!shots.isEmpty()) {
        EXPECT_EQ(Page("shot " + shots + "/board-offline.png").toStdString(), "ok");
    }

    // Started again (a new simulator: the killed station's pseudo-terminal
    // keeps its exclusive mode): online, with its exchanges, the deleted
    // message still gone; a call of its other exchange reaches the tile the
    // page has, no second one.
    StopProcess(m_sim);
    ASSERT_NO_FATAL_FAILURE(StartSouth());
    EXPECT_TRUE(UntilPage(Online("Юг", true) + " && " + Attribute(Tile("Юг", 2002), "online") +
                          " === 'true' && " + Attribute(Tile("Юг", 2003), "online") +
                          " === 'true'"));
    Sim("call 2");
    ASSERT_FALSE(m_simOut.Next("hangup S$", kPreparations).isEmpty());
    EXPECT_TRUE(UntilPage(Attribute(Tile("Юг", 2003), "state") + " === 'alarm' && " +
                          Attribute(Tile("Юг", 2003), "kept") + " === '1'"));
    EXPECT_EQ(Eval(Attribute(Tile("Юг", 2002), "kept")), "\"0\"");
    EXPECT_EQ(Eval("document.querySelectorAll('[data-exchange]').length"), "4");
    EXPECT_TRUE(UntilPage(StationCard("Юг") + ".querySelector('.messages').textContent === "
                                              "'Сообщений: 1'"));
    if (!shots.isEmpty()) {
        EXPECT_EQ(Page("shot " + shots + "/board-back.png").toStdString(), "ok");
    }
}

// What no station of a test can make in a few seconds, as the broker hands it
// on: exchanges that last reported days ago, events delivered twice and late.
TEST_F(BoardTest, AQuietExchangeStandsOutAndEachEventShowsOnceByItsTime) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray names;
    for (int n = 1; n <= 16; ++n)
        names.append(n == 3 ? QStringLiteral("Дверь") : QString());
    ASSERT_TRUE(Publish("lork/Запад/status",
                        {{"online", true},
                         {"station", "Запад"},
                         {"time", Iso(now)},
                         {"started", Iso(now.addDays(-10))}},
                        true));
    const auto exchange = [&](int serial, const QString& word, const QDateTime& reported) {
        return Publish(QStringLiteral("lork/Запад/exchange/%1").arg(serial),
                       {{"serial", serial},
                        {"site", QStringLiteral("АТС %1").arg(serial)},
                        {"sensor_word", word},
                        {"received", "?"},
                        {"reported", reported.isValid() ? Iso(reported) : QString()},
                        {"sensors", names},
                        {"kept", 0}},
                       true);
    };
    ASSERT_TRUE(exchange(3001, "00000000", now.addSecs(-3 * 86400 - 600)));
    ASSERT_TRUE(exchange(3002, "00040000", now.addSecs(-600))); // sensor 3 in "Макс" only
    ASSERT_TRUE(exchange(3003, "", QDateTime()));               // never reported
    ASSERT_TRUE(UntilPage("document.querySelectorAll('[data-exchange]').length === 3"));

    struct Case {
        int serial;
        const char* state; // quiet after 1 day (the default), after 7 days
        const char* stateAfter7Days;
        const char* last; // the start of its last report's line
    };
    const Case cases[] = {
        {3001, "quiet", "normal", "нет вызова 3 сут"},
        {3002, "normal", "normal", "вызов "},
        {3003, "quiet", "quiet", "вызов ?"}, // no time: the text the station gave
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(Eval(Attribute(Tile("Запад", c.serial), "state")),
                  "\"" + std::string(c.state) + "\"");
        EXPECT_EQ(Eval(Tile("Запад", c.serial) +
                       ".querySelector('.last').textContent.startsWith('" + c.last + "')"),
                  "true")
            << Eval(Tile("Запад", c.serial) + ".querySelector('.last').textContent");
    }
    EXPECT_EQ(Eval(Tile("Запад", 3002) + ".querySelector('.max').textContent"), "\"Макс: Дверь\"");
    EXPECT_EQ(Eval(Tile("Запад", 3002) + ".querySelector('.now').textContent"), "\"тревог нет\"");
    EXPECT_EQ(Eval("[...document.querySelectorAll('#exchanges [data-exchange]')].map(e => "
                   "e.dataset.exchange).join()"),
              "\"3001,3003,3002\"")
        << "the quiet ones before the rest";
    Eval("(() => { const q = document.getElementById('quiet-after'); q.value = '7d'; "
         "q.dispatchEvent(new Event('input')); return true; })()");
    EXPECT_TRUE(UntilPage(Attribute(Tile("Запад", 3001), "state") + " === 'normal'"));
    for (const Case& c : cases)
        EXPECT_EQ(Eval(Attribute(Tile("Запад", c.serial), "state")),
                  "\"" + std::string(c.stateAfter7Days) + "\"")
            << c.serial;

    // Events: one delivered twice (at least once) is shown once; one sent
    // late (a backlog) goes to its place by its time, newest first.
    const auto event = [&](const QString& id, const QDateTime& time) {
        return Publish("lork/Запад/event",
                       {{"id", id},
                        {"event", "alarm"},
                        {"station", "Запад"},
                        {"time", Iso(time)},
                        {"text", "событие " + id}},
                       false);
    };
    ASSERT_TRUE(event("Запад:11", now.addSecs(-60)));
    ASSERT_TRUE(event("Запад:12", now.addSecs(-30)));
    ASSERT_TRUE(event("Запад:11", now.addSecs(-60)));
    ASSERT_TRUE(event("Запад:10", now.addSecs(-3600)));
    EXPECT_TRUE(UntilPage("document.querySelectorAll('#events li').length >= 3"));
    EXPECT_EQ(Eval("[...document.querySelectorAll('#events li .text')].map(e => "
                   "e.textContent).join()"),
              "\"событие Запад:12,событие Запад:11,событие Запад:10\"");
}

} // namespace
