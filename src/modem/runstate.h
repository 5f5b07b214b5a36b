#pragma once
// The station's run state, owned by the main thread. A tick is 200 ms, so 5
// ticks are one second.
//
//   RunMode        what the station is doing (Mode); the numbers are the
//                  system's own, 1 and 3 are never used
//   ModemStep      step of the modem dialogue (Step); LinkActive = data link
//   StepCountdown, LinkWatchdog   counted down to 0 by the tick; a negative
//                  value keeps falling (only a negative setting makes one)
//   ReceiveEnabled the reader reads the port only while it is true (the reader
//                  thread reads it, hence atomic)
//   ModemReplyText text from the modem, one character per received byte;
//                  AppendReply keeps it short (see there)
//   SelectedExchange  register index whose password goes into command frames

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace modem {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kTickPeriod = 200ms;

// The reply text loses kReplyTrimBy characters at the front whenever a block
// leaves it longer than kReplyTrimAbove; and it never keeps more than its last
// kReplyLimit characters. The trimming alone cannot keep up with a line that
// never falls silent (a block of up to 1001 bytes against 20 removed), and no
// modem text the dialogue looks for is anywhere near that long.
inline constexpr int kReplyTrimAbove = 200;
inline constexpr int kReplyTrimBy = 20;
inline constexpr int kReplyLimit = 1024;

// A duration as a count of ticks (whole ticks, towards zero), held within the
// range of the run state's counters. The one conversion from durations.
constexpr qint32 Ticks(std::chrono::milliseconds duration) {
    return static_cast<qint32>(std::clamp<qint64>(duration / kTickPeriod, INT32_MIN, INT32_MAX));
}

enum class Mode : quint8 {
    Idle = 0,          // waiting for calls (or paused)
    ResumePending = 2, // the port reopens when LinkWatchdog runs out
    StartUp = 4,       // the modem is being prepared
    Call = 5,          // a call is in progress
};

enum class Step : quint8 {
    Idle = 0,        // waiting for a ring
    Reset = 1,       // send the reset command
    WaitResetOk = 2, // its OK within 2 s, else modem failure
    Init = 3,        // send the initialisation command
    WaitInitOk = 4,  // its OK within 2 s, else modem failure
    Decide = 5,      // start-up done, or answer once a ring came after the OK
    WaitConnect = 6, // the connect text within ConnectTime seconds
    Connected = 7,   // two seconds later the link starts
    LinkActive = 8,  // the exchange link owns the line
    HangUp = 9,      // DTR off
    LineOn = 10,     // DTR on again; then reset, or rest in Idle
};

struct RunState {
    Mode RunMode = Mode::Idle;
    Step ModemStep = Step::Idle;
    qint32 StepCountdown = 0;
    qint32 LinkWatchdog = 0;
    std::atomic<bool> ReceiveEnabled{false};
    QByteArray ModemReplyText;
    qint32 SelectedExchange = 999;

    // A block handed over by the reader joins the reply text, which is then
    // trimmed and bounded.
    void AppendReply(const QByteArray& block) {
        ModemReplyText.append(block);
        if (ModemReplyText.size() > kReplyTrimAbove)
            ModemReplyText.remove(0, kReplyTrimBy);
        if (ModemReplyText.size() > kReplyLimit)
            ModemReplyText.remove(0, ModemReplyText.size() - kReplyLimit);
    }

    // The tick's count-down of StepCountdown and LinkWatchdog: a negative
    // count keeps falling, but never past the lowest value.
    void CountDown() { CountDown(1); }
    // `ticks` of them at once, as that many single ones would leave the
    // counts: a positive count stops at 0, a negative one at the lowest value.
    void CountDown(qint32 ticks) {
        const auto down = [ticks](qint32& count) {
            if (count > 0)
                count = std::max<qint32>(0, count - std::max<qint32>(ticks, 0));
            else if (count < 0)
                count = qint32(std::max<qint64>(INT32_MIN, qint64(count) - std::max(ticks, 0)));
        };
        down(StepCountdown);
        down(LinkWatchdog);
    }

    // Any part ends a call this way; the dialogue then hangs up and rests.
    void EndCall() {
        RunMode = Mode::Idle;
        ModemStep = Step::HangUp;
    }
};

} // namespace modem
