// The run-control messages: what one end writes, the other reads back; a
// second start that waits for a station still starting.
#include "app/runcontrol.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using app::RunControl;
using app::RunControlMessage;
using app::SecondStart;
using namespace std::chrono_literals;

TEST(RunControlMessage, EveryMessageReadsBackAsWritten) {
    const RunControlMessage messages[] = {
        RunControlMessage::Control(RunControl::Pause),
        RunControlMessage::Control(RunControl::Resume),
        RunControlMessage::Control(RunControl::Show),
        RunControlMessage{RunControlMessage::Kind::RunControl, 7}, // the station ignores it
        RunControlMessage::Raise(),
        RunControlMessage::State(),
    };
    for (const RunControlMessage& m : messages) {
        const auto back = RunControlMessage::Parse(m.Text());
        ASSERT_TRUE(back.has_value()) << m.Text().toStdString();
        EXPECT_EQ(back->kind, m.kind) << m.Text().toStdString();
        EXPECT_EQ(back->lParam, m.lParam) << m.Text().toStdString();
    }
    // What other programs of the same user may already send.
    EXPECT_EQ(RunControlMessage::Control(RunControl::Pause).Text(), "RUN_CONTROL 0");
    EXPECT_EQ(RunControlMessage::State().Text(), "STATE");
    EXPECT_EQ(RunControlMessage::Raise().Text(), "RAISE");
}

TEST(RunControlMessage, UnknownLinesAreRefused) {
    for (const char* line :
         {"", "state", "RUN_CONTROL", "RUN_CONTROL x", "RUN_CONTROL 1 2", "RAISE NOW", "PAUSE"})
        EXPECT_FALSE(RunControlMessage::Parse(QString::fromUtf8(line)).has_value()) << line;
}

