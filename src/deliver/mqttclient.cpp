#include "deliver/mqttclient.h"

#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace deliver {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The longest one turn of the network loop waits (a request or the socket
// wakes it at once): libmosquitto's keep-alive and retries run between turns.
constexpr int kLoopMs = 250;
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

text::Reason ConnackText(int code) {
    switch (code) {
    case 1:
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "брокер не принимает MQTT 3.1.1"));
    case 2:
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "имя клиента отвергнуто"));
    case 3:
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "служба брокера недоступна"));
    case 4:
        return text::Reason(
            QT_TRANSLATE_NOOP("text::Reason", "неверное имя пользователя или пароль"));
    case 5:
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "нет права на подключение"));
    default:
        //: %1 is the CONNACK code of the broker's refusal
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "отказ с кодом %1"),
                            {QString::number(code)});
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
text::Reason Why(const MqttOptions& o, int rc, int err, const AttemptNotes& notes) {
    const QString at = Endpoint(o);
    if (notes.refusal != 0)
        //: %1 the broker's host:port, %2 its reason, %3 the CONNACK code
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "брокер %1 отказал: %2 (CONNACK %3)"),
                            {at, ConnackText(notes.refusal), QString::number(notes.refusal)});
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        //: %1 host:port, %2 the system's error
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "нет связи с %1: %2"),
                            {at, QString::fromLocal8Bit(strerror(err))});
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "адрес узла %1 не найден"), {o.host});
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        //: %1 host:port, %2 the TLS library's error
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "ошибка TLS с %1: %2"),
                            {at, notes.logError.isEmpty()
                                     ? QString::fromUtf8(mosquitto_strerror(rc))
                                     : notes.logError});
    case MOSQ_ERR_CONN_LOST:
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "связь с %1 потеряна"), {at});
    case MOSQ_ERR_KEEPALIVE:
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "нет ответа от %1"), {at});
    default:
        //: %1 host:port, %2 the MQTT library's error
        return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "связь с %1: %2"),
                            {at, notes.logError.isEmpty()
                                     ? QString::fromUtf8(mosquitto_strerror(rc))
                                     : notes.logError});
    }
}

std::string Std(const QString& s) {
    return s.toUtf8().toStdString();
}

