#include "deliver/snmpdest.h"

#include "alarms/event.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <set>

#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>

// The library's headers define many short macros: after every other.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#ifndef LORK_SNMP_ROOT
#error "LORK_SNMP_ROOT (the arcs after enterprises, from mibs/LORK-ALARM-MIB.txt) is not set"
#endif

namespace deliver {
namespace {

using alarms::EventKind;

// Every call into the library holds it (callbacks run within a call).
std::recursive_mutex& LibraryLock() {
    static std::recursive_mutex lock;
    return lock;
}

// When the library was set up: sysUpTime of the informs counts from it.
QElapsedTimer& Uptime() {
    static QElapsedTimer uptime;
    return uptime;
}

constexpr const char* kNoFolder = "/dev/null/lork-alarm";

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::lock_guard lock(LibraryLock());
        // No snmp.conf of the user or the system, nothing persistent read or
        // written (/var/lib/snmp, ~/.snmp), no log on stderr.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
        // The informs are built by number: no MIB is read. The folders for
        // MIBs and for persistent state (which the library would make for
        // its certificates' index even so) are a path that can never exist.
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, kNoFolder);
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, kNoFolder);
        // A log handler that drops everything: without one the library
        // writes to stderr.
        snmp_disable_log();
        netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
        init_snmp("lork-alarm");
        Uptime().start();
    });
}

// --- The objects of LORK-ALARM-MIB ------------------------------------------

enum Object {
    StationName = 1,
    EventId,
    EventTime,
    EventText,
    Severity,
    ExchangeName,
    ExchangeSerial,
    ExchangeFolder,
    Line,
    Received,
    SensorsNow,
    SensorsMax,
    SensorsChanged,
    SensorsNowText,
    SensorsMaxText,
    SensorsChangedText,
    FirstReport,
    Port,
    Reason,
    Detail,
    Destination,
    Count,
};

constexpr int kHeartbeatNotification = 18;
constexpr std::size_t kMaxText = 1024; // the size of LorkUtf8String

struct Notification {
    EventKind kind;
    int number;
    std::vector<Object> objects;
};

// The MIB's notifications and their OBJECTS, in its order.
const std::array<Notification, 17>& Notifications() {
    static const std::array<Notification, 17> table{{
        {EventKind::Alarm,
         1,
         {StationName, EventId, EventTime, Severity, EventText, ExchangeName, ExchangeSerial,
          ExchangeFolder, Line, Received, SensorsNow, SensorsMax, SensorsChanged, SensorsNowText,
          SensorsMaxText, SensorsChangedText, FirstReport}},
        {EventKind::Deleted,
         2,
         {StationName, EventId, EventTime, Severity, EventText, ExchangeName, ExchangeSerial,
          Received, Count}},
        {EventKind::Refused,
         3,
         {StationName, EventId, EventTime, Severity, EventText, Reason, ExchangeSerial, Line}},
        {EventKind::Abandoned,
         4,
         {StationName, EventId, EventTime, Severity, EventText, Line, Detail}},
        {EventKind::LineLost,
         5,
         {StationName, EventId, EventTime, Severity, EventText, Line, Port}},
        {EventKind::LineBack,
         6,
         {StationName, EventId, EventTime, Severity, EventText, Line, Port}},
        {EventKind::ModemSilent,
         7,
         {StationName, EventId, EventTime, Severity, EventText, Line, Port}},
        {EventKind::ModemBack,
         8,
         {StationName, EventId, EventTime, Severity, EventText, Line, Port}},
        {EventKind::RecordFailed,
         9,
         {StationName, EventId, EventTime, Severity, EventText, Detail}},
        {EventKind::RecordWritten,
         10,
         {StationName, EventId, EventTime, Severity, EventText, Detail}},
        {EventKind::Started, 11, {StationName, EventId, EventTime, Severity, EventText, Detail}},
        {EventKind::Ended, 12, {StationName, EventId, EventTime, Severity, EventText, Detail}},
        {EventKind::Reminder,
         13,
         {StationName, EventId, EventTime, Severity, EventText, ExchangeName, ExchangeSerial,
          Received, Count}},
        {EventKind::DestinationDown,
         14,
         {StationName, EventId, EventTime, Severity, EventText, Destination, Count, Detail}},
        {EventKind::DestinationBack,
         15,
         {StationName, EventId, EventTime, Severity, EventText, Destination, Count, Detail}},
        {EventKind::Dropped,
         16,
         {StationName, EventId, EventTime, Severity, EventText, Destination, Count}},
        {EventKind::Test, 17, {StationName, EventId, EventTime, Severity, EventText}},
    }};
    return table;
}