namespace {

// A socket connected to `path` (blocking), or -1.
int ConnectTo(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket bound at `path` and closed again, as a station that died leaves it.
void LeaveStaleSocket(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// The station's side served by the event loop of the test, each client a raw
// socket of the test's.
class RunControlServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_server = std::make_unique<app::RunControlServer>(app::RunControlServer::Handlers{
            [this](int lParam) { m_controls.push_back(lParam); }, [this] { ++m_raised; },
            [] { return QStringLiteral("Ожидание звонка\tRunMode=2"); }});
    }

    // Sends each piece in turn, the event loop running between them, and
    // returns what came back until the station closed the connection.
    QByteArray Exchange(int fd, const std::vector<QByteArray>& pieces) {
        for (const QByteArray& piece : pieces) {
            EXPECT_EQ(::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL),
                      piece.size());
            testsupport::WaitFor([] { return false; }, std::chrono::milliseconds(20));
        }
        return ReadToEnd(fd);
    }
    // Everything until the other end closes (or 10 s).
    static QByteArray ReadToEnd(int fd) {
        QByteArray got;
        bool closed = false;
        testsupport::WaitFor(
            [&] {
                char buffer[256];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    got.append(buffer, n);
                closed = n == 0 || (n < 0 && errno != EAGAIN);
                return closed;
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(closed) << "the station keeps the connection open";
        return got;
    }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath("TVeltraForm-1");
    std::vector<int> m_controls;
    int m_raised = 0;
    std::unique_ptr<app::RunControlServer> m_server;
};

TEST_F(RunControlServerTest, AnswersEachMessageHoweverItArrives) {
    ASSERT_TRUE(m_server->Listen(m_path));
    struct Case {
        const char* name;
        std::vector<QByteArray> pieces;
        QByteArray answer;
        std::vector<int> controls;
        int raised;
    };
    const Case cases[] = {
        {"state", {"STATE\n"}, "Ожидание звонка\tRunMode=2\n", {}, 0},
        {"pause", {"RUN_CONTROL 0\n"}, "OK\n", {0}, 0},
        {"in pieces", {"RUN_CON", "TROL", " 1\n"}, "OK\n", {1}, 0},
        {"line end CR LF", {"RAISE\r\n"}, "OK\n", {}, 1},
        {"unknown", {"PAUSE\n"}, "UNKNOWN\n", {}, 0},
        {"only the first line counts", {"RUN_CONTROL 2\nRUN_CONTROL 0\n"}, "OK\n", {2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_controls.clear();
        m_raised = 0;
        const int fd = ConnectTo(m_path);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(QString::fromUtf8(Exchange(fd, c.pieces)), QString::fromUtf8(c.answer));
        ::close(fd);
        EXPECT_EQ(m_controls, c.controls);
        EXPECT_EQ(m_raised, c.raised);
    }
}

TEST_F(RunControlServerTest, ASilentOrRunawayClientHoldsNobodyUp) {
    ASSERT_TRUE(m_server->Listen(m_path));
    const int silent = ConnectTo(m_path);
    const int runaway = ConnectTo(m_path);
    ASSERT_GE(silent, 0);
    ASSERT_GE(runaway, 0);
    // A connection that sends no line end, ever: dropped unanswered once it
    // has sent more than any message.
    EXPECT_EQ(Exchange(runaway, {QByteArray(4000, 'A')}), QByteArray());
    ::close(runaway);

    // Others are served meanwhile, the station's own client too.
    const int other = ConnectTo(m_path);
    ASSERT_GE(other, 0);
    EXPECT_EQ(Exchange(other, {"RAISE\n"}), QByteArray("OK\n"));
    ::close(other);
    std::optional<QString> answer;
    std::thread client([&] { answer = app::SendToStation(RunControlMessage::State(), m_path); });
    testsupport::WaitFor([&] { return answer.has_value(); }, std::chrono::seconds(10));
    client.join();
    EXPECT_EQ(answer, QStringLiteral("Ожидание звонка\tRunMode=2"));
    EXPECT_EQ(m_raised, 1);
    ::close(silent);
}

TEST_F(RunControlServerTest, TheSocketIsItsUsersAloneAndGoesWithTheStation) {
    // A socket left by a station that died is replaced.
    LeaveStaleSocket(m_path);
    ASSERT_TRUE(m_server->Listen(m_path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    m_server.reset();
    EXPECT_FALSE(QFile::exists(m_path));
    EXPECT_FALSE(app::SendToStation(RunControlMessage::State(), m_path).has_value());

    // Anything but a socket at the path is no station's: left alone.
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    app::RunControlServer server({[](int) {}, [] {}, [] { return QString(); }});
    EXPECT_FALSE(server.Listen(m_path));
    EXPECT_TRUE(QFileInfo(m_path).isFile());
}

// A station on a thread of its own, which starts listening only after
// `listenAfter` and then is busy for `busyFor` before it serves the socket.
class LateStation {
  public:
    LateStation(const QString& path, std::chrono::milliseconds listenAfter,
                std::chrono::milliseconds busyFor = 0ms) {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_anchor, [=, this] {
            QTimer::singleShot(listenAfter, &m_anchor, [=, this] {
                m_server = std::make_unique<app::RunControlServer>(app::RunControlServer::Handlers{
                    [](int) {}, [this] { ++m_raised; }, [] { return QString(); }});
                m_server->Listen(path);
                QThread::msleep(static_cast<unsigned long>(busyFor.count()));
            });
        });
    }
    ~LateStation() {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    int Raised() const { return m_raised; }

  private:
    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<app::RunControlServer> m_server;
    std::atomic<int> m_raised{0};
};

class RaiseRunningStation : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QTemporaryDir m_dir;
    QString m_socket = m_dir.filePath("TVeltraForm-1");
    int m_lockTries = 0;
    std::function<bool()> m_lockStaysBusy = [this] {
        ++m_lockTries;
        return false;
    };
};

TEST_F(RaiseRunningStation, TriesAgainUntilTheStartingStationListens) {
    LateStation station(m_socket, 700ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(app::RaiseRunningStation(m_lockStaysBusy, 10s, m_socket), SecondStart::Raised);
    EXPECT_GE(clock.elapsed(), 600);
    EXPECT_EQ(station.Raised(), 1);
    EXPECT_GT(m_lockTries, 1) << "the lock is asked before every try";
}

TEST_F(RaiseRunningStation, WaitsForAStationBusyWithItsStart) {
    // Connected at once, answered only after the busy time (the process test
    // makes it longer than a run-control command waits for its answer).
    LateStation station(m_socket, 0ms, 1500ms);
    EXPECT_EQ(app::RaiseRunningStation(m_lockStaysBusy, 30s, m_socket), SecondStart::Raised);
    EXPECT_EQ(station.Raised(), 1);
}

TEST_F(RaiseRunningStation, GoesOnWhenTheOtherStationHasEnded) {
    int tries = 0;
    EXPECT_EQ(app::RaiseRunningStation([&] { return ++tries == 3; }, 10s, m_socket),
              SecondStart::LockTaken);
    EXPECT_EQ(tries, 3);
}

TEST_F(RaiseRunningStation, GivesUpAfterTheLimit) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(app::RaiseRunningStation(m_lockStaysBusy, 300ms, m_socket), SecondStart::NoAnswer);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 3000);
}

} // namespace
