#pragma once
// The exchange link: once the modem is connected, the centre sends its 'P'
// command, then reads the unit's frames byte by byte, checks their CRC,
// handles the two short replies, resynchronises after errors, gives up after
// twenty failures, and decodes the status frame: who called, its clocks and
// its 16 sensors. Everything runs on the main thread (received bytes arrive
// through the reader's hand-over, zero bytes are sent from the tick).
//
// Resynchronisation: after an ErrorReply, or a CRC error outside a call,
// ResyncPending is set and the modem dialogue sends one zero byte every 2 s; a
// good OkReply ends it (failures forgotten), a second good ErrorReply restarts
// the link. Once the twentieth failure has abandoned the link, the rest of the
// block it came in is dropped: no frame in it is taken.
//
// Within one call, a status frame whose sensor word is the one the same unit
// just brought makes no second message: it is logged and answered as any
// frame, so a unit that repeats its frame cannot bury the operator in copies.
//
// The link keeps no records of its own: a status frame from a unit in the
// register goes to the host with its lines for the event log, and the 'S'
// goes out only when the host answers that the frame is on record. A record
// that cannot be written (a full disk) stops nothing: the 'P' still goes out
// and the frame is still taken and shown; only its 'S' is withheld, so that
// the unit calls again.
//
// The password goes on the line and nowhere else: never into the event log,
// a message or a window.

#include "alarms/desk.h"
#include "alarms/records.h"
#include "config/exchanges.h"
#include "exlink/crc16.h"
#include "exlink/frames.h"
#include "modem/runstate.h"
#include "serial/line.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace exlink {

inline constexpr int kFailureLimit = 20;

// The receiver's states; the numbers are the system's own.
enum class RxState : quint8 {
    Hunt = 0,     // hunting for a frame letter ('O', 'E', 'P'); other bytes are dropped
    InOk = 3,     // inside an OkReply
    InError = 4,  // inside an ErrorReply
    InStatus = 5, // inside a StatusFrame
};

// How a call is going, for the status pop-up: facts, the window words them.
enum class LinkNotice {
    Connecting,    // the link started, no frame yet
    CrcError,      // a frame with a wrong CRC: the unit sends it again
    SyncLost,      // the link resynchronising
    SessionBroken, // the call ended before its frame was taken
};
// What of a unit's frame does not match its passport, for the error box.
enum class PassportMismatch {
    Serial,       // the unit's serial is not the selected exchange's
    Modification, // the unit's modification code
};

// What the link asks of the rest of the station.
class LinkHost {
  public:
    virtual ~LinkHost() = default;
    virtual void ShowNotice(LinkNotice notice) = 0;
    virtual void HideStatus() = 0;
    virtual void ShowMismatch(PassportMismatch mismatch) = 0;
    // A status frame from a unit in the register: its message (when it makes
    // one) and its records. The 'S' goes out only when it is recorded.
    virtual alarms::FrameRecorded RecordFrame(const alarms::TakenFrame& frame) = 0;
    // A caller refused: a serial not in the register (or not the selected
    // one), the centre's password reported wrong, too many bad frames.
    virtual void CallerRefused(alarms::RefuseReason reason, std::optional<qint32> serial) = 0;
    virtual QDateTime Now() const = 0;
};

// "9:04 5.3.07": hour, two-digit minute, day, month, two-digit year.
QString TimeText(int year, int month, int day, int hour, int minute);

class ExchangeLink {
  public:
    ExchangeLink(modem::RunState& state, const config::ExchangeRegister& reg, serial::Line& port,
                 alarms::EventLog& log, LinkHost& host)
        : m_state(state), m_register(reg), m_port(port), m_log(log), m_host(host) {}

    // Builds the command frame for "P" or "S" in CommandBuffer and sends it
    // when a port is open and the link is active.
    void SendCommand(char letter);
    // A new call is connected: the link starts afresh.
    void LinkStart();
    // A block from the line, byte by byte: hunting, replies, frames. The bytes
    // of a status body that feed the CRC are taken as one run each, without a
    // call per byte: they are most of what a call brings.
    void ReceiveBytes(QByteArrayView bytes);
    void ReceiveByte(quint8 b) { ReceiveBytes(QByteArrayView(&b, 1)); }

    bool ResyncPending = false;
    int FailureCount = 0;
    // Put before each of the link's lines in the event log (and before the
    // exchange line of a frame's block): the line's name on a station with
    // several lines, empty with one.
    QString LogTag;
    RxState FrameState = RxState::Hunt;
    const std::array<quint8, kCommandFrameSize>& CommandBuffer() const { return m_commandBuffer; }

    // The centre's time in the frame's time layout.
    QString CentreTimeText() const;

  private:
    void LogLine(const QString& line);
    // Every byte but those of a status body that feed the CRC.
    void ReceiveOtherByte(quint8 b);
    void BeginFrame(RxState state, quint8 letter);
    void CollectByte(quint8 b, bool noCrc);
    bool CheckFrameCrc(quint8 b);
    void CountFailure();
    void HandleOkReply(quint8 b);
    void HandleErrorReply(quint8 b);
    void HandleStatusFrame();
    // The 'P' and the receiver's reset, on a new call and after a resync.
    void StartSession();

    modem::RunState& m_state;
    const config::ExchangeRegister& m_register;
    serial::Line& m_port;
    alarms::EventLog& m_log;
    LinkHost& m_host;

    Crc16Register m_crc;
    std::array<quint8, kCommandFrameSize> m_commandBuffer{}; // kept between commands, never cleared
    StatusBody m_frameBuffer{};
    int m_frameLength = 0;
    quint16 m_frameCrc = kCrcPreset;

    // The last message taken in this call: a unit that sends the same
    // sensor word again within the call makes no new message.
    struct Taken {
        qint32 serial = 0;
        quint32 word = 0;
    };
    std::optional<Taken> m_lastTaken;
};

} // namespace exlink