std::vector<oid> Root() {
    std::vector<oid> arcs{1, 3, 6, 1, 4, 1};
    for (const unsigned long arc : MibRoot())
        arcs.push_back(arc);
    return arcs;
}

std::vector<oid> Under(std::initializer_list<oid> tail) {
    std::vector<oid> name = Root();
    name.insert(name.end(), tail);
    return name;
}

// A text as UTF-8, cut at a character's boundary within kMaxText.
QByteArray Utf8(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (std::size_t(bytes.size()) <= kMaxText)
        return bytes;
    qsizetype end = qsizetype(kMaxText);
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80) // a continuation byte
        --end;
    bytes.truncate(end);
    return bytes;
}

// The DateAndTime of `time`: 11 octets, with its offset from UTC.
QByteArray DateAndTime(const QDateTime& time) {
    const QDateTime t = time.isValid() ? time : QDateTime::currentDateTime();
    const QDate d = t.date();
    const QTime c = t.time();
    const int offset = t.offsetFromUtc() / 60;
    const int away = offset < 0 ? -offset : offset;
    QByteArray b;
    b.append(char((d.year() >> 8) & 0xFF));
    b.append(char(d.year() & 0xFF));
    b.append(char(d.month()));
    b.append(char(d.day()));
    b.append(char(c.hour()));
    b.append(char(c.minute()));
    b.append(char(c.second()));
    b.append(char(c.msec() / 100));
    b.append(offset < 0 ? '-' : '+');
    b.append(char(away / 60));
    b.append(char(away % 60));
    return b;
}

// BITS of 16 sensors: sensor n is bit n-1, counted from the first octet's
// highest bit.
QByteArray Bits(quint32 mask) {
    QByteArray b(2, '\0');
    for (int n = 0; n < config::kSensorCount; ++n)
        if ((mask >> n) & 1u)
            b[n / 8] = char(quint8(b[n / 8]) | (0x80u >> (n % 8)));
    return b;
}

// "1 Дверь; 3 Пожар": the sensors of `mask` with their names.
QString SensorText(quint32 mask, const alarms::Event& event) {
    QStringList parts;
    for (int n = 0; n < config::kSensorCount; ++n) {
        if (!((mask >> n) & 1u))
            continue;
        QString name;
        for (const alarms::NotifySensor& s : event.sensors)
            if (s.number == n + 1)
                name = s.name;
        parts << (name.isEmpty() ? QString::number(n + 1)
                                 : QStringLiteral("%1 %2").arg(n + 1).arg(name));
    }
    return parts.join(QStringLiteral("; "));
}

quint32 Word(const alarms::Event& event, const char* field) {
    return event.Field(QString::fromLatin1(field)).toUInt(nullptr, 16);
}

// The field of the event that lorkDetail or lorkCount takes, by kind.
QString DetailOf(const alarms::Event& e) {
    switch (e.kind) {
    case EventKind::RecordFailed:
    case EventKind::RecordWritten:
        return e.Field(QStringLiteral("message"));
    case EventKind::Started:
    case EventKind::Ended:
        return e.Field(QStringLiteral("workdir"));
    default:
        return e.Field(QStringLiteral("detail"));
    }
}

QString CountOf(const alarms::Event& e) {
    switch (e.kind) {
    case EventKind::Deleted:
        return e.Field(QStringLiteral("kept"));
    case EventKind::Reminder:
        return e.Field(QStringLiteral("minutes"));
    case EventKind::Dropped:
        return e.Field(QStringLiteral("count"));
    default:
        return e.Field(QStringLiteral("queued"));
    }
}

int ReasonOf(const alarms::Event& e) {
    const QString reason = e.Field(QStringLiteral("reason"));
    if (reason == u"unknown-serial")
        return 1;
    if (reason == u"wrong-password")
        return 2;
    return 3;
}

class PduBuilder {
  public:
    explicit PduBuilder(netsnmp_pdu* pdu) : m_pdu(pdu) {}

    void Add(const std::vector<oid>& name, u_char type, const void* value, std::size_t size) {
        snmp_pdu_add_variable(m_pdu, name.data(), name.size(), type, value, size);
    }
    void Text(const std::vector<oid>& name, const QString& text) {
        const QByteArray bytes = Utf8(text);
        Add(name, ASN_OCTET_STR, bytes.constData(), std::size_t(bytes.size()));
    }
    void Octets(const std::vector<oid>& name, const QByteArray& bytes) {
        Add(name, ASN_OCTET_STR, bytes.constData(), std::size_t(bytes.size()));
    }
    void Integer(const std::vector<oid>& name, long value) {
        Add(name, ASN_INTEGER, &value, sizeof value);
    }
    void Unsigned(const std::vector<oid>& name, u_long value) {
        Add(name, ASN_GAUGE, &value, sizeof value);
    }

