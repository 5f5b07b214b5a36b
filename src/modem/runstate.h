#pragma once
// The station's run state, owned by the main thread. A tick is 200 ms, so 5
// ticks are one second.
//
//   RunMode        0 idle, 2 resume pending, 4 modem start-up, 5 call in progress
//                  (1 and 3 are never used: below 2 means idle)
//   ModemStep      step of the modem dialogue, 0..10; 8 = data link active
//   StepCountdown, LinkWatchdog   counted down to 0 by the tick; a negative
//                  value keeps falling (only a negative setting makes one)
//   ReceiveEnabled the reader reads the port only while it is true (the reader
//                  thread reads it, hence atomic)
//   ModemReplyText text from the modem, one character per received byte
//   SelectedExchange  register index whose password goes into command frames

#include <QByteArray>

#include <atomic>

namespace modem {

struct RunState {
    quint8 RunMode = 0;
    quint8 ModemStep = 0;
    qint32 StepCountdown = 0;
    qint32 LinkWatchdog = 0;
    std::atomic<bool> ReceiveEnabled{false};
    QByteArray ModemReplyText;
    qint32 SelectedExchange = 999;
    bool CloseAllowed = false;
};

} // namespace modem
