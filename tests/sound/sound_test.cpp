// When the station sounds (the ring, alarm and loop rules) and what the sound
// player reports. These tests need no audio server: the player's state is
// checked right after each call, before the event loop could report the end
// of a sound. They point the audio client at a server that isn't there, so a
// developer's desktop stays quiet while they run.
#include "alarms/sound.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

using namespace alarms;
using namespace testsupport;

namespace {

// Qt's loading of a sample, up to its failure: a second or two, but several
// under ThreadSanitizer on two loaded cores.
constexpr auto kLoadLimit = 30s;

const QString kFixtures = QStringLiteral(LORK_SOURCE_DIR "/tests/sound/fixtures");
const QString kTone440 = kFixtures + "/tone440.wav";
const QString kTone1000 = kFixtures + "/tone1000.wav";

// Each setting text has a type of its own: two of them swapped, or a bare
// text, don't compile.
static_assert(std::is_invocable_v<decltype(AlarmRule), AutoAnswerText, SignalSoundText>);
static_assert(!std::is_invocable_v<decltype(AlarmRule), SignalSoundText, AutoAnswerText>);
static_assert(!std::is_invocable_v<decltype(AlarmRule), QString, QString>);
static_assert(!std::is_invocable_v<decltype(RingRule), AutoAnswerText>);
static_assert(!std::is_invocable_v<decltype(RingRule), QString>);
static_assert(!std::is_invocable_v<decltype(LoopRule), SignalSoundText>);
static_assert(!std::is_invocable_v<decltype(LoopRule), QString>);
static_assert(
    std::is_invocable_v<decltype(&SoundPlayer::PlayAlert), SoundPlayer&, SoundFile, LoopText>);
static_assert(
    !std::is_invocable_v<decltype(&SoundPlayer::PlayAlert), SoundPlayer&, LoopText, SoundFile>);
static_assert(
    !std::is_invocable_v<decltype(&SoundPlayer::PlayAlert), SoundPlayer&, QString, QString>);
static_assert(!std::is_convertible_v<QString, SoundFile>);

TEST(SoundRules, RingAndAlarmBySignalSoundAndAutoAnswer) {
    struct Case {
        const char* signalSound;
        bool ring;
        // alarm with AutoAnswer "0", "1", "", "10"
        bool alarm0, alarm1, alarmEmpty, alarm10;
    };
    const Case cases[] = {
        {"0", false, false, false, false, false},  {"1", true, false, true, false, true},
        {"2", true, true, true, true, true},       {"00", true, false, false, false, false},
        {"abc", true, false, false, false, false}, {"", true, false, false, false, false},
        {"12", true, false, true, false, true},    {"21", true, true, true, true, true},
        {"3", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        const SignalSoundText signal(QString::fromUtf8(c.signalSound));
        const auto alarm = [&](const char* autoAnswer) {
            return AlarmRule(AutoAnswerText(autoAnswer), signal);
        };
        EXPECT_EQ(RingRule(signal), c.ring) << "SignalSound=\"" << c.signalSound << '"';
        EXPECT_EQ(alarm("0"), c.alarm0) << "SignalSound=\"" << c.signalSound << '"';
        EXPECT_EQ(alarm("1"), c.alarm1) << "SignalSound=\"" << c.signalSound << '"';
        EXPECT_EQ(alarm(""), c.alarmEmpty) << "SignalSound=\"" << c.signalSound << '"';
        EXPECT_EQ(alarm("10"), c.alarm10) << "SignalSound=\"" << c.signalSound << '"';
    }
}

class SoundPlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qputenv("PULSE_SERVER", "unix:/nonexistent/lork-no-server"); }
};

// Whether a shared object named `name` (or a version of it) is mapped into
// this process.
bool Mapped(const QByteArray& name) {
    for (const QByteArray& line : ReadFileBytes(QStringLiteral("/proc/self/maps")).split('\n')) {
        if (line.contains('/' + name))
            return true;
    }
    return false;
}

TEST_F(SoundPlayerTest, TheSoundLibraryIsLoadedByTheFirstAlertThatPlays) {
    ASSERT_TRUE(Mapped("libQt6Core.so")); // the maps are read right
    SoundPlayer player;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Alerts that play nothing load nothing.
    player.PlayAlert(SoundFile(QString()), LoopText("0"));
    player.PlayAlert(SoundFile(dir.filePath("missing.wav")), LoopText("0"));
    player.StopSound();
    EXPECT_FALSE(Mapped("libQt6Multimedia.so"));
    EXPECT_FALSE(Mapped("libpulse.so"));

    player.PlayAlert(SoundFile(kTone440), LoopText("1"));
    EXPECT_EQ(player.Playing(), kTone440);
    EXPECT_TRUE(Mapped("libQt6Multimedia.so"));
}

