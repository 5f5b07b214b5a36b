// End to end: the real station on a virtual display of its own with a real
// window manager (Xvfb, openbox), taking calls from the line simulator. The
// window manager minimises the main window as an operator's "show desktop"
// would; a call brings it back, and the state line tells which it is.
#include "app/simstation.h"
#include "support/virtualdesktop.h"

using namespace testsupport;

namespace {

const QString kTitle = QStringLiteral("ЛОРК Cигнализация"); // the C is Latin

class WindowManagerTest : public SimStationTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimStationTest::SetUp());
        if (const QString missing = VirtualDesktop::Missing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString()
                         << " is not installed (scripts/deps.sh test installs it)";
        // No locale, as in a container or on a server with none installed:
        // the title still reaches the window manager (and xdotool, which
        // reads WM_NAME) as the station's text.
        for (const QString& name : m_env.keys()) {
            if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_"))
                m_env.remove(name);
        }
        ASSERT_NO_FATAL_FAILURE(m_desktop.Start(m_env));
    }
    QString Xdo(const QStringList& args) { return m_desktop.Xdo(args); }
    // The main window's id, once it exists; empty if it never does.
    QString MainWindowId() {
        QString id;
        WaitFor(
            [&] {
                id = Xdo({"search", "--name", "^" + kTitle + "$"}).section(u'\n', 0, 0);
                return !id.isEmpty();
            },
            30s);
        return id;
    }
    // True while the main window is mapped and viewable on the screen.
    bool Viewable(const QString& id) {
        return Xdo({"search", "--onlyvisible", "--name", "^" + kTitle + "$"})
            .split(u'\n')
            .contains(id);
    }
    QString WindowWord() {
        for (const QString& field : StateLine().split(u'\t'))
            if (field.startsWith("window="))
                return field.mid(7);
        return {};
    }
    bool UntilWindow(const QString& word, std::chrono::milliseconds limit) {
        return WaitFor([&] { return WindowWord() == word; }, limit);
    }
    std::optional<QString> Control(const app::RunControlMessage& message) {
        return app::SendToStation(message, m_home.SocketPath());
    }

    VirtualDesktop m_desktop;
};

