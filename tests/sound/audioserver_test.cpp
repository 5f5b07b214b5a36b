// The alert sounds on a real audio server: a PulseAudio server of the test's
// own, with a null sink whose monitor parec records. The playing side is this
// test program again, started with the test's filter and an environment that
// points it at that server (the audio client picks its server when the
// multimedia backend starts, so it must be a process of its own). It takes
// commands on standard input and answers each with the player's state; the
// recording shows what really reached the server.
#include "alarms/sound.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <numbers>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace alarms;
using namespace testsupport;

namespace {

// Set in the playing side's environment.
constexpr const char* kPlayerRole = "LORK_SOUND_PLAYER";
// The playing side marks its answers with this, apart from gtest's output.
constexpr char kAnswer[] = "sound> ";
const QString kFixtures = QStringLiteral(LORK_SOURCE_DIR "/tests/sound/fixtures");

constexpr int kRate = 8000;          // what parec records: mono, 16 bits
constexpr int kWindow = kRate / 10;  // 100 ms; 440 and 1000 Hz fall on whole bins
constexpr double kToneLength = 0.25; // seconds, both fixtures
constexpr double kLoud = 4000;       // the fixtures' tones are about 16400
constexpr double kStray = 400;       // a tone that should be gone
constexpr int kSilent = 32;          // a null sink with nothing playing gives zeros
constexpr int kSounding = 1000;      // a sample of a tone, not of silence
constexpr auto kStartLimit = 15s;    // a process or server coming up
constexpr auto kSoundLimit = 5s;     // a change of sound reaching the recording

using Sound = std::vector<qint16>;

// ----- the playing side -----

// Serves commands from standard input, one a line, words split by tabs:
//   play <file> <loop text> | stop | await-silence | quit
// and answers each with "<Playing()>|loop" or "<Playing()>|once".
void ServePlayer() {
    SoundPlayer player;
    const auto answer = [&] {
        const QByteArray line =
            kAnswer + player.Playing().toUtf8() + '|' + (player.Looping() ? "loop" : "once") + '\n';
        std::fwrite(line.constData(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
    QByteArray input;
    bool closed = false;
    const auto lineRead = [&] {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0)
                input.append(buf, n);
            else
                closed = true;
        }
        return closed || input.contains('\n');
    };
    for (;;) {
        while (!WaitFor(lineRead, 1s)) {
        }
        if (!input.contains('\n'))
            return; // the test went away
        const qsizetype end = input.indexOf('\n');
        const QStringList words = QString::fromUtf8(input.left(end)).split('\t');
        input.remove(0, end + 1);
        const QString& command = words.front();
        if (command == "play" && words.size() == 3)
            player.PlayAlert(SoundFile(words[1]), LoopText(words[2]));
        else if (command == "stop")
            player.StopSound();
        else if (command == "await-silence")
            WaitFor([&] { return player.Playing().isEmpty(); }, kSoundLimit);
        else if (command == "quit")
            return;
        answer();
    }
}

// ----- the test's side -----

// Child processes end with the test program, however it ends.
void EndWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void EndProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// A PulseAudio server with a null sink "lorktest", reached through a socket in
// a private folder; its home, runtime and state folders are private too, so
// it never meets a desktop's own server.
class AudioServer {
  public:
    ~AudioServer() { EndProcess(m_process); }

    bool Start() {
        if (!m_dir.isValid())
            return false;
        const QDir dir(m_dir.path());
        for (const char* sub : {"home", "run", "state"})
            dir.mkpath(sub);
        QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SINK",
              "PULSE_SOURCE", "PULSE_COOKIE", "PULSE_CLIENTCONFIG", "PULSE_CONFIG_PATH"})
            m_env.remove(name);
        m_env.insert("HOME", dir.filePath("home"));
        m_env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
        m_env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        m_env.insert("PULSE_RUNTIME_PATH", dir.filePath("run/pulse"));
        m_env.insert("PULSE_STATE_PATH", dir.filePath("state"));
        m_env.insert("PULSE_SERVER", "unix:" + Socket());

        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        EndWithParent(m_process);
        // Root may run it outside system mode; it only warns.
        m_process.start("pulseaudio",
                        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--disable-shm=yes", "--realtime=no", "--high-priority=no",
                         "--log-target=stderr", "--load=module-null-sink sink_name=lorktest",
                         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + Socket()});
        return WaitFor(
                   [&] {
                       return QFile::exists(Socket()) || m_process.state() == QProcess::NotRunning;
                   },
                   kStartLimit) &&
               m_process.state() == QProcess::Running;
    }

    QString Socket() const { return m_dir.filePath("native"); }
    // For the server's clients.
    QProcessEnvironment Environment() const { return m_env; }
    QString Log() { return QString::fromLocal8Bit(m_process.readAll()); }

  private:
    QTemporaryDir m_dir{QDir::tempPath() + "/lork-sound-XXXXXX"};
    QProcessEnvironment m_env;
    QProcess m_process;
};

