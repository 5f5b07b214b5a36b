#include "alarms/sound.h"

#include "alarms/alerteffect.h"
#include "text/number.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSet>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

QString UndecodableText() {
    return QStringLiteral("формат звука не поддерживается");
}

// The module with the sound library, loaded on the first alert and kept:
// beside the program (a build), else in the program's library folder
// (installed). Only those two places are looked at, both fixed by where the
// program itself lies.
struct EffectModule {
    MakeAlertEffect make = nullptr;
    QString problem; // why there is none
};

const EffectModule& LoadEffectModule() {
    static const EffectModule module = [] {
        EffectModule found;
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString programDir = QFileInfo(program).absolutePath();
        const QString name = QStringLiteral(LORK_SOUND_MODULE_NAME);
        QStringList errors;
        for (const QString& folder :
             {programDir, QDir(programDir).filePath(QStringLiteral(LORK_SOUND_MODULE_DIR))}) {
            const QString path = QDir(folder).filePath(name);
            if (!QFileInfo::exists(path))
                continue;
            QLibrary library(path);
            // Kept to the end: Qt Multimedia's threads and statics live as
            // long as the program does.
            library.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
            if (auto make =
                    reinterpret_cast<MakeAlertEffect>(library.resolve(kMakeAlertEffectSymbol))) {
                found.make = make;
                return found;
            }
            errors << library.errorString();
        }
        found.problem =
            QStringLiteral("не загружен модуль звука %1: %2")
                .arg(name, errors.isEmpty() ? QStringLiteral("не найден рядом с программой")
                                            : errors.join(QStringLiteral("; ")));
        return found;
    }();
    return module;
}

// The most a wave header may claim; beyond these no sound card plays it, and
// the silence sized from them stays small (at most 12 MB a second).
constexpr quint32 kMaxChannels = 8;
constexpr quint32 kMaxSampleRate = 384000;
constexpr quint32 kMaxBitsPerSample = 32;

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

// Reads `file` into `wave`; empty when it is a wave file that can be played,
// otherwise why it is not. The fields of the format must agree with each
// other and stay within kMax..., so that nothing sized from them can be huge.
QString ReadWave(const QByteArray& file, Wave& wave) {
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return QStringLiteral("это не звуковой файл WAVE");
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype size = std::min<qsizetype>(Le(file, at + 4, 4), file.size() - at - 8);
        if (id == "fmt ")
            wave.m_format = file.mid(at + 8, size);
        else if (id == "data")
            wave.m_samples = file.mid(at + 8, size);
        at += 8 + size + (size & 1);
    }
    const QByteArray& f = wave.m_format;
    if (f.size() < 16)
        return QStringLiteral("нет описания формата");
    const quint32 channels = Le(f, 2, 2);
    const quint32 rate = Le(f, 4, 4);
    const quint32 bytesPerSecond = Le(f, 8, 4);
    const quint32 frame = Le(f, 12, 2);
    const quint32 bits = Le(f, 14, 2);
    if (channels == 0 || channels > kMaxChannels || rate == 0 || rate > kMaxSampleRate ||
        bits == 0 || bits > kMaxBitsPerSample || frame != channels * ((bits + 7) / 8) ||
        quint64(bytesPerSecond) != quint64(rate) * frame)
        return QStringLiteral("недопустимый заголовок: каналов %1, частота %2, байт в секунду "
                              "%3, байт в кадре %4, бит %5")
            .arg(channels)
            .arg(rate)
            .arg(bytesPerSecond)
            .arg(frame)
            .arg(bits);
    if (wave.m_samples.isEmpty())
        return QStringLiteral("в файле нет звука");
    return {};
}

// `wave` (checked by ReadWave) as a file, with `tail` of silence after its
// samples.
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

