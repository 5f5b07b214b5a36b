// The main of the test programs of the modules below the windows: a
// QCoreApplication, so that timers, queued calls and processes work, and no
// widgets are linked.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Nobody presses OK in a test run: error boxes go to standard error.
    setenv("LORK_UNATTENDED", "1", 0);
    // The stations the tests start speak Russian, the station's own, in any
    // locale of the run; a test in English asks for it (--lang en).
    unsetenv("LC_ALL");
    setenv("LC_MESSAGES", "C.UTF-8", 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
