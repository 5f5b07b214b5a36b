// The MQTT client against the real Mosquitto broker on a loopback port: what
// the station's broker destination counts on (each confirmed message is at
// the broker, each unconfirmed one goes out again after a broker restart, the
// last will tells a dead station from one that ended).
#include "deliver/mqttclient.h"

#include "support/english.h"
#include "support/mosquittobroker.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using deliver::MqttClient;
using deliver::MqttOptions;
using testsupport::BrokerOptions;
using testsupport::MosquittoBroker;
using testsupport::MqttSubscriber;
using testsupport::WaitFor;

namespace {

MqttOptions Options(const MosquittoBroker& broker, const QString& id) {
    MqttOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = broker.Port();
    o.clientId = id;
    o.keepAlive = 10s;
    return o;
}

// A client with what it signalled kept.
struct Recorded {
    explicit Recorded(MqttOptions o) : client(std::make_unique<MqttClient>(std::move(o))) {
        QObject::connect(client.get(), &MqttClient::Confirmed,
                         [this](int mid) { confirmed.push_back(mid); });
        QObject::connect(client.get(), &MqttClient::ConnectedChanged,
                         [this](bool c, const text::Reason& why) {
                             states.push_back({c, why.LogText()});
                             reasons.push_back(why);
                         });
        QObject::connect(client.get(), &MqttClient::Failure,
                         [this](int mid, const text::Reason& why) {
                             failures << why.LogText();
                             failedIds.push_back(mid);
                         });
    }
    bool AllConfirmed(const std::vector<int>& mids, std::chrono::milliseconds limit) {
        return WaitFor(
            [&] {
                const std::set<int> got(confirmed.begin(), confirmed.end());
                for (int mid : mids)
                    if (!got.count(mid))
                        return false;
                return true;
            },
            limit);
    }
    // The reason of the last ConnectedChanged(false, ...), empty when none.
    QString LastWhy() const {
        for (auto it = states.rbegin(); it != states.rend(); ++it)
            if (!it->first)
                return it->second;
        return {};
    }
    std::unique_ptr<MqttClient> client;
    std::vector<int> confirmed;
    std::vector<std::pair<bool, QString>> states;
    QStringList failures;
    std::vector<int> failedIds;
    std::vector<text::Reason> reasons; // of each ConnectedChanged, as `states`
};

QString Topic(int i) {
    return QStringLiteral("lork/e/%1").arg(i, 4, 10, QLatin1Char('0'));
}

} // namespace

TEST(MqttClientTest, PublishedMessageIsConfirmedAndArrives) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    MqttSubscriber sub(broker, QStringLiteral("lork/#"));
    ASSERT_TRUE(sub.Start());
    Recorded r(Options(broker, QStringLiteral("station-1")));
    r.client->Start();
    ASSERT_TRUE(WaitFor([&] { return r.client->Connected(); }, 30s)) << r.LastWhy().toStdString();
    ASSERT_EQ(r.states.front(), std::make_pair(true, QString()));
    // MQTT 3.1.1 (p2), a session the broker keeps (c0), the keep-alive asked.
    EXPECT_TRUE(broker.Log().contains(QStringLiteral(" as station-1 (p2, c0, k10).")))
        << broker.Log().toStdString();

    const int mid = r.client->Publish("lork/a", "тревога", false);
    ASSERT_GT(mid, 0);
    ASSERT_TRUE(r.AllConfirmed({mid}, 30s));
    ASSERT_TRUE(sub.WaitForMessages(1, 30s));
    EXPECT_EQ(sub.Messages(), QStringList{QStringLiteral("lork/a тревога")});
    EXPECT_TRUE(r.failures.isEmpty());
}

