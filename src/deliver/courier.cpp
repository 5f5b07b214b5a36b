/*
 * Take stores an event in the outbox and schedules Pump, which hands stored entries to the
 * destination. The answers return through OnConfirmed and OnFailed. Two cursors over the outbox's
 * seq numbers carry the state: m_handedUpTo runs ahead as entries are sent, m_confirmedUpTo
 * follows, and a failure pulls the first back to the second. ConfirmNow later writes the confirmed
 * cursor to the database, so the outbox still holds confirmed entries for a moment. WatchSoon and
 * Supervise separately time how long events have waited without progress.
 */
#include "deliver/courier.h"

#include "alarms/records.h"

#include <QMetaObject>

#include <algorithm>

namespace deliver {
namespace {

// Confirmations that come close together go into one write of the outbox.
constexpr std::chrono::milliseconds kConfirmGather{50};
constexpr std::chrono::milliseconds kFirstPause{1000};

} // namespace

Courier::Courier(alarms::StationDb& db, Destination& destination, LogSink log,
                 std::chrono::milliseconds downAfter, QObject* parent)
    : QObject(parent), m_db(db), m_destination(destination), m_log(std::move(log)),
      m_name(destination.Name()), m_downAfter(downAfter) {
    // Single-shot matters: the timer is already inactive when its timeout calls Pump, which
    // returns while m_retry is active.
    m_retry.setSingleShot(true);
    m_confirm.setSingleShot(true);
    m_watch.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &Courier::Pump);
    connect(&m_confirm, &QTimer::timeout, this, &Courier::ConfirmNow);
    connect(&m_watch, &QTimer::timeout, this, &Courier::Supervise);
    connect(&m_destination, &Destination::Confirmed, this, &Courier::OnConfirmed);
    connect(&m_destination, &Destination::Failed, this, &Courier::OnFailed);
    connect(&m_destination, &Destination::Unreadable, this, [this](qint64 seq) {
        if (m_log)
            m_log(QStringLiteral("Получатель %1: запись очереди %2 повреждена, пропущена")
                      .arg(m_name)
                      .arg(seq));
        // Counts as confirmed, or the damaged entry would hold up those behind it.
        OnConfirmed(seq);
    });
    connect(&m_destination, &Destination::ReadyChanged, this, &Courier::PumpSoon);
    // Must precede WatchSoon, which reads the elapsed time.
    m_sinceProgress.start();
    // A backlog of the last run goes out first.
    if (Queued() > 0) {
        PumpSoon();
        WatchSoon();
    }
}

Courier::~Courier() {
    Stop();
}

void Courier::Stop() {
    if (m_stopped)
        return;
    // Comes first so that confirmations still being gathered are written; otherwise their entries
    // would go out again in the next run.
    ConfirmNow();
    m_stopped = true;
    m_retry.stop();
    m_watch.stop();
    m_destination.Stop();
    disconnect(&m_destination, nullptr, this, nullptr);
}

qint64 Courier::Queued() const {
    // A closed database reads as an empty outbox.
    return m_db.IsOpen() ? m_db.Queued(m_name) : 0;
}

QString Courier::StateText() const {
    return QStringLiteral("%1,queued=%2")
        .arg(m_up ? QStringLiteral("up") : QStringLiteral("down"))
        .arg(Queued());
}

// True does not prove that the event was stored: the destination's own down and back events are
// skipped with true as well.
bool Courier::Take(const alarms::Event& event) {
    if (m_stopped || !m_db.IsOpen())
        return false;
    // Its own going down and coming back is for the others.
    if ((event.kind == alarms::EventKind::DestinationDown ||
         event.kind == alarms::EventKind::DestinationBack) &&
        event.Field(QStringLiteral("destination")) == m_name)
        return true;
    // Read before Enqueue, which would make the outbox non-empty. Without the restart below, an
    // hour of quiet would count as an hour of waiting.
    const bool wasEmpty = Queued() == 0;
    alarms::OutboxEntry entry;
    entry.id = event.id;
    entry.kind = alarms::KindName(event.kind);
    entry.time = event.time;
    entry.payload = event.Json();
    entry.alarm = event.kind == alarms::EventKind::Alarm;
    qint64 dropped = 0;
    try {
        dropped = m_db.Enqueue(m_name, entry);
    } catch (const alarms::IoError& e) {
        if (m_log)
            m_log(QStringLiteral("Получатель %1: событие %2 не записано в очередь: %3")
                      .arg(m_name, event.id, QString::fromUtf8(e.what())));
        return false;
    }
    if (wasEmpty)
        m_sinceProgress.restart(); // the wait for a confirmation starts now
    if (dropped > 0)
        QMetaObject::invokeMethod(
            this, [this, dropped] { Q_EMIT Dropped(dropped); }, Qt::QueuedConnection);
    PumpSoon();
    WatchSoon();
    return true;
}