TEST_F(WindowManagerTest, AMinimisedWindowComesBackForACallAndTheStateLineSaysSo) {
    ASSERT_NO_FATAL_FAILURE(StartSouth({"serial=2002,password=SOUTH1,word=0x0000000A"}));
    const QString id = MainWindowId();
    ASSERT_FALSE(id.isEmpty()) << "no window named " << kTitle.toStdString();

    // A first call: its message is kept and the window shows it.
    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("^hangup S$", 60s).isEmpty());
    ASSERT_TRUE(UntilCounted(1, "Южная", 30s)) << StateLine().toStdString();
    ASSERT_TRUE(UntilWaiting(30s));
    ASSERT_TRUE(WaitFor([&] { return Viewable(id); }, 30s));
    const QString laidOut = Xdo({"getwindowgeometry", id});
    ASSERT_TRUE(laidOut.contains("Geometry: 640x")) << laidOut.toStdString();

    struct Way {
        const char* what;
        std::function<void()> bringBack;
    };
    const Way ways[] = {
        {"paused, then resumed",
         [&] {
             ASSERT_TRUE(Control(app::RunControlMessage::Control(app::RunControl::Pause)));
             EXPECT_TRUE(UntilWindow("hidden", 30s)) << StateLine().toStdString();
             EXPECT_FALSE(Viewable(id));
             ASSERT_TRUE(Control(app::RunControlMessage::Control(app::RunControl::Resume)));
         }},
        {"a second start", [&] { ASSERT_TRUE(Control(app::RunControlMessage::Raise())); }},
        {"a second call", // its ring, then its message
         [&] {
             ASSERT_TRUE(
                 WaitFor([&] { return StateLine().startsWith("Ожидание сообщений\t"); }, 60s))
                 << StateLine().toStdString();
             Sim("call 1");
             ASSERT_FALSE(m_simOut.Next("^rx-command ATA$", 60s).isEmpty());
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        Xdo({"windowminimize", id});
        EXPECT_TRUE(UntilWindow("minimised", 30s)) << StateLine().toStdString();
        EXPECT_FALSE(Viewable(id));

        way.bringBack();
        EXPECT_TRUE(WaitFor([&] { return Viewable(id); }, 60s)) << "still out of sight";
        EXPECT_TRUE(UntilWindow("shown", 30s)) << StateLine().toStdString();
        // The window manager places it again after the station has shown it.
        QString now;
        EXPECT_TRUE(WaitFor(
            [&] {
                now = Xdo({"getwindowgeometry", id});
                return now == laidOut;
            },
            30s))
            << "in its place, its size kept: " << now.toStdString() << " against "
            << laidOut.toStdString();
    }
    EXPECT_TRUE(UntilCounted(2, "Южная", 60s)) << "the second call's message is kept";
}

// The window restored with the messages a killed station kept stands where a
// fresh start puts it, its caption on the screen, with one line and with
// the bar of several (it was placed by its inner area, the caption above the
// screen's edge, when it was resized before the window manager's placing
// had reached it).
class RestoredWindowTest : public WindowManagerTest, public ::testing::WithParamInterface<int> {};

TEST_P(RestoredWindowTest, StandsWhereAFreshStartPutsIt) {
    const QStringList unit = {"serial=2002,password=SOUTH1,word=0x0000000A"};
    QStringList simOptions;
    if (GetParam() == 2) { // the simulator answers on a second link too
        const QString second = m_simDir.path() + "/modem2";
        simOptions = {"--link", second};
        m_furtherPorts = {second};
    }
    ASSERT_NO_FATAL_FAILURE(StartSimulator(unit, simOptions));
    Exchange("south", "Южная", 2002, "SOUTH1");
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_TRUE(
        WaitFor([&] { return StateLine().startsWith("Ожидание сообщений\t"); }, kPreparations))
        << StateLine().toStdString();
    QString id = MainWindowId();
    ASSERT_FALSE(id.isEmpty()) << "no window named " << kTitle.toStdString();
    ASSERT_TRUE(WaitFor([&] { return Viewable(id); }, 30s));
    // xdotool's "Position: x,y (screen: 0)" and "Geometry: WxH" lines.
    const auto position = [&](const QString& window) {
        return Xdo({"getwindowgeometry", window}).section(u'\n', 1, 1).trimmed();
    };
    const auto size = [&](const QString& window) {
        return Xdo({"getwindowgeometry", window}).section(u'\n', 2, 2).trimmed();
    };
    const QString fresh = position(id);
    const QString freshSize = size(id); // no message yet
    ASSERT_TRUE(fresh.startsWith("Position: ")) << fresh.toStdString();

    Sim("call 1");
    ASSERT_FALSE(m_simOut.Next("hangup S$", 60s).isEmpty()); // "line=1 " before it with two
    ASSERT_TRUE(UntilCounted(1, "Южная", 30s)) << StateLine().toStdString();
    m_station.kill();
    ASSERT_TRUE(m_station.waitForFinished(10000));
    StopProcess(m_sim);
    ASSERT_NO_FATAL_FAILURE(StartSimulator(unit, simOptions));
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_TRUE(WaitFor([&] { return StateLine().contains("\tmessages=1\t"); }, 30s))
        << StateLine().toStdString();
    id = MainWindowId();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return Viewable(id); }, 30s));
    // Laid out for its message, the resize that misplaced it done.
    ASSERT_TRUE(WaitFor([&] { return size(id) != freshSize; }, 30s)) << freshSize.toStdString();
    QString restored;
    EXPECT_TRUE(WaitFor(
        [&] {
            restored = position(id);
            return restored == fresh;
        },
        10s))
        << "restored at " << restored.toStdString() << ", a fresh start at " << fresh.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lines, RestoredWindowTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneLine")
                                                    : std::string("TwoLines");
                         });

} // namespace
