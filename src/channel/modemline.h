#pragma once
// One modem line: its port, the reader thread on it, its run state and the
// control of its calls (modem dialogue and exchange link). The station makes
// one per line and talks to it through this interface; nothing outside the
// line writes its run state.

#include "channel/linecontrol.h"
#include "serial/comdaemon.h"
#include "serial/serialport.h"

#include <QObject>

#include <functional>
#include <memory>

namespace channel {

class ModemLine : public QObject {
    Q_OBJECT
  public:
    // `fault` hears of an error that escaped the handling of a received
    // block (it must not wait for the operator: see LineHost).
    ModemLine(const config::TMainConfig& config, const config::ExchangeRegister& reg,
              alarms::EventLog& log, LineHost& host, std::function<void(const QString&)> fault);
    ~ModemLine() override;

    // The reader starts and the modem is prepared two seconds later.
    void Start();
    // Reception off, the reader stopped (one read time-out at most), DTR off,
    // the port closed.
    void Stop();

    void Tick() { m_control.Tick(); }
    std::optional<qint32> TicksToWork() const { return m_control.TicksToWork(); }
    void SkipTicks(qint32 ticks) { m_control.SkipTicks(ticks); }
    void Pause() { m_control.Pause(); }
    void Resume() { m_control.Resume(); }
    void SetReceiving(bool on) { m_control.SetReceiving(on); }
    // A block as the reader hands it over (see LineControl::Receive).
    void Receive(const char* buffer, int count) { m_control.Receive(buffer, count); }

    bool OpenPort() { return m_control.OpenPort(); }
    bool ReopenPort() { return m_control.ReopenPort(); }
    QStringList SystemPorts() { return m_control.SystemPorts(); }
    void PortFailed() { m_control.PortFailed(); }
    void SetLogTag(const QString& tag) { m_control.SetLogTag(tag); }

    modem::LineMode Mode() const { return m_control.Mode(); }
    const modem::RunState& State() const { return m_state; }
    const serial::Port& Port() const { return m_port; }
    const serial::TCOMDaemon* Reader() const { return m_reader.get(); }

  Q_SIGNALS:
    // A block the reader handed over has been handled: what the line needs
    // of the tick may have changed (a ring came).
    void Received();

  private:
    modem::RunState m_state;
    serial::Port m_port;
    LineControl m_control;
    std::function<void(const QString&)> m_fault;
    std::unique_ptr<serial::TCOMDaemon> m_reader;
};

} // namespace channel
