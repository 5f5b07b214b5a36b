#pragma once
// A destination of the station's events beyond its own records: the site's
// command, an MQTT broker. Each has an outbox in the station's database (see
// alarms/stationdb.h) that keeps every event for it until it confirms it; a
// Courier hands the outbox's entries to the destination in order and removes
// what it confirmed. Adding a destination is one class behind this interface.

#include "alarms/stationdb.h"
#include "text/reason.h"

#include <QObject>
#include <QString>

namespace deliver {

class Destination : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The name of its outbox and of its field in the state line
    // ("command" gives dest-command=...).
    virtual QString Name() const = 0;
    // It can take entries now (a broker connected, a command set).
    virtual bool Ready() const = 0;
    // How many entries may be handed to it before the first is confirmed.
    virtual int Window() const { return 1; }
    // Takes `entry`; the answer comes later as Confirmed or Failed with its
    // seq. Entries are handed in the order of their seq.
    virtual void Send(const alarms::OutboxEntry& entry) = 0;
    // The station ends: what it still has in hand is given up (it stays in
    // the outbox for the next run).
    virtual void Stop() {}
    // Why it cannot take entries now (a broker that does not answer); empty
    // when nothing is known.
    virtual text::Reason TroubleReason() const { return {}; }
    // The same as the event log writes it.
    QString Trouble() const { return TroubleReason().LogText(); }

  Q_SIGNALS:
    // The destination has the entry: it leaves the outbox.
    void Confirmed(qint64 seq);
    // The destination could not take it: the entry and those behind it are
    // handed again after a pause.
    void Failed(qint64 seq, const text::Reason& why);
    // The entry is nothing it can take (damaged in the outbox): it leaves
    // the outbox, and the event log says so.
    void Unreadable(qint64 seq);
    // Ready() changed.
    void ReadyChanged();
};

} // namespace deliver