// A libmosquitto handle set up from `o`; nullptr with `failure` set when the
// options cannot be used.
mosquitto* NewHandle(const MqttOptions& o, const QString& clientId, bool cleanSession,
                     bool withWill, void* userdata, text::Reason* failure) {
    InitLibrary();
    if (o.host.isEmpty()) {
        *failure = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "не задан адрес брокера"));
        return nullptr;
    }
    if (clientId.isEmpty()) {
        *failure = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "не задано имя клиента MQTT"));
        return nullptr;
    }
    mosquitto* m = mosquitto_new(Std(clientId).c_str(), cleanSession, userdata);
    if (!m) {
        *failure = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "клиент MQTT не создан: %1"),
                                {QString::fromLocal8Bit(strerror(errno))});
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
        *failure = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "настройки MQTT не приняты: %1"),
                                {QString::fromUtf8(mosquitto_strerror(rc))});
        mosquitto_destroy(m);
        return nullptr;
    }
    if (!o.caFile.isEmpty()) {
        // The broker's certificate is checked against the CA file, and its
        // name against the host (mosquitto_tls_insecure_set stays false).
        rc = mosquitto_tls_set(m, Std(o.caFile).c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            //: %1 the CA file's name, %2 the MQTT library's error
            *failure = text::Reason(
                QT_TRANSLATE_NOOP("text::Reason", "файл сертификатов %1 не принят: %2"),
                {o.caFile, QString::fromUtf8(mosquitto_strerror(rc))});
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

// The network thread's side. Every call into libmosquitto for the station's
// handle is made on that thread, so the handle is never shared between
// threads: libmosquitto's locking for a publish from another thread than its
// loop's has had races (the loop's keep-alive time, unlocked until 2.0.15;
// Debian 12 has 2.0.11). The main thread hands messages and the end over
// through a queue and an eventfd; the callbacks, on the network thread too,
// hand confirmations and state back with queued calls.
struct MqttClient::Link {
    struct Outgoing {
        int id;
        QByteArray topic, payload;
        bool retain;
    };
    struct End {
        QByteArray topic, payload;
        std::chrono::milliseconds limit;
    };

    MqttOptions options;
    MqttClient* owner = nullptr;
    mosquitto* mosq = nullptr;
    text::Reason setupFailure;
    std::thread thread;
    int wakeFd = -1;

    std::mutex mutex;      // guards the requests
    bool stopping = false; // the destructor: leave at once
    std::deque<Outgoing> outgoing;
    std::optional<End> end; // Disconnect: the last word, DISCONNECT, leave

    // The network thread's own.
    AttemptNotes notes;
    bool connected = false;
    std::unordered_map<int, int> ids; // libmosquitto's message id -> Publish's
    int lastMid = 0;                  // the last word's message id
    bool lastConfirmed = false;

    void Wake() {
        const quint64 one = 1;
        if (::write(wakeFd, &one, sizeof one) < 0) {
            // The counter is full: the thread is woken anyway.
        }
    }

    // Waits until `until`, a request, or (with `withSocket`) the socket's
    // readiness, whichever comes first. Returns the socket's poll events.
    short Wait(bool withSocket, Clock::time_point until) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (withSocket && mosquitto_socket(mosq) >= 0) {
            fds[1].fd = mosquitto_socket(mosq);
            fds[1].events = short(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0));
            count = 2;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        const int timeout =
            int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kLoopMs));
        if (::poll(fds, count, timeout) > 0 && (fds[0].revents & POLLIN)) {
            quint64 n;
            if (::read(wakeFd, &n, sizeof n) < 0) {
                // Nothing was pending after all.
            }
        }
        return count == 2 ? fds[1].revents : 0;
    }

    // An attempt whose connection failed before the broker answered: the
    // socket's own error (refused, unreachable), 0 while none is known.
    // libmosquitto 2.0.11 does not see it under TLS: it takes the failed
    // write of the handshake for one to repeat and waits out the keep-alive.
    int AttemptError(short revents) const {
        if (connected || !(revents & (POLLERR | POLLHUP)))
            return 0;
        const int fd = mosquitto_socket(mosq);
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err != 0)
            return err;
        // The library's write took the error already: a connection that was
        // never made was refused, one that was made was reset.
        sockaddr_storage peer{};
        len = sizeof peer;
        const bool made = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
        return made ? ECONNRESET : ECONNREFUSED;
    }

    // What the network thread tells the main thread goes through a queue
    // of its own under a lock of the C++ library, and the main thread is
    // only woken to take it (TakePosted): the hand-over is one a thread
    // checker sees, not one inside Qt's event queue.
    std::mutex postMutex;
    std::deque<std::function<void()>> posted;

    void Post(std::function<void()> call) {
        bool first = false;
        {
            std::lock_guard lock(postMutex);
            first = posted.empty();
            posted.push_back(std::move(call));
        }
        if (first)
            QMetaObject::invokeMethod(owner, "TakePosted", Qt::QueuedConnection);
    }
    std::deque<std::function<void()>> TakePosted() {
        std::lock_guard lock(postMutex);
        return std::exchange(posted, {});
    }

    void PostState(bool c, const text::Reason& why) {
        MqttClient* o = owner;
        Post([o, c, why] { o->OnState(c, why); });
    }
    void PostFailure(int id, const text::Reason& why) {
        MqttClient* o = owner;
        Post([o, id, why] { Q_EMIT o->Failure(id, why); });
    }

    static void OnConnect(mosquitto*, void* obj, int rc) {
        auto* link = static_cast<Link*>(obj);
        if (rc == 0) {
            link->connected = true;
            link->PostState(true, text::Reason());
        } else {
            link->notes.refusal = rc;
        }
    }
    static void OnPublish(mosquitto*, void* obj, int mid) {
        auto* link = static_cast<Link*>(obj);
        if (link->lastMid != 0 && mid == link->lastMid) {
            link->lastConfirmed = true;
            return;
        }
        const auto it = link->ids.find(mid);
        if (it == link->ids.end())
            return;
        const int id = it->second;
        link->ids.erase(it);
        MqttClient* o = link->owner;
        link->Post([o, id] { o->OnConfirmed(id); });
    }
    static void OnLogLine(mosquitto* m, void* obj, int level, const char* text) {
        OnLog(m, &static_cast<Link*>(obj)->notes, level, text);
    }

    void Send(const Outgoing& m) {
        int mid = 0;
        const int rc = mosquitto_publish(mosq, &mid, m.topic.constData(), int(m.payload.size()),
                                         m.payload.constData(), 1, m.retain);
        // Without a connection the library keeps the message in its queue
        // and answers "no connection": it goes out at the next one.
        if ((rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) && mid > 0) {
            ids[mid] = m.id;
            return;
        }
        //: %1 the MQTT topic, %2 the MQTT library's error
        PostFailure(
            m.id,
            text::Reason(QT_TRANSLATE_NOOP("text::Reason", "сообщение для %1 не принято: %2"),
                         {QString::fromUtf8(m.topic), QString::fromUtf8(mosquitto_strerror(rc))}));
    }

    void Run() {
        const std::string host = Std(options.host);
        const int keepAlive =
            int(std::max<std::chrono::seconds::rep>(options.keepAlive.count(), 5));
        std::chrono::milliseconds pause = kFirstPause;
        auto nextAttempt = Clock::now();
        bool linked = false;        // a connection (or an attempt) is under way
        Clock::time_point answerBy; // the attempt's CONNACK is due by then
        std::optional<Clock::time_point> endBy;

        const auto lost = [&](int rc, int err) {
            linked = false;
            if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN)
                rc = MOSQ_ERR_CONN_LOST;
            const bool was = connected;
            connected = false;
            PostState(false, Why(options, rc, err, notes));
            if (was)
                pause = kFirstPause;
            nextAttempt = Clock::now() + pause;
            pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
        };

        for (;;) {
            std::deque<Outgoing> out;
            std::optional<End> endNow;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
                out.swap(outgoing);
                endNow.swap(end);
            }
            for (const Outgoing& m : out)
                Send(m);
            if (endNow) {
                endBy = Clock::now() + endNow->limit;
                lastConfirmed = true;
                if (!endNow->topic.isEmpty()) {
                    int mid = 0;
                    const int rc = mosquitto_publish(mosq, &mid, endNow->topic.constData(),
                                                     int(endNow->payload.size()),
                                                     endNow->payload.constData(), 1, true);
                    if ((rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) && mid > 0) {
                        lastMid = mid;
                        lastConfirmed = false;
                    }
                }
            }
            if (endBy && (lastConfirmed || Clock::now() >= *endBy)) {
                Finish(linked);
                return;
            }
            if (!linked) {
                if (Clock::now() >= nextAttempt) {
                    notes = {};
                    errno = 0;
                    const int rc =
                        mosquitto_connect_async(mosq, host.c_str(), options.port, keepAlive);
                    if (rc == MOSQ_ERR_SUCCESS) {
                        linked = true;
                        answerBy = Clock::now() + std::chrono::seconds(keepAlive);
                    } else {
                        lost(rc, errno);
                    }
                    continue;
                }
                Wait(false, endBy ? std::min(nextAttempt, *endBy) : nextAttempt);
                continue;
            }
            const short revents =
                Wait(true, endBy ? std::min(Clock::now() + 1s, *endBy) : Clock::now() + 1s);
            // The attempt given up; the next one closes its socket first
            // (libmosquitto's reconnect), and touches nothing else of the
            // session: what was in flight goes again as a repeat.
            if (const int err = AttemptError(revents)) {
                lost(MOSQ_ERR_ERRNO, err);
                continue;
            }
            if (!connected && Clock::now() >= answerBy) {
                // No CONNACK within the keep-alive: the broker does not answer.
                lost(MOSQ_ERR_KEEPALIVE, 0);
                continue;
            }
            errno = 0;
            const int rc = mosquitto_loop(mosq, 0, 1);
            const int err = errno;
            if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq) < 0)
                lost(rc, err);
        }
    }

    // A clean end: DISCONNECT, which libmosquitto writes at once and then
    // closes the socket; what it could not write goes out with the loop.
    void Finish(bool linked) {
        if (!linked || mosquitto_disconnect(mosq) != MOSQ_ERR_SUCCESS)
            return;
        const auto until = Clock::now() + kDisconnectFlush;
        while (mosquitto_socket(mosq) >= 0 && Clock::now() < until) {
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
            }
            Wait(true, until);
            if (mosquitto_loop(mosq, 0, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
    }
};

MqttClient::MqttClient(MqttOptions options, QObject* parent)
    : QObject(parent), m_link(std::make_unique<Link>()) {
    Link& link = *m_link;
    link.options = std::move(options);
    link.owner = this;
    link.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link.wakeFd < 0) {
        link.setupFailure =
            text::Reason(QT_TRANSLATE_NOOP("text::Reason", "клиент MQTT не создан: %1"),
                         {QString::fromLocal8Bit(strerror(errno))});
        return;
    }
    link.mosq =
        NewHandle(link.options, link.options.clientId, false, true, &link, &link.setupFailure);
    if (link.mosq) {
        mosquitto_connect_callback_set(link.mosq, &Link::OnConnect);
        mosquitto_publish_callback_set(link.mosq, &Link::OnPublish);
        mosquitto_log_callback_set(link.mosq, &Link::OnLogLine);
    }
}

