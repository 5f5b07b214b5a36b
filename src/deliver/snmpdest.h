#pragma once
// The SNMP managers as destinations (settings group "SNMP", see
// config/mainconfig.h): every event of the outbox goes to each manager as an
// SNMPv2c or SNMPv3 inform, the notification of its kind in LORK-ALARM-MIB
// (mibs/LORK-ALARM-MIB.txt) with the objects the MIB lists for it. The
// manager's response to the inform confirms the event; no response within
// the library's retries (kInformTimeout, kInformRetries), or a response
// with an error, is a failure: the entry stays in the outbox and goes again
// after the courier's pause, with the same lorkEventId and lorkEventTime.
// Besides, every kSnmpHeartbeat a lorkHeartbeat inform, outside the outbox.
//
// Each manager is a destination of its own, with its own outbox: one that is
// away holds back nobody else. One manager is "snmp"; with several each is
// "snmp-<host>", with ":<port>" when the port is not 162, so that the names
// in the state line and the outboxes stay the same while the list changes
// around them.
//
// The session is net-snmp's single-session API on a thread of the
// destination's own: resolving the manager's name and an SNMPv3 engine
// discovery may take seconds, and nothing of them waits on the station's
// thread. Every call into the library, from any destination, holds one lock
// of the process (the library keeps state of its own, the SNMPv3 users
// among it). The library is set up once, reads no snmp.conf and keeps no
// persistent state, and logs nothing.

#include "alarms/event.h"
#include "config/mainconfig.h"
#include "deliver/destination.h"

#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace deliver {

inline constexpr const char* kSnmpDestination = "snmp";
inline constexpr std::chrono::seconds kSnmpHeartbeat{60};
inline constexpr std::chrono::milliseconds kInformTimeout{1000};
inline constexpr int kInformRetries = 3;
// A session that could not be opened (a name that does not resolve, an
// SNMPv3 manager that does not answer the engine discovery) is tried again
// after this pause.
inline constexpr std::chrono::seconds kSnmpReopen{5};

// One manager of the settings.
struct SnmpManager {
    QString name;    // of its destination: "snmp" or "snmp-<host>[:<port>]"
    QString address; // as written in "Адрес"
    QString host;
    quint16 port = config::kSnmpTrapPort;
};
// The managers of `snmp`, or why "Адрес" names none (a word that is no
// address).
struct SnmpManagers {
    std::vector<SnmpManager> managers;
    QString fault;
};
SnmpManagers ManagersOf(const config::SnmpSettings& snmp);

// The perceived severity (X.733) of an event, as lorkSeverity has it.
enum class SnmpSeverity { Cleared = 1, Indeterminate = 2, Critical = 3, Warning = 6 };
SnmpSeverity SeverityOf(const alarms::Event& event);

// The OID arcs of the MIB's module identity (enterprises.32473 unless the
// MIB says another number).
std::vector<unsigned long> MibRoot();

// The session behind one destination; lives on its thread (snmpdest.cpp).
class SnmpSession;

class SnmpDestination : public Destination {
    Q_OBJECT
  public:
    struct Options {
        std::chrono::milliseconds heartbeat = kSnmpHeartbeat; // 0: none
        std::chrono::milliseconds reopen = kSnmpReopen;
    };
    SnmpDestination(const config::SnmpSettings& snmp, SnmpManager manager, QString station,
                    QObject* parent = nullptr);
    SnmpDestination(const config::SnmpSettings& snmp, SnmpManager manager, QString station,
                    Options options, QObject* parent = nullptr);
    ~SnmpDestination() override;

    QString Name() const override { return m_manager.name; }
    bool Ready() const override { return m_ready && !m_stopped; }
    void Send(const alarms::OutboxEntry& entry) override;
    void Stop() override;
    text::Reason TroubleReason() const override { return m_trouble; }

  private:
    void OnOpened(bool ok, const text::Reason& why);
    void OnAnswered(qint64 seq, bool ok, const text::Reason& why);

    SnmpManager m_manager;
    QString m_station;
    QThread m_thread;
    SnmpSession* m_session = nullptr; // on m_thread, deleted when it ends
    QTimer m_heartbeat;
    bool m_ready = false;
    bool m_stopped = false;
    text::Reason m_trouble;
};

// --check: whether the manager's address resolves, and whether its host
// answers an SNMP GET of sysUpTime.0 with the settings' community or user
// within `limit` (a manager that is only a notification receiver, as
// snmptrapd, answers none: then the line says so). No inform is sent.
struct SnmpProbe {
    bool resolves = false;
    bool answers = false;
    QString detail; // for the report: the resolved address, or why not
};
SnmpProbe ProbeManager(const config::SnmpSettings& snmp, const SnmpManager& manager,
                       std::chrono::milliseconds limit);

} // namespace deliver
