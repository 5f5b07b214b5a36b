// The frame receiver of the exchange link fed arbitrary bytes. A few bytes of
// an input (taken from its end, the way FuzzedDataProvider reads numbers)
// choose where the link starts: the run mode, which exchange is selected,
// whether the port is open or simulated, the failure count so far, a
// resynchronisation under way, and what the receiver waits for (a frame
// letter, the rest of an OkReply or ErrorReply, or a status frame with some of
// its bytes already in). The rest of the input arrives on the line.
//
// After every byte: the receiver's state is one of its four, the failure
// count never passes the limit and reaching it ends the call; everything
// the link writes back is a whole command frame ('P' or 'S', six password
// bytes, good CRC); an 'S' goes out only right after the last byte of a status
// frame whose CRC is good and whose unit has a passport; a message is taken
// only in a call, for that frame's sensor word and the exchange of its serial.
// A second link gets the same bytes in blocks of the reader's sizes and must
// end exactly like the first: state, writes, messages and event log.
#include "fuzzsupport.h"

#include "alarms/desk.h"
#include "alarms/journal.h"

#include "alarms/records.h"
#include "config/exchanges.h"
#include "config/mainconfig.h"
#include "exlink/crc16.h"
#include "exlink/exchangelink.h"
#include "exlink/frames.h"
#include "modem/runstate.h"
#include "serial/comdaemon.h"
#include "serial/line.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFile>

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace exlink;
using fuzzsupport::Require;

namespace {

class RecordingLine : public serial::Line {
  public:
    bool open = true;
    bool simulated = false;
    std::vector<QByteArray> writes;
    bool IsOpen() const override { return open; }
    bool IsSimulated() const override { return simulated; }
    void PortWrite(const QByteArray& data) override { writes.push_back(data); }
    void PortSetDtr(bool) override {}
};

struct Message {
    quint32 word;
    int exchange;
};

QDateTime FixedNow() {
    return QDateTime(QDate(2007, 3, 5), QTime(9, 5, 30));
}

class NoView : public alarms::DeskView {
  public:
    void ShowPanels(const alarms::SensorPanels&) override {}
    void SetMessageCaptions(const QString&, const QString&) override {}
    void SetCounter(const QString&) override {}
    void AppendMemo(const QString&) override {}
    void ApplyLayout() override {}
};

// Notes every message and hands each frame to a real alarm desk.
class Host : public LinkHost {
  public:
    explicit Host(alarms::AlarmDesk& desk) : m_desk(desk) {}
    std::vector<Message> messages;
    void ShowNotice(LinkNotice) override {}
    void HideStatus() override {}
    void ShowMismatch(PassportMismatch) override {}
    alarms::FrameRecorded RecordFrame(const alarms::TakenFrame& frame) override {
        if (frame.newMessage)
            messages.push_back({frame.sensorWord, frame.exchange});
        return m_desk.RecordFrame(frame);
    }
    void CallerRefused(alarms::RefuseReason, std::optional<qint32>) override {}
    QDateTime Now() const override { return FixedNow(); }

  private:
    alarms::AlarmDesk& m_desk;
};

// Two exchanges with folders of their own in the scratch folder.
const config::ExchangeRegister& Register() {
    static const config::ExchangeRegister reg = [] {
        config::ExchangeRegister r;
        const struct {
            const char* site;
            const char* folder;
            const char* password;
            qint32 serial;
        } exchanges[] = {{"Северная", "north", "NORTH7", 1001}, {"Южная", "south", "SOUTH1", 2002}};
        for (const auto& e : exchanges) {
            config::TPasport p;
            p.Site = QString::fromUtf8(e.site);
            p.Folder = QString::fromUtf8(e.folder);
            p.Password = QString::fromUtf8(e.password);
            p.Serial = e.serial;
            p.SensorNames = config::DefaultSensorNames();
            r.ExchangeTable.push_back(p);
            r.SensorEnableMask.push_back(0xFFFF);
            r.SensorSignalMask.push_back(0xFFFF);
            for (const char* side : {"bytes", "blocks"})
                QDir(fuzzsupport::ScratchDir()).mkpath(QString::fromUtf8(side) + u'/' + p.Folder);
        }
        // The report folder beside the event log.
        for (const char* side : {"bytes", "blocks"})
            QDir(fuzzsupport::ScratchDir())
                .mkpath(QString::fromUtf8(side) + u'/' + QString::fromUtf8(alarms::kReportDir));
        return r;
    }();
    return reg;
}

const config::TMainConfig& Config() {
    static const config::TMainConfig config = [] {
        config::TMainConfig c;
        c.AutoAnswer = QStringLiteral("1");
        c.SignalSound = QStringLiteral("0"); // no alert: the desk's sounds are not fuzzed
        c.Sound = QStringLiteral("0");
        return c;
    }();
    return config;
}

bool GoodCommandFrame(const QByteArray& frame) {
    return frame.size() == kCommandFrameSize && (frame[0] == 'P' || frame[0] == 'S') &&
           WithCrc(frame.left(kCommandFrameSize - 2)) == frame;
}

// One link with everything around it, in a working folder of its own.
struct Side {
    explicit Side(const char* name)
        : dir(fuzzsupport::ScratchDir() + u'/' + QString::fromUtf8(name)) {}
    QDir dir;
    modem::RunState state;
    RecordingLine line;
    NoView view;
    alarms::AlarmDesk desk{Config(), Register(), dir, view};
    Host host{desk};
    alarms::EventLog& log = desk.Log();
    qsizetype logHeader = 0;
    std::unique_ptr<ExchangeLink> link;

