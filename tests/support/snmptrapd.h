#pragma once
// net-snmp's notification receiver for the tests: snmptrapd started on a
// free loopback UDP port with a configuration of its own in a temporary
// folder (no file of the system's or the user's read, nothing persistent
// kept beyond the folder), the station's MIB loaded from mibs/, and every
// notification it takes written to its log (its standard output) as one
// line, decoded by name.

#include "support/testsupport.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

namespace testsupport {

struct TrapdOptions {
    QString community = QStringLiteral("lork-test"); // accepted for SNMPv2c
    // Set: an SNMPv3 user with SHA authentication and AES privacy.
    QString user, authKey, privKey;
};

// One notification as snmptrapd decoded it.
struct ReceivedTrap {
    QString security;     // "INFORM, SNMP v2c, community lork-test"
    QString notification; // "lorkAlarmTaken"
    // Each object of LORK-ALARM-MIB by its name ("lorkStationName") with
    // its value as snmptrapd shows it ("STRING: Станция").
    QMap<QString, QString> objects;
    QString line;

    // The value without its type: "Станция" of "STRING: Станция".
    QString Value(const QString& object) const;
};

class SnmpTrapd {
  public:
    explicit SnmpTrapd(TrapdOptions options = {});
    ~SnmpTrapd(); // kills it
    SnmpTrapd(const SnmpTrapd&) = delete;
    SnmpTrapd& operator=(const SnmpTrapd&) = delete;

    // Starts it and waits until it listens. The first start picks a free
    // port; later starts (a restart) use the same. False when it would not
    // start; Failure() says why.
    bool Start();
    void Stop(); // SIGTERM, waits for the end
    bool Running() const;

    quint16 Port() const { return m_port; }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString Failure() const { return m_failure; }
    // Its log so far, every start's.
    QString Log() const;
    // The notifications received so far, in the order they came.
    QList<ReceivedTrap> Traps() const;
    // Waits until `count` notifications came for which `which` holds.
    bool WaitForTraps(int count, std::chrono::milliseconds limit,
                      const std::function<bool(const ReceivedTrap&)>& which = {});

  private:
    bool StartOnce();

    TrapdOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_failure;
    mutable QByteArray m_output; // its log (standard output), every start's
};

// The station's MIB folder (with the three IETF modules beside it).
QString MibFolder();

} // namespace testsupport
