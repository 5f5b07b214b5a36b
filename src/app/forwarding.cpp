/*
 * Keeps one route, a destination with its courier, for each configured receiver and brings the set
 * in line with the settings whenever Configure runs. Events do not pass through Forwarding on
 * their way out: the desk hands them to each subscribed courier directly. Forwarding subscribes
 * too, to hold events that come before the first Configure and to refresh the broker's status. A
 * destination's name ties everything together: it finds the route, names the outbox to clear and
 * appears in messages. Finish gives the couriers a last chance to send, then takes the routes
 * down.
 */
#include "app/forwarding.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace app {
namespace {

// A manager that takes no GET (snmptrapd) leaves the check waiting this long.
constexpr std::chrono::milliseconds kSnmpProbeLimit{2000};

} // namespace

// Members are destroyed in reverse order, so the courier goes before the destination it was given
// by reference. Keep the destination first.
struct Forwarding::Route {
    std::unique_ptr<deliver::Destination> destination;
    std::unique_ptr<deliver::Courier> courier;
};

// Subscribes at once, so that events published before Configure are not missed. The desk, the view
// and the facts are kept by reference and must outlive this object.
Forwarding::Forwarding(alarms::AlarmDesk& desk, StationView& view,
                       const deliver::StationFacts& facts, QObject* parent)
    : QObject(parent), m_desk(desk), m_view(view), m_facts(facts),
      m_runner([&desk](const QString& line) { desk.LogEvent(line); }) {
    m_desk.Subscribe(*this);
}

bool Forwarding::Take(const alarms::Event& event) {
    // Before the first Configure (a port that failed at the start, the
    // register's scan) the events wait here for the destinations.
    if (!m_configured)
        m_held.push_back(event);
    // Before a broker is configured both calls do nothing, because m_mqtt is null. A serial that
    // is not a number becomes 0.
    if (event.kind == alarms::EventKind::Alarm || event.kind == alarms::EventKind::Deleted) {
        StatusChanged();
        ExchangeChanged(event.Field(QStringLiteral("serial")).toInt());
    }
    return true;
}

// The desk must forget this object and the couriers before the members are destroyed, or it would
// go on calling dead sinks. After Finish the list is empty and only this object is left to
// unsubscribe.
Forwarding::~Forwarding() {
    m_desk.Unsubscribe(*this);
    for (const std::unique_ptr<Route>& route : m_routes)
        m_desk.Unsubscribe(*route->courier);
}

Forwarding::Route* Forwarding::Find(const QString& name) {
    for (const std::unique_ptr<Route>& route : m_routes)
        if (route->courier->Name() == name)
            return route.get();
    return nullptr;
}

// May be called again with new settings: each destination is added, removed, made anew or left
// alone by comparing the settings with the routes that exist. The held events come after that,
// since they need the couriers in place.
void Forwarding::Configure(const config::NotifySettings& notify, const config::MqttSettings& mqtt,
                           const config::SnmpSettings& snmp, std::optional<qint64> bound) {
    alarms::StationDb& db = m_desk.Db();
    if (bound)
        db.SetBound(*bound);
    // The command destination works through m_runner, so a changed command takes effect here
    // without making its route anew.
    m_runner.SetCommand(notify.Command);
    const QString command = QString::fromLatin1(deliver::kCommandDestination);
    if (m_runner.Enabled()) {
        if (!Find(command))
            Add(std::make_unique<deliver::CommandDestination>(m_runner));
    } else {
        // Called even when there is no such route: Remove then still clears an outbox left in the
        // database by an earlier run.
        Remove(command);
    }
    const QString broker = QString::fromLatin1(deliver::kMqttDestination);
    // Three cases: switched off, the route goes and its outbox is given up; changed, only the
    // route goes and the next step makes a new one; unchanged, the running route is not touched.
    if (!mqtt.Enabled())
        Remove(broker);
    else if (Find(broker) && !(mqtt == m_mqttSettings))
        Remove(broker, false); // made anew with the new settings, its outbox kept
    if (mqtt.Enabled() && !Find(broker)) {
        m_mqttSettings = mqtt;
        auto destination =
            std::make_unique<deliver::MqttDestination>(mqtt, m_desk.StationName(), m_facts);
        // The plain pointer is taken before ownership moves into the route. Remove and Finish must
        // reset it whenever that route goes.
        m_mqtt = destination.get();
        Add(std::move(destination));
    }
    if (!mqtt.Enabled())
        m_mqttSettings = {};
    ConfigureSnmp(snmp);
    // The exchange makes this block run on the first call only. The events go straight to the
    // couriers, since publishing them again would also reach the desk's other subscribers.
    if (!std::exchange(m_configured, true) && !m_held.empty()) {
        // Their entries in one transaction, in the order they came.
        if (db.IsOpen())
            db.Begin();
        for (const alarms::Event& event : m_held)
            for (const std::unique_ptr<Route>& route : m_routes)
                route->courier->Take(event);
        if (db.IsOpen())
            if (const QString failed = db.Commit(); !failed.isEmpty())
                m_desk.LogEvent(failed);
    }
    // With no destination configured, the held events are dropped here.
    m_held.clear();
    // A destination that was down may just have been removed, and its name must leave the mark.
    ShowMark();
}