    // sysUpTime.0 and snmpTrapOID.0, the first two of every notification.
    void Header(int notification) {
        static const std::vector<oid> sysUpTime{1, 3, 6, 1, 2, 1, 1, 3, 0};
        static const std::vector<oid> trapOid{1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
        const u_long ticks = u_long(Uptime().elapsed() / 10);
        Add(sysUpTime, ASN_TIMETICKS, &ticks, sizeof ticks);
        const std::vector<oid> name = Under({0, oid(notification)});
        Add(trapOid, ASN_OBJECT_ID, name.data(), name.size() * sizeof(oid));
    }

    void Put(Object object, const alarms::Event& e) {
        const std::vector<oid> name = Under({1, oid(object), 0});
        const auto field = [&e](const char* f) { return e.Field(QString::fromLatin1(f)); };
        const quint32 sensorWord = Word(e, "sensor_word");
        const quint32 changeWord = Word(e, "change_word");
        switch (object) {
        case StationName:
            return Text(name, e.station);
        case EventId:
            return Text(name, e.id);
        case EventTime:
            return Octets(name, DateAndTime(e.time));
        case EventText:
            return Text(name, field("text"));
        case Severity:
            return Integer(name, long(SeverityOf(e)));
        case ExchangeName:
            return Text(name, field("exchange"));
        case ExchangeSerial:
            return Integer(name, std::max(0L, field("serial").toLong()));
        case ExchangeFolder:
            return Text(name, field("folder"));
        case Line:
            return Integer(name, field("line").toLong());
        case Received:
            return Text(name, field("received"));
        case SensorsNow:
            return Octets(name, Bits(sensorWord & 0xFFFFu));
        case SensorsMax:
            return Octets(name, Bits(sensorWord >> 16));
        case SensorsChanged:
            return Octets(name, Bits(changeWord & 0xFFFFu));
        case SensorsNowText:
            return Text(name, SensorText(sensorWord & 0xFFFFu, e));
        case SensorsMaxText:
            return Text(name, SensorText(sensorWord >> 16, e));
        case SensorsChangedText:
            return Text(name, SensorText(changeWord & 0xFFFFu, e));
        case FirstReport:
            return Integer(name, field("first_report") == u"1" ? 1 : 2);
        case Port:
            return Text(name, field("port"));
        case Reason:
            return Integer(name, ReasonOf(e));
        case Detail:
            return Text(name, DetailOf(e));
        case Destination:
            return Text(name, field("destination"));
        case Count:
            return Unsigned(name, u_long(std::max(0LL, CountOf(e).toLongLong())));
        }
    }

  private:
    netsnmp_pdu* m_pdu;
};

QString LibraryError(netsnmp_session* session) {
    char* text = nullptr;
    int liberr = 0, syserr = 0;
    snmp_error(session, &liberr, &syserr, &text);
    const QString why = text ? QString::fromLocal8Bit(text) : QString();
    free(text);
    return why;
}

// The library keeps each SNMPv3 user it met (by engine and name) with its
// keys, and a later session of the same name takes those over its own:
// when the keys of a name change (new settings), the users of that name
// are forgotten first. The keys each name was last opened with, under the
// library's lock.
void ForgetChangedUser(const config::SnmpSettings& snmp) {
    static QHash<QString, QString> keysOf;
    const QString keys =
        snmp.AuthProtocol + u'\n' + snmp.AuthKey + u'\n' + snmp.PrivProtocol + u'\n' + snmp.PrivKey;
    const auto it = keysOf.constFind(snmp.User);
    if (it != keysOf.constEnd() && it.value() == keys)
        return;
    keysOf.insert(snmp.User, keys);
    const QByteArray name = snmp.User.toUtf8();
    for (usmUser* user = usm_get_userList(); user;) {
        usmUser* next = user->next;
        if (user->name && name == user->name) {
            usm_remove_user(user);
            usm_free_user(user);
        }
        user = next;
    }
}

// The session's settings for `manager`; false (with `why`) when the keys do
// not make keys of the protocol.
bool FillSession(netsnmp_session& s, const config::SnmpSettings& snmp, const QByteArray& peer,
                 const QByteArray& community, const QByteArray& user, text::Reason* why) {
    snmp_sess_init(&s);
    s.peername = const_cast<char*>(peer.constData());
    s.timeout = long(std::chrono::microseconds(kInformTimeout).count());
    s.retries = kInformRetries;
    if (!snmp.Version3()) {
        s.version = SNMP_VERSION_2c;
        s.community = reinterpret_cast<u_char*>(const_cast<char*>(community.constData()));
        s.community_len = std::size_t(community.size());
        return true;
    }
    s.version = SNMP_VERSION_3;
    ForgetChangedUser(snmp);
    s.securityName = const_cast<char*>(user.constData());
    s.securityNameLen = std::size_t(user.size());
    const QString auth = snmp.AuthProtocol.toUpper();
    if (auth.isEmpty() || auth == u"SHA" || auth == u"SHA-1" || auth == u"SHA1") {
        s.securityAuthProto = usmHMACSHA1AuthProtocol;
        s.securityAuthProtoLen = OID_LENGTH(usmHMACSHA1AuthProtocol);
    } else if (auth == u"SHA-256" || auth == u"SHA256") {
        s.securityAuthProto = usmHMAC192SHA256AuthProtocol;
        s.securityAuthProtoLen = OID_LENGTH(usmHMAC192SHA256AuthProtocol);
    } else if (auth == u"SHA-512" || auth == u"SHA512") {
        s.securityAuthProto = usmHMAC384SHA512AuthProtocol;
        s.securityAuthProtoLen = OID_LENGTH(usmHMAC384SHA512AuthProtocol);
    } else if (auth == u"MD5") {
        s.securityAuthProto = usmHMACMD5AuthProtocol;
        s.securityAuthProtoLen = OID_LENGTH(usmHMACMD5AuthProtocol);
    } else {
        //: %1 the authentication protocol named in the settings
        *why =
            text::Reason(QT_TRANSLATE_NOOP("text::Reason", "неизвестный протокол подлинности %1"),
                         {snmp.AuthProtocol});
        return false;
    }
    if (snmp.AuthKey.isEmpty()) {
        s.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        return true;
    }
    const QByteArray authKey = snmp.AuthKey.toUtf8();
    s.securityAuthKeyLen = USM_AUTH_KU_LEN;
    if (generate_Ku(s.securityAuthProto, u_int(s.securityAuthProtoLen),
                    reinterpret_cast<const u_char*>(authKey.constData()),
                    std::size_t(authKey.size()), s.securityAuthKey,
                    &s.securityAuthKeyLen) != SNMPERR_SUCCESS) {
        *why = text::Reason(
            QT_TRANSLATE_NOOP("text::Reason", "ключ подлинности не годится (не короче 8 знаков)"));
        return false;
    }
    if (snmp.PrivKey.isEmpty()) {
        s.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        return true;
    }
    s.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    const QString priv = snmp.PrivProtocol.toUpper();
    if (priv.isEmpty() || priv == u"AES" || priv == u"AES-128" || priv == u"AES128") {
        s.securityPrivProto = usmAESPrivProtocol;
        s.securityPrivProtoLen = OID_LENGTH(usmAESPrivProtocol);
    } else if (priv == u"AES-256" || priv == u"AES256") {
        s.securityPrivProto = usmAES256PrivProtocol;
        s.securityPrivProtoLen = OID_LENGTH(usmAES256PrivProtocol);
    } else if (priv == u"DES") {
        s.securityPrivProto = usmDESPrivProtocol;
        s.securityPrivProtoLen = OID_LENGTH(usmDESPrivProtocol);
    } else {
        //: %1 the privacy protocol named in the settings
        *why = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "неизвестный протокол шифрования %1"),
                            {snmp.PrivProtocol});
        return false;
    }
    const QByteArray privKey = snmp.PrivKey.toUtf8();
    s.securityPrivKeyLen = USM_PRIV_KU_LEN;
    if (generate_Ku(s.securityAuthProto, u_int(s.securityAuthProtoLen),
                    reinterpret_cast<const u_char*>(privKey.constData()),
                    std::size_t(privKey.size()), s.securityPrivKey,
                    &s.securityPrivKeyLen) != SNMPERR_SUCCESS) {
        *why = text::Reason(
            QT_TRANSLATE_NOOP("text::Reason", "ключ шифрования не годится (не короче 8 знаков)"));
        return false;
    }
    return true;
}

