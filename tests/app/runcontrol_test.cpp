// The run-control messages: what one end writes, the other reads back; a
// second start that waits for a station still starting.
#include "app/runcontrol.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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
