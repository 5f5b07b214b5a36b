/*
 * Plays one modem and the unit calling through it, as a state machine on CallState. Bytes from the
 * PtyLine enter at OnReceived, which collects them into command lines while the line is idle or
 * ringing, counts and drops them while it is answering or dropping, and passes them to the frame
 * hunter once connected. PlaceCall starts a call, the answer command and then m_connectTimer lead
 * to data mode, and ResetCall returns the line to Idle. Single-shot timers drive the delayed
 * steps, and the Free signal reports that the line can take another call.
 */
#include "modemline.h"

#include "eventlog.h"
#include "exlink/frames.h"

#include <QDateTime>

#include <algorithm>

namespace zlksim {

namespace {

// Hayes verbose result: CR LF text CR LF.
QByteArray ResultText(const QByteArray& text) {
    return "\r\n" + text + "\r\n";
}

} // namespace

ModemLine::ModemLine(const Options& options, PtyLine& line, QString tag, std::minstd_rand& random)
    : m_options(options), m_line(line), m_tag(std::move(tag)), m_random(random) {
    // Faults given as options are added as lasting ones, so the EndOfCall in ResetCall leaves them
    // on.
    for (Fault fault : m_options.faults)
        m_faults.Add(fault, false);

    m_ringTimer.setInterval(m_options.ringInterval);
    connect(&m_ringTimer, &QTimer::timeout, this, &ModemLine::Ring);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(m_options.connectDelay);
    connect(&m_connectTimer, &QTimer::timeout, this, &ModemLine::FinishAnswer);
    m_silenceTimer.setSingleShot(true);
    m_silenceTimer.setInterval(m_options.silenceTimeout);
    connect(&m_silenceTimer, &QTimer::timeout, this,
            [this] { EndCall(QStringLiteral("silence-timeout"), true); });
    m_dropTimer.setSingleShot(true);
    m_dropTimer.setInterval(kCarrierLossDelay);
    connect(&m_dropTimer, &QTimer::timeout, this, [this] { EndCall(QStringLiteral("S"), true); });
    m_frameGapTimer.setSingleShot(true);
    m_frameGapTimer.setInterval(kFrameGap);
    connect(&m_frameGapTimer, &QTimer::timeout, this, [this] { HandleFrames(true); });

    connect(&m_line, &PtyLine::Received, this, &ModemLine::OnReceived);
    connect(&m_line, &PtyLine::FarEndOpened, this,
            [this] { Event(QStringLiteral("port-opened")); });
    connect(&m_line, &PtyLine::FarEndClosed, this, &ModemLine::OnFarEndClosed);
}

// The state is looked up again after each command that changed it, because one chunk can span two
// states. If the answer command and its CR are followed by 3 more bytes in the same chunk, the
// command moves the line to Answering and the rest is reported as rx-ignored 3.
void ModemLine::OnReceived(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const QByteArray rest = bytes.sliced(at);
        switch (m_state) {
        case CallState::Idle:
        case CallState::Ringing:
            at += CommandBytes(rest);
            break;
        case CallState::Answering:
        case CallState::Dropping:
            Event(QStringLiteral("rx-ignored %1").arg(rest.size()));
            at = bytes.size();
            break;
        case CallState::Connected:
            DataBytes(rest);
            at = bytes.size();
            break;
        }
    }
}

void ModemLine::OnFarEndClosed() {
    Event(QStringLiteral("port-closed"));
    // Half a command left by one opener must not run together with the first bytes of the next.
    m_commandLine.clear();
    switch (m_state) {
    case CallState::Idle:
    case CallState::Ringing:
        // A caller keeps ringing: the station may open the port in time to answer.
        break;
    case CallState::Answering:
    case CallState::Connected:
    case CallState::Dropping:
        // Closing a real port drops DTR, and the modem hangs up.
        EndCall(QStringLiteral("port-closed"), false);
        break;
    }
}

// Returns how many bytes were used. That is all of them, unless a command changed the state: then
// it stops just after the CR, so that OnReceived can treat the rest by the new state. LF is
// dropped, which lets CR LF end a line just as CR does. Bytes beyond kMaxCommandLine are dropped
// too, but the shortened line still runs at its CR.
qsizetype ModemLine::CommandBytes(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            const QByteArray line = m_commandLine;
            m_commandLine.clear();
            const CallState before = m_state;
            CommandLine(line);
            if (m_state != before)
                return i + 1;
        } else if (c != '\n' && m_commandLine.size() < kMaxCommandLine) {
            m_commandLine.append(c);
        }
    }
    return bytes.size();
}

