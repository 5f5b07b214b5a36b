#include "deliver/mqttclient.h"

#include <QMetaObject>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace deliver {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// How long one turn of the network loop waits for the socket: the longest a
// stop waits for the thread (a publish wakes the loop at once).
constexpr int kLoopMs = 200;
constexpr auto kFirstPause = 1s;
constexpr auto kLongestPause = 30s;
// How long the DISCONNECT of a clean end may take to go out.
constexpr auto kDisconnectFlush = 2s;

void InitLibrary() {
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

QString Endpoint(const MqttOptions& o) {
    return QStringLiteral("%1:%2").arg(o.host).arg(o.port);
}

QString ConnackText(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("брокер не принимает MQTT 3.1.1");
    case 2:
        return QStringLiteral("имя клиента отвергнуто");
    case 3:
        return QStringLiteral("служба брокера недоступна");
    case 4:
        return QStringLiteral("неверное имя пользователя или пароль");
    case 5:
        return QStringLiteral("нет права на подключение");
    default:
        return QStringLiteral("отказ с кодом %1").arg(code);
    }
}

// What one connection attempt or connection learnt about its end, from the
// network thread's callbacks.
struct AttemptNotes {
    int refusal = 0;  // the CONNACK code when the broker refused
    QString logError; // the last error the library logged (TLS's reasons)
};

// Why the attempt or the connection ended: `rc` of libmosquitto, `err` the
// errno right after it.
QString Why(const MqttOptions& o, int rc, int err, const AttemptNotes& notes) {
    const QString at = Endpoint(o);
    if (notes.refusal != 0)
        return QStringLiteral("брокер %1 отказал: %2 (CONNACK %3)")
            .arg(at, ConnackText(notes.refusal))
            .arg(notes.refusal);
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return QStringLiteral("нет связи с %1: %2").arg(at, QString::fromLocal8Bit(strerror(err)));
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
        return QStringLiteral("адрес узла %1 не найден").arg(o.host);
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return QStringLiteral("ошибка TLS с %1: %2")
            .arg(at, notes.logError.isEmpty() ? QString::fromUtf8(mosquitto_strerror(rc))
                                              : notes.logError);
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("связь с %1 потеряна").arg(at);
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("нет ответа от %1").arg(at);
    default:
        if (!notes.logError.isEmpty())
            return QStringLiteral("связь с %1: %2").arg(at, notes.logError);
        return QStringLiteral("связь с %1: %2").arg(at, QString::fromUtf8(mosquitto_strerror(rc)));
    }
}

std::string Std(const QString& s) {
    return s.toUtf8().toStdString();
}

