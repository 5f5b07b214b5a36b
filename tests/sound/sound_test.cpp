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

#include <type_traits>

using namespace alarms;
using namespace testsupport;

namespace {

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
        EXPECT_TRUE(WaitFor([&] { return player.Playing().isEmpty(); }, 5s)) << c.what;
        EXPECT_FALSE(player.Looping()) << c.what;
        // Later news of the failed load must not bring a sound back.
        WaitFor([] { return false; }, 200ms);
        EXPECT_EQ(player.Playing(), "") << c.what;
    }
}

} // namespace