void Courier::PumpSoon() {
    // Several events taken in one go share a single queued Pump.
    if (m_pumpPending || m_stopped)
        return;
    m_pumpPending = true;
    // After the handling that published: a frame's entries are committed
    // with its message before they are handed on.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpPending = false;
            Pump();
        },
        Qt::QueuedConnection);
}

void Courier::Pump() {
    // Each early return but a stop or a closed database has its way back: the retry timer or
    // ReadyChanged.
    if (m_stopped || m_retry.isActive() || !m_destination.Ready() || !m_db.IsOpen())
        return;
    if (m_db.InTransaction()) { // a frame's records are still being written
        PumpSoon();
        return;
    }
    const int window = std::max(1, m_destination.Window());
    while (static_cast<int>(m_inHand.size()) < window && !m_stopped) {
        const int room = window - static_cast<int>(m_inHand.size());
        const QList<alarms::OutboxEntry> next = m_db.Pending(
            m_name, std::max(m_handedUpTo, m_confirmedUpTo), std::min(room, kPendingBatch));
        if (next.isEmpty())
            break;
        for (const alarms::OutboxEntry& entry : next) {
            // Both records are made before Send because the answer may come inside it. OnConfirmed
            // ignores a seq that is not in hand, and setting m_handedUpTo afterwards would undo
            // OnFailed's rewind.
            m_inHand.push_back(entry.seq);
            m_handedUpTo = entry.seq;
            m_destination.Send(entry); // may answer at once
            if (m_stopped || m_retry.isActive() || !m_destination.Ready())
                return;
        }
    }
}

void Courier::OnConfirmed(qint64 seq) {
    if (m_stopped)
        return;
    bool progress = false;
    // A confirmation covers everything up to seq: with 4, 5 and 6 in hand, confirming 5 leaves
    // only 6.
    while (!m_inHand.empty() && m_inHand.front() <= seq) {
        m_inHand.pop_front();
        progress = true;
    }
    if (!progress)
        return; // a confirmation of something no longer in hand
    m_confirmedUpTo = std::max(m_confirmedUpTo, seq);
    m_pause = std::chrono::milliseconds(0);
    m_sinceProgress.restart();
    // A running timer is not restarted, so a steady stream of confirmations cannot keep postponing
    // the write.
    if (!m_confirm.isActive())
        m_confirm.start(kConfirmGather);
    if (!m_up) {
        m_up = true;
        m_lastWhy = {};
        m_downWhy = {};
        Q_EMIT UpChanged(true, Queued(), QString());
    }
    Pump();
}

void Courier::ConfirmNow() {
    m_confirm.stop();
    if (m_confirmedUpTo == 0 || !m_db.IsOpen())
        return;
    try {
        m_db.Confirm(m_name, m_confirmedUpTo);
    } catch (const alarms::IoError& e) {
        // Sent again after a restart: a receiver drops the repeat by its id.
        if (m_log)
            m_log(QStringLiteral("Получатель %1: подтверждение не записано: %2")
                      .arg(m_name, QString::fromUtf8(e.what())));
        // m_confirmedUpTo is kept, so the next ConfirmNow covers these entries too.
        return;
    }
    if (m_db.Queued(m_name) == 0) {
        m_watch.stop();
        Q_EMIT Drained();
    }
}

void Courier::OnFailed(qint64 seq, const text::Reason& why) {
    if (m_stopped)
        return;
    Q_UNUSED(seq);
    m_lastWhy = why;
    // The entry and those behind it go again, in order, after the pause.
    m_inHand.clear();
    // With 3 confirmed and 4 to 6 in hand, the next Pump reads from after 3 again.
    m_handedUpTo = m_confirmedUpTo;
    // Successive failures give 1, 2, 4 and so on to 128 s, then 180 s; a confirmation resets this.
    m_pause = std::min<std::chrono::milliseconds>(m_pause.count() == 0 ? kFirstPause : m_pause * 2,
                                                  kRetryPauseMax);
    m_retry.start(m_pause);
    WatchSoon();
}

void Courier::WatchSoon() {
    if (m_stopped || !m_up || m_watch.isActive())
        return;
    const auto waited = std::chrono::milliseconds(m_sinceProgress.elapsed());
    // With a limit of 60 s and 45 s already waited, the timer runs for 15 s.
    m_watch.start(std::max(std::chrono::milliseconds(0), m_downAfter - waited));
}

void Courier::Supervise() {
    if (m_stopped || !m_up)
        return;
    const qint64 queued = Queued();
    if (queued == 0)
        return;
    // Progress does not move a running watch. Set for 60 s, with a confirmation at 40 s, it fires
    // after only 20 s of waiting and is set again for 40 s.
    if (std::chrono::milliseconds(m_sinceProgress.elapsed()) < m_downAfter) {
        WatchSoon();
        return;
    }
    m_up = false;
    m_downWhy = m_lastWhy.IsEmpty() ? m_destination.TroubleReason() : m_lastWhy;
    Q_EMIT UpChanged(false, queued, m_downWhy.LogText());
}

} // namespace deliver