// Commands match without regard to case or surrounding blanks. An unconfigured command that starts
// with AT still gets OK; other text gets the error result. The answer command gets no OK: its
// result is the connect or no-carrier text that FinishAnswer sends after the delay.
void ModemLine::CommandLine(const QByteArray& line) {
    const QByteArray command = line.trimmed();
    if (command.isEmpty())
        return;
    const QByteArray upper = command.toUpper();
    const bool answer = upper == m_options.answerCommand.toUpper();
    const bool known = answer || upper == m_options.resetCommand.toUpper() ||
                       upper == m_options.initCommand.toUpper();
    if (!known && !upper.startsWith("AT")) {
        // Not shown: a stray command frame would carry a password.
        Event(QStringLiteral("rx-junk %1").arg(command.size()));
        SendText(m_options.errorText);
        return;
    }
    Event(QStringLiteral("rx-command ") + MaskPasswords(Printable(command)));
    if (answer) {
        m_ringTimer.stop();
        m_state = CallState::Answering;
        m_connectTimer.start();
        return;
    }
    // Returning here also holds back InitAnswered, so with this fault the init command does not
    // count as answered.
    if (m_faults.Has(Fault::NoOk)) {
        Event(QStringLiteral("suppressed %1 fault=no-ok").arg(QString::fromUtf8(m_options.okText)));
        return;
    }
    SendText(m_options.okText);
    if (upper == m_options.initCommand.toUpper())
        Q_EMIT InitAnswered();
}

// Any bytes restart the silence timeout, even noise that holds no frame. A timeout of 0 means the
// unit never hangs up for silence.
void ModemLine::DataBytes(const QByteArray& bytes) {
    if (m_options.silenceTimeout > 0ms)
        m_silenceTimer.start();
    m_hunter.Feed(bytes);
    HandleFrames(false);
}

// Runs with force false when bytes arrive, and with force true when m_frameGapTimer finds that no
// more came. Stopping the timer first makes each new chunk start a full gap again if the frame is
// still undecided.
void ModemLine::HandleFrames(bool force) {
    m_frameGapTimer.stop();
    const FrameHunter::Result result = m_hunter.Take(force);
    for (const FrameHunter::Item& item : result.items) {
        if (m_state != CallState::Connected)
            return; // the unit has hung up after 'S' and hears no more
        switch (item.kind) {
        case FrameHunter::Item::Kind::Skipped:
            Event(QStringLiteral("rx-skip %1").arg(item.skipped));
            break;
        case FrameHunter::Item::Kind::Zero:
            Event(QStringLiteral("rx-zero"));
            // Second half of the error-reply fault: AnswerStatusRequest spoiled the 'P' and set
            // this flag, and the zero byte after it uses the flag up. Later zero bytes get the OK
            // reply again.
            if (m_errorPairPending) {
                m_errorPairPending = false;
                DataReply(exlink::ErrorReply(), QStringLiteral("tx ERROR-reply"),
                          QStringLiteral("ERROR-reply"));
            } else {
                DataReply(exlink::OkReply(), QStringLiteral("tx OK-reply"),
                          QStringLiteral("OK-reply"));
            }
            break;
        case FrameHunter::Item::Kind::Command:
            Event(QStringLiteral("rx-frame %1 password=%2 crc=%3")
                      .arg(QChar(item.letter), Printable(item.password),
                           item.crcOk ? QStringLiteral("ok") : QStringLiteral("bad")));
            if (!item.crcOk) {
                DataReply(exlink::ErrorReply(), QStringLiteral("tx ERROR-reply"),
                          QStringLiteral("ERROR-reply"));
            } else if (item.letter == 'P') {
                AnswerStatusRequest(item.password);
            } else {
                DataReply(exlink::OkReply(), QStringLiteral("tx OK-reply"),
                          QStringLiteral("OK-reply"));
                // The hangup waits for m_dropTimer, and the silence timer is stopped so that it
                // can't end the call first under another reason. Acknowledged is emitted even when
                // the silence fault held back the OK reply.
                m_state = CallState::Dropping;
                m_silenceTimer.stop();
                m_dropTimer.start();
                Q_EMIT Acknowledged(m_callUnit);
            }
            break;
        }
    }
    if (result.undecided && m_state == CallState::Connected)
        m_frameGapTimer.start();
}

