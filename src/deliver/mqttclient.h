#pragma once
// The station's MQTT client: one broker connection kept up in the background,
// messages published with QoS 1 and each broker's PUBACK handed on as a
// confirmation. libmosquitto speaks the protocol; this class runs its network
// loop on a thread of its own, which alone calls into libmosquitto for the
// connection, and brings its answers to the main thread.
//
// MQTT 3.1.1, not 5: with clean_session false a 3.1.1 broker keeps the session
// (and what it queued for it) until the broker's own expiry, without the
// session expiry property that MQTT 5 needs for the same (with 5, clean_start
// false alone still ends the session at the disconnect). The station needs
// nothing that only 5 has; a refusal's CONNACK code tells enough.
//
// What libmosquitto (2.0) does with the messages it holds, as the tests show
// (tests/deliver/mqttclient_test.cpp):
//  - Every QoS 1 message stays in the library's memory until its PUBACK
//    comes, whatever happens to the connection, and only for as long as this
//    object lives: a new process starts with nothing (the station's outbox
//    hands it everything unconfirmed again).
//  - At each new connection the messages that were sent and not confirmed
//    go out once more (with the DUP flag), then those that were still queued,
//    in the order they were published. The library does this whether the
//    broker kept the session (CONNACK "session present") or lost it (a broker
//    restarted without persistence): the broker's PUBACK is what counts, so
//    nothing that was unconfirmed is lost in either case. Messages published
//    while there was no connection carry the DUP flag too at their first
//    sending (the library counted them as on the wire when they came).
//  - A message the broker never read (it stopped or died first) reaches it
//    once, after the reconnection: so it went in the tests, for a broker
//    stopped cleanly with persistence and for one killed without. A message
//    the broker had taken before the connection broke, but whose PUBACK was
//    lost, goes out again and so reaches subscribers twice (QoS 1 is at
//    least once; the tests did not bring that about). A message that was
//    confirmed is never sent again.
//  - Up to kInFlight messages are on the wire unconfirmed at once; the rest
//    wait in the library's queue, in order. The library numbers messages with
//    16-bit ids that repeat after 65,535 publications, and it would replace
//    an unconfirmed message by a new one with the same id: Publish refuses
//    once kMaxUnconfirmed are unconfirmed. The ids Publish returns are this
//    class's own (they repeat only after 2^31 - 1 publications), not the
//    protocol's.

#include "text/reason.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The broker's name is connected to at the first address the resolver gives
// that takes the attempt (libmosquitto's choice for a connection made in the
// background); a broker that listens at another of its name's addresses only
// is reported refused there: name it by that address.

namespace deliver {

struct MqttOptions {
    QString host; // name or address
    quint16 port = 1883;
    QString clientId;       // the session's name: the same on every start (persistent session)
    QString user, password; // empty: none. The password is never logged or shown.
    QString caFile; // set: TLS with this CA file (the broker's certificate checked, its name too)
    QByteArray willTopic, willPayload;  // the last will (QoS 1, retained), empty: none
    std::chrono::seconds keepAlive{30}; // 5 s at the least (libmosquitto's lowest)
};

class MqttClient : public QObject {
    Q_OBJECT
  public:
    // Messages on the wire before the first is confirmed.
    static constexpr int kInFlight = 100;
    // Messages published and not yet confirmed that Publish accepts.
    static constexpr int kMaxUnconfirmed = 60000;

    explicit MqttClient(MqttOptions options, QObject* parent = nullptr);
    // Stops the network thread. Without Disconnect() before, the connection is
    // dropped without a DISCONNECT, so the broker sends the last will.
    ~MqttClient() override;

    // Connects in the background and reconnects after a loss or a failed
    // attempt, with a growing pause (1 s, doubled up to 30 s; 1 s again after
    // a connection that was accepted). Once only.
    void Start();
    // A clean end: `lastTopic`/`lastPayload` (retained, QoS 1) published first
    // (after what was published before) and its PUBACK waited for up to
    // `limit`, then DISCONNECT, so that the broker drops the will. Returns
    // once the network thread has ended (the station is ending): within
    // `limit` and 2 s for the DISCONNECT. An empty lastTopic publishes
    // nothing. The connection is not taken up again.
    void Disconnect(const QByteArray& lastTopic, const QByteArray& lastPayload,
                    std::chrono::milliseconds limit);
    // The main thread's view: the broker accepted the connection and it has
    // not been seen lost since.
    bool Connected() const { return m_connected; }
    // QoS 1. Returns the message id (> 0) the confirmation will carry, or 0
    // when it was refused (a topic with wildcards or not UTF-8, too long a
    // payload, after Disconnect, too many unconfirmed: Failure says why before
    // the return). A message published while not connected is kept and sent
    // at the next connection. Does not wait for the network.
    int Publish(const QByteArray& topic, const QByteArray& payload, bool retain);

  Q_SIGNALS:
    // A change of Connected(); `why` for a loss or a refused or failed attempt
    // (the broker's CONNACK answer, the TLS error, the system's error), empty
    // on connect. While it does not connect, it comes again only when the
    // reason changes.
    void ConnectedChanged(bool connected, const text::Reason& why);
    // The broker's PUBACK for message `mid`.
    void Confirmed(int mid);
    // Why a message was refused: `mid` 0 when Publish is about to return 0;
    // otherwise a message Publish took that libmosquitto refused afterwards
    // (out of memory), which is never confirmed.
    void Failure(int mid, const text::Reason& why);

  private:
    struct Link;
    // What the network thread has posted, run on the main thread.
    Q_INVOKABLE void TakePosted();
    void OnState(bool connected, const text::Reason& why);
    void OnConfirmed(int mid);

    std::unique_ptr<Link> m_link;
    bool m_connected = false;
    bool m_ended = false; // Disconnect was called
    text::Reason m_why;
    int m_unconfirmed = 0;
    int m_lastId = 0;
};

// For --check: connects once (CONNACK accepted) within `limit` and
// disconnects, with a session of its own (the client id with "-check" after
// it, clean), so that the station's session is not touched. Nothing when the
// broker accepted, otherwise why, in Russian.
std::optional<QString> ProbeBroker(const MqttOptions& options, std::chrono::milliseconds limit);

} // namespace deliver