// The engines the library has learnt for SNMPv3 user `user`: an engine
// discovery that was answered adds one (the library opens a session whose
// discovery went unanswered all the same).
int EnginesOf(const QString& user) {
    const QByteArray name = user.toUtf8();
    int count = 0;
    for (usmUser* u = usm_get_userList(); u; u = u->next)
        if (u->name && name == u->name && u->engineIDLen > 0)
            ++count;
    return count;
}

QByteArray PeerName(const SnmpManager& manager) {
    const bool ipv6 = manager.host.contains(u':');
    return (ipv6 ? QStringLiteral("udp6:[%1]:%2") : QStringLiteral("udp:%1:%2"))
        .arg(manager.host)
        .arg(manager.port)
        .toUtf8();
}

} // namespace

// --- The session on its thread ----------------------------------------------

class SnmpSession : public QObject {
  public:
    using Opened = std::function<void(bool ok, const text::Reason& why)>;
    using Answered = std::function<void(qint64 seq, bool ok, const text::Reason& why)>;

    SnmpSession(config::SnmpSettings snmp, SnmpManager manager, QString station,
                std::chrono::milliseconds reopen, Opened opened, Answered answered)
        : m_snmp(std::move(snmp)), m_manager(std::move(manager)), m_station(std::move(station)),
          m_opened(std::move(opened)), m_answered(std::move(answered)) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &SnmpSession::OnTimeout);
        m_reopen.setSingleShot(true);
        m_reopen.setInterval(reopen);
        connect(&m_reopen, &QTimer::timeout, this, &SnmpSession::Open);
    }
    ~SnmpSession() override { Close(); }

    void Open() {
        if (m_sess || m_closed)
            return;
        const QByteArray peer = PeerName(m_manager);
        const QByteArray community = m_snmp.CommunityOrDefault().toUtf8();
        const QByteArray user = m_snmp.User.toUtf8();
        netsnmp_session s;
        text::Reason why;
        {
            const std::lock_guard lock(LibraryLock());
            if (FillSession(s, m_snmp, peer, community, user, &why)) {
                // An SNMPv3 session finds the manager's engine here (the
                // manager is authoritative for an inform).
                m_sess = snmp_sess_open(&s);
                if (!m_sess)
                    why = LibraryError(&s);
            }
        }
        if (!m_sess) {
            //: %1 the SNMP manager's address, %2 why
            m_opened(false, text::Reason(QT_TRANSLATE_NOOP("text::Reason", "нет сеанса с %1: %2"),
                                         {m_manager.address, why}));
            m_reopen.start();
            return;
        }
        netsnmp_transport* transport = snmp_sess_transport(m_sess);
        m_notifier = new QSocketNotifier(transport->sock, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SnmpSession::OnReadable);
        m_opened(true, QString());
    }

    void Send(qint64 seq, const QByteArray& payload) {
        const std::optional<alarms::Event> event = alarms::Event::FromJson(payload);
        const Notification* notification = nullptr;
        if (event)
            for (const Notification& n : Notifications())
                if (n.kind == event->kind)
                    notification = &n;
        if (!notification) {
            // An event of no notification of the MIB's (damaged entries are
            // passed over before): it could never be told, so it counts as
            // told rather than holding back all behind it.
            m_answered(seq, true, text::Reason());
            return;
        }
        if (!m_sess) {
            m_answered(seq, false,
                       text::Reason(QT_TRANSLATE_NOOP("text::Reason", "нет сеанса с %1"),
                                    {m_manager.address}));
            return;
        }
        const std::lock_guard lock(LibraryLock());
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_INFORM);
        PduBuilder b(pdu);
        b.Header(notification->number);
        for (const Object object : notification->objects)
            b.Put(object, *event);
        Post(pdu, seq);
    }

    void Heartbeat() {
        if (!m_sess)
            return;
        const std::lock_guard lock(LibraryLock());
        alarms::Event e;
        e.kind = EventKind::Test;
        e.time = QDateTime::currentDateTime();
        e.station = m_station;
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_INFORM);
        PduBuilder b(pdu);
        b.Header(kHeartbeatNotification);
        b.Put(StationName, e);
        b.Put(EventTime, e);
        b.Put(Severity, e);
        Post(pdu, -1);
    }

    // No more: what is in hand is given up unanswered.
    void Close() {
        m_closed = true;
        m_reopen.stop();
        Drop();
    }

  private:
    // One inform in the library's hands: the magic of its callback (the
    // library matches a report to its request, whatever id the report
    // carries).
    struct Request {
        SnmpSession* session;
        qint64 seq; // -1 a heartbeat
    };

    void Post(netsnmp_pdu* pdu, qint64 seq) {
        auto* request = new Request{this, seq};
        m_requests.insert(request);
        InHand().insert(request);
        if (snmp_sess_async_send(m_sess, pdu, &SnmpSession::OnResponse, request) == 0) {
            InHand().erase(request);
            m_requests.erase(request);
            delete request;
            const QString why = LibraryError(snmp_sess_session(m_sess));
            snmp_free_pdu(pdu);
            //: %1 the SNMP manager's address, %2 the SNMP library's error
            Answer(seq, false,
                   text::Reason(QT_TRANSLATE_NOOP("text::Reason", "не отправлено на %1: %2"),
                                {m_manager.address, why}));
            return;
        }
        Reschedule();
    }

    // The library may call back twice for one request (a security error,
    // then its time-out): the magic is looked up among the requests in hand
    // (under the library's lock) before it is touched.
    static std::set<Request*>& InHand() {
        static std::set<Request*> requests;
        return requests;
    }

    static int OnResponse(int op, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
        auto* request = static_cast<Request*>(magic);
        if (!InHand().erase(request))
            return 1;
        SnmpSession* self = request->session;
        self->m_requests.erase(request);
        const qint64 seq = request->seq;
        delete request;
        bool ok = false;
        text::Reason why;
        if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu &&
            pdu->command == SNMP_MSG_RESPONSE && pdu->errstat == SNMP_ERR_NOERROR) {
            ok = true;
        } else if (op == NETSNMP_CALLBACK_OP_TIMED_OUT) {
            why = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "нет ответа от %1"),
                               {self->m_manager.address});
        } else if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu) {
            //: %1 the SNMP manager's address, %2 its answer
            why = text::Reason(
                QT_TRANSLATE_NOOP("text::Reason", "%1 не принял уведомление (%2)"),
                {self->m_manager.address,
                 pdu->command == SNMP_MSG_REPORT
                     ? text::Reason(QT_TRANSLATE_NOOP("text::Reason",
                                                      "отчет об ошибке: пользователь или ключи"))
                     : text::Reason(QString::fromLatin1(snmp_errstring(int(pdu->errstat))))});
        } else {
            // Sent, and no response came (the library says why by the
            // code: a manager that refused the packet, a security error).
            //: %1 the SNMP manager's address, %2 the SNMP library's code
            why = text::Reason(
                QT_TRANSLATE_NOOP("text::Reason", "%1 не подтвердил уведомление (код %2)"),
                {self->m_manager.address, QString::number(op)});
        }
        self->m_results.push_back({seq, ok, why});
        return 1;
    }

    void OnReadable() {
        {
            const std::lock_guard lock(LibraryLock());
            if (!m_sess)
                return;
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(int(m_notifier->socket()), &fds);
            snmp_sess_read(m_sess, &fds);
        }
        Deliver();
        Reschedule();
    }

    void OnTimeout() {
        {
            const std::lock_guard lock(LibraryLock());
            if (!m_sess)
                return;
            snmp_sess_timeout(m_sess);
        }
        Deliver();
        Reschedule();
    }

    // The next retry or time-out of the library, if it has one pending.
    void Reschedule() {
        if (!m_sess)
            return;
        int fds = 0, block = 1;
        fd_set set;
        FD_ZERO(&set);
        timeval tv{};
        {
            const std::lock_guard lock(LibraryLock());
            snmp_sess_select_info(m_sess, &fds, &set, &tv, &block);
        }
        if (block) {
            m_timer.stop();
            return;
        }
        const auto wait = std::chrono::milliseconds(tv.tv_sec * 1000 + tv.tv_usec / 1000);
        m_timer.start(std::max(std::chrono::milliseconds(1), wait));
    }

    void Answer(qint64 seq, bool ok, const text::Reason& why) {
        m_results.push_back({seq, ok, why});
        Deliver();
    }

    // The answers gathered in the library's callbacks, then a failed inform
    // takes the session down: it is opened anew (a name resolved again, an
    // SNMPv3 engine found again after the manager's restart).
    void Deliver() {
        bool failed = false;
        for (const Result& r : std::exchange(m_results, {})) {
            if (r.seq < 0) // a heartbeat's
                continue;
            failed = failed || !r.ok;
            m_answered(r.seq, r.ok, r.why);
        }
        if (failed && !m_closed) {
            Drop();
            m_opened(false, text::Reason());
            m_reopen.start(std::chrono::milliseconds(0));
        }
    }

    // The session closed; what it had in hand (answered in the close or
    // not) fails.
    void Drop() {
        m_timer.stop();
        delete m_notifier;
        m_notifier = nullptr;
        if (m_sess) {
            const std::lock_guard lock(LibraryLock());
            snmp_sess_close(m_sess);
            m_sess = nullptr;
        }
        std::vector<qint64> given;
        for (const Result& r : std::exchange(m_results, {}))
            given.push_back(r.seq);
        for (Request* request : std::exchange(m_requests, {})) {
            {
                const std::lock_guard lock(LibraryLock());
                InHand().erase(request);
            }
            given.push_back(request->seq);
            delete request;
        }
        std::sort(given.begin(), given.end());
        for (const qint64 seq : given)
            if (seq >= 0)
                m_answered(seq, false,
                           text::Reason(QT_TRANSLATE_NOOP("text::Reason", "сеанс с %1 закрыт"),
                                        {m_manager.address}));
    }

    struct Result {
        qint64 seq;
        bool ok;
        text::Reason why;
    };

    config::SnmpSettings m_snmp;
    SnmpManager m_manager;
    QString m_station;
    Opened m_opened;
    Answered m_answered;
    void* m_sess = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    // Children, so that they go to the session's thread with it.
    QTimer m_timer{this};          // the library's next retry or time-out
    QTimer m_reopen{this};         // a session that could not be opened
    std::set<Request*> m_requests; // in the library's hands
    std::vector<Result> m_results;
    bool m_closed = false;
};

