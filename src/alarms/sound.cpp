#include "alarms/sound.h"

#include "text/number.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

#include <chrono>
#include <optional>

namespace alarms {

bool RingRule(const SignalSoundText& signalSound) {
    return signalSound.text != u"0";
}

bool AlarmRule(const AutoAnswerText& autoAnswer, const SignalSoundText& signalSound) {
    if (signalSound.text.isEmpty())
        return false;
    const QChar first = signalSound.text.front();
    if (autoAnswer.text.startsWith(u'1'))
        return first == u'1' || first == u'2';
    return first == u'2';
}

bool LoopRule(const LoopText& loopText) {
    const std::optional<qint32> value = text::ReadDecimal(loopText.text);
    return value.has_value() && *value != 0;
}

namespace {

using namespace std::chrono_literals;

// Silence after the sound of a one-time alert. The effect closes its output as
// soon as it has handed over its last bytes, and what the output still holds
// then (a tenth of a second and more) never sounds: without this tail the end
// of the file would be cut off.
constexpr std::chrono::milliseconds kTail = 1s;

quint32 Le(const QByteArray& bytes, qsizetype at, int size) {
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

void PutLe32(QByteArray& bytes, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes.append(char(value >> (8 * i) & 0xFF));
}

// The format and the samples of a RIFF WAVE file.
struct Wave {
    QByteArray m_format; // the body of the "fmt " chunk
    QByteArray m_samples;
};

std::optional<Wave> ReadWave(const QByteArray& file) {
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    Wave wave;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype size = std::min<qsizetype>(Le(file, at + 4, 4), file.size() - at - 8);
        if (id == "fmt ")
            wave.m_format = file.mid(at + 8, size);
        else if (id == "data")
            wave.m_samples = file.mid(at + 8, size);
        at += 8 + size + (size & 1);
    }
    if (wave.m_format.size() < 16 || Le(wave.m_format, 12, 2) == 0 || wave.m_samples.isEmpty())
        return std::nullopt;
    return wave;
}

// `wave` as a file, with `tail` of silence after its samples.
QByteArray WaveFile(const Wave& wave, std::chrono::milliseconds tail) {
    const quint32 bytesPerSecond = Le(wave.m_format, 8, 4);
    const quint32 frame = Le(wave.m_format, 12, 2);
    const quint32 bits = Le(wave.m_format, 14, 2);
    const qint64 silence = qint64(bytesPerSecond) * tail.count() / 1000 / frame * frame;
    QByteArray samples = wave.m_samples;
    samples.append(silence, bits == 8 ? char(0x80) : char(0)); // 8-bit samples are unsigned
    const qsizetype formatPad = wave.m_format.size() % 2;
    const qsizetype samplesPad = samples.size() % 2;

    QByteArray file = "RIFF";
    PutLe32(file,
            quint32(4 + 8 + wave.m_format.size() + formatPad + 8 + samples.size() + samplesPad));
    file += "WAVEfmt ";
    PutLe32(file, quint32(wave.m_format.size()));
    file += wave.m_format;
    file.append(formatPad, '\0');
    file += "data";
    PutLe32(file, quint32(samples.size()));
    file += samples;
    file.append(samplesPad, '\0');
    return file;
}

} // namespace

// A QObject, so that the news of an effect comes to it through the event loop
// and never after the player is gone.
struct SoundPlayer::Impl : QObject {
    // The sound that plays now; each alert gets an effect of its own, playing
    // the station's own copy of the file.
    std::unique_ptr<QSoundEffect> m_effect;
    std::unique_ptr<QTemporaryFile> m_copy;
    QString m_file;
    bool m_looping = false;

    void Silence() {
        m_effect.reset(); // stops the sound
        m_copy.reset();
        m_file.clear();
        m_looping = false;
    }

    // The effect has played out or could not play (Qt could not decode the
    // file, or there is no audio output): the station is silent again.
    void Check() {
        if (!m_effect)
            return;
        const QSoundEffect::Status status = m_effect->status();
        if (status == QSoundEffect::Error)
            qWarning() << "The alert sound" << m_file << "could not be played";
        if (status == QSoundEffect::Error || status == QSoundEffect::Null || !m_effect->isPlaying())
            Silence();
    }
};

SoundPlayer::SoundPlayer() : m_impl(std::make_unique<Impl>()) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::PlayAlert(const SoundFile& file, const LoopText& loopText) {
    m_impl->Silence();
    QFile in(file.text);
    if (file.text.isEmpty() || !in.open(QIODevice::ReadOnly))
        return;
    const std::optional<Wave> wave = ReadWave(in.readAll());
    if (!wave)
        return;
    const bool loop = LoopRule(loopText);
    auto copy = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/lork-alert-XXXXXX.wav");
    const QByteArray bytes = WaveFile(*wave, loop ? 0ms : kTail);
    if (!copy->open() || copy->write(bytes) != bytes.size() || !copy->flush())
        return;

    auto effect = std::make_unique<QSoundEffect>();
    // Queued: the end of a sound is seen from the event loop, never inside
    // PlayAlert.
    Impl* impl = m_impl.get();
    QObject::connect(effect.get(), &QSoundEffect::statusChanged, impl, &Impl::Check,
                     Qt::QueuedConnection);
    QObject::connect(effect.get(), &QSoundEffect::playingChanged, impl, &Impl::Check,
                     Qt::QueuedConnection);
    effect->setLoopCount(loop ? int(QSoundEffect::Infinite) : 1);
    effect->setSource(QUrl::fromLocalFile(copy->fileName()));
    effect->play();

    m_impl->m_effect = std::move(effect);
    m_impl->m_copy = std::move(copy);
    m_impl->m_file = file.text;
    m_impl->m_looping = loop;
}

void SoundPlayer::StopSound() {
    m_impl->Silence();
}

QString SoundPlayer::Playing() const {
    return m_impl->m_file;
}

bool SoundPlayer::Looping() const {
    return m_impl->m_looping;
}

} // namespace alarms