// What libmosquitto would refuse comes back as 0 with the reason in Failure.
TEST(MqttClientTest, RefusedPublishSaysWhy) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    Recorded r(Options(broker, QStringLiteral("station-refused")));
    r.client->Start();
    ASSERT_TRUE(WaitFor([&] { return r.client->Connected(); }, 30s)) << r.LastWhy().toStdString();
    for (const QByteArray& topic :
         {QByteArray("lork/#"), QByteArray("lork/+/a"), QByteArray(), QByteArray("lork/\xff")}) {
        SCOPED_TRACE(topic.toStdString());
        r.failures.clear();
        r.failedIds.clear();
        EXPECT_EQ(r.client->Publish(topic, "x", false), 0);
        ASSERT_EQ(r.failures.size(), 1);
        EXPECT_EQ(r.failedIds, std::vector<int>{0});
        EXPECT_TRUE(r.failures.front().contains(QString::fromUtf8(topic)))
            << r.failures.front().toStdString();
    }
    // The connection goes on.
    const int mid = r.client->Publish("lork/a", "x", false);
    ASSERT_GT(mid, 0);
    EXPECT_TRUE(r.AllConfirmed({mid}, 30s));
}

// A clean end keeps to its limit when the broker does not answer.
TEST(MqttClientTest, DisconnectKeepsToItsLimitWhenTheBrokerDoesNotAnswer) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    Recorded r(Options(broker, QStringLiteral("station-stuck")));
    r.client->Start();
    ASSERT_TRUE(WaitFor([&] { return r.client->Connected(); }, 30s)) << r.LastWhy().toStdString();
    broker.Pause();
    QElapsedTimer clock;
    clock.start();
    r.client->Disconnect("lork/station", "ended", 2s);
    // The limit, the DISCONNECT's own bound (2 s) and a margin for a loaded
    // machine: not the keep-alive's 10 s and more.
    EXPECT_LT(clock.elapsed(), 9000);
    EXPECT_FALSE(r.client->Connected());
    EXPECT_TRUE(r.confirmed.empty());
    // Nothing is taken after the end.
    EXPECT_EQ(r.client->Publish("lork/a", "late", false), 0);
    EXPECT_EQ(r.failures.size(), 1);
    broker.Resume();
}

TEST(MqttClientTest, ThousandPublishedAtOnceAreAllConfirmedAndArriveInOrder) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    MqttSubscriber sub(broker, QStringLiteral("lork/#"));
    ASSERT_TRUE(sub.Start());
    Recorded r(Options(broker, QStringLiteral("station-1000")));
    r.client->Start();
    ASSERT_TRUE(WaitFor([&] { return r.client->Connected(); }, 30s)) << r.LastWhy().toStdString();

    constexpr int kCount = 1000;
    std::vector<int> mids;
    QStringList expected;
    for (int i = 0; i < kCount; ++i) {
        mids.push_back(r.client->Publish(Topic(i).toUtf8(), QByteArray::number(i), false));
        ASSERT_GT(mids.back(), 0) << i;
        expected << Topic(i) + QStringLiteral(" ") + QString::number(i);
    }
    EXPECT_EQ(std::set<int>(mids.begin(), mids.end()).size(), size_t(kCount));
    ASSERT_TRUE(r.AllConfirmed(mids, 120s)) << r.confirmed.size() << " confirmed";
    EXPECT_EQ(r.confirmed.size(), size_t(kCount));
    ASSERT_TRUE(sub.WaitForMessages(kCount, 120s)) << sub.Messages().size();
    EXPECT_EQ(sub.Messages(), expected);
}

