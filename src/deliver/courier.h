#pragma once
// The courier of one destination: it keeps every event published for the
// destination in the destination's outbox (the station's database) and hands
// the outbox to the destination in order, as many at once as it takes
// (Destination::Window). What the destination confirms leaves the outbox;
// what it could not take is handed again, with the entries behind it, after a
// pause that grows from 1 s to kRetryPauseMax while the failures go on. So
// delivery is in order and at least once, across outages and restarts: a
// backlog goes out with its events' original times and ids.
//
// Supervision: a destination that has confirmed nothing for kDownAfter while
// events wait is down; the next confirmation brings it back. Both are
// signalled (UpChanged) for the event log, the window and the other
// destinations.

#include "alarms/event.h"
#include "alarms/stationdb.h"
#include "deliver/destination.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>

namespace deliver {

inline constexpr std::chrono::seconds kDownAfter{60};
inline constexpr std::chrono::seconds kRetryPauseMax{180};
// How many entries one look into the outbox takes.
inline constexpr int kPendingBatch = 200;

class Courier : public QObject, public alarms::EventSink {
    Q_OBJECT
  public:
    // One line for the event log.
    using LogSink = std::function<void(const QString&)>;

    Courier(alarms::StationDb& db, Destination& destination, LogSink log,
            std::chrono::milliseconds downAfter = kDownAfter, QObject* parent = nullptr);
    ~Courier() override;

    // The event into the outbox (within the publisher's transaction when
    // one is open) and, once the handling that published it has returned,
    // to the destination. False when the outbox could not be written.
    bool Take(const alarms::Event& event) override;

    const QString& Name() const { return m_name; }
    Destination& Target() { return m_destination; }
    // Not down (see above).
    bool Up() const { return m_up; }
    // Why it went down, while it is down (empty while up, or when nothing is
    // known). UpChanged's `detail` is its LogText, for the event log and the
    // events passed on; the screen shows its ScreenText.
    const text::Reason& DownReason() const { return m_downWhy; }
    qint64 Queued() const;
    // "up,queued=3": the destination's field in the state line.
    QString StateText() const;
    // Nothing waits in the outbox.
    bool Idle() const { return Queued() == 0; }

    // The station ends: nothing more is handed; what is in hand stays in the
    // outbox for the next run.
    void Stop();

  Q_SIGNALS:
    // `detail`: why it went down, as the event log writes it (see
    // DownReason).
    void UpChanged(bool up, qint64 queued, const QString& detail);
    // `count` entries were dropped at the outbox's bound.
    void Dropped(qint64 count);
    // The outbox became empty.
    void Drained();

  private:
    void PumpSoon();
    void Pump();
    void OnConfirmed(qint64 seq);
    void OnFailed(qint64 seq, const text::Reason& why);
    void ConfirmNow();
    void Supervise();
    void WatchSoon();

    alarms::StationDb& m_db;
    Destination& m_destination;
    LogSink m_log;
    QString m_name;
    std::chrono::milliseconds m_downAfter;
    std::deque<qint64> m_inHand; // handed, not confirmed, oldest first
    qint64 m_handedUpTo = 0;     // the last seq handed
    qint64 m_confirmedUpTo = 0;  // confirmed, not yet removed from the outbox
    std::chrono::milliseconds m_pause{0};
    QTimer m_retry;   // the pause after a failure
    QTimer m_confirm; // confirmations gathered into one write
    QTimer m_watch;   // supervision, while events wait
    QElapsedTimer m_sinceProgress;
    text::Reason m_lastWhy; // of the last failure
    text::Reason m_downWhy; // given with the going down
    bool m_up = true;
    bool m_pumpPending = false;
    bool m_stopped = false;
};

} // namespace deliver