MqttClient::~MqttClient() {
    Link& link = *m_link;
    if (link.thread.joinable()) {
        {
            std::lock_guard lock(link.mutex);
            link.stopping = true;
        }
        link.Wake();
        link.thread.join();
    }
    // Closes the socket without a DISCONNECT (unless Disconnect sent one).
    if (link.mosq)
        mosquitto_destroy(link.mosq);
    if (link.wakeFd >= 0)
        ::close(link.wakeFd);
}

void MqttClient::Start() {
    if (m_link->thread.joinable() || m_ended)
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
    if (m_ended)
        return;
    m_ended = true;
    Link& link = *m_link;
    if (link.thread.joinable()) {
        {
            std::lock_guard lock(link.mutex);
            link.end = Link::End{lastTopic, lastPayload, limit};
        }
        link.Wake();
        link.thread.join();
    }
    if (m_connected) {
        m_connected = false;
        m_why = {};
        Q_EMIT ConnectedChanged(false, text::Reason());
    }
}

int MqttClient::Publish(const QByteArray& topic, const QByteArray& payload, bool retain) {
    // What libmosquitto would refuse is refused here, at once: the message
    // itself reaches the library on the network thread.
    text::Reason why;
    if (!m_link->mosq) {
        why = m_link->setupFailure;
    } else if (m_ended) {
        why = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "клиент MQTT уже отключён"));
    } else if (m_unconfirmed >= kMaxUnconfirmed) {
        //: %1 how many messages the broker has not confirmed
        why = text::Reason(
            QT_TRANSLATE_NOOP("text::Reason", "у брокера не подтверждено %1 сообщений"),
            {QString::number(m_unconfirmed)});
    } else if (topic.isEmpty() || topic.contains('\0') ||
               mosquitto_pub_topic_check(topic.constData()) != MOSQ_ERR_SUCCESS ||
               mosquitto_validate_utf8(topic.constData(), int(topic.size())) != MOSQ_ERR_SUCCESS) {
        //: %1 the MQTT topic
        why = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "тема «%1» не годится для публикации"),
                           {QString::fromUtf8(topic)});
    } else if (payload.size() > MQTT_MAX_PAYLOAD) {
        //: %1 the MQTT topic, %2 the message's size in bytes
        why = text::Reason(
            QT_TRANSLATE_NOOP("text::Reason", "сообщение для %1 слишком велико (%2 байт)"),
            {QString::fromUtf8(topic), QString::number(payload.size())});
    } else {
        m_lastId = m_lastId == std::numeric_limits<int>::max() ? 1 : m_lastId + 1;
        {
            std::lock_guard lock(m_link->mutex);
            m_link->outgoing.push_back({m_lastId, topic, payload, retain});
        }
        m_link->Wake();
        ++m_unconfirmed;
        return m_lastId;
    }
    Q_EMIT Failure(0, why);
    return 0;
}

void MqttClient::TakePosted() {
    for (const std::function<void()>& call : m_link->TakePosted())
        call();
}

void MqttClient::OnState(bool connected, const text::Reason& why) {
    if (connected == m_connected && why == m_why)
        return;
    m_connected = connected;
    m_why = why;
    Q_EMIT ConnectedChanged(connected, why);
}

void MqttClient::OnConfirmed(int id) {
    if (m_unconfirmed > 0)
        --m_unconfirmed;
    Q_EMIT Confirmed(id);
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
    text::Reason failure;
    mosquitto* m =
        NewHandle(o, o.clientId + QStringLiteral("-check"), true, false, &probe, &failure);
    if (!m)
        return failure.LogText();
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
        why = Why(o, rc, err, probe.notes).LogText();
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