void ModemLine::AnswerStatusRequest(const QByteArray& password) {
    if (m_faults.Consume(Fault::ErrorReply)) {
        m_errorPairPending = true;
        DataReply(exlink::ErrorReply(), QStringLiteral("tx ERROR-reply"),
                  QStringLiteral("ERROR-reply"));
        return;
    }
    // m_callUnit is a valid index here because FinishAnswer enters Connected only when a unit is
    // calling.
    const Unit& unit = m_options.units[static_cast<size_t>(m_callUnit)];
    exlink::StatusFields fields = unit.Status(QDateTime::currentDateTime());
    if (password != unit.password || m_faults.Has(Fault::BadPassword))
        fields.passwordStatus = 1;
    if (m_faults.Has(Fault::ClockFail))
        fields.clockStatus = 0x00;
    if (m_faults.Has(Fault::UnknownSerial))
        fields.serial = UnknownSerial();
    QByteArray frame = exlink::StatusFrame(fields);
    const bool badCrc = m_faults.Has(Fault::BadCrc);
    // Flipping one bit guarantees a byte that differs from the right one. This must come before
    // the truncation below, while the frame still has its full length.
    if (badCrc)
        frame[exlink::kStatusFrameSize - 2] =
            static_cast<char>(frame[exlink::kStatusFrameSize - 2] ^ 0x01);
    if (m_faults.Has(Fault::ShortFrame))
        frame.truncate(kShortFrameSize);
    // The crc field tells whether the bad-crc fault was applied and is not worked out from the
    // bytes sent, whereas size is taken after truncation. With short-frame alone the line
    // therefore ends in crc=ok size=20.
    const QString event =
        QStringLiteral("tx-status serial=%1 word=%2 password-status=%3 clock-status=0x%4 crc=%5 "
                       "size=%6")
            .arg(fields.serial)
            .arg(Hex32(fields.sensorWord))
            .arg(uint{fields.passwordStatus})
            .arg(uint{fields.clockStatus}, 2, 16, QChar(u'0'))
            .arg(badCrc ? QStringLiteral("bad") : QStringLiteral("ok"))
            .arg(frame.size());
    DataReply(frame, event, QStringLiteral("status-frame"));
}

// Every data mode reply passes through here, so the faults that hold back or precede a reply act
// in one place. Silence wins over the rest, and noise over line-noise, while bad-frames adds to
// either. Whatever comes before the reply goes out with it in a single Transmit.
void ModemLine::DataReply(const QByteArray& reply, const QString& event, const QString& what) {
    if (m_faults.Has(Fault::Silence)) {
        Event(QStringLiteral("suppressed %1 fault=silence").arg(what));
        return;
    }
    QByteArray bytes;
    if (m_faults.Has(Fault::Noise)) {
        // 0x80..0xFF: never a frame letter, a zero or a modem text.
        const int count = 1 + static_cast<int>(m_random() % 8);
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>(0x80 | (m_random() & 0x7F)));
        Event(QStringLiteral("tx-noise %1").arg(count));
    } else if (m_faults.Has(Fault::LineNoise)) {
        bytes.append(LineNoise());
    }
    if (m_faults.Has(Fault::BadFrames)) {
        // The explicit length is needed because the bytes contain zeros, at which a plain C string
        // would end.
        bytes.append(QByteArray("\x4F\x00\x00", 3));
        Event(QStringLiteral("tx-bad-frame"));
    }
    Transmit(bytes + reply);
    Event(event);
}

QByteArray ModemLine::LineNoise() {
    // What a real line may bring: any byte value, and now and then something
    // that reads as the start of a frame, or as a whole reply.
    struct Piece {
        QByteArray bytes;
        const char* name;
    };
    static const Piece kPieces[] = {
        {"O", "O-letter"},
        {"E", "E-letter"},
        {"P", "P-letter"},
        {exlink::OkReply(), "OK-reply"},
        {exlink::ErrorReply(), "ERROR-reply"},
    };
    const int count = 1 + static_cast<int>(m_random() % 8);
    QByteArray noise;
    for (int i = 0; i < count; ++i)
        noise.append(static_cast<char>(m_random() & 0xFF));
    // The number covers the random bytes alone, not an inserted piece. With count 3, the piece
    // goes in at position 0 to 3, so before, among or after them.
    QString event = QStringLiteral("tx-noise %1").arg(count);
    if (m_random() % 2 == 0) {
        const Piece& piece = kPieces[m_random() % std::size(kPieces)];
        noise.insert(static_cast<qsizetype>(m_random() % static_cast<quint32>(count + 1)),
                     piece.bytes);
        event += QStringLiteral(" with=") + QString::fromLatin1(piece.name);
    }
    Event(event);
    return noise;
}

void ModemLine::PlaceCall(int unitIndex) {
    const Unit& unit = m_options.units[static_cast<size_t>(unitIndex)];
    m_callUnit = unitIndex;
    m_rings = 0;
    // ResetCall leaves this flag alone, so a call that ended between its 'P' and the zero byte
    // would otherwise spoil a reply of this one.
    m_errorPairPending = false;
    m_state = CallState::Ringing;
    Event(QStringLiteral("call %1 serial=%2 word=%3")
              .arg(unitIndex + 1)
              .arg(unit.serial)
              .arg(Hex32(unit.sensorWord)));
    Ring();
    m_ringTimer.start();
}