TEST_F(SoundPlayerTest, LoopsWhenTheLoopTextIsANonZeroDecimal) {
    struct Case {
        const char* loopText;
        bool loops;
    };
    const Case cases[] = {
        {"1", true},
        {"-1", true},
        {"+5", true},
        {"007", true},
        {"0", false},
        {"-0", false},
        {"abc", false},
        {"", false},
        {"2 ", false},
        {" 1", false},
        {"1.0", false},
        {"-", false},
        {"99999999999", false}, // beyond 32 bits: no number at all
    };
    SoundPlayer player;
    for (const Case& c : cases) {
        EXPECT_EQ(LoopRule(LoopText(c.loopText)), c.loops) << "loop text \"" << c.loopText << '"';
        player.PlayAlert(SoundFile(kTone440), LoopText(c.loopText));
        EXPECT_EQ(player.Playing(), kTone440) << "loop text \"" << c.loopText << '"';
        EXPECT_EQ(player.Looping(), c.loops) << "loop text \"" << c.loopText << '"';
    }
}

TEST_F(SoundPlayerTest, ANewSoundReplacesTheOldOneAndStopSilencesIt) {
    SoundPlayer player;
    EXPECT_EQ(player.Playing(), "");
    player.PlayAlert(SoundFile(kTone440), LoopText("1"));
    EXPECT_EQ(player.Playing(), kTone440);
    EXPECT_TRUE(player.Looping());

    player.PlayAlert(SoundFile(kTone1000), LoopText("0"));
    EXPECT_EQ(player.Playing(), kTone1000);
    EXPECT_FALSE(player.Looping());

    player.PlayAlert(SoundFile(kTone440), LoopText("1"));
    player.StopSound();
    EXPECT_EQ(player.Playing(), "");
    EXPECT_FALSE(player.Looping());

    player.StopSound(); // nothing plays: nothing to do
    EXPECT_EQ(player.Playing(), "");
}

TEST_F(SoundPlayerTest, ARelativeNameIsFoundInTheWorkingDirectory) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString before = QDir::currentPath();
    SoundPlayer player;

    ASSERT_TRUE(QDir::setCurrent(kFixtures));
    player.PlayAlert(SoundFile("tone440.wav"), LoopText("1"));
    EXPECT_EQ(player.Playing(), "tone440.wav");
    EXPECT_TRUE(player.Looping());

    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    player.PlayAlert(SoundFile("tone440.wav"), LoopText("1"));
    EXPECT_EQ(player.Playing(), "");

    QDir::setCurrent(before);
}

// A file that can't play ends the sound before it and plays nothing; the
// player neither throws nor blocks, and the event loop goes on.
TEST_F(SoundPlayerTest, AFileThatCannotPlayPlaysNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return f.fileName();
    };
    const QString empty = write("empty.wav", {});
    const QString text = write("text.wav", QByteArray("no wave here, only text\n").repeated(20));
    // The header of a wave file whose samples were lost.
    const QString header = write("header.wav", ReadFileBytes(kTone440).left(44));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.wav"));

    struct Case {
        const char* what;
        QString file;
        // A wave file the effect can't decode is named until its loading
        // fails; everything else plays nothing from the start.
        bool namedWhileLoading;
    };
    const Case cases[] = {
        {"missing", dir.filePath("missing.wav"), false},
        {"no name", "", false},
        {"empty", empty, false},
        {"a folder", dir.filePath("folder.wav"), false},
        {"not a wave", text, false},
        {"a wave without samples", header, false},
        {"an A-law wave", kFixtures + "/alaw.wav", true},
    };
    for (const Case& c : cases) {
        SoundPlayer player;
        player.PlayAlert(SoundFile(kTone440), LoopText("1"));
        player.PlayAlert(SoundFile(c.file), LoopText("1"));
        EXPECT_EQ(player.Playing(), c.namedWhileLoading ? c.file : "") << c.what;
        EXPECT_TRUE(WaitFor([&] { return player.Playing().isEmpty(); }, kLoadLimit)) << c.what;
        EXPECT_FALSE(player.Looping()) << c.what;
        // Later news of the failed load must not bring a sound back.
        WaitFor([] { return false; }, 200ms);
        EXPECT_EQ(player.Playing(), "") << c.what;
    }
}

// Points the temporary folder (where the player keeps its copies) at a
// private one while it lives.
class PrivateTempFolder {
  public:
    PrivateTempFolder() : m_old(qgetenv("TMPDIR")) { qputenv("TMPDIR", m_dir.path().toUtf8()); }
    ~PrivateTempFolder() {
        if (m_old.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_old);
    }
    bool IsValid() const { return m_dir.isValid(); }
    QStringList Files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

