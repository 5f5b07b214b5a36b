#include "channel/modemline.h"

#include <exception>

namespace channel {

ModemLine::ModemLine(const config::TMainConfig& config, const config::ExchangeRegister& reg,
                     alarms::EventLog& log, LineHost& host,
                     std::function<void(const QString&)> fault)
    : m_control(m_state, config, reg, m_port, log, host), m_fault(std::move(fault)) {}

ModemLine::~ModemLine() {
    if (m_reader)
        m_reader->Stop();
}

void ModemLine::Start() {
    m_control.Start();
    m_reader = std::make_unique<serial::TCOMDaemon>(
        m_port, m_state.ReceiveEnabled, this, [this](int count) {
            try {
                m_control.Receive(m_reader->RxBuffer().data(), count);
            } catch (const std::exception& e) {
                m_fault(QString::fromUtf8(e.what()));
            }
            Q_EMIT Received();
        });
    m_reader->Start();
}

void ModemLine::Stop() {
    m_state.ReceiveEnabled = false;
    // The reader is stopped and waited for before the port closes, so no
    // read runs on a descriptor that is gone.
    if (m_reader)
        m_reader->Stop();
    m_port.PortSetDtr(false);
    m_port.PortClose();
}

} // namespace channel
