#pragma once
// One modem line: the Hayes modem on one pseudo-terminal, and the call of the
// one unit it carries at a time, driven by the station's bytes and the timers.
// Which unit calls, and when, the exchange decides (Simulator); the line
// tells it when a call got its 'S' and when the line is free again.
//
// The call, one state at a time:
//   Idle       command mode, no call
//   Ringing    command mode, a unit is calling: the ring text every
//              ring interval until the answer command, or until the caller
//              gives up after the ring count
//   Answering  the answer command came; the connect text follows after the
//              connect delay (bytes meanwhile are ignored, as a modem in its
//              handshake does)
//   Connected  data mode: the unit of the call answers command frames
//   Dropping   the unit has taken 'S' and hung up; the modem notices the lost
//              carrier a moment later and reports it

#include "faults.h"
#include "framehunter.h"
#include "options.h"
#include "ptyline.h"

#include <QObject>
#include <QTimer>

#include <random>

namespace zlksim {

// From the unit's hang-up to the modem's no-carrier text.
inline constexpr auto kCarrierLossDelay = 200ms;
// How long an undecided frame may wait for the rest of its bytes.
inline constexpr auto kFrameGap = 200ms;
// A command line longer than this is cut (a Hayes modem takes about 40).
inline constexpr int kMaxCommandLine = 256;

class ModemLine : public QObject {
    Q_OBJECT
  public:
    // `options` (the units among them) outlive the line; `tag` goes in front
    // of each of its event lines ("line=2 ", or nothing on the only line);
    // `random` is the simulator's one generator, so that a seed gives the
    // same run.
    ModemLine(const Options& options, PtyLine& line, QString tag, std::minstd_rand& random);
    ModemLine(const ModemLine&) = delete;
    ModemLine& operator=(const ModemLine&) = delete;

    // Command mode and no call: a call may ring here.
    bool IsIdle() const { return m_state == CallState::Idle; }
    // Rings with a call of unit `unitIndex` (into options.units); the line
    // must be idle.
    void PlaceCall(int unitIndex);
    // Ends the call on the line, or stops its ringing; false when there is
    // none.
    bool Hangup();

    // A fault switched on, for the present (or next) call only or until
    // cleared; or every fault off. Either prints the faults now on.
    void AddFault(Fault fault, bool callOnly);
    void ClearFaults();

    // An event line of this line: its tag, then `text`.
    void Event(const QString& text) const;

  Q_SIGNALS:
    // The station's init command got its OK.
    void InitAnswered();
    // A call was cleared (hung up, or given up unanswered): the moment from
    // which the next unattended call is counted. Comes before Free.
    void Cleared();
    // The unit of the call took the station's 'S'.
    void Acknowledged(int unitIndex);
    // The line is idle again. `unitIndex` is the unit whose call ended, -1
    // when the answer command came with nobody calling.
    void Free(int unitIndex);

  private:
    enum class CallState { Idle, Ringing, Answering, Connected, Dropping };

    void OnReceived(const QByteArray& bytes);
    void OnFarEndClosed();
    // Command mode: takes bytes up to the end of a line that changes the
    // state; returns how many it took.
    qsizetype CommandBytes(const QByteArray& bytes);
    void CommandLine(const QByteArray& line);
    void DataBytes(const QByteArray& bytes);
    void HandleFrames(bool force);
    void AnswerStatusRequest(const QByteArray& password);
    void DataReply(const QByteArray& reply, const QString& event, const QString& what);
    // The bytes of the line-noise fault before one reply (and its event line).
    QByteArray LineNoise();

    void Ring();
    void FinishAnswer();
    void EndCall(const QString& reason, bool noCarrier);
    // Back to Idle: timers stopped, call-only faults dropped.
    void ResetCall();

    void SendText(const QByteArray& text);
    void Transmit(const QByteArray& bytes);
    QString MaskPasswords(const QString& text) const;
    quint16 UnknownSerial() const;

    const Options& m_options;
    PtyLine& m_line;
    const QString m_tag;
    std::minstd_rand& m_random;
    CallState m_state = CallState::Idle;
    int m_callUnit = -1; // index into m_options.units, -1: no call
    int m_rings = 0;
    QByteArray m_commandLine;
    FrameHunter m_hunter;
    FaultSet m_faults;
    // An ErrorReply went out for a 'P': the unit answers the centre's next
    // zero byte with a second one.
    bool m_errorPairPending = false;
    QTimer m_ringTimer;
    QTimer m_connectTimer;
    QTimer m_silenceTimer;
    QTimer m_dropTimer;
    QTimer m_frameGapTimer;
};

} // namespace zlksim