// Published while the broker is down: kept, and sent once the broker is up.
// A subscriber whose session the broker kept (persistence) gets them.
TEST(MqttClientTest, MessagesPublishedWhileBrokerIsDownArriveOnceWhenItComes) {
    BrokerOptions bo;
    bo.persistence = true;
    MosquittoBroker broker(bo);
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    MqttSubscriber sub(broker, QStringLiteral("lork/#"), QStringLiteral("desk-down"));
    ASSERT_TRUE(sub.Start());
    sub.Stop();
    broker.Stop();

    Recorded r(Options(broker, QStringLiteral("station-down")));
    r.client->Start();
    ASSERT_TRUE(WaitFor([&] { return !r.states.empty(); }, 30s));
    EXPECT_FALSE(r.client->Connected());
    EXPECT_FALSE(r.states.front().first);
    EXPECT_TRUE(r.states.front().second.contains(QStringLiteral("127.0.0.1:%1").arg(broker.Port())))
        << r.states.front().second.toStdString();

    std::vector<int> mids;
    QStringList expected;
    for (int i = 0; i < 5; ++i) {
        mids.push_back(r.client->Publish(Topic(i).toUtf8(), "down", false));
        ASSERT_GT(mids.back(), 0) << r.failures.join(' ').toStdString();
        expected << Topic(i) + QStringLiteral(" down");
    }
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    // The reconnection pause has grown meanwhile (1 s, 2 s, ...).
    ASSERT_TRUE(r.AllConfirmed(mids, 90s));
    EXPECT_TRUE(r.client->Connected());

    ASSERT_TRUE(sub.Start());
    ASSERT_TRUE(sub.WaitForMessages(5, 30s));
    // Each reached the broker once (libmosquitto marks them as resent, DUP,
    // since it counted them on the wire when they were published).
    for (int i = 0; i < 5; ++i) {
        const auto [sent, dup] = broker.PublishesReceived(QStringLiteral("station-down"), Topic(i));
        EXPECT_EQ(sent + dup, 1) << Topic(i).toStdString();
    }
    sub.Stop();
    EXPECT_EQ(sub.Messages(), expected);
}

// The broker goes away while messages are on the wire unconfirmed (the broker
// stopped with SIGSTOP, so that it reads none of them) and more wait in the
// client's queue, then it starts again on the same port: with its sessions
// (persistence, a clean stop) or without (killed, no persistence). Each
// message is confirmed and ends up at the broker; the retained value of each
// topic shows it arrived.
struct RestartCase {
    const char* name;
    bool persistence;
    bool kill;
};
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class MqttRestartTest : public ::testing::TestWithParam<RestartCase> {};

TEST_P(MqttRestartTest, EachUnconfirmedMessageArrivesAfterTheRestart) {
    const RestartCase& c = GetParam();
    BrokerOptions bo;
    bo.persistence = c.persistence;
    MosquittoBroker broker(bo);
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    const QString id = QStringLiteral("station-restart");
    Recorded r(Options(broker, id));
    r.client->Start();
    ASSERT_TRUE(WaitFor([&] { return r.client->Connected(); }, 30s)) << r.LastWhy().toStdString();

    // More than the client keeps in flight, so that some wait in its queue.
    const int count = MqttClient::kInFlight + 50;
    broker.Pause();
    std::vector<int> mids;
    for (int i = 0; i < count; ++i) {
        mids.push_back(r.client->Publish(Topic(i).toUtf8(), QByteArray::number(i), true));
        ASSERT_GT(mids.back(), 0);
    }
    // Let the client write what it may onto the wire before the broker goes.
    QThread::msleep(500);
    EXPECT_TRUE(r.confirmed.empty());
    if (c.kill)
        broker.Kill();
    else
        broker.Stop();
    ASSERT_TRUE(WaitFor([&] { return !r.client->Connected(); }, 30s));
    EXPECT_FALSE(r.LastWhy().isEmpty());
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    ASSERT_TRUE(r.AllConfirmed(mids, 90s)) << r.confirmed.size() << " of " << count;
    EXPECT_TRUE(r.client->Connected());

    const QStringList retained =
        testsupport::ReadRetained(broker, QStringLiteral("lork/e/#"), count);
    ASSERT_EQ(retained.size(), count);
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected << Topic(i) + QStringLiteral(" ") + QString::number(i);
    QStringList sorted = retained;
    sorted.sort();
    EXPECT_EQ(sorted, expected);

    // What the brokers' log shows (across both runs): every message was
    // received once or, where the first broker had taken it, twice.
    int first = 0, again = 0, twice = 0;
    for (int i = 0; i < count; ++i) {
        const auto [sent, dup] = broker.PublishesReceived(id, Topic(i));
        EXPECT_GE(sent + dup, 1) << Topic(i).toStdString();
        EXPECT_LE(sent + dup, 2) << Topic(i).toStdString();
        first += sent;
        again += dup;
        twice += sent + dup > 1;
    }
    // The broker read none before it went, so what the client had counted
    // on the wire (kInFlight) came again as resent, the rest for the first
    // time.
    EXPECT_EQ(again, MqttClient::kInFlight);
    EXPECT_EQ(first, count - MqttClient::kInFlight);
    std::cout << "[ broker   ] " << c.name << ": " << first << " received as first sendings, "
              << again << " as resent (DUP), " << twice << " of " << count << " twice\n";
}