// --- The destination ----------------------------------------------------------

std::vector<unsigned long> MibRoot() {
    std::vector<unsigned long> arcs;
    for (const QString& arc : QString::fromLatin1(LORK_SNMP_ROOT).split(u' ', Qt::SkipEmptyParts))
        arcs.push_back(arc.toULong());
    return arcs;
}

SnmpManagers ManagersOf(const config::SnmpSettings& snmp) {
    SnmpManagers result;
    const QStringList words = snmp.Managers();
    for (const QString& word : words) {
        const auto address = config::HostAddress(word, config::kSnmpTrapPort);
        if (!address) {
            result.fault = QStringLiteral("not an address: %1").arg(word);
            result.managers.clear();
            return result;
        }
        SnmpManager m;
        m.address = word;
        m.host = address->first;
        m.port = address->second;
        m.name = QString::fromLatin1(kSnmpDestination);
        if (words.size() > 1) {
            m.name += u'-' + m.host;
            if (m.port != config::kSnmpTrapPort)
                m.name += QStringLiteral(":%1").arg(m.port);
        }
        for (const SnmpManager& other : result.managers)
            if (other.name == m.name) {
                result.fault = QStringLiteral("named twice: %1").arg(word);
                result.managers.clear();
                return result;
            }
        result.managers.push_back(m);
    }
    return result;
}

