/*
 * Runs the centre's side of a call as a byte-driven state machine: blocks enter at ReceiveBytes, a
 * letter opens a frame, its CRC closes it, and a good status frame is weighed against the register
 * and handed to the host, whose answer decides whether 'S' goes back. The receiver's position
 * lives in members, so a frame may be split between blocks at any byte. LinkStart has to come
 * first for a new call, since it clears the previous call's failures and last message. The run
 * mode in the shared modem state decides how strictly a caller is matched.
 */
#include "exlink/exchangelink.h"

#include "alarms/datetimetext.h"
#include "modem/modemdialogue.h"
#include "text/cp1251.h"

#include <algorithm>

namespace exlink {
namespace {

// `value` as `digits` hexadecimal digits in capitals.
QString Hex(quint32 value, int digits) {
    // Padding never cuts: 0x10002 with 8 digits gives "00010002", while a value longer than
    // `digits` keeps all its digits.
    return QString::number(value, 16).rightJustified(digits, u'0').toUpper();
}

QString FrameTimeText(const UnitTime& t) {
    return TimeText(t.year, t.month, t.day, t.hour, t.minute);
}

} // namespace

QString TimeText(int year, int month, int day, int hour, int minute) {
    return QStringLiteral("%1:%2 %3.%4.%5")
        .arg(hour)
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(day)
        .arg(month)
        .arg(year, 2, 10, QLatin1Char('0'));
}

QString ExchangeLink::CentreTimeText() const {
    // One reading serves both date and time, so the text cannot mix two days around midnight.
    const QDateTime now = m_host.Now();
    return TimeText(now.date().year() % 100, now.date().month(), now.date().day(),
                    now.time().hour(), now.time().minute());
}

void ExchangeLink::SendCommand(char letter) {
    m_commandBuffer[0] = static_cast<quint8>(letter);
    const int selected = m_state.SelectedExchange;
    // Only a 'P' brings a password in; any other command repeats the bytes of
    // the last 'P' (zero bytes before the first).
    if (letter == 'P' && selected >= 0 && selected < m_register.ExchangeCount()) {
        // cp1251 has one byte per character, so the cut to six characters keeps the copy in buffer
        // bytes 1 to 6, clear of the CRC at 7 and 8.
        const QByteArray password = text::ToCp1251(
            m_register.ExchangeTable[static_cast<std::size_t>(selected)].Password.left(
                kPasswordSize));
        for (int i = 0; i < password.size(); ++i)
            m_commandBuffer[static_cast<std::size_t>(1 + i)] = static_cast<quint8>(password[i]);
    }
    // The buffer is already filled here, so CommandBuffer() shows the letter even when nothing is
    // sent.
    if (!m_port.IsOpen() || m_state.ModemStep != modem::Step::LinkActive)
        return;
    const QByteArray frame = CommandFrame(
        letter, QByteArray(reinterpret_cast<const char*>(&m_commandBuffer[1]), kPasswordSize));
    for (int i = 0; i < kCommandFrameSize; ++i) // the CRC joins the buffer
        m_commandBuffer[static_cast<std::size_t>(i)] = static_cast<quint8>(frame[i]);
    LogLine(QStringLiteral("Команда Центра: ") + QChar(letter));
    m_port.PortWrite(frame);
    m_state.StepCountdown = modem::Ticks(modem::kResyncBytePeriod); // paces the zero bytes
}

void ExchangeLink::LogLine(const QString& line) {
    m_log.LogLine(LogTag + line);
}

void ExchangeLink::LinkStart() {
    // Forgotten here and not in StartSession: a link restarted within the call still recognises a
    // repeated sensor word, while a new call with the same word makes its message.
    m_lastTaken.reset();
    StartSession();
}

void ExchangeLink::StartSession() {
    m_host.ShowNotice(LinkNotice::Connecting);
    // Must precede SendCommand, which sends nothing unless the step is LinkActive.
    m_state.ModemStep = modem::Step::LinkActive;
    SendCommand('P');
    FrameState = RxState::Hunt;
    ResyncPending = false;
    FailureCount = 0;
}

// Example: a status frame arrives as blocks of 11 and 30 bytes. The first gives the letter and a
// run of 10; the second gives a run of 24, the two CRC bytes, and 4 bytes that are hunted for the
// next letter.
void ExchangeLink::ReceiveBytes(QByteArrayView bytes) {
    const auto* next = reinterpret_cast<const quint8*>(bytes.data());
    const auto* const end = next + bytes.size();
    while (next < end) {
        // Frame bytes 1..34 of a status frame: kept and fed to the CRC.
        if (FrameState == RxState::InStatus && m_frameLength < kStatusBodySize - 1 &&
            FailureCount < kFailureLimit) {
            const int run = static_cast<int>(
                std::min<qsizetype>(end - next, kStatusBodySize - 1 - m_frameLength));
            std::copy_n(next, run, m_frameBuffer.begin() + m_frameLength);
            m_frameCrc = Crc16Run(m_frameCrc, next, run);
            m_frameLength += run;
            next += run;
            continue;
        }
        ReceiveOtherByte(*next++);
    }
}

void ExchangeLink::ReceiveOtherByte(quint8 b) {
    // An abandoned link takes nothing more from the block it ended in.
    if (FailureCount >= kFailureLimit)
        return;
    switch (FrameState) {
    case RxState::Hunt:
        if (b == 'E')
            BeginFrame(RxState::InError, b);
        else if (b == 'O')
            BeginFrame(RxState::InOk, b);
        else if (b == 'P')
            BeginFrame(RxState::InStatus, b);
        break;
    case RxState::InOk:
        HandleOkReply(b);
        break;
    case RxState::InError:
        HandleErrorReply(b);
        break;
    case RxState::InStatus:
        // ReceiveBytes has taken the first 34 body bytes by now, so m_frameLength is 34 for the
        // CRC's low byte and 35 for its high byte.
        if (m_frameLength < kStatusBodySize) {
            // Frame bytes 1..34 feed the CRC; byte 35 is the CRC's low byte.
            CollectByte(b, m_frameLength == kStatusBodySize - 1);
        } else {
            if (CheckFrameCrc(b))
                HandleStatusFrame();
            FrameState = RxState::Hunt;
        }
        break;
    }
}

// The letter enters the CRC but not the buffer, which is why frame offset k is kept at k - 1.
void ExchangeLink::BeginFrame(RxState state, quint8 letter) {
    FrameState = state;
    m_frameLength = 0;
    m_crc.Crc16Reset();
    m_crc.Crc16Update(letter);
    m_frameCrc = m_crc.Value();
}

void ExchangeLink::CollectByte(quint8 b, bool noCrc) {
    m_frameBuffer[static_cast<std::size_t>(m_frameLength++)] = b;
    if (!noCrc) {
        m_crc.Load(m_frameCrc);
        m_crc.Crc16Update(b);
        m_frameCrc = m_crc.Value();
    }
}

// Needs the CRC's low byte as the last one collected, with `b` as the high byte. For 'O' the
// register is 0xE1BF: the buffer must end in BF and `b` must be E1. After a mismatch the rejected
// bytes are not searched again for a letter.
bool ExchangeLink::CheckFrameCrc(quint8 b) {
    const bool good =
        m_frameBuffer[static_cast<std::size_t>(m_frameLength - 1)] == (m_frameCrc & 0xFF) &&
        b == (m_frameCrc >> 8);
    if (good)
        return true;
    FrameState = RxState::Hunt;
    m_frameCrc = kCrcPreset;
    if (m_state.RunMode != modem::Mode::Call) { // during a call a CRC error is only counted
        ResyncPending = true;
        m_host.ShowNotice(LinkNotice::CrcError);
    }
    CountFailure();
    return false;
}

void ExchangeLink::CountFailure() {
    // Failures 1 to 19 return here; the twentieth ends the call. The count then stays at the
    // limit, which keeps the receiver shut until StartSession sets it to zero.
    if (++FailureCount < kFailureLimit)
        return;
    m_host.ShowNotice(LinkNotice::SessionBroken);
    LogLine(QStringLiteral("Сеанс связи прерван"));
    m_host.CallerRefused(alarms::RefuseReason::BadFrames, std::nullopt);
    m_state.EndCall();
}

void ExchangeLink::HandleOkReply(quint8 b) {
    if (m_frameLength == 0) {
        CollectByte(b, true);
        return;
    }
    if (!CheckFrameCrc(b))
        return;
    LogLine(QStringLiteral("- OK"));
    FrameState = RxState::Hunt;
    // Outside a resync an OkReply is only logged and leaves the failure count as it is.
    if (ResyncPending) {
        m_host.HideStatus();
        ResyncPending = false;
        FailureCount = 0;
    }
}

void ExchangeLink::HandleErrorReply(quint8 b) {
    if (m_frameLength == 0) {
        CollectByte(b, true);
        return;
    }
    LogLine(QStringLiteral("- Ошибка")); // before the CRC is looked at
    FrameState = RxState::Hunt;
    if (!CheckFrameCrc(b))
        return;
    // A toggle, so what came before matters: the first good ErrorReply starts a resync, but one
    // that follows a CRC error outside a call finds the flag already set and restarts the link at
    // once.
    ResyncPending = !ResyncPending;
    if (ResyncPending) {
        m_host.ShowNotice(LinkNotice::SyncLost);
        CountFailure();
    } else {
        // Hidden before the restart, because StartSession puts up its own Connecting notice.
        m_host.HideStatus();
        StartSession();
    }
}

void ExchangeLink::HandleStatusFrame() {
    const bool inCall = m_state.RunMode == modem::Mode::Call;
    const bool showErrors = m_state.RunMode == modem::Mode::Idle;
    m_host.HideStatus();
    const StatusFields f = DecodeStatusFrame(m_frameBuffer);

    // Checked before any indexing: the fallback to entry 0 below needs a register that is not
    // empty.
    const int count = m_register.ExchangeCount();
    if (count == 0) { // nothing to compare with: no passport for anyone
        LogLine(QStringLiteral("Отказ: нет паспорта"));
        m_host.CallerRefused(alarms::RefuseReason::UnknownSerial, f.serial);
        m_state.EndCall();
        return;
    }
    const int sel = m_state.SelectedExchange >= 0 && m_state.SelectedExchange < count
                        ? m_state.SelectedExchange
                        : 0;
    const config::TPasport& selected = m_register.ExchangeTable[static_cast<std::size_t>(sel)];

    const int receivedSerial = f.serial;
    // Outside a call, on a real port, only the selected exchange may answer. In a call or on a
    // simulated port any serial goes on to the register search below.
    if (receivedSerial != selected.Serial && !m_port.IsSimulated() && !inCall) {
        if (showErrors)
            m_host.ShowMismatch(PassportMismatch::Serial);
        LogLine(QStringLiteral("Отказ: номер БК - 2"));
        m_host.CallerRefused(alarms::RefuseReason::UnknownSerial, receivedSerial);
        m_state.EndCall();
        return;
    }

    const bool passwordOk = f.passwordStatus == 0;
    const bool clockGood = f.clockStatus == 0x80;
    // A different modification code only warns; the frame is still taken.
    if (!inCall && f.modification != selected.Modification && showErrors)
        m_host.ShowMismatch(PassportMismatch::Modification);

    const quint32 word = f.sensorWord;
    // A shift of 5, not 7: bits 5 and 6 of the low byte and bits 0 and 1 of
    // the high byte land on the same bits and are ORed, as the units expect.
    const int historyTop = ((f.historyHigh & 0x3F) << 5) | (f.historyLow & 0x7F);
    const QString centreTime = CentreTimeText();

    // The search stops at the first match, so of two passports with one serial the earlier is
    // used.
    int answering = -1;
    for (int i = 0; i < count && answering < 0; ++i)
        if (m_register.ExchangeTable[static_cast<std::size_t>(i)].Serial == receivedSerial)
            answering = i;
    if (answering < 0) {
        LogLine(QStringLiteral("Отказ: нет паспорта"));
        m_host.CallerRefused(alarms::RefuseReason::UnknownSerial, receivedSerial);
        m_state.EndCall();
        return;
    }
    const config::TPasport& exchange =
        m_register.ExchangeTable[static_cast<std::size_t>(answering)];

    // Only the last kept message is compared: words A, A, B, A from one unit in one call make
    // three messages, the second A being the repeat.
    const bool repeat =
        inCall && m_lastTaken && m_lastTaken->serial == receivedSerial && m_lastTaken->word == word;
    if (repeat)
        LogLine(QStringLiteral("Повтор кадра: датчики ") + Hex(word, 8) +
                QStringLiteral(" уже приняты в этом вызове, новое сообщение не создано"));
    const bool newMessage = inCall && !repeat;
    if (newMessage) // the call closes one second after its message
        m_state.LinkWatchdog = modem::Ticks(std::chrono::seconds(1));

    const QString crlf = QStringLiteral("\r\n");
    // historyTop is at most 0x7E0 | 0x7F = 0x7FF, so three hexadecimal digits hold it.
    const QString block =
        QStringLiteral("\r\n\r\n- - - - - - - - - -\r\n") + crlf + LogTag +
        QStringLiteral("Выбран ЗЛК: ") + exchange.Site + crlf +
        QStringLiteral("Версия #%1").arg(int(f.version)) + QStringLiteral(", пароль ") +
        (passwordOk ? QStringLiteral("OK") : QStringLiteral("??")) + QStringLiteral(", RTC ") +
        (clockGood ? QStringLiteral("OK") : QStringLiteral("авария")) +
        QStringLiteral("\r\nДатчики: ") + Hex(word, 8) + crlf + QStringLiteral("Время ЗЛК: ") +
        FrameTimeText(f.clock) + QStringLiteral(", ЛОРК: ") + centreTime + crlf +
        QStringLiteral("Верх истории: ") + Hex(historyTop, 3) + crlf + QStringLiteral("Работа с ") +
        FrameTimeText(f.workingSince) + QStringLiteral(", рестартов ") +
        QString::number(int(f.restarts)) + crlf;
    if (!passwordOk) // the unit took the frame all the same
        m_host.CallerRefused(alarms::RefuseReason::WrongPassword, receivedSerial);
    const alarms::FrameRecorded outcome = m_host.RecordFrame({answering, word, newMessage, block});
    // Remembered only once the host has kept the message, so if it was not kept, the same word
    // sent again in this call still counts as new.
    if (newMessage && outcome.messageKept)
        m_lastTaken = Taken{receivedSerial, word};
    // Depends on the record alone: a repeat or a frame with a wrong password is answered with 'S'
    // too once it is recorded.
    if (outcome.recorded)
        SendCommand('S');
}

} // namespace exlink
