// The main of the window tests: a QApplication on the offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Nobody presses OK in a test run: error boxes go to standard error.
    setenv("LORK_UNATTENDED", "1", 0);
    // The stations the tests start speak Russian, the station's own, in any
    // locale of the run; a test in English asks for it (--lang en).
    unsetenv("LC_ALL");
    setenv("LC_MESSAGES", "C.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