SnmpSeverity SeverityOf(const alarms::Event& event) {
    switch (event.kind) {
    case EventKind::Alarm:
        return event.Field(QStringLiteral("alarm_now")).trimmed().isEmpty()
                   ? SnmpSeverity::Cleared
                   : SnmpSeverity::Critical;
    case EventKind::LineLost:
    case EventKind::ModemSilent:
    case EventKind::Refused:
    case EventKind::Abandoned:
        return SnmpSeverity::Warning;
    case EventKind::LineBack:
    case EventKind::ModemBack:
        return SnmpSeverity::Cleared;
    default:
        return SnmpSeverity::Indeterminate;
    }
}

SnmpDestination::SnmpDestination(const config::SnmpSettings& snmp, SnmpManager manager,
                                 QString station, QObject* parent)
    : SnmpDestination(snmp, std::move(manager), std::move(station), Options{}, parent) {}

SnmpDestination::SnmpDestination(const config::SnmpSettings& snmp, SnmpManager manager,
                                 QString station, Options options, QObject* parent)
    : Destination(parent), m_manager(std::move(manager)), m_station(std::move(station)) {
    InitLibrary();
    m_trouble =
        text::Reason(QT_TRANSLATE_NOOP("text::Reason", "нет сеанса с %1"), {m_manager.address});
    m_session = new SnmpSession(
        snmp, m_manager, m_station, options.reopen,
        [this](bool ok, const text::Reason& why) {
            QMetaObject::invokeMethod(
                this, [this, ok, why] { OnOpened(ok, why); }, Qt::QueuedConnection);
        },
        [this](qint64 seq, bool ok, const text::Reason& why) {
            QMetaObject::invokeMethod(
                this, [this, seq, ok, why] { OnAnswered(seq, ok, why); }, Qt::QueuedConnection);
        });
    m_session->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_session, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("snmp ") + m_manager.address);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_session, [s = m_session] { s->Open(); }, Qt::QueuedConnection);
    if (options.heartbeat.count() > 0) {
        m_heartbeat.setInterval(options.heartbeat);
        connect(&m_heartbeat, &QTimer::timeout, this, [this] {
            if (Ready())
                QMetaObject::invokeMethod(
                    m_session, [s = m_session] { s->Heartbeat(); }, Qt::QueuedConnection);
        });
        m_heartbeat.start();
    }
}