// Compares the managers wanted now with those of the last call. With A and B before, B and C now,
// A is removed and its outbox cleared, B is made anew with its outbox kept, and C is added.
void Forwarding::ConfigureSnmp(const config::SnmpSettings& snmp) {
    const deliver::SnmpManagers wanted = deliver::ManagersOf(snmp);
    // A fault in the addresses is only logged; the managers that were still recognised are set up
    // all the same.
    if (!wanted.fault.isEmpty())
        m_desk.LogEvent(QStringLiteral("Настройки SNMP: адрес не годится (%1)").arg(wanted.fault));
    QStringList names;
    for (const deliver::SnmpManager& manager : wanted.managers)
        names << manager.name;
    // A manager no longer named gives up its outbox; one still named is made
    // anew when the settings changed, its outbox kept.
    const bool changed = !(snmp == m_snmpSettings);
    // The exchange empties m_snmpNames while the loop walks the old list. Only managers left
    // running are put back, so the loop below adds all the others.
    for (const QString& name : std::exchange(m_snmpNames, {}))
        if (!names.contains(name))
            Remove(name);
        else if (changed)
            Remove(name, false);
        else
            m_snmpNames << name;
    m_snmpSettings = snmp;
    for (const deliver::SnmpManager& manager : wanted.managers) {
        // Names are recorded as they are added, so a second manager with the same name in one list
        // is skipped too.
        if (m_snmpNames.contains(manager.name))
            continue;
        m_snmpNames << manager.name;
        Add(std::make_unique<deliver::SnmpDestination>(snmp, manager, m_desk.StationName()));
    }
}

// Takes ownership and wires the courier up before it joins the list. The route lives on the heap,
// so the reference the desk gets stays good when the vector grows.
void Forwarding::Add(std::unique_ptr<deliver::Destination> destination) {
    auto route = std::make_unique<Route>();
    route->destination = std::move(destination);
    const QString name = route->destination->Name();
    route->courier = std::make_unique<deliver::Courier>(
        m_desk.Db(), *route->destination, [this](const QString& line) { m_desk.LogEvent(line); },
        m_downAfter);
    // The name is captured by value because the handler runs long after this function has
    // returned.
    connect(route->courier.get(), &deliver::Courier::UpChanged, this,
            [this, name](bool up, qint64 queued, const QString& detail) {
                OnUpChanged(name, up, queued, detail);
            });
    connect(route->courier.get(), &deliver::Courier::Dropped, this,
            [this, name](qint64 count) { m_desk.Publish(alarms::DroppedEvent(count, name)); });
    // Connected second, so with direct calls the broker's status is refreshed after OnUpChanged
    // has finished.
    connect(route->courier.get(), &deliver::Courier::UpChanged, this, &Forwarding::StatusChanged);
    m_desk.Subscribe(*route->courier);
    m_routes.push_back(std::move(route));
}