// The bytes of the sound file `path`, read only when it is a regular file of
// at most kMaxSoundFileSize bytes; empty with the reason in `problem`
// otherwise. Non-blocking: a pipe named as a sound must not hang the station.
QByteArray ReadSoundFile(const QString& path, QString& problem) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = errno == ENOENT ? QStringLiteral("файла нет")
                                  : QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        problem = QStringLiteral("это не обычный файл");
    } else if (st.st_size > kMaxSoundFileSize) {
        problem = QStringLiteral("размер %1 байт, больше допустимого (%2)")
                      .arg(st.st_size)
                      .arg(kMaxSoundFileSize);
    } else {
        // One byte more than allowed tells a file that grew meanwhile.
        bytes.resize(st.st_size + 1);
        qsizetype got = 0;
        while (got < bytes.size() && got <= kMaxSoundFileSize) {
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (n == 0)
                break;
            got += n;
            if (got == bytes.size() && got <= kMaxSoundFileSize)
                bytes.resize(std::min<qsizetype>(got * 2, kMaxSoundFileSize + 1));
        }
        bytes.truncate(got);
        if (problem.isEmpty() && got > kMaxSoundFileSize)
            problem = QStringLiteral("больше допустимого размера (%1)").arg(kMaxSoundFileSize);
    }
    ::close(fd);
    if (!problem.isEmpty())
        bytes.clear();
    return bytes;
}

} // namespace

// A QObject, so that the news of an effect comes to it through the event loop
// and never after the player is gone.
struct SoundPlayer::Impl : QObject {
    // The station's copy of one file, as it was when the copy was made.
    struct Copy {
        qint64 size = -1;
        qint64 modified = -1;
        std::unique_ptr<QTemporaryFile> file;
        bool undecodable = false; // the effect could not decode it
    };

    LogSink m_logLine;
    // The copies, by the file's absolute path and whether it loops; declared
    // before the effect, so that the effect is gone before its copy.
    std::map<std::pair<QString, bool>, Copy> m_copies;
    QSet<QString> m_reported; // files named in the event log already
    // The sound that plays now; each alert gets an effect of its own.
    std::unique_ptr<AlertEffect> m_effect;
    QString m_file; // as PlayAlert was given it
    QString m_path; // its absolute path
    bool m_looping = false;

    explicit Impl(LogSink logLine) : m_logLine(std::move(logLine)) {
        // Copies go with the program even where the player outlives the
        // event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, this, &Impl::DropCopies);
    }

    // Qt loads a sample on a thread of its own, and an effect that is
    // destroyed does not end a load under way. Such a load still running
    // while the program ends crashed it, or hung it, in Qt's own teardown (the
    // first load sets up network access through the application object,
    // which is going). So an effect silenced while its sample still loads is
    // kept, muted, until the load is over, and the player waits for those
    // loads when it goes, a second at the most.
    std::vector<std::unique_ptr<AlertEffect>> m_loading;

    static bool Loading(const AlertEffect& effect) {
        const AlertEffect::Status status = effect.GetStatus();
        return status == AlertEffect::Status::Null || status == AlertEffect::Status::Loading;
    }
    void ForgetLoaded() {
        std::erase_if(m_loading, [](const auto& effect) { return !Loading(*effect); });
    }

    void Silence() {
        if (m_effect) {
            m_effect->Stop();
            if (Loading(*m_effect)) {
                m_effect->SetMuted(true);
                m_loading.push_back(std::move(m_effect));
            }
        }
        m_effect.reset();
        ForgetLoaded();
        m_file.clear();
        m_path.clear();
        m_looping = false;
    }

    void DropCopies() {
        AwaitLoading();
        m_copies.clear();
    }