// Everything that reaches the null sink, as parec records its monitor.
class Recorder {
  public:
    ~Recorder() { EndProcess(m_process); }

    bool Start(const AudioServer& server) {
        m_process.setProcessEnvironment(server.Environment());
        m_process.setReadChannel(QProcess::StandardOutput);
        EndWithParent(m_process);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { Take(); });
        m_process.start("parec", {"--device=lorktest.monitor", "--format=s16le",
                                  "--rate=" + QString::number(kRate), "--channels=1",
                                  "--latency-msec=20", "--raw"});
        return WaitFor([&] { return Count() >= kWindow; }, kStartLimit);
    }

    qsizetype Count() const { return qsizetype(m_samples.size()); }
    // Copies: the recording grows while the event loop runs.
    Sound Samples(qsizetype from, qsizetype count) const {
        return Sound(m_samples.begin() + from, m_samples.begin() + from + count);
    }
    Sound Latest() const { return Samples(Count() - kWindow, kWindow); }
    // The next `seconds` of sound, once recorded.
    std::optional<Sound> Next(double seconds) {
        const qsizetype from = Count();
        const auto count = qsizetype(seconds * kRate);
        if (!WaitFor([&] { return Count() >= from + count; },
                     std::chrono::milliseconds(int(seconds * 1000)) + kSoundLimit))
            return std::nullopt;
        return Samples(from, count);
    }
    QString Errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

  private:
    void Take() {
        m_pending += m_process.readAllStandardOutput();
        const qsizetype whole = m_pending.size() / 2;
        for (qsizetype i = 0; i < whole; ++i)
            m_samples.push_back(
                qint16(quint8(m_pending[2 * i]) | quint8(m_pending[2 * i + 1]) << 8));
        m_pending.remove(0, whole * 2);
    }

    QProcess m_process;
    QByteArray m_pending;
    std::vector<qint16> m_samples;
};

// This test program again, in the playing side's role.
class PlayerProcess {
  public:
    ~PlayerProcess() { EndProcess(m_process); }

    bool Start(const AudioServer& server) {
        QProcessEnvironment env = server.Environment();
        env.insert(kPlayerRole, "1");
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(kFixtures); // the files are named relative to it
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        EndWithParent(m_process);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_process.start(
            QCoreApplication::applicationFilePath(),
            {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        return m_process.waitForStarted(int(std::chrono::milliseconds(kStartLimit).count()));
    }

    // Sends a command; returns the answer, or "(no answer)".
    QString Send(const QStringList& words) {
        m_process.write((words.join('\t') + '\n').toUtf8());
        QString answer = "(no answer)";
        WaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                for (;;) {
                    const qsizetype end = m_output.indexOf('\n');
                    if (end < 0)
                        return false;
                    const QByteArray line = m_output.left(end);
                    m_output.remove(0, end + 1);
                    if (line.startsWith(kAnswer)) {
                        answer = QString::fromUtf8(line.mid(sizeof kAnswer - 1));
                        return true;
                    }
                }
            },
            kStartLimit);
        return answer;
    }