// Looks for the route first, then deals with the outbox whether or not a route was found.
void Forwarding::Remove(const QString& name, bool giveUp) {
    for (auto it = m_routes.begin(); it != m_routes.end(); ++it) {
        if ((*it)->courier->Name() != name)
            continue;
        // The courier is cut off from new events and stopped before it is destroyed.
        m_desk.Unsubscribe(*(*it)->courier);
        (*it)->courier->Stop();
        // Cleared before the erase frees the object, or StatusChanged would call into a destroyed
        // destination.
        if ((*it)->destination.get() == m_mqtt)
            m_mqtt = nullptr;
        m_routes.erase(it);
        // The erase has invalidated the iterator, so the loop must not go on.
        break;
    }
    // An outbox without its destination is given up, once, said in the log.
    alarms::StationDb& db = m_desk.Db();
    if (!giveUp || !db.IsOpen())
        return;
    // A database error is logged and ends here, so Configure goes on with the other destinations.
    try {
        if (const qint64 given = db.Clear(name); given > 0)
            m_desk.LogEvent(QStringLiteral("Получатель %1 выключен, не отправлено событий: %2")
                                .arg(name)
                                .arg(given));
    } catch (const std::exception& e) {
        m_desk.LogEvent(QString::fromUtf8(e.what()));
    }
}

void Forwarding::OnUpChanged(const QString& name, bool up, qint64 queued, const QString& detail) {
    // The event's text, for the log and the receivers, is the station's own;
    // the balloon says the same in the language of the screen.
    const alarms::Event event = alarms::DestinationEvent(!up, name, queued, detail);
    QString shown;
    if (up) {
        shown = tr("Получатель %1 снова подтверждает события").arg(name);
    } else {
        // The balloon takes its reason from the courier in screen words, not from `detail`, which
        // goes into the event. A missing route just means no reason is shown.
        const Route* route = Find(name);
        const QString why = route ? route->courier->DownReason().ScreenText() : QString();
        // Without a reason the brackets are left out. The reason is filled in last, so percent
        // signs in it are not read as placeholders.
        shown =
            why.isEmpty()
                ? tr("Получатель %1 не подтверждает события, в очереди: %2").arg(name).arg(queued)
                : tr("Получатель %1 не подтверждает события, в очереди: %2 (%3)")
                      .arg(name)
                      .arg(queued)
                      .arg(why);
    }
    m_view.TrayBalloon(Balloon{shown});
    ShowMark();
    m_desk.Publish(event); // its line in the event log among the rest
}

QStringList Forwarding::Down() const {
    QStringList down;
    for (const std::unique_ptr<Route>& route : m_routes)
        if (!route->courier->Up())
            down << route->courier->Name();
    return down;
}

// Asks all couriers afresh instead of tracking changes, so it can be called after any change. With
// none down it passes an empty text.
void Forwarding::ShowMark() {
    const QStringList down = Down();
    m_view.SetDestinationMark(
        down.isEmpty() ? QString()
                       : tr("Нет подтверждений: %1").arg(down.join(QStringLiteral(", "))));
}

std::vector<Forwarding::DestinationState> Forwarding::States() const {
    std::vector<DestinationState> states;
    for (const std::unique_ptr<Route>& route : m_routes)
        states.push_back({route->courier->Name(), route->courier->Up(), route->courier->Queued()});
    return states;
}

QString Forwarding::StateFields() const {
    QStringList fields;
    // Both values go into one arg() call, so a "%2" in a name would stay literal. Fields are
    // joined by tabs, with none at either end.
    for (const std::unique_ptr<Route>& route : m_routes)
        fields << QStringLiteral("dest-%1=%2")
                      .arg(route->courier->Name(), route->courier->StateText());
    return fields.join(u'\t');
}

void Forwarding::StatusChanged() {
    if (m_mqtt)
        m_mqtt->StatusChanged();
}

void Forwarding::ExchangeChanged(qint32 serial) {
    if (m_mqtt)
        m_mqtt->ExchangeChanged(serial);
}