    void AwaitLoading() {
        Silence();
        if (m_loading.empty() || !QCoreApplication::instance())
            return;
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            ForgetLoaded();
            if (m_loading.empty())
                wait.quit();
        });
        poll.start(std::chrono::milliseconds(10));
        QTimer::singleShot(std::chrono::seconds(1), &wait, &QEventLoop::quit);
        wait.exec();
    }

    ~Impl() override { AwaitLoading(); }

    // Says once per file, in the event log, why it plays nothing.
    void Report(const QString& file, const QString& path, const QString& problem) {
        if (m_reported.contains(path))
            return;
        m_reported.insert(path);
        if (!m_logLine)
            return;
        try {
            m_logLine(QStringLiteral("Звуковой файл %1 не воспроизводится: %2").arg(file, problem));
        } catch (const std::exception&) {
            // the event log failing is not the sound's to report
        }
    }

    // The copy of `path` to play, made when there is none or the file has
    // changed since; nullptr, with the reason in `problem`, when the file
    // can't be played.
    QTemporaryFile* CopyOf(const QString& path, bool loop, QString& problem) {
        const QFileInfo info(path);
        const qint64 size = info.size();
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        Copy& copy = m_copies[{path, loop}];
        if (copy.file && copy.size == size && copy.modified == modified) {
            if (!copy.undecodable)
                return copy.file.get();
            problem = UndecodableText();
            return nullptr;
        }
        copy = Copy{};
        const QByteArray bytes = ReadSoundFile(path, problem);
        if (!problem.isEmpty())
            return nullptr;
        Wave wave;
        problem = ReadWave(bytes, wave);
        if (!problem.isEmpty())
            return nullptr;
        auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/lork-alert-XXXXXX.wav");
        const QByteArray wav = WaveFile(wave, loop ? 0ms : kTail);
        if (!file->open() || file->write(wav) != wav.size() || !file->flush()) {
            problem = QStringLiteral("не удалось сделать его копию во временной папке: %1")
                          .arg(file->errorString());
            return nullptr;
        }
        copy = Copy{size, modified, std::move(file)};
        return copy.file.get();
    }

    // The effect has played out or could not play (Qt could not decode the
    // file, or there is no audio output): the station is silent again.
    void Check() {
        if (!m_effect)
            return;
        const AlertEffect::Status status = m_effect->GetStatus();
        if (status == AlertEffect::Status::Error) {
            // Not tried again: the effect would find the failed sample in
            // Qt's cache and might not say so again.
            if (const auto it = m_copies.find({m_path, m_looping}); it != m_copies.end())
                it->second.undecodable = true;
            Report(m_file, m_path, UndecodableText());
        }
        if (status == AlertEffect::Status::Error || status == AlertEffect::Status::Null ||
            !m_effect->IsPlaying())
            Silence();
    }
};

SoundPlayer::SoundPlayer(LogSink logLine) : m_impl(std::make_unique<Impl>(std::move(logLine))) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::PlayAlert(const SoundFile& file, const LoopText& loopText) {
    m_impl->Silence();
    if (file.text.isEmpty())
        return;
    const bool loop = LoopRule(loopText);
    const QString path = QFileInfo(file.text).absoluteFilePath();
    QString problem;
    QTemporaryFile* copy = nullptr;
    try {
        copy = m_impl->CopyOf(path, loop, problem);
    } catch (const std::exception& e) {
        problem = QString::fromLocal8Bit(e.what());
        m_impl->m_copies.erase({path, loop});
    }
    if (!copy) {
        m_impl->Report(file.text, path, problem);
        return;
    }

    const EffectModule& module = LoadEffectModule();
    if (!module.make) {
        m_impl->Report(file.text, path, module.problem);
        return;
    }
    std::unique_ptr<AlertEffect> effect(module.make());
    // The end of a sound is seen from the event loop, never inside
    // PlayAlert; the effect drops its news when it goes.
    Impl* impl = m_impl.get();
    effect->Play(copy->fileName(), loop, [impl] { impl->Check(); });

    m_impl->m_effect = std::move(effect);
    m_impl->m_file = file.text;
    m_impl->m_path = path;
    m_impl->m_looping = loop;
}
void SoundPlayer::StopSound() {
    m_impl->Silence();
}

void SoundPlayer::Settle() {
    m_impl->AwaitLoading();
}

QString SoundPlayer::Playing() const {
    return m_impl->m_file;
}

bool SoundPlayer::Looping() const {
    return m_impl->m_looping;
}

} // namespace alarms
