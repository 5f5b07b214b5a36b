#pragma once
// The MQTT broker as a destination (settings group "MQTT", see
// config/mainconfig.h). Topics, all under lork/<name>/ with the station's
// name (characters that would part or widen a topic, "/", "+", "#", as "_"):
//
//   lork/<name>/event              every event of the outbox, QoS 1, not
//                                  retained: its JSON object (event.h), with
//                                  id and station. The broker's PUBACK
//                                  confirms it.
//   lork/<name>/status             retained: the station's state (see
//                                  StationFacts::Status), published at each
//                                  connection, at every change and at least
//                                  every kHeartbeat; the connection's last will
//                                  is the same topic with "online" false.
//   lork/<name>/exchange/<serial>  retained: each exchange of the register
//                                  (StationFacts::Exchange), at each
//                                  connection and whenever it changes.
//
// The session is persistent (the same client id on every start, clean
// session off), so the broker keeps the session of the station across a
// reconnect; what the client had in hand at a loss is sent again by it at the
// next connection, and what it never had comes from the outbox.

#include "config/mainconfig.h"
#include "deliver/destination.h"
#include "deliver/mqttclient.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <memory>

namespace deliver {

inline constexpr const char* kMqttDestination = "mqtt";
inline constexpr std::chrono::seconds kHeartbeat{60};
// Events handed to the client before the first is confirmed.
inline constexpr int kMqttWindow = 100;

// What the retained topics say, from the station.
class StationFacts {
  public:
    virtual ~StationFacts() = default;
    // The status object without "online" (the destination adds it).
    virtual QJsonObject Status() const = 0;
    // The serials of the register's exchanges, and the object of one.
    virtual QList<qint32> ExchangeSerials() const = 0;
    virtual QJsonObject Exchange(qint32 serial) const = 0;
};

// The station's name as one level of a topic.
QString TopicName(const QString& station);
// The options of the client for `mqtt` (its address already read).
MqttOptions ClientOptions(const config::MqttSettings& mqtt, const QString& station);

class MqttDestination : public Destination {
    Q_OBJECT
  public:
    MqttDestination(const config::MqttSettings& mqtt, const QString& station,
                    const StationFacts& facts, QObject* parent = nullptr);
    ~MqttDestination() override;

    QString Name() const override { return QString::fromLatin1(kMqttDestination); }
    bool Ready() const override { return m_client && m_client->Connected(); }
    int Window() const override { return kMqttWindow; }
    void Send(const alarms::OutboxEntry& entry) override;
    // The status with "online" false, then a clean end of the session.
    void Stop() override;
    text::Reason TroubleReason() const override { return m_trouble; }

    // The status changed: published again a moment later.
    void StatusChanged();
    // Exchange `serial` changed: its topic published again a moment later.
    void ExchangeChanged(qint32 serial);

    QByteArray Topic(const QString& leaf) const;

  private:
    void OnConnected(bool connected, const text::Reason& why);
    void PublishStatus();
    void PublishExchanges();
    QByteArray StatusPayload(bool online) const;

    const StationFacts& m_facts;
    QString m_topicName;
    std::unique_ptr<MqttClient> m_client;
    QHash<int, qint64> m_events; // message id → outbox seq of an event in hand
    QSet<qint32> m_changedExchanges;
    QTimer m_heartbeat;
    QTimer m_soon; // the status and changed exchanges, gathered
    bool m_statusChanged = false;
    text::Reason m_trouble;
    bool m_stopped = false;
};

} // namespace deliver
