// The yardstick of the window figures: the least a Qt Widgets program with a
// main window and a tray icon costs on this machine. It shows a window named
// after its first argument and runs until it is ended. With a second argument
// "text" the window also has a menu bar with one menu and a line of text in
// the station's fonts: what drawing text alone costs (fonts, shaping, the
// font cache), which the bare window never pays. With "ticking" the bare
// window is woken as the idle station is, by two timers that do nothing: one
// every 200 ms (the station's tick) and one every second (its attention
// flash). What such a program costs idle is the least any program woken that
// often costs on this machine.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("minimal"));
    window.resize(640, 480);
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (mode == "text") {
        window.menuBar()->addMenu(QStringLiteral("Работа"));
        auto* label = new QLabel(QStringLiteral("Сообщений: 0"), &window);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        window.setCentralWidget(label);
    }
    QTimer tick, flash;
    if (mode == "ticking") {
        tick.setInterval(200);
        flash.setInterval(1000);
        QObject::connect(&tick, &QTimer::timeout, [] {});
        QObject::connect(&flash, &QTimer::timeout, [] {});
        tick.start();
        flash.start();
    }
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    window.show();
    return QApplication::exec();
}