// The limit is checked before ringing, so the caller waits one more interval after the last ring.
// With ringCount 3, rings go out at 0, 1 and 2 intervals, and "unanswered 3" follows at the third.
void ModemLine::Ring() {
    if (m_rings >= m_options.ringCount) {
        Event(QStringLiteral("unanswered %1").arg(m_rings));
        const int unit = m_callUnit;
        ResetCall();
        Q_EMIT Free(unit);
        return;
    }
    ++m_rings;
    Transmit(ResultText(m_options.ringText));
    Event(QStringLiteral("ring %1").arg(m_rings));
}

void ModemLine::FinishAnswer() {
    if (m_callUnit < 0) {
        // Off hook with nobody calling: no carrier ever comes.
        SendText(m_options.noCarrierText);
        // ResetCall is not used here, so faults asked for one call stay on for the next real call.
        m_state = CallState::Idle;
        Q_EMIT Free(-1);
        return;
    }
    SendText(m_options.connectText);
    m_state = CallState::Connected;
    m_hunter.Reset();
    Event(QStringLiteral("data-mode"));
    if (m_options.silenceTimeout > 0ms)
        m_silenceTimer.start();
}

// The unit is saved because ResetCall sets m_callUnit to -1. Free is emitted last, when the line
// is already Idle, so that a new call placed in response is not wiped by the reset.
void ModemLine::EndCall(const QString& reason, bool noCarrier) {
    Event(QStringLiteral("hangup ") + reason);
    if (noCarrier)
        SendText(m_options.noCarrierText);
    const int unit = m_callUnit;
    ResetCall();
    Event(QStringLiteral("command-mode"));
    Q_EMIT Free(unit);
}

// All five timers are stopped so that no timeout of the old call can fire into the next one. It
// does not emit Free itself; Ring and EndCall do that afterwards.
void ModemLine::ResetCall() {
    m_ringTimer.stop();
    m_connectTimer.stop();
    m_silenceTimer.stop();
    m_dropTimer.stop();
    m_frameGapTimer.stop();
    m_hunter.Reset();
    m_commandLine.clear();
    m_faults.EndOfCall();
    m_callUnit = -1;
    m_rings = 0;
    m_state = CallState::Idle;
    Q_EMIT Cleared();
}

void ModemLine::SendText(const QByteArray& text) {
    Transmit(ResultText(text));
    Event(QStringLiteral("tx ") + QString::fromUtf8(text));
}

// Lost bytes are reported but change nothing else: with the port closed, a call goes on ringing
// and each tx-lost is followed by its ring event.
void ModemLine::Transmit(const QByteArray& bytes) {
    if (!m_line.Send(bytes))
        Event(QStringLiteral("tx-lost %1").arg(bytes.size()));
}

// The text has already been through Printable, so each password is searched for in that same
// escaped form.
QString ModemLine::MaskPasswords(const QString& text) const {
    QString masked = text;
    for (const Unit& unit : m_options.units)
        masked.replace(Printable(unit.password), QStringLiteral("******"), Qt::CaseInsensitive);
    return masked;
}

// Takes the highest serial from 65000 down that no unit has: with 65000 and 64999 configured it
// gives 64998.
quint16 ModemLine::UnknownSerial() const {
    for (quint16 serial = 65000; serial > 0; --serial) {
        const bool taken = std::any_of(m_options.units.begin(), m_options.units.end(),
                                       [serial](const Unit& u) { return u.serial == serial; });
        if (!taken)
            return serial;
    }
    return 65000;
}

// Returns false when there is nothing to hang up. A ringing call ends without the no-carrier text,
// since the modem never went off hook.
bool ModemLine::Hangup() {
    switch (m_state) {
    case CallState::Idle:
        return false;
    case CallState::Ringing:
        EndCall(QStringLiteral("command"), false);
        break;
    case CallState::Answering:
    case CallState::Connected:
    case CallState::Dropping:
        EndCall(QStringLiteral("command"), true);
        break;
    }
    return true;
}

void ModemLine::AddFault(Fault fault, bool callOnly) {
    m_faults.Add(fault, callOnly);
    Event(QStringLiteral("faults ") + m_faults.Describe());
}

void ModemLine::ClearFaults() {
    m_faults.Clear();
    Event(QStringLiteral("faults ") + m_faults.Describe());
}

void ModemLine::Event(const QString& text) const {
    Emit(m_tag + text);
}

} // namespace zlksim
