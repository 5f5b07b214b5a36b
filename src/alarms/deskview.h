#pragma once
// What the alarm desk asks of the window that shows its messages. The main
// window implements it (through the station's view); tests use a recording
// one. Everything here runs on the main thread.

#include "alarms/sensorpanels.h"

#include <QString>

namespace alarms {

class DeskView {
  public:
    virtual ~DeskView() = default;

    // The sensor grid, painted from the panels' state.
    virtual void ShowPanels(const SensorPanels& panels) = 0;
    // The two caption lines above the grid: the exchange (Pan19) and the
    // receipt line (Pan20).
    virtual void SetMessageCaptions(const QString& exchange, const QString& receipt) = 0;
    // The message counter Label1.
    virtual void SetCounter(const QString& text) = 0;
    // Appends `text` (lines ended by CR LF, or a single line) to the memo.
    virtual void AppendMemo(const QString& text) = 0;
    // Lays the window out for the present number of messages and the present
    // check mark of "Показывать сообщения"; a minimised window comes back and
    // is raised, a hidden one stays hidden.
    virtual void ApplyLayout() = 0;
};

} // namespace alarms
