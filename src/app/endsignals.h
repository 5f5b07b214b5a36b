#pragma once
// An orderly end on a signal. SIGTERM (a desktop session's logout, a service
// manager, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// closed) end the station the way "Работа" -> "Выход" does, instead of
// killing it in the middle of a record with the modem line up.
//
// The handler does nothing but write the signal's number into a pipe, which
// is safe in a signal handler; the pipe's read end wakes the event loop, and
// `onEnd` runs there like any other event, whatever the station was doing
// when the signal came. One object of this class at a time.

#include <QSocketNotifier>

#include <csignal>

#include <functional>
#include <memory>

namespace app {

class EndSignals {
  public:
    // Catches the three signals from now on; `onEnd` hears of each one taken.
    explicit EndSignals(std::function<void(int signal)> onEnd);
    // Restores the handling the signals had before.
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // False when the pipe could not be made: the signals keep their handling.
    bool IsValid() const { return m_notifier != nullptr; }
    // The first signal taken, 0 while none has come.
    int Received() const { return m_received; }

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

  private:
    void Drain();

    std::function<void(int)> m_onEnd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_received = 0;
};

// "SIGTERM", "SIGINT", "SIGHUP" (else "signal"), for the end's trace.
const char* SignalName(int signal);

} // namespace app