  private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Lets a reader go that waits on the pipe `path` for a writer: after `limit`,
// unless cancelled, a writer comes and goes at once, so the reader sees the
// end. The test then ends instead of hanging.
class PipeWatchdog {
  public:
    PipeWatchdog(QByteArray path, std::chrono::seconds limit)
        : m_thread([this, path = std::move(path), limit] {
              std::unique_lock lock(m_mutex);
              if (m_cancelled.wait_for(lock, limit, [&] { return m_done.load(); }))
                  return;
              m_fired = true;
              const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK);
              if (fd >= 0)
                  ::close(fd);
          }) {}
    // True when the watchdog had to let the reader go.
    bool Cancel() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cancelled.notify_all();
        m_thread.join();
        return m_fired;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    // Atomic as well as guarded: the thread checker does not follow the
    // condition variable's timed wait of this C++ library, and would report
    // the two threads' accesses as a race.
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

// A sound file that can't be played never stops a call: nothing plays, the
// player neither throws nor blocks, and the event log hears of it once per
// file, however often it is asked to play.
TEST_F(SoundPlayerTest, AnUnplayableFileIsNamedOnceInTheEventLog) {
    PrivateTempFolder temp;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid() && temp.IsValid());
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return f.fileName();
    };
    // 45 bytes: a mono 8-bit header whose byte rate reads 0xFFFFFFFF, one sample.
    const QString byteRate =
        write("byterate.wav", QByteArray("RIFF\x25\0\0\0WAVEfmt \x10\0\0\0"
                                         "\x01\0\x01\0\x40\x1f\0\0\xff\xff\xff\xff\x01\0\x08\0"
                                         "data\x01\0\0\0\x80",
                                         45));
    // A wave file of 16 MB and one byte: larger than any alert.
    const QString huge = write("huge.wav", ReadFileBytes(kTone440));
    ASSERT_TRUE(QFile::resize(huge, kMaxSoundFileSize + 1));
    const QString pipe = dir.filePath("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);

    struct Case {
        const char* what;
        QString file;
        bool namedWhileLoading; // see AFileThatCannotPlayPlaysNothing
    };
    const Case cases[] = {
        {"a byte rate of 0xFFFFFFFF", byteRate, false},
        {"larger than any alert", huge, false},
        {"a pipe", pipe, false},
        {"missing", dir.filePath("missing.wav"), false},
        {"an A-law wave", kFixtures + "/alaw.wav", true},
    };
    for (const Case& c : cases) {
        QStringList log;
        SoundPlayer player([&](const QString& line) { log << line; });
        for (int call = 0; call < 3; ++call) {
            PipeWatchdog watchdog(QFile::encodeName(pipe), 20s);
            EXPECT_NO_THROW(player.PlayAlert(SoundFile(c.file), LoopText(call == 1 ? "1" : "0")))
                << c.what;
            EXPECT_FALSE(watchdog.Cancel()) << c.what << ": the player waited on the file";
            // A file the effect failed to decode, once and looped, is not
            // tried again.
            const bool loading = c.namedWhileLoading && call < 2;
            EXPECT_EQ(player.Playing(), loading ? c.file : "") << c.what << ", call " << call;
            EXPECT_TRUE(WaitFor([&] { return player.Playing().isEmpty(); }, kLoadLimit)) << c.what;
        }
        ASSERT_EQ(log.size(), 1) << c.what << "\n" << log.join("\n").toStdString();
        EXPECT_TRUE(log[0].startsWith("Звуковой файл " + c.file + " не воспроизводится: "))
            << log[0].toStdString();
        player.PlayAlert(SoundFile(kTone440), LoopText("0"));
        EXPECT_EQ(player.Playing(), kTone440) << c.what << ": a good file plays after it";
        EXPECT_EQ(log.size(), 1) << c.what;
    }
    EXPECT_EQ(temp.Files(), QStringList()) << "no copy outlives its player";
}

// The player plays its own copy of a file: one per file (and looping or not),
// made once however often the file plays, and gone with the player.
TEST_F(SoundPlayerTest, OneCopyPerFileGoneWithThePlayer) {
    PrivateTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    {
        SoundPlayer player;
        player.PlayAlert(SoundFile(kTone440), LoopText("0"));
        const QStringList first = temp.Files();
        ASSERT_EQ(first.size(), 1);
        for (int i = 0; i < 3; ++i) {
            player.PlayAlert(SoundFile(kTone440), LoopText("0"));
            player.StopSound();
            EXPECT_EQ(temp.Files(), first) << "the copy is made once";
        }
        player.PlayAlert(SoundFile(kTone1000), LoopText("0"));
        player.PlayAlert(SoundFile(kTone440), LoopText("1"));
        player.PlayAlert(SoundFile(kTone440), LoopText("0"));
        EXPECT_EQ(temp.Files().size(), 3) << "tone440 once and looped, tone1000 once";
        EXPECT_TRUE(temp.Files().contains(first[0]));
    }
    EXPECT_EQ(temp.Files(), QStringList()) << "removed with the player";
}

} // namespace
