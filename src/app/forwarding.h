#pragma once
// What the station passes on beyond its own records: the site's command, the
// MQTT broker and the SNMP managers, each a destination behind its courier and outbox
// (deliver/). Forwarding makes them from the settings, subscribes their
// couriers to the desk's events, and tells of a destination that goes down
// or comes back: a line in the event log, a tray balloon, a mark in the
// window while any is down, and a destination-down or destination-back event
// for the other destinations.

#include "alarms/desk.h"
#include "alarms/notify.h"
#include "app/stationview.h"
#include "config/mainconfig.h"
#include "deliver/commanddest.h"
#include "deliver/courier.h"
#include "deliver/mqttdest.h"
#include "deliver/snmpdest.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

namespace app {

class Forwarding : public QObject, public alarms::EventSink {
    Q_OBJECT
  public:
    Forwarding(alarms::AlarmDesk& desk, StationView& view, const deliver::StationFacts& facts,
               QObject* parent = nullptr);
    ~Forwarding() override;

    // The destinations of the settings, once the database is open. A
    // destination no longer configured has its outbox given up (the event
    // log says how many events it held); one still configured keeps it.
    void Configure(const config::NotifySettings& notify, const config::MqttSettings& mqtt,
                   const config::SnmpSettings& snmp, std::optional<qint64> bound);
    // The station ends: for up to `limit` the events still owed go out (the
    // station's end among them), then every destination stops; what is left
    // stays in the outboxes for the next run.
    void Finish(std::chrono::milliseconds limit);

    // Each configured destination: its name, whether it is up, how many
    // events wait in its outbox.
    struct DestinationState {
        QString name;
        bool up = true;
        qint64 queued = 0;
    };
    std::vector<DestinationState> States() const;
    // "dest-command=up,queued=0\tdest-mqtt=..." for each configured
    // destination, empty with none.
    QString StateFields() const;
    // The status and exchanges of the broker changed.
    void StatusChanged();
    void ExchangeChanged(qint32 serial);
    // An alarm or a deletion changes the status and the exchange's topic.
    bool Take(const alarms::Event& event) override;
    // The names of the destinations that are down.
    QStringList Down() const;

    // How long a destination may confirm nothing while events wait before it
    // is down; for tests.
    void SetDownAfter(std::chrono::milliseconds after) { m_downAfter = after; }

  private:
    struct Route;
    void Add(std::unique_ptr<deliver::Destination> destination);
    // A destination for each SNMP manager of the settings.
    void ConfigureSnmp(const config::SnmpSettings& snmp);
    // The destination stopped and taken out; its outbox given up unless
    // `giveUp` is false (the same destination made anew).
    void Remove(const QString& name, bool giveUp = true);
    Route* Find(const QString& name);
    void OnUpChanged(const QString& name, bool up, qint64 queued, const QString& detail);
    void ShowMark();

    alarms::AlarmDesk& m_desk;
    StationView& m_view;
    const deliver::StationFacts& m_facts;
    alarms::Notifier m_runner;
    std::vector<std::unique_ptr<Route>> m_routes;
    deliver::MqttDestination* m_mqtt = nullptr; // in m_routes while configured
    config::MqttSettings m_mqttSettings;
    config::SnmpSettings m_snmpSettings;
    QStringList m_snmpNames; // the SNMP managers' destinations in m_routes
    std::chrono::milliseconds m_downAfter = deliver::kDownAfter;
    bool m_configured = false;
    std::vector<alarms::Event> m_held; // taken before the first Configure
};

// The station's --check of the destinations: each configured one tried
// once (a broker connected to, a command's program looked for, an SNMP
// manager's address resolved and asked for sysUpTime); one line each for the
// site report ("mqtt: the broker at host:1883 answers"), and whether all
// answered.
struct DestinationCheck {
    QStringList lines;
    bool ok = true;
};
DestinationCheck CheckDestinations(const config::NotifySettings& notify,
                                   const config::MqttSettings& mqtt,
                                   const config::SnmpSettings& snmp,
                                   std::chrono::milliseconds limit);

} // namespace app
