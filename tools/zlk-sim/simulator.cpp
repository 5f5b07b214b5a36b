/*
 * Plays a modem and the units that call through it, driven by bytes from the line, by timers and
 * by control lines. OnReceived() routes bytes by m_state: command text while Idle or Ringing,
 * frames while Connected, nothing in between. A call goes from PlaceCall() through Ring(), the
 * answer command and FinishAnswer() to HandleFrames(), and ends in ResetCall(), which restores
 * Idle and arms the next unattended call. Replies to frames pass through DataReply(), where the
 * line faults are applied. Random choices draw from one generator, so an added or reordered draw
 * changes what a given seed produces.
 */
#include "simulator.h"

#include "eventlog.h"
#include "exlink/frames.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace zlksim {

namespace {

// Hayes verbose result: CR LF text CR LF.
QByteArray ResultText(const QByteArray& text) {
    return "\r\n" + text + "\r\n";
}

// Only the digits are upper-cased, not the prefix: 31 gives 0x0000001F.
QString Hex32(quint32 value) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 8, 16, QChar(u'0')).toUpper();
}

} // namespace

// Keeps a reference to `line`, which therefore has to outlive this object. The timers are only set
// up here; the call's progress starts them.
Simulator::Simulator(Options options, PtyLine& line) : m_options(std::move(options)), m_line(line) {
    if (m_options.seed)
        m_random.seed(*m_options.seed);
    // Added as not bound to a call, unlike the faults AutoCall() draws, so they hold until a
    // control line clears them.
    for (Fault fault : m_options.faults)
        m_faults.Add(fault, false);

    m_ringTimer.setInterval(m_options.ringInterval);
    connect(&m_ringTimer, &QTimer::timeout, this, &Simulator::Ring);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(m_options.connectDelay);
    connect(&m_connectTimer, &QTimer::timeout, this, &Simulator::FinishAnswer);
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
    // Has no interval of its own, because ScheduleAutoCall() passes a fresh delay with each start.
    m_autoCallTimer.setSingleShot(true);
    connect(&m_autoCallTimer, &QTimer::timeout, this, &Simulator::AutoCall);

    connect(&m_line, &PtyLine::Received, this, &Simulator::OnReceived);
    connect(&m_line, &PtyLine::FarEndOpened, this, [] { Emit(QStringLiteral("port-opened")); });
    connect(&m_line, &PtyLine::FarEndClosed, this, &Simulator::OnFarEndClosed);
}

// One chunk can span a change of state, so the state is looked at again after each command that
// changes it. With "ATA\rxyz" while ringing, CommandBytes() takes 4 bytes, and the other 3 are
// then ignored as Answering.
void Simulator::OnReceived(const QByteArray& bytes) {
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
            Emit(QStringLiteral("rx-ignored %1").arg(rest.size()));
            at = bytes.size();
            break;
        case CallState::Connected:
            DataBytes(rest);
            at = bytes.size();
            break;
        }
    }
}