    // Ends the playing side; true when it ended well.
    bool Quit() {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        WaitFor([&] { return m_process.state() == QProcess::NotRunning; }, kStartLimit);
        return m_process.state() == QProcess::NotRunning &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

  private:
    QProcess m_process;
    QByteArray m_output;
};

// The amplitude of the `hz` tone in `s` (Goertzel).
double ToneLevel(std::span<const qint16> s, double hz) {
    const double c = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
    double s1 = 0, s2 = 0;
    for (const qint16 x : s) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(s.size());
}

int Peak(std::span<const qint16> s) {
    int peak = 0;
    for (const qint16 x : s)
        peak = std::max(peak, std::abs(int(x)));
    return peak;
}

bool Silent(std::span<const qint16> s) {
    return Peak(s) <= kSilent;
}

// Levels of every 100 ms of `s`, for the failure messages.
std::string Levels(std::span<const qint16> s) {
    std::string text;
    for (qsizetype at = 0; at + kWindow <= qsizetype(s.size()); at += kWindow) {
        const auto w = s.subspan(at, kWindow);
        text += QString("\n  %1 ms: peak %2, 440 Hz %3, 1000 Hz %4")
                    .arg(at * 1000 / kRate)
                    .arg(Peak(w))
                    .arg(int(ToneLevel(w, 440)))
                    .arg(int(ToneLevel(w, 1000)))
                    .toStdString();
    }
    return text;
}

// Every 100 ms of `s` holds the `hz` tone and not the `goneHz` one.
bool ToneThroughout(std::span<const qint16> s, double hz, double goneHz) {
    for (qsizetype at = 0; at + kWindow <= qsizetype(s.size()); at += kWindow) {
        const auto w = s.subspan(at, kWindow);
        if (ToneLevel(w, hz) < kLoud || ToneLevel(w, goneHz) > kStray)
            return false;
    }
    return true;
}

TEST(SoundOnAudioServer, AlertsSoundLoopReplaceAndStopOnARealServer) {
    if (qEnvironmentVariableIsSet(kPlayerRole)) {
        ServePlayer();
        return;
    }
    ASSERT_FALSE(QStandardPaths::findExecutable("pulseaudio").isEmpty())
        << "pulseaudio is not installed: run scripts/deps.sh";
    ASSERT_FALSE(QStandardPaths::findExecutable("parec").isEmpty())
        << "parec is not installed: run scripts/deps.sh";

    AudioServer server;
    ASSERT_TRUE(server.Start()) << "the audio server did not start:\n"
                                << server.Log().toStdString();
    Recorder rec;
    ASSERT_TRUE(rec.Start(server)) << "nothing recorded:\n" << rec.Errors().toStdString();
    PlayerProcess player;
    ASSERT_TRUE(player.Start(server));

    const auto latestHas = [&](double hz, double goneHz) {
        return WaitFor(
            [&] {
                return ToneLevel(rec.Latest(), hz) > kLoud &&
                       ToneLevel(rec.Latest(), goneHz) < kStray;
            },
            kSoundLimit);
    };
    const auto latestSilent = [&] {
        return WaitFor([&] { return Silent(rec.Latest()); }, kSoundLimit);
    };

    {
        SCOPED_TRACE("before any alert");
        const auto quiet = rec.Next(0.3);
        ASSERT_TRUE(quiet);
        EXPECT_TRUE(Silent(*quiet)) << Levels(*quiet);
    }
    {
        SCOPED_TRACE("a looped alert sounds long past the end of its file");
        EXPECT_EQ(player.Send({"play", "tone440.wav", "1"}), "tone440.wav|loop");
        ASSERT_TRUE(latestHas(440, 1000)) << Levels(rec.Latest());
        const auto looped = rec.Next(1.2);
        ASSERT_TRUE(looped);
        EXPECT_TRUE(ToneThroughout(*looped, 440, 1000)) << Levels(*looped);
    }
    {
        SCOPED_TRACE("a new alert ends the one before");
        EXPECT_EQ(player.Send({"play", "tone1000.wav", "-1"}), "tone1000.wav|loop");
        ASSERT_TRUE(latestHas(1000, 440)) << Levels(rec.Latest());
        const auto replaced = rec.Next(0.6);
        ASSERT_TRUE(replaced);
        EXPECT_TRUE(ToneThroughout(*replaced, 1000, 440)) << Levels(*replaced);
    }
    {
        SCOPED_TRACE("stopping leaves silence");
        EXPECT_EQ(player.Send({"stop"}), "|once");
        ASSERT_TRUE(latestSilent()) << Levels(rec.Latest());
        const auto after = rec.Next(1.0);
        ASSERT_TRUE(after);
        EXPECT_TRUE(Silent(*after)) << Levels(*after);
    }
    // 16- and 8-bit samples: the silence after the sound differs.
    for (const QString file : {"tone440.wav", "tone440u8.wav"}) {
        SCOPED_TRACE("an alert that doesn't loop sounds once and ends by itself: " +
                     file.toStdString());
        const qsizetype from = rec.Count();
        EXPECT_EQ(player.Send({"play", file, "0"}), file + "|once");
        ASSERT_TRUE(WaitFor([&] { return ToneLevel(rec.Latest(), 440) > kLoud; }, kSoundLimit))
            << Levels(rec.Latest());
        ASSERT_TRUE(latestSilent()) << Levels(rec.Latest());
        EXPECT_EQ(player.Send({"await-silence"}), "|once");
        const auto after = rec.Next(1.0);
        ASSERT_TRUE(after);
        EXPECT_TRUE(Silent(*after)) << Levels(*after);
        // The tone's samples, counted: the whole quarter second, once.
        const auto all = rec.Samples(from, rec.Count() - from);
        const auto sounding = std::count_if(all.begin(), all.end(),
                                            [](qint16 x) { return std::abs(int(x)) > kSounding; });
        EXPECT_GT(sounding, 0.8 * kToneLength * kRate) << Levels(all);
        EXPECT_LT(sounding, 1.2 * kToneLength * kRate) << Levels(all);
    }
    {
        SCOPED_TRACE("a missing file ends the sound before and plays nothing");
        EXPECT_EQ(player.Send({"play", "tone1000.wav", "1"}), "tone1000.wav|loop");
        ASSERT_TRUE(latestHas(1000, 440)) << Levels(rec.Latest());
        EXPECT_EQ(player.Send({"play", "missing.wav", "1"}), "|once");
        ASSERT_TRUE(latestSilent()) << Levels(rec.Latest());
        const auto after = rec.Next(0.5);
        ASSERT_TRUE(after);
        EXPECT_TRUE(Silent(*after)) << Levels(*after);
    }
    EXPECT_TRUE(player.Quit()) << "the playing side failed or hung";
}

} // namespace