SnmpDestination::~SnmpDestination() {
    Stop();
}

void SnmpDestination::Send(const alarms::OutboxEntry& entry) {
    if (m_stopped)
        return;
    // An entry damaged in the outbox is no event: passed over, and said.
    if (!alarms::Event::FromJson(entry.payload)) {
        Q_EMIT Unreadable(entry.seq);
        return;
    }
    QMetaObject::invokeMethod(
        m_session,
        [s = m_session, seq = entry.seq, payload = entry.payload] { s->Send(seq, payload); },
        Qt::QueuedConnection);
}

void SnmpDestination::Stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    m_heartbeat.stop();
    // The session closes on its thread, then the thread ends and deletes
    // it; what it still had is given up (it stays in the outbox).
    QMetaObject::invokeMethod(
        m_session, [s = m_session] { s->Close(); }, Qt::QueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_session = nullptr;
}

void SnmpDestination::OnOpened(bool ok, const text::Reason& why) {
    if (m_stopped)
        return;
    if (!why.IsEmpty())
        m_trouble = why;
    else if (ok)
        m_trouble = {};
    if (m_ready == ok)
        return;
    m_ready = ok;
    Q_EMIT ReadyChanged();
}

void SnmpDestination::OnAnswered(qint64 seq, bool ok, const text::Reason& why) {
    if (m_stopped)
        return;
    if (ok) {
        Q_EMIT Confirmed(seq);
    } else {
        m_trouble = why;
        Q_EMIT Failed(seq, why);
    }
}