void Simulator::OnFarEndClosed() {
    Emit(QStringLiteral("port-closed"));
    // Half a command left by one station must not become the start of the next one's first
    // command.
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

// Returns how many bytes it used. It stops early only when a command has changed the state, since
// the bytes after it are no longer command text.
qsizetype Simulator::CommandBytes(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            // Copied and cleared first, so the buffer is already empty for whatever follows the
            // command.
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

// Matches without regard to case. Any other command that starts with AT also gets the OK text, and
// only the answer command changes the call state.
void Simulator::CommandLine(const QByteArray& line) {
    const QByteArray command = line.trimmed();
    if (command.isEmpty())
        return;
    const QByteArray upper = command.toUpper();
    const bool answer = upper == m_options.answerCommand.toUpper();
    const bool known = answer || upper == m_options.resetCommand.toUpper() ||
                       upper == m_options.initCommand.toUpper();
    if (!known && !upper.startsWith("AT")) {
        // Not shown: a stray command frame would carry a password.
        Emit(QStringLiteral("rx-junk %1").arg(command.size()));
        SendText(m_options.errorText);
        return;
    }
    Emit(QStringLiteral("rx-command ") + MaskPasswords(Printable(command)));
    // Handled before the no-ok fault, which therefore does not keep a call from being answered.
    // The reply comes later, from FinishAnswer(), when the connect delay is over.
    if (answer) {
        m_ringTimer.stop();
        m_state = CallState::Answering;
        m_connectTimer.start();
        return;
    }
    if (m_faults.Has(Fault::NoOk)) {
        Emit(QStringLiteral("suppressed %1 fault=no-ok").arg(QString::fromUtf8(m_options.okText)));
        return;
    }
    SendText(m_options.okText);
    // Reached only when the OK was not suppressed, so under the no-ok fault an init command does
    // not start the unattended calls.
    if (upper == m_options.initCommand.toUpper())
        StartAutoCalls();
}

// Whatever arrives restarts the silence timeout, whether or not it makes up a frame.
void Simulator::DataBytes(const QByteArray& bytes) {
    if (m_options.silenceTimeout > 0ms)
        m_silenceTimer.start();
    m_hunter.Feed(bytes);
    HandleFrames(false);
}

// `force` is true when the frame gap has passed without new bytes, and tells the hunter to settle
// what it had left undecided. New bytes come in with false and stop the running gap, which starts
// again below if something is still open.
void Simulator::HandleFrames(bool force) {
    m_frameGapTimer.stop();
    const FrameHunter::Result result = m_hunter.Take(force);
    for (const FrameHunter::Item& item : result.items) {
        if (m_state != CallState::Connected)
            return; // the unit has hung up after 'S' and hears no more
        switch (item.kind) {
        case FrameHunter::Item::Kind::Skipped:
            Emit(QStringLiteral("rx-skip %1").arg(item.skipped));
            break;
        case FrameHunter::Item::Kind::Zero:
            Emit(QStringLiteral("rx-zero"));
            // Set by the error-reply fault on a status request; the next zero then gets the error
            // reply as well. It is cleared at once, so the zero after that gets OK.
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
            Emit(QStringLiteral("rx-frame %1 password=%2 crc=%3")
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
                m_state = CallState::Dropping;
                m_silenceTimer.stop();
                m_dropTimer.start();
            }
            break;
        }
    }
    if (result.undecided && m_state == CallState::Connected)
        m_frameGapTimer.start();
}

// Runs only while Connected, which FinishAnswer() enters only with a caller, so m_callUnit is a
// valid index here. A wrong password still gets a full status frame, with the refusal in its
// password status.
void Simulator::AnswerStatusRequest(const QByteArray& password) {
    if (m_faults.Consume(Fault::ErrorReply)) {
        m_errorPairPending = true;
        DataReply(exlink::ErrorReply(), QStringLiteral("tx ERROR-reply"),
                  QStringLiteral("ERROR-reply"));
        return;
    }
    const Unit& unit = m_options.units[static_cast<size_t>(m_callUnit)];
    exlink::StatusFields fields = unit.Status(QDateTime::currentDateTime());
    if (password != unit.password || m_faults.Has(Fault::BadPassword))
        fields.passwordStatus = 1;
    if (m_faults.Has(Fault::ClockFail))
        fields.clockStatus = 0x00;
    if (m_faults.Has(Fault::UnknownSerial))
        fields.serial = UnknownSerial();
    // Faults in the fields are applied before the frame is built, faults in the bytes after it.
    // The bit flip has to precede the truncation, because it indexes by the full frame size.
    QByteArray frame = exlink::StatusFrame(fields);
    const bool badCrc = m_faults.Has(Fault::BadCrc);
    if (badCrc)
        frame[exlink::kStatusFrameSize - 2] =
            static_cast<char>(frame[exlink::kStatusFrameSize - 2] ^ 0x01);
    if (m_faults.Has(Fault::ShortFrame))
        frame.truncate(kShortFrameSize);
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

// Silence is checked first, so it also suppresses the noise and draws no random numbers. Otherwise
// the order on the line is noise, bad frame, reply, all in one write. Noise takes precedence when
// both noise faults are set.
void Simulator::DataReply(const QByteArray& reply, const QString& event, const QString& what) {
    if (m_faults.Has(Fault::Silence)) {
        Emit(QStringLiteral("suppressed %1 fault=silence").arg(what));
        return;
    }
    QByteArray bytes;
    if (m_faults.Has(Fault::Noise)) {
        // 0x80..0xFF: never a frame letter, a zero or a modem text.
        const int count = 1 + static_cast<int>(m_random() % 8);
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>(0x80 | (m_random() & 0x7F)));
        Emit(QStringLiteral("tx-noise %1").arg(count));
    } else if (m_faults.Has(Fault::LineNoise)) {
        bytes.append(LineNoise());
    }
    if (m_faults.Has(Fault::BadFrames)) {
        // The explicit length is needed: without it the array would end at the first zero byte.
        bytes.append(QByteArray("\x4F\x00\x00", 3));
        Emit(QStringLiteral("tx-bad-frame"));
    }
    Transmit(bytes + reply);
    Emit(event);
}

QByteArray Simulator::LineNoise() {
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
    QString event = QStringLiteral("tx-noise %1").arg(count);
    // About half of the bursts also carry a piece. With count 3 it goes to position 0 to 3, where
    // 0 is before all the noise and 3 after it.
    if (m_random() % 2 == 0) {
        const Piece& piece = kPieces[m_random() % std::size(kPieces)];
        noise.insert(static_cast<qsizetype>(m_random() % static_cast<quint32>(count + 1)),
                     piece.bytes);
        event += QStringLiteral(" with=") + QString::fromLatin1(piece.name);
    }
    Emit(event);
    return noise;
}

// `unitNumber` counts from 1, m_callUnit from 0. Both callers make sure that the state is Idle. A
// given word is stored in the unit and so stays for its later calls.
void Simulator::PlaceCall(int unitNumber, std::optional<quint32> word) {
    Unit& unit = m_options.units[static_cast<size_t>(unitNumber - 1)];
    if (word)
        unit.sensorWord = *word;
    m_callUnit = unitNumber - 1;
    m_rings = 0;
    m_errorPairPending = false;
    m_state = CallState::Ringing;
    Emit(QStringLiteral("call %1 serial=%2 word=%3")
             .arg(unitNumber)
             .arg(unit.serial)
             .arg(Hex32(unit.sensorWord)));
    // The first ring comes at once, the timer brings the others.
    Ring();
    m_ringTimer.start();
}

void Simulator::Ring() {
    // Checked before ringing, so the caller waits one full interval after the last ring. With 10
    // rings at 2000 ms they come at 0 to 18 s, and the call is given up at 20 s.
    if (m_rings >= m_options.ringCount) {
        Emit(QStringLiteral("unanswered %1").arg(m_rings));
        ResetCall();
        return;
    }
    ++m_rings;
    Transmit(ResultText(m_options.ringText));
    Emit(QStringLiteral("ring %1").arg(m_rings));
}

void Simulator::FinishAnswer() {
    if (m_callUnit < 0) {
        // Off hook with nobody calling: no carrier ever comes.
        SendText(m_options.noCarrierText);
        m_state = CallState::Idle;
        return;
    }
    SendText(m_options.connectText);
    m_state = CallState::Connected;
    // The hunter starts each connection empty, so that nothing from before can join up with the
    // first frame.
    m_hunter.Reset();
    Emit(QStringLiteral("data-mode"));
    if (m_options.silenceTimeout > 0ms)
        m_silenceTimer.start();
}

// `noCarrier` is false where the station is not owed the text: its port is closed, or it never
// answered. The text goes out before the reset, which may already log the next unattended call
// ahead of "command-mode".
void Simulator::EndCall(const QString& reason, bool noCarrier) {
    Emit(QStringLiteral("hangup ") + reason);
    if (noCarrier)
        SendText(m_options.noCarrierText);
    ResetCall();
    Emit(QStringLiteral("command-mode"));
}

void Simulator::ResetCall() {
    m_ringTimer.stop();
    m_connectTimer.stop();
    m_silenceTimer.stop();
    m_dropTimer.stop();
    m_frameGapTimer.stop();
    m_hunter.Reset();
    m_commandLine.clear();
    // Drops the faults that were set for this call only.
    m_faults.EndOfCall();
    m_callUnit = -1;
    m_rings = 0;
    m_state = CallState::Idle;
    // A call from a control line can end while the timer is still running; that delay is then kept
    // rather than drawn anew.
    if (m_autoCallsStarted && !m_autoCallTimer.isActive())
        ScheduleAutoCall(NextAutoCallDelay());
}

void Simulator::StartAutoCalls() {
    // Later init commands change nothing, so a station that initializes again does not push the
    // next call back.
    if (!AutoCalling() || m_autoCallsStarted)
        return;
    m_autoCallsStarted = true;
    ScheduleAutoCall(m_options.autoCallFirst);
}

void Simulator::ScheduleAutoCall(std::chrono::seconds delay) {
    m_autoCallTimer.start(delay);
    Emit(QStringLiteral("auto-call in %1 s").arg(delay.count()));
}

std::chrono::seconds Simulator::NextAutoCallDelay() {
    // The + 1 makes both ends possible: for 60 to 90 the span is 31, the draw 0 to 30 and the
    // delay 60 to 90 s.
    const auto span =
        static_cast<quint32>(m_options.autoCallMax.count() - m_options.autoCallMin.count() + 1);
    return m_options.autoCallMin + std::chrono::seconds(m_random() % span);
}

void Simulator::AutoCall() {
    // A call placed by a control line is under way: its end arms the next.
    if (m_state != CallState::Idle)
        return;
    const auto unitIndex = static_cast<size_t>(m_random() % m_options.units.size());
    const quint32 word = NextSensorWord(m_options.units[unitIndex]);
    // The draw is 0 to 99, so 25 percent means 0 to 24; 0 never adds a fault and 100 always does.
    // It is added before PlaceCall(), and ResetCall() removes it after the call.
    if (static_cast<int>(m_random() % 100) < m_options.autoFaultPercent) {
        // Faults the station gets through within the call.
        static constexpr Fault kLineFaults[] = {Fault::Noise, Fault::LineNoise, Fault::BadFrames,
                                                Fault::ErrorReply};
        m_faults.Add(kLineFaults[m_random() % std::size(kLineFaults)], true);
        Emit(QStringLiteral("faults ") + m_faults.Describe());
    }
    PlaceCall(static_cast<int>(unitIndex) + 1, word);
}

// The low half of the result holds the sensors as they are now, the high half those set before or
// now. From 0x0005, switching sensor 0 off gives 0x00050004, and switching sensor 1 on gives
// 0x00070007. At least one of the low 16 bits of changingSensors has to be set, as the pick
// divides by their number.
quint32 Simulator::NextSensorWord(const Unit& unit) {
    std::vector<int> changing;
    for (int k = 0; k < 16; ++k) {
        if ((unit.changingSensors >> k) & 1u)
            changing.push_back(k);
    }
    const auto pick = [&] { return 1u << changing[m_random() % changing.size()]; };
    const quint32 before = unit.sensorWord & 0xFFFF;
    quint32 now = before;
    const int flips = 1 + static_cast<int>(m_random() % 3);
    for (int i = 0; i < flips; ++i)
        now ^= pick();
    if (now == before) // two flips of one sensor: it still changes
        now ^= pick();
    return ((before | now) << 16) | now;
}

void Simulator::SendText(const QByteArray& text) {
    Transmit(ResultText(text));
    Emit(QStringLiteral("tx ") + QString::fromUtf8(text));
}

// Lost bytes are logged and not sent again. The caller still logs its own event, so "tx-lost"
// stands before it.
void Simulator::Transmit(const QByteArray& bytes) {
    if (!m_line.Send(bytes))
        Emit(QStringLiteral("tx-lost %1").arg(bytes.size()));
}

QString Simulator::MaskPasswords(const QString& text) const {
    QString masked = text;
    // The password goes through Printable() as the text did, so that the two match in the same
    // form.
    for (const Unit& unit : m_options.units)
        masked.replace(Printable(unit.password), QStringLiteral("******"), Qt::CaseInsensitive);
    return masked;
}

// Searches downwards from 65000 for a serial that no configured unit has: if 65000 and 64999 are
// taken, it returns 64998.
quint16 Simulator::UnknownSerial() const {
    for (quint16 serial = 65000; serial > 0; --serial) {
        const bool taken = std::any_of(m_options.units.begin(), m_options.units.end(),
                                       [serial](const Unit& u) { return u.serial == serial; });
        if (!taken)
            return serial;
    }
    return 65000;
}

void Simulator::Control(const QString& line) {
    // Runs of white space become single spaces, so the split yields no empty words and words[0]
    // exists.
    const QString text = line.simplified();
    if (text.isEmpty() || text.startsWith(u'#'))
        return;
    const QStringList words = text.split(u' ');
    const QString verb = words[0].toLower();
    if (verb == u"call") {
        ControlCall(words);
    } else if (verb == u"fault") {
        ControlFault(words);
    } else if (verb == u"hangup" && words.size() == 1) {
        ControlHangup();
    } else if (verb == u"quit" && words.size() == 1) {
        Emit(QStringLiteral("quit"));
        Q_EMIT QuitRequested();
    } else {
        Emit(QStringLiteral("error unknown control line \"%1\"").arg(text));
    }
}

void Simulator::ControlCall(const QStringList& words) {
    const auto unitNumber =
        words.size() >= 2 ? ParseNumber(words[1], m_options.units.size()) : std::nullopt;
    // The parser is given only an upper limit, so 0 has to be refused here; PlaceCall() would turn
    // it into index -1.
    if (words.size() > 3 || !unitNumber || *unitNumber == 0) {
        Emit(QStringLiteral("error usage: call N [WORD], N from 1 to %1")
                 .arg(m_options.units.size()));
        return;
    }
    std::optional<quint32> word;
    if (words.size() == 3) {
        const auto parsed = ParseNumber(words[2], 0xFFFFFFFFu);
        if (!parsed) {
            Emit(QStringLiteral("error the sensor word must be a 32-bit number"));
            return;
        }
        word = static_cast<quint32>(*parsed);
    }
    // Answering without a caller counts as busy too, so a call cannot slip in before NO CARRIER
    // has gone out.
    if (m_state != CallState::Idle) {
        Emit(QStringLiteral("error a call is in progress"));
        return;
    }
    PlaceCall(static_cast<int>(*unitNumber), word);
}

void Simulator::ControlFault(const QStringList& words) {
    if (words.size() == 2 && words[1].compare(u"none", Qt::CaseInsensitive) == 0) {
        m_faults.Clear();
    } else {
        const auto fault = words.size() >= 2 ? FaultByName(words[1]) : std::nullopt;
        const bool callOnly =
            words.size() == 3 && words[2].compare(u"call", Qt::CaseInsensitive) == 0;
        if (!fault || words.size() > 3 || (words.size() == 3 && !callOnly)) {
            Emit(QStringLiteral("error usage: fault NAME [call] | fault none; NAME: %1")
                     .arg(FaultNames()));
            return;
        }
        m_faults.Add(*fault, callOnly);
    }
    // Logs the whole set now in force, not just the fault that was added.
    Emit(QStringLiteral("faults ") + m_faults.Describe());
}

void Simulator::ControlHangup() {
    switch (m_state) {
    case CallState::Idle:
        Emit(QStringLiteral("error no call to hang up"));
        break;
    case CallState::Ringing:
        // The station has not gone off hook yet, so the ringing just stops, without NO CARRIER.
        EndCall(QStringLiteral("command"), false);
        break;
    case CallState::Answering:
    case CallState::Connected:
    case CallState::Dropping:
        EndCall(QStringLiteral("command"), true);
        break;
    }
}

} // namespace zlksim