// A libmosquitto handle set up from `o`; nullptr with `failure` set when the
// options cannot be used.
mosquitto* NewHandle(const MqttOptions& o, const QString& clientId, bool cleanSession,
                     bool withWill, void* userdata, QString* failure) {
    InitLibrary();
    if (o.host.isEmpty()) {
        *failure = QStringLiteral("не задан адрес брокера");
        return nullptr;
    }
    if (clientId.isEmpty()) {
        *failure = QStringLiteral("не задано имя клиента MQTT");
        return nullptr;
    }
    mosquitto* m = mosquitto_new(Std(clientId).c_str(), cleanSession, userdata);
    if (!m) {
        *failure = QStringLiteral("клиент MQTT не создан: %1")
                       .arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    int rc = mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(m, MOSQ_OPT_SEND_MAXIMUM, MqttClient::kInFlight);
    if (rc == MOSQ_ERR_SUCCESS && !o.user.isEmpty())
        rc = mosquitto_username_pw_set(m, Std(o.user).c_str(),
                                       o.password.isEmpty() ? nullptr : Std(o.password).c_str());
    if (rc == MOSQ_ERR_SUCCESS && withWill && !o.willTopic.isEmpty())
        rc = mosquitto_will_set(m, o.willTopic.constData(), int(o.willPayload.size()),
                                o.willPayload.constData(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        *failure = QStringLiteral("настройки MQTT не приняты: %1")
                       .arg(QString::fromUtf8(mosquitto_strerror(rc)));
        mosquitto_destroy(m);
        return nullptr;
    }
    if (!o.caFile.isEmpty()) {
        // The broker's certificate is checked against the CA file, and its
        // name against the host (mosquitto_tls_insecure_set stays false).
        rc = mosquitto_tls_set(m, Std(o.caFile).c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *failure = QStringLiteral("файл сертификатов %1 не принят: %2")
                           .arg(o.caFile, QString::fromUtf8(mosquitto_strerror(rc)));
            mosquitto_destroy(m);
            return nullptr;
        }
    }
    return m;
}

void OnLog(mosquitto*, void* obj, int level, const char* text) {
    if (level == MOSQ_LOG_ERR)
        static_cast<AttemptNotes*>(obj)->logError = QString::fromUtf8(text);
}

} // namespace

// The network thread's side. libmosquitto's callbacks run on that thread and
// hand what the main thread needs over with queued calls.
struct MqttClient::Link {
    MqttOptions options;
    MqttClient* owner = nullptr;
    mosquitto* mosq = nullptr;
    QString setupFailure;
    std::thread thread;

    std::mutex mutex; // guards the fields up to the network thread's own
    std::condition_variable wake;
    bool stopping = false; // the destructor: leave at once
    bool ending = false;   // Disconnect: send the DISCONNECT, then leave
    bool collecting = false;
    std::vector<int> confirmedWhileEnding;

    AttemptNotes notes;

    // The network thread's own.
    bool connected = false;

    bool Leaving() {
        std::lock_guard lock(mutex);
        return stopping || ending;
    }
    bool Stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }
    // Sleeps `pause` unless told to leave first.
    void Pause(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, pause, [this] { return stopping || ending; });
    }

    void PostState(bool c, const QString& why) {
        MqttClient* o = owner;
        QMetaObject::invokeMethod(
            o, [o, c, why] { o->OnState(c, why); }, Qt::QueuedConnection);
    }

    static void OnConnect(mosquitto*, void* obj, int rc) {
        auto* link = static_cast<Link*>(obj);
        if (rc == 0) {
            link->connected = true;
            link->PostState(true, QString());
        } else {
            std::lock_guard lock(link->mutex);
            link->notes.refusal = rc;
        }
    }
    static void OnPublish(mosquitto*, void* obj, int mid) {
        auto* link = static_cast<Link*>(obj);
        MqttClient* o = link->owner;
        QMetaObject::invokeMethod(
            o, [o, mid] { o->OnConfirmed(mid); }, Qt::QueuedConnection);
        std::lock_guard lock(link->mutex);
        if (link->collecting) {
            link->confirmedWhileEnding.push_back(mid);
            link->wake.notify_all();
        }
    }
    // Also called on the main thread (within mosquitto_publish).
    static void OnLogLine(mosquitto* m, void* obj, int level, const char* text) {
        if (level != MOSQ_LOG_ERR)
            return;
        auto* link = static_cast<Link*>(obj);
        std::lock_guard lock(link->mutex);
        OnLog(m, &link->notes, level, text);
    }
    AttemptNotes Notes() {
        std::lock_guard lock(mutex);
        return notes;
    }

    void Run() {
        const std::string host = Std(options.host);
        const int keepAlive =
            int(std::max<std::chrono::seconds::rep>(options.keepAlive.count(), 5));
        std::chrono::milliseconds pause = kFirstPause;
        while (!Leaving()) {
            {
                std::lock_guard lock(mutex);
                notes = {};
            }
            errno = 0;
            int rc = mosquitto_connect_async(mosq, host.c_str(), options.port, keepAlive);
            int err = errno;
            if (rc == MOSQ_ERR_SUCCESS) {
                while (!Leaving()) {
                    rc = mosquitto_loop(mosq, kLoopMs, 1);
                    err = errno;
                    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq) < 0)
                        break;
                }
            }
            if (Leaving())
                break;
            if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN)
                rc = MOSQ_ERR_CONN_LOST;
            const bool was = connected;
            connected = false;
            PostState(false, Why(options, rc, err, Notes()));
            if (was)
                pause = kFirstPause;
            Pause(pause);
            pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
        }
        if (Stopping())
            return;
        // A clean end: the DISCONNECT that Disconnect queued goes out, and
        // libmosquitto closes the socket once it has.
        const auto until = Clock::now() + kDisconnectFlush;
        while (mosquitto_socket(mosq) >= 0 && Clock::now() < until && !Stopping()) {
            if (mosquitto_loop(mosq, 50, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
    }
};

MqttClient::MqttClient(MqttOptions options, QObject* parent)
    : QObject(parent), m_link(std::make_shared<Link>()) {
    m_link->options = std::move(options);
    m_link->owner = this;
    m_link->mosq = NewHandle(m_link->options, m_link->options.clientId, false, true, m_link.get(),
                             &m_link->setupFailure);
    if (m_link->mosq) {
        mosquitto_threaded_set(m_link->mosq, true);
        mosquitto_connect_callback_set(m_link->mosq, &Link::OnConnect);
        mosquitto_publish_callback_set(m_link->mosq, &Link::OnPublish);
        mosquitto_log_callback_set(m_link->mosq, &Link::OnLogLine);
    }
}

MqttClient::~MqttClient() {
    {
        std::lock_guard lock(m_link->mutex);
        m_link->stopping = true;
    }
    m_link->wake.notify_all();
    if (m_link->thread.joinable())
        m_link->thread.join();
    // Closes the socket without a DISCONNECT (unless Disconnect sent one).
    if (m_link->mosq)
        mosquitto_destroy(m_link->mosq);
}

void MqttClient::Start() {
    if (m_link->thread.joinable() || m_link->ending)
        return;
    if (!m_link->mosq) {
        m_link->PostState(false, m_link->setupFailure);
        return;
    }
    Link* link = m_link.get();
    link->thread = std::thread([link] { link->Run(); });
}

void MqttClient::Disconnect(const QByteArray& lastTopic, const QByteArray& lastPayload,
                            std::chrono::milliseconds limit) {
    if (!m_link->mosq)
        return;
    Link& link = *m_link;
    if (!lastTopic.isEmpty()) {
        {
            std::lock_guard lock(link.mutex);
            link.collecting = true;
        }
        int mid = 0;
        const int rc = mosquitto_publish(link.mosq, &mid, lastTopic.constData(),
                                         int(lastPayload.size()), lastPayload.constData(), 1, true);
        // Never started: no thread would send it.
        if ((rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) && mid > 0 &&
            link.thread.joinable()) {
            std::unique_lock lock(link.mutex);
            link.wake.wait_for(lock, limit, [&] {
                const auto& got = link.confirmedWhileEnding;
                return link.stopping || std::find(got.begin(), got.end(), mid) != got.end();
            });
        }
    }
    {
        std::lock_guard lock(link.mutex);
        link.ending = true;
        link.collecting = false;
    }
    link.wake.notify_all();
    // Queues the DISCONNECT for the network thread (and marks the handle as
    // ending, so that libmosquitto takes no connection up again).
    mosquitto_disconnect(link.mosq);
    if (link.thread.joinable())
        link.thread.join();
    if (m_connected) {
        m_connected = false;
        m_why.clear();
        Q_EMIT ConnectedChanged(false, QString());
    }
}

int MqttClient::Publish(const QByteArray& topic, const QByteArray& payload, bool retain) {
    QString why;
    int mid = 0;
    if (!m_link->mosq) {
        why = m_link->setupFailure;
    } else if (m_link->ending) {
        why = QStringLiteral("клиент MQTT уже отключён");
    } else if (m_unconfirmed >= kMaxUnconfirmed) {
        why = QStringLiteral("у брокера не подтверждено %1 сообщений").arg(m_unconfirmed);
    } else {
        const int rc = mosquitto_publish(m_link->mosq, &mid, topic.constData(), int(payload.size()),
                                         payload.constData(), 1, retain);
        // Without a connection the library keeps the message in its queue
        // and answers "no connection": it goes out at the next one.
        if ((rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) && mid > 0) {
            ++m_unconfirmed;
            return mid;
        }
        why = QStringLiteral("сообщение для %1 не принято: %2")
                  .arg(QString::fromUtf8(topic), QString::fromUtf8(mosquitto_strerror(rc)));
    }
    Q_EMIT Failure(why);
    return 0;
}

void MqttClient::OnState(bool connected, const QString& why) {
    if (connected == m_connected && why == m_why)
        return;
    m_connected = connected;
    m_why = why;
    Q_EMIT ConnectedChanged(connected, why);
}

void MqttClient::OnConfirmed(int mid) {
    if (m_unconfirmed > 0)
        --m_unconfirmed;
    Q_EMIT Confirmed(mid);
}

namespace {

struct ProbeResult {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<QString> why;
};

struct ProbeNotes {
    AttemptNotes notes;
    bool accepted = false;
    bool answered = false;
};

std::optional<QString> RunProbe(const MqttOptions& o, Clock::time_point deadline) {
    ProbeNotes probe;
    QString failure;
    mosquitto* m =
        NewHandle(o, o.clientId + QStringLiteral("-check"), true, false, &probe, &failure);
    if (!m)
        return failure;
    mosquitto_connect_callback_set(m, [](mosquitto*, void* obj, int rc) {
        auto* p = static_cast<ProbeNotes*>(obj);
        p->answered = true;
        p->accepted = rc == 0;
        if (rc != 0)
            p->notes.refusal = rc;
    });
    mosquitto_log_callback_set(m, [](mosquitto* mq, void* obj, int level, const char* text) {
        OnLog(mq, &static_cast<ProbeNotes*>(obj)->notes, level, text);
    });
    const int keepAlive = int(std::max<std::chrono::seconds::rep>(o.keepAlive.count(), 5));
    errno = 0;
    int rc = mosquitto_connect_async(m, Std(o.host).c_str(), o.port, keepAlive);
    int err = errno;
    while (rc == MOSQ_ERR_SUCCESS && !probe.answered && Clock::now() < deadline) {
        rc = mosquitto_loop(m, 50, 1);
        err = errno;
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m) < 0)
            rc = MOSQ_ERR_CONN_LOST;
    }
    std::optional<QString> why;
    if (probe.accepted) {
        mosquitto_disconnect(m);
        const auto until = Clock::now() + 1s;
        while (mosquitto_socket(m) >= 0 && Clock::now() < until &&
               mosquitto_loop(m, 50, 1) == MOSQ_ERR_SUCCESS) {
        }
    } else if (rc == MOSQ_ERR_SUCCESS) {
        why = QStringLiteral("нет ответа от %1").arg(Endpoint(o));
    } else {
        why = Why(o, rc, err, probe.notes);
    }
    mosquitto_destroy(m);
    return why;
}

} // namespace

std::optional<QString> ProbeBroker(const MqttOptions& options, std::chrono::milliseconds limit) {
    // The attempt runs on a thread of its own: a name lookup may take longer
    // than `limit`, and the answer must not. A thread that is still looking
    // up when the limit passes ends by itself later.
    auto result = std::make_shared<ProbeResult>();
    const auto deadline = Clock::now() + limit;
    std::thread([result, options, deadline] {
        auto why = RunProbe(options, deadline);
        std::lock_guard lock(result->mutex);
        result->why = std::move(why);
        result->finished = true;
        result->done.notify_all();
    }).detach();
    std::unique_lock lock(result->mutex);
    if (!result->done.wait_until(lock, deadline + 100ms, [&] { return result->finished; }))
        return QStringLiteral("нет ответа от %1 за %2 с")
            .arg(Endpoint(options))
            .arg(double(limit.count()) / 1000.0, 0, 'g', 3);
    return result->why;
}

} // namespace deliver
