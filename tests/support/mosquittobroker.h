#pragma once
// The real Mosquitto broker for the tests: started on a free loopback port
// with a configuration written into a temporary folder of its own, and the
// broker's command-line subscriber (mosquitto_sub) to see what arrived.

#include "support/testsupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace testsupport {

struct BrokerOptions {
    bool allowAnonymous = true;
    QString passwordFile;      // set: password_file (see WritePasswordFile)
    QString certFile, keyFile; // set: the listener speaks TLS with these
    bool persistence = false;  // sessions and queued messages kept across a restart
    bool websockets = false;   // a second listener with websockets on a port of its own
    QString httpDir;           // set: that listener also serves this folder over HTTP
};

class MosquittoBroker {
  public:
    explicit MosquittoBroker(BrokerOptions options = {});
    ~MosquittoBroker(); // kills the broker
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker and waits until it accepts connections. The first
    // start picks free ports (another pick when one is taken meanwhile);
    // later starts (a restart) use the same ports. False when it would not
    // start; Failure() says why.
    bool Start();
    // SIGTERM, waits for the end (a persistent broker saves). A paused broker
    // has the SIGTERM before it runs again, so that it ends without reading
    // what its clients sent meanwhile.
    void Stop();
    void Kill();   // SIGKILL, waits (nothing saved)
    void Pause();  // SIGSTOP: connections stay open, nothing is answered
    void Resume(); // SIGCONT
    bool Running() const;

    quint16 Port() const { return m_port; }
    quint16 WebsocketsPort() const { return m_wsPort; }
    QString Folder() const { return m_dir.path(); }
    QString Failure() const { return m_failure; }
    // The broker's log so far (every type, connections included).
    QString Log() const;
    // How often the log says the broker received a PUBLISH on `topic` from
    // client `clientId`: {first sendings, sendings with the DUP flag}.
    std::pair<int, int> PublishesReceived(const QString& clientId, const QString& topic) const;

  private:
    bool StartOnce();
    void WriteConfig() const;

    BrokerOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    bool m_paused = false;
    quint16 m_port = 0;
    quint16 m_wsPort = 0;
    QString m_failure;
};

// ::1 can be bound here (IPv6 is not switched off).
bool HasIpv6Loopback();

// Writes a Mosquitto password file `path` holding `user` with `password`
// (mosquitto_passwd -b); false when it cannot.
bool WritePasswordFile(const QString& path, const QString& user, const QString& password);

// A CA and a server certificate it signed, for the names `names` (a
// subjectAltName list), made with openssl in `folder`: ca.crt, server.crt,
// server.key. Nothing when openssl is missing or failed (`why` says which).
struct TestCertificates {
    QString caFile, certFile, keyFile;
};
std::optional<TestCertificates>
MakeCertificates(const QString& folder, QString* why,
                 const QString& names = QStringLiteral("IP:127.0.0.1,DNS:localhost"));

// mosquitto_sub on `broker`'s port: -v -q 1 and every line it prints kept.
// With a client id it has a persistent session (-i ID -c), so that a restart
// of it gets what was queued for it meanwhile. It must not outlive `broker`.
class MqttSubscriber {
  public:
    MqttSubscriber(const MosquittoBroker& broker, QString topic, QString clientId = QString());
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Starts it and waits until the broker confirmed the subscription.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(30));
    void Stop();
    // The messages so far, each "topic payload".
    QStringList Messages();
    // Waits until at least `count` messages came (at most `limit`).
    bool WaitForMessages(int count, std::chrono::milliseconds limit);

  private:
    void Pull();
    const MosquittoBroker& m_broker;
    QString m_topic, m_clientId;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_messages;
};

// The retained messages under `topic` on `broker`, each "topic payload": a
// subscriber that takes only retained ones and gives up after `limit` (it
// ends at once when `count` have come).
QStringList ReadRetained(const MosquittoBroker& broker, const QString& topic, int count,
                         std::chrono::seconds limit = std::chrono::seconds(10));

} // namespace testsupport
