#include "deliver/mqttdest.h"

#include <QDateTime>
#include <QJsonDocument>

namespace deliver {
namespace {

constexpr std::chrono::milliseconds kGather{200};
constexpr std::chrono::milliseconds kEndLimit{2000};

QByteArray Compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

QString TopicName(const QString& station) {
    QString name = station;
    for (QChar& c : name)
        if (c == u'/' || c == u'+' || c == u'#' || c.unicode() < 0x20)
            c = u'_';
    return name.isEmpty() ? QStringLiteral("_") : name;
}

MqttOptions ClientOptions(const config::MqttSettings& mqtt, const QString& station) {
    MqttOptions options;
    if (const auto address = config::BrokerAddress(mqtt.Address)) {
        options.host = address->first;
        options.port = address->second;
    }
    options.clientId = QStringLiteral("lork-") + TopicName(station);
    options.user = mqtt.User;
    options.password = mqtt.Password;
    options.caFile = mqtt.Ca;
    options.willTopic = "lork/" + TopicName(station).toUtf8() + "/status";
    options.willPayload = Compact(
        QJsonObject{{QStringLiteral("online"), false}, {QStringLiteral("station"), station}});
    return options;
}

MqttDestination::MqttDestination(const config::MqttSettings& mqtt, const QString& station,
                                 const StationFacts& facts, QObject* parent)
    : Destination(parent), m_facts(facts), m_topicName(TopicName(station)),
      m_client(std::make_unique<MqttClient>(ClientOptions(mqtt, station))) {
    m_heartbeat.setInterval(kHeartbeat);
    connect(&m_heartbeat, &QTimer::timeout, this, &MqttDestination::PublishStatus);
    m_soon.setSingleShot(true);
    connect(&m_soon, &QTimer::timeout, this, [this] {
        if (std::exchange(m_statusChanged, false))
            PublishStatus();
        for (const qint32 serial : std::exchange(m_changedExchanges, {}))
            if (Ready())
                m_client->Publish(Topic(QStringLiteral("exchange/%1").arg(serial)),
                                  Compact(m_facts.Exchange(serial)), true);
    });
    connect(m_client.get(), &MqttClient::ConnectedChanged, this, &MqttDestination::OnConnected);
    connect(m_client.get(), &MqttClient::Confirmed, this, [this](int mid) {
        const auto it = m_events.constFind(mid);
        if (it == m_events.constEnd())
            return; // a retained topic's
        const qint64 seq = it.value();
        m_events.erase(it);
        Q_EMIT Confirmed(seq);
    });
    m_trouble = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "нет соединения с брокером %1"),
                             {mqtt.Address});
    m_client->Start();
}

MqttDestination::~MqttDestination() {
    Stop();
}

QByteArray MqttDestination::Topic(const QString& leaf) const {
    return QStringLiteral("lork/%1/%2").arg(m_topicName, leaf).toUtf8();
}

void MqttDestination::Send(const alarms::OutboxEntry& entry) {
    const int mid = m_client->Publish(Topic(QStringLiteral("event")), entry.payload, false);
    if (mid <= 0) {
        Q_EMIT Failed(entry.seq,
                      text::Reason(QT_TRANSLATE_NOOP("text::Reason", "брокер не принял событие")));
        return;
    }
    m_events.insert(mid, entry.seq);
}

void MqttDestination::Stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    m_heartbeat.stop();
    m_soon.stop();
    if (m_client) {
        m_client->Disconnect(Topic(QStringLiteral("status")), StatusPayload(false), kEndLimit);
        m_client.reset();
    }
}

void MqttDestination::StatusChanged() {
    m_statusChanged = true;
    if (!m_soon.isActive() && !m_stopped)
        m_soon.start(kGather);
}

void MqttDestination::ExchangeChanged(qint32 serial) {
    m_changedExchanges.insert(serial);
    if (!m_soon.isActive() && !m_stopped)
        m_soon.start(kGather);
}

void MqttDestination::OnConnected(bool connected, const text::Reason& why) {
    if (m_stopped)
        return;
    if (connected) {
        m_trouble = {};
        PublishStatus();
        PublishExchanges();
        m_heartbeat.start();
    } else {
        m_heartbeat.stop();
        if (!why.IsEmpty())
            m_trouble = why;
    }
    Q_EMIT ReadyChanged();
}

QByteArray MqttDestination::StatusPayload(bool online) const {
    QJsonObject status = m_facts.Status();
    status.insert(QStringLiteral("online"), online);
    return Compact(status);
}

void MqttDestination::PublishStatus() {
    if (Ready())
        m_client->Publish(Topic(QStringLiteral("status")), StatusPayload(true), true);
}

void MqttDestination::PublishExchanges() {
    m_changedExchanges.clear();
    for (const qint32 serial : m_facts.ExchangeSerials())
        m_client->Publish(Topic(QStringLiteral("exchange/%1").arg(serial)),
                          Compact(m_facts.Exchange(serial)), true);
}

} // namespace deliver
