#pragma once
// A virtual display of a test's own with a real window manager (Xvfb,
// openbox) for the real station's windows, and xdotool to look at them and
// act on them as an operator would. The server picks a free display itself
// and names it once it listens; both are stopped when this goes.

#include "support/testsupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>

namespace testsupport {

class VirtualDesktop {
  public:
    VirtualDesktop() = default;
    ~VirtualDesktop() {
        StopProcess(m_wm);
        StopProcess(m_x);
    }
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    // The first of the programs this needs that is not installed; empty
    // when all are.
    static QString Missing() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        return {};
    }

    // The display and its window manager started; `env` (the station's)
    // then names the display, on which the station's windows go.
    void Start(QProcessEnvironment& env) {
        using namespace std::chrono_literals;
        ASSERT_TRUE(m_wmHome.isValid());
        m_x.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                           "-noreset"});
        ASSERT_TRUE(m_x.waitForStarted(5000));
        const QString display = m_xOut.Next("^[0-9]+$", 30s);
        ASSERT_FALSE(display.isEmpty()) << m_x.readAllStandardError().toStdString();
        env.insert("DISPLAY", ":" + display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        m_env = env;
        QProcessEnvironment wmEnv = env;
        wmEnv.insert("XDG_CACHE_HOME", m_wmHome.path());
        wmEnv.insert("XDG_DATA_HOME", m_wmHome.path());
        m_wm.setProcessEnvironment(wmEnv);
        m_wm.start("openbox", {"--sm-disable", "--startup", "echo wm-ready"});
        ASSERT_TRUE(m_wm.waitForStarted(5000));
        ASSERT_FALSE(m_wmOut.Next("^wm-ready$", 30s).isEmpty())
            << m_wm.readAllStandardError().toStdString();
    }

    // xdotool on this display: its output, trimmed; a failure of the test
    // when it does not end.
    QString Xdo(const QStringList& args) const {
        QProcess xdo;
        xdo.setProcessEnvironment(m_env);
        xdo.start("xdotool", args);
        if (!xdo.waitForFinished(30000)) {
            StopProcess(xdo);
            ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << " did not end";
        }
        return QString::fromUtf8(xdo.readAllStandardOutput()).trimmed();
    }

  private:
    QTemporaryDir m_wmHome;
    QProcessEnvironment m_env;
    QProcess m_x, m_wm;
    ProcessLines m_xOut{m_x, QProcess::StandardOutput};
    ProcessLines m_wmOut{m_wm, QProcess::StandardOutput};
};

} // namespace testsupport