    QByteArray Logged() const {
        QFile f(dir.filePath(QStringLiteral("LORKAlarmLog.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().mid(logHeader) : QByteArray();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const config::ExchangeRegister& reg = Register();

    // The same start for two links: one is fed byte by byte and checked after
    // every byte, the other gets the same bytes in blocks, as the reader
    // hands them over; both must end alike.
    constexpr modem::Mode kModes[] = {modem::Mode::Idle, modem::Mode::ResumePending,
                                      modem::Mode::StartUp, modem::Mode::Call};
    const modem::Mode mode = in.PickValueInArray(kModes);
    // 0 and 1 are exchanges; 2 and up select none (the station starts with 999).
    const qint32 selected = in.ConsumeIntegralInRange<qint32>(0, 3);
    const quint8 flags = in.ConsumeIntegral<quint8>();
    const int failures = in.ConsumeIntegralInRange<int>(0, kFailureLimit - 1);
    Side one("bytes"), blocks("blocks");
    for (Side* side : {&one, &blocks}) {
        side->state.RunMode = mode;
        side->state.SelectedExchange = selected;
        side->line.open = (flags & 1) == 0;
        side->line.simulated = (flags & 2) != 0;
        // A fresh database each run, so that the messages of earlier runs do
        // not pile up and each run's frames are kept and answered alike.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(side->dir.filePath(QString::fromUtf8(alarms::kDatabaseFile) +
                                             QString::fromLatin1(suffix)));
        side->desk.SetClock(FixedNow);
        side->log.Create(side->dir);
        side->desk.Restore();
        side->logHeader = side->Logged().size();
        side->link =
            std::make_unique<ExchangeLink>(side->state, reg, side->line, side->log, side->host);
        // The link starts as in a call: its 'P' brings the selected exchange's
        // password into the command buffer.
        side->link->LinkStart();
        const auto& writes = side->line.writes;
        Require(side->line.open
                    ? writes.size() == 1 && GoodCommandFrame(writes[0]) && writes[0][0] == 'P'
                    : writes.empty(),
                "the link did not start with one 'P', or sent one without a port");
        side->line.writes.clear();
        side->link->ResyncPending = (flags & 4) != 0;
        side->link->FailureCount = failures;
    }

    // What the receiver waits for: the bytes that lead there are fed first.
    QByteArray lead;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: // a frame letter
        break;
    case 1: // the rest of an OkReply
        lead = "O";
        break;
    case 2: // the rest of an ErrorReply
        lead = "E";
        break;
    case 3: { // the rest of a status frame: a good one of a known unit, cut short
        StatusFields f;
        f.serial = static_cast<quint16>(reg.ExchangeTable[flags >> 7].Serial);
        f.sensorWord = 0x00050003;
        lead = StatusFrame(f).left(1 + in.ConsumeIntegralInRange<int>(0, kStatusFrameSize - 2));
        break;
    }
    }
    // The block sizes of the second link: 1 up to the reader's 1001 bytes.
    std::minstd_rand blockSizes(in.ConsumeIntegral<quint8>() + 1u);
    const std::vector<char> rest = in.ConsumeRemainingBytes<char>();
    const QByteArray bytes = lead + QByteArray(rest.data(), static_cast<qsizetype>(rest.size()));

    // The password bytes every command frame of this link carries.
    const QByteArray password =
        selected < reg.ExchangeCount()
            ? text::ToCp1251(reg.ExchangeTable[static_cast<std::size_t>(selected)].Password)
            : QByteArray(kPasswordSize, '\0');
    const auto known = [&reg](quint16 serial) {
        for (const config::TPasport& p : reg.ExchangeTable)
            if (p.Serial == serial)
                return true;
        return false;
    };

    ExchangeLink& link = *one.link;
    QByteArray fed;
    for (const char b : bytes) {
        const std::size_t writesBefore = one.line.writes.size();
        const std::size_t messagesBefore = one.host.messages.size();
        const int failuresBefore = link.FailureCount;
        const modem::Mode modeBefore = one.state.RunMode;
        link.ReceiveByte(static_cast<quint8>(b));
        fed.append(b);

        Require(link.FrameState == RxState::Hunt || link.FrameState == RxState::InOk ||
                    link.FrameState == RxState::InError || link.FrameState == RxState::InStatus,
                "receiver state outside its four");
        Require(link.FailureCount >= 0 && link.FailureCount <= kFailureLimit,
                "failure count outside 0..limit");
        if (failuresBefore < kFailureLimit && link.FailureCount == kFailureLimit)
            Require(one.state.RunMode == modem::Mode::Idle &&
                        one.state.ModemStep == modem::Step::HangUp,
                    "the last failure did not end the call");

        // The status frame that the byte just ended, if it ended one.
        std::optional<StatusFields> frame;
        const QByteArray tail = fed.right(kStatusFrameSize);
        if (tail.size() == kStatusFrameSize && tail[0] == 'P' &&
            WithCrc(tail.left(kStatusFrameSize - 2)) == tail) {
            StatusBody body{};
            for (int i = 0; i < kStatusBodySize; ++i)
                body[static_cast<std::size_t>(i)] = static_cast<quint8>(tail[i + 1]);
            frame = DecodeStatusFrame(body);
        }

        for (std::size_t i = writesBefore; i < one.line.writes.size(); ++i) {
            const QByteArray& w = one.line.writes[i];
            Require(GoodCommandFrame(w), "a write that is no whole command frame");
            Require(w.mid(1, kPasswordSize) == password.leftJustified(kPasswordSize, '\0'),
                    "a command frame with other password bytes");
            if (w[0] == 'S')
                Require(frame && known(frame->serial),
                        "an 'S' without a good status frame of a known unit");
        }
        for (std::size_t i = messagesBefore; i < one.host.messages.size(); ++i) {
            const Message& m = one.host.messages[i];
            Require(modeBefore == modem::Mode::Call, "a message taken outside a call");
            Require(frame.has_value(), "a message without a good status frame");
            Require(m.word == frame->sensorWord, "a message with another sensor word");
            Require(m.exchange >= 0 && m.exchange < reg.ExchangeCount() &&
                        reg.ExchangeTable[static_cast<std::size_t>(m.exchange)].Serial ==
                            frame->serial,
                    "a message for another exchange than the frame's unit");
        }
    }

    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n =
            std::min<qsizetype>(bytes.size() - at, 1 + blockSizes() % serial::kRxBufferSize);
        blocks.link->ReceiveBytes(QByteArrayView(bytes).sliced(at, n));
        at += n;
    }
    Require(blocks.link->FrameState == link.FrameState &&
                blocks.link->FailureCount == link.FailureCount &&
                blocks.link->ResyncPending == link.ResyncPending,
            "blocks leave the receiver otherwise than single bytes");
    Require(blocks.state.RunMode == one.state.RunMode &&
                blocks.state.ModemStep == one.state.ModemStep,
            "blocks leave the call otherwise than single bytes");
    Require(blocks.line.writes == one.line.writes, "blocks send otherwise than single bytes");
    Require(blocks.host.messages.size() == one.host.messages.size(),
            "blocks take other messages than single bytes");
    for (std::size_t i = 0; i < one.host.messages.size(); ++i)
        Require(blocks.host.messages[i].word == one.host.messages[i].word &&
                    blocks.host.messages[i].exchange == one.host.messages[i].exchange,
                "blocks take other messages than single bytes");
    Require(blocks.Logged() == one.Logged(), "blocks log otherwise than single bytes");
    return 0;
}