INSTANTIATE_TEST_SUITE_P(Restarts, MqttRestartTest,
                         ::testing::Values(RestartCase{"KeptSessions", true, false},
                                           RestartCase{"LostSessions", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last will: retained "offline" when the station's process dies, and
// not sent after a clean end, whose own last word stays retained instead.
struct EndCase {
    const char* name;
    bool kill;
    const char* retained; // what the will topic holds afterwards
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class MqttWillTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(MqttWillTest, WillTopicTellsHowTheStationEnded) {
    const EndCase& c = GetParam();
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    const QString id = QStringLiteral("station-will");
    QProcess peer;
    peer.start(QStringLiteral(LORK_MQTT_PEER_BIN),
               {QString::number(broker.Port()), id, QStringLiteral("lork/station"),
                QStringLiteral("offline")});
    ASSERT_TRUE(peer.waitForStarted(30000));
    testsupport::ProcessLines out(peer, QProcess::StandardOutput);
    ASSERT_FALSE(out.Next(QStringLiteral("^connected"), 30s).isEmpty())
        << out.All().join('\n').toStdString();
    peer.write("publish lork/station online\n");
    ASSERT_FALSE(out.Next(QStringLiteral("^confirmed"), 30s).isEmpty());
    ASSERT_EQ(testsupport::ReadRetained(broker, QStringLiteral("lork/station"), 1),
              QStringList{QStringLiteral("lork/station online")});

    if (c.kill) {
        peer.kill();
    } else {
        peer.write("disconnect lork/station ended\n");
        ASSERT_FALSE(out.Next(QStringLiteral("^disconnected"), 60s).isEmpty());
    }
    // (waitForFinished is false for a process already seen to end.)
    ASSERT_TRUE(peer.state() == QProcess::NotRunning || peer.waitForFinished(30000))
        << out.All().join('\n').toStdString();
    EXPECT_EQ(peer.exitStatus(), c.kill ? QProcess::CrashExit : QProcess::NormalExit);
    // The broker has dealt with the end (and sent the will, if any) once it
    // logs that the client is gone.
    const QRegularExpression gone(
        QStringLiteral("Client %1 (disconnected|closed its connection)").arg(id));
    ASSERT_TRUE(WaitFor([&] { return gone.match(broker.Log()).hasMatch(); }, 30s))
        << broker.Log().toStdString();
    EXPECT_EQ(testsupport::ReadRetained(broker, QStringLiteral("lork/station"), 1),
              QStringList{QStringLiteral("lork/station ") + QString::fromUtf8(c.retained)});
}

INSTANTIATE_TEST_SUITE_P(Ends, MqttWillTest,
                         ::testing::Values(EndCase{"Killed", true, "offline"},
                                           EndCase{"Disconnected", false, "ended"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A broker that wants a user name and password. Mosquitto answers a wrong
// password, an unknown user and a missing login alike: CONNACK 5.
struct LoginCase {
    const char* name;
    const char* user;
    const char* password;
    bool accepted;
    const char* why; // part of the refusal's reason
    // The whole reason on the English screen (%1 the broker's port).
    const char* screenWhy;
};
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class MqttLoginTest : public ::testing::TestWithParam<LoginCase> {};

constexpr const char* kRefusedScreen =
    "broker 127.0.0.1:%1 refused: not authorised to connect (CONNACK 5)";

TEST_P(MqttLoginTest, BrokerAcceptsOnlyTheRightPassword) {
    const LoginCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString passwords = dir.filePath(QStringLiteral("passwords"));
    ASSERT_TRUE(testsupport::WritePasswordFile(passwords, QStringLiteral("station"),
                                               QStringLiteral("s3cret-Пароль")));
    BrokerOptions bo;
    bo.allowAnonymous = false;
    bo.passwordFile = passwords;
    MosquittoBroker broker(bo);
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();

    MqttOptions o = Options(broker, QStringLiteral("station-login"));
    o.user = QString::fromUtf8(c.user);
    o.password = QString::fromUtf8(c.password);
    Recorded r(o);
    r.client->Start();
    ASSERT_TRUE(WaitFor([&] { return !r.states.empty(); }, 30s));
    EXPECT_EQ(r.states.front().first, c.accepted) << r.states.front().second.toStdString();
    EXPECT_EQ(r.client->Connected(), c.accepted);
    if (!c.accepted) {
        const QString why = r.states.front().second;
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << why.toStdString();
        if (!o.password.isEmpty()) {
            EXPECT_FALSE(why.contains(o.password)) << why.toStdString();
        }
        // The probe of --check says the same.
        const auto probe = deliver::ProbeBroker(o, 20s);
        ASSERT_TRUE(probe.has_value());
        EXPECT_TRUE(probe->contains(QString::fromUtf8(c.why))) << probe->toStdString();
        // The screen says it in English; the text for the event log stays.
        const testsupport::EnglishScreen english;
        ASSERT_TRUE(english.Installed());
        EXPECT_EQ(r.reasons.front().ScreenText(), QString::fromUtf8(c.screenWhy).arg(o.port));
        EXPECT_EQ(r.reasons.front().LogText(), why);
        EXPECT_EQ(why, QStringLiteral("брокер 127.0.0.1:%1 отказал: нет права на подключение "
                                      "(CONNACK 5)")
                           .arg(o.port));
    } else {
        EXPECT_EQ(deliver::ProbeBroker(o, 20s), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logins, MqttLoginTest,
    ::testing::Values(LoginCase{"Right", "station", "s3cret-Пароль", true, "", ""},
                      LoginCase{"WrongPassword", "station", "guess", false,
                                "нет права на подключение", kRefusedScreen},
                      LoginCase{"UnknownUser", "intruder", "s3cret-Пароль", false,
                                "нет права на подключение", kRefusedScreen},
                      LoginCase{"NoUser", "", "", false, "нет права на подключение",
                                kRefusedScreen}),
    [](const auto& info) { return std::string(info.param.name); });

// TLS: the broker's certificate (signed by a CA the test makes) is checked
// against the CA file, and the host's name against the certificate's names.
struct TlsCase {
    const char* name;
    const char* certNames; // the broker's certificate is for these
    const char* host;
    bool ownCa; // the CA that signed the broker's certificate, or another
    bool accepted;
};
void PrintTo(const TlsCase& c, std::ostream* os) {
    *os << c.name;
}

class MqttTlsTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(MqttTlsTest, BrokerCertificateIsChecked) {
    const TlsCase& c = GetParam();
    if (std::string(c.host) == "::1" && !testsupport::HasIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    QTemporaryDir dir, otherDir;
    ASSERT_TRUE(dir.isValid() && otherDir.isValid());
    QString why;
    const auto certs =
        testsupport::MakeCertificates(dir.path(), &why, QString::fromUtf8(c.certNames));
    if (!certs && why.contains(QStringLiteral("not installed")))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(certs) << why.toStdString();
    const auto other = testsupport::MakeCertificates(otherDir.path(), &why);
    ASSERT_TRUE(other) << why.toStdString();

    BrokerOptions bo;
    bo.certFile = certs->certFile;
    bo.keyFile = certs->keyFile;
    MosquittoBroker broker(bo);
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();

    MqttOptions o = Options(broker, QStringLiteral("station-tls"));
    o.host = QString::fromUtf8(c.host);
    o.caFile = c.ownCa ? certs->caFile : other->caFile;
    Recorded r(o);
    r.client->Start();
    ASSERT_TRUE(WaitFor([&] { return !r.states.empty(); }, 30s));
    EXPECT_EQ(r.states.front().first, c.accepted) << r.states.front().second.toStdString();
    if (c.accepted) {
        const int mid = r.client->Publish("lork/tls", "1", false);
        ASSERT_GT(mid, 0);
        EXPECT_TRUE(r.AllConfirmed({mid}, 30s));
    } else {
        EXPECT_TRUE(r.states.front().second.contains(QStringLiteral("TLS")))
            << r.states.front().second.toStdString();
        EXPECT_FALSE(r.client->Connected());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, MqttTlsTest,
    ::testing::Values(TlsCase{"ByName", "IP:127.0.0.1,DNS:localhost", "localhost", true, true},
                      TlsCase{"ByAddress", "IP:127.0.0.1,DNS:localhost", "127.0.0.1", true, true},
                      TlsCase{"ByV6", "IP:::1,DNS:localhost", "::1", true, true},
                      TlsCase{"OtherCa", "IP:127.0.0.1,DNS:localhost", "127.0.0.1", false, false},
                      TlsCase{"NameNotInCertificate", "DNS:localhost", "127.0.0.1", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An attempt whose connection is refused is reported so at once, with TLS
// as without (libmosquitto alone waits out the keep-alive under TLS, the
// handshake's failed write taken for one to repeat). On ::1, where the
// refusal comes after connect() returned, as from a broker elsewhere.
TEST(MqttClientTest, ARefusedAttemptIsReportedAsRefusedWithTlsAndWithout) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString why;
    const auto certs = testsupport::MakeCertificates(dir.path(), &why);
    if (!certs && why.contains(QStringLiteral("not installed")))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(certs) << why.toStdString();
    const QString host =
        testsupport::HasIpv6Loopback() ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
    const QString refused = QString::fromLocal8Bit(strerror(ECONNREFUSED));
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        MqttOptions o;
        o.host = host;
        o.port = testsupport::FreeLoopbackPort();
        o.clientId = QStringLiteral("station-refused");
        o.keepAlive = 60s;
        if (tls)
            o.caFile = certs->caFile;
        Recorded r(o);
        r.client->Start();
        ASSERT_TRUE(WaitFor([&] { return !r.states.empty(); }, 60s));
        EXPECT_FALSE(r.states.front().first);
        EXPECT_TRUE(r.states.front().second.contains(refused))
            << r.states.front().second.toStdString();
    }
}

// --check's probe: nothing for a broker that answers, a reason otherwise,
// within the limit it was given.
TEST(ProbeBrokerTest, AnswersWithinItsLimit) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    const quint16 closed = testsupport::FreeLoopbackPort();
    struct Case {
        const char* name;
        QString host;
        quint16 port;
        std::optional<QString> whyHas; // nothing: the broker accepted
    };
    const Case cases[] = {
        {"live", QStringLiteral("127.0.0.1"), broker.Port(), std::nullopt},
        {"closed port", QStringLiteral("localhost"), closed,
         QStringLiteral("localhost:%1").arg(closed)},
        {"unknown host", QStringLiteral("no-such-broker.invalid"), 1883,
         QStringLiteral("no-such-broker.invalid")},
    };
    constexpr auto kLimit = 5s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MqttOptions o = Options(broker, QStringLiteral("station-probe"));
        o.host = c.host;
        o.port = c.port;
        QElapsedTimer clock;
        clock.start();
        const auto why = deliver::ProbeBroker(o, kLimit);
        // The limit and a margin for a loaded machine.
        EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(kLimit + 5s).count());
        ASSERT_EQ(why.has_value(), c.whyHas.has_value()) << why.value_or(QString()).toStdString();
        if (why) {
            EXPECT_TRUE(why->contains(*c.whyHas)) << why->toStdString();
        }
    }
    // The probe took a session of its own: no client of the station's name
    // came to the broker.
    EXPECT_FALSE(broker.Log().contains(QStringLiteral("as station-probe ")))
        << broker.Log().toStdString();
}
