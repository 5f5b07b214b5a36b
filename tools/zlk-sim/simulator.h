#pragma once
// The modem and the alarm units behind it: everything that happens on the
// line, driven by the station's bytes, the timers and the control lines.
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

class Simulator : public QObject {
    Q_OBJECT
  public:
    Simulator(Options options, PtyLine& line);

    // One control line: call, fault, hangup, quit (blank lines and # comments
    // are ignored).
    void Control(const QString& line);

  Q_SIGNALS:
    void QuitRequested();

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

    void PlaceCall(int unitNumber, std::optional<quint32> word);
    void Ring();
    void FinishAnswer();
    void EndCall(const QString& reason, bool noCarrier);
    // Back to Idle: timers stopped, call-only faults dropped.
    void ResetCall();

    void SendText(const QByteArray& text);
    void Transmit(const QByteArray& bytes);
    QString MaskPasswords(const QString& text) const;
    quint16 UnknownSerial() const;

    // Unattended calls (--auto-call): the first is armed by the station's
    // first init command, each later one by the end of the call before.
    bool AutoCalling() const { return m_options.autoCallMax.count() > 0; }
    void StartAutoCalls();
    void ScheduleAutoCall(std::chrono::seconds delay);
    std::chrono::seconds NextAutoCallDelay();
    void AutoCall();
    // The unit's next sensor word: one to three of its changing sensors
    // flip; the upper half holds those set at the call before or now.
    quint32 NextSensorWord(const Unit& unit);

    void ControlCall(const QStringList& words);
    void ControlFault(const QStringList& words);
    void ControlHangup();

    Options m_options;
    PtyLine& m_line;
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
    QTimer m_autoCallTimer;
    bool m_autoCallsStarted = false;
    std::minstd_rand m_random{std::random_device{}()};
};

} // namespace zlksim