// --- --check ------------------------------------------------------------------

SnmpProbe ProbeManager(const config::SnmpSettings& snmp, const SnmpManager& manager,
                       std::chrono::milliseconds limit) {
    SnmpProbe probe;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray host = manager.host.toUtf8();
    if (const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &found); rc != 0) {
        probe.detail = QStringLiteral("%1 does not resolve: %2")
                           .arg(manager.host, QString::fromLocal8Bit(gai_strerror(rc)));
        return probe;
    }
    char text[NI_MAXHOST] = {};
    ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
    probe.resolves = true;
    const QString resolved = QStringLiteral("%1 resolves to %2, port %3")
                                 .arg(manager.host, QString::fromLatin1(text))
                                 .arg(manager.port);

    InitLibrary();
    const std::lock_guard lock(LibraryLock());
    const QByteArray peer = PeerName(manager);
    const QByteArray community = snmp.CommunityOrDefault().toUtf8();
    const QByteArray user = snmp.User.toUtf8();
    netsnmp_session s;
    text::Reason why;
    if (!FillSession(s, snmp, peer, community, user, &why)) {
        probe.detail = resolved + QStringLiteral("; ") + why.LogText();
        return probe;
    }
    s.timeout = long(std::chrono::microseconds(limit).count());
    s.retries = 0;
    const int engines = snmp.Version3() ? EnginesOf(snmp.User) : 0;
    void* sess = snmp_sess_open(&s);
    if (!sess) {
        probe.detail = resolved + QStringLiteral("; no session: ") + LibraryError(&s);
        return probe;
    }
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    static const oid sysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    snmp_add_null_var(pdu, sysUpTime, OID_LENGTH(sysUpTime));
    netsnmp_pdu* response = nullptr;
    const int status = snmp_sess_synch_response(sess, pdu, &response);
    if (status == STAT_SUCCESS && response) {
        probe.answers = true;
        probe.detail = resolved + QStringLiteral("; it answers an SNMP GET");
    } else if (snmp.Version3()) {
        // The request learnt the manager's engine (the discovery that every
        // inform needs first) when the engine answered.
        probe.answers = EnginesOf(snmp.User) > engines;
        probe.detail = resolved + (probe.answers ? QStringLiteral("; its SNMPv3 engine answers "
                                                                  "(it takes no GET)")
                                                 : QStringLiteral("; no SNMPv3 engine answers "
                                                                  "the discovery"));
    } else {
        probe.detail = resolved + QStringLiteral("; no answer to an SNMP GET (a receiver of "
                                                 "notifications alone, as snmptrapd, answers "
                                                 "none: over UDP nothing more can be known "
                                                 "before an inform)");
    }
    if (response)
        snmp_free_pdu(response);
    snmp_sess_close(sess);
    return probe;
}

} // namespace deliver
