// Receiver throughput: the link's receiver over a stream of status frames,
// against Boost.CRC's crc_optimal computing the same CRC over the same bytes,
// and the link's Crc16 alone over the same bytes. The receiver is fed as the
// station feeds it: a block at a time (ReceiveBytes; ReceiveByte is the same
// for one byte), here one frame a block, as a frame comes off the line.
//
// Every frame of the stream is a whole 37-byte status frame with its high CRC
// byte turned, so that the receiver hunts for the letter, collects the body,
// runs the CRC and compares it, frame after frame, while the handling of a
// good frame (records, snapshot, the 'S': the latency figure) stays out. The
// link is in a call, where a CRC error is only counted; the count is set back
// after every frame so that the failure limit never ends the stream.
//
// The link's CRC shifts the data bits into the register (no augmentation), a
// standard CRC shifts them in at the top. The two meet: the link's CRC of
// M' + L (L its last two bytes) is the standard CRC of M' from the preset run
// through two zero bytes, XOR L. So Boost computes the very value the frame
// carries; the set-up checks that it does for every frame.
#include "alarms/records.h"
#include "config/exchanges.h"
#include "config/mainconfig.h"
#include "exlink/crc16.h"
#include "exlink/exchangelink.h"
#include "exlink/frames.h"
#include "modem/runstate.h"
#include "support/linerecorder.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <boost/crc.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace exlink;

constexpr int kFrames = 1000;

// The register after two zero bytes from the preset, bit by bit.
constexpr quint16 StandardPreset() {
    quint16 reg = kCrcPreset;
    for (int i = 0; i < 16; ++i)
        reg = static_cast<quint16>((reg << 1) ^ (reg & 0x8000 ? kCrcPolynomial : 0));
    return reg;
}
static_assert(StandardPreset() == 0x1D0F);

using BoostCrc = boost::crc_optimal<16, kCrcPolynomial, StandardPreset(), 0, false, false>;

// The CRC a frame carries, by Boost: standard CRC of all but the last two
// covered bytes, XOR those two.
quint16 BoostLinkCrc(const quint8* covered, int size) {
    BoostCrc crc;
    crc.process_bytes(covered, static_cast<std::size_t>(size - 2));
    return static_cast<quint16>(crc.checksum() ^ (covered[size - 2] << 8) ^ covered[size - 1]);
}

struct Stream {
    QByteArray bytes;
    Stream() {
        QRandomGenerator random(20261216);
        for (int i = 0; i < kFrames; ++i) {
            StatusFields f;
            f.serial = static_cast<quint16>(random.bounded(65536));
            f.version = static_cast<quint8>(random.bounded(256));
            f.sensorWord = random.generate();
            f.restarts = static_cast<quint8>(random.bounded(256));
            f.historyLow = static_cast<quint8>(random.bounded(128));
            QByteArray frame = StatusFrame(f);
            const auto* raw = reinterpret_cast<const quint8*>(frame.constData());
            const quint16 carried = static_cast<quint16>(raw[35] | (raw[36] << 8));
            if (BoostLinkCrc(raw, kStatusFrameSize - 2) != carried ||
                Crc16(frame.first(kStatusFrameSize - 2)) != carried) {
                std::fprintf(stderr, "Boost and the link disagree on frame %d\n", i);
                std::abort();
            }
            frame[36] = static_cast<char>(frame[36] ^ 0x01);
            bytes += frame;
        }
    }
};

const Stream& TheStream() {
    static const Stream stream;
    return stream;
}

class NoHost : public LinkHost {
  public:
    void ShowNotice(LinkNotice) override {}
    void HideStatus() override {}
    void ShowMismatch(PassportMismatch) override {}
    alarms::FrameRecorded RecordFrame(const alarms::TakenFrame&) override { return {true, true}; }
    void CallerRefused(alarms::RefuseReason, std::optional<qint32>) override {}
    QDateTime Now() const override { return {}; }
};

void Receiver(benchmark::State& state) {
    const QByteArray& stream = TheStream().bytes;
    modem::RunState run;
    run.RunMode = modem::Mode::Call;
    run.ModemStep = modem::Step::LinkActive;
    config::ExchangeRegister reg;
    testsupport::LineRecorder line;
    alarms::EventLog log;
    NoHost host;
    ExchangeLink link(run, reg, line, log, host);
    const auto* bytes = reinterpret_cast<const quint8*>(stream.constData());
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < stream.size(); i += kStatusFrameSize) {
            link.ReceiveBytes(QByteArrayView(bytes + i, kStatusFrameSize));
            failures += link.FailureCount;
            link.FailureCount = 0;
        }
    }
    if (failures != kFrames * static_cast<int>(state.iterations()))
        state.SkipWithError("the receiver did not check every frame");
    state.SetBytesProcessed(state.iterations() * stream.size());
}

// Every frame with its letter checked as the receiver checks it: `crc` takes
// the frame and gives the CRC of the bytes it covers, compared with the one
// the frame carries; `error` is the benchmark's error when a frame passed.
template <typename Crc> void CheckEveryFrame(benchmark::State& state, Crc crc, const char* error) {
    const QByteArray& stream = TheStream().bytes;
    const auto* bytes = reinterpret_cast<const quint8*>(stream.constData());
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < stream.size(); i += kStatusFrameSize) {
            const quint8* frame = bytes + i;
            const quint16 carried = static_cast<quint16>(frame[35] | (frame[36] << 8));
            failures += frame[0] == 'P' && crc(frame) != carried;
        }
        benchmark::DoNotOptimize(failures);
    }
    if (failures != kFrames * static_cast<int>(state.iterations()))
        state.SkipWithError(error);
    state.SetBytesProcessed(state.iterations() * stream.size());
}

// The same check of every frame's CRC, by Boost.
void BoostCrcOptimal(benchmark::State& state) {
    CheckEveryFrame(
        state, [](const quint8* frame) { return BoostLinkCrc(frame, kStatusFrameSize - 2); },
        "Boost did not check every frame");
}

// The link's Crc16 alone, over the same frames.
void LinkCrc16(benchmark::State& state) {
    CheckEveryFrame(
        state,
        [](const quint8* frame) { return Crc16(QByteArrayView(frame, kStatusFrameSize - 2)); },
        "Crc16 did not check every frame");
}

BENCHMARK(Receiver);
BENCHMARK(BoostCrcOptimal);
BENCHMARK(LinkCrc16);

} // namespace

BENCHMARK_MAIN();