void Forwarding::Finish(std::chrono::milliseconds limit) {
    // Only a destination that is up, ready and has work left is worth waiting for; one that is
    // down does not delay the end, and its events stay queued.
    const auto owed = [this] {
        for (const std::unique_ptr<Route>& route : m_routes)
            if (route->courier->Up() && route->destination->Ready() && !route->courier->Idle())
                return true;
        return false;
    };
    if (owed()) {
        // The couriers need a running event loop to send and hear confirmations, so a local one
        // runs here. It looks every 20 ms and stops when nothing is owed or the time is up; with a
        // limit of 3000 ms it ends at the first tick at or after that.
        QEventLoop loop;
        QTimer check;
        QElapsedTimer spent;
        spent.start();
        connect(&check, &QTimer::timeout, &loop, [&] {
            if (!owed() || spent.elapsed() >= limit.count())
                loop.quit();
        });
        check.start(20);
        // User input is held back, so a click cannot start new work while the station is ending.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    for (const std::unique_ptr<Route>& route : m_routes) {
        m_desk.Unsubscribe(*route->courier);
        route->courier->Stop();
    }
    m_routes.clear();
    // This object stays subscribed until its destructor, so a late alarm can still reach
    // StatusChanged; the null pointer makes that harmless.
    m_mqtt = nullptr;
    // Comes last, because the command destination works through the runner until its route is
    // gone.
    m_runner.Finish(std::chrono::milliseconds(0));
}

// A failure only clears `ok`, and the remaining destinations are still tried, so the report covers
// them all. With nothing configured there are no lines and the check passes.
DestinationCheck CheckDestinations(const config::NotifySettings& notify,
                                   const config::MqttSettings& mqtt,
                                   const config::SnmpSettings& snmp,
                                   std::chrono::milliseconds limit) {
    DestinationCheck check;
    // Splitting respects quotes, so a quoted program path with spaces stays one word. Only that
    // first word is checked; the command is not run.
    const QStringList words = QProcess::splitCommand(notify.Command);
    if (!words.isEmpty()) {
        const QString& program = words.first();
        // A name with a slash is taken as a path, any other is searched for in PATH. A failed
        // search gives an empty path, which the next test rejects.
        const QFileInfo file(program.contains(u'/') ? program
                                                    : QStandardPaths::findExecutable(program));
        // Directories can carry the execute permission too, so being a regular file is tested as
        // well.
        if (file.isFile() && file.isExecutable()) {
            check.lines << QStringLiteral("command: %1 found").arg(file.absoluteFilePath());
        } else {
            check.ok = false;
            check.lines << QStringLiteral("command: not found: %1").arg(program);
        }
    }
    if (mqtt.Enabled()) {
        // The address is parsed first, so a malformed one is reported as such and no connection is
        // tried. The probe returns a reason on failure and nothing when the broker answers.
        if (!config::BrokerAddress(mqtt.Address)) {
            check.ok = false;
            check.lines << QStringLiteral("mqtt: not an address: %1").arg(mqtt.Address);
        } else if (const std::optional<QString> why = deliver::ProbeBroker(
                       deliver::ClientOptions(mqtt, config::StationName(mqtt)), limit)) {
            check.ok = false;
            check.lines << QStringLiteral("mqtt: no answer: ") + *why;
        } else {
            check.lines << QStringLiteral("mqtt: the broker at %1 answers").arg(mqtt.Address);
        }
    }
    if (snmp.Enabled()) {
        const deliver::SnmpManagers managers = deliver::ManagersOf(snmp);
        if (!managers.fault.isEmpty()) {
            check.ok = false;
            check.lines << QStringLiteral("snmp: ") + managers.fault;
        }
        for (const deliver::SnmpManager& manager : managers.managers) {
            // Each manager gets the shorter of the two limits: 5000 ms becomes 2000, 500 stays
            // 500. They are asked one after another, so the waits add up.
            const deliver::SnmpProbe probe = deliver::ProbeManager(
                snmp, manager, std::min<std::chrono::milliseconds>(limit, kSnmpProbeLimit));
            // A manager that takes no GET may still take informs: only a
            // name that does not resolve, or an SNMPv3 engine that does not
            // answer, fails the check.
            if (!probe.resolves || (snmp.Version3() && !probe.answers))
                check.ok = false;
            check.lines << QStringLiteral("%1: %2").arg(manager.name, probe.detail);
        }
    }
    return check;
}

} // namespace app
