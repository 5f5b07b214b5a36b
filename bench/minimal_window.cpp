// The yardstick of the window figures: the least a Qt Widgets program with a
// main window and a tray icon costs on this machine. It shows a window named
// after its first argument and runs until it is ended.
#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("minimal"));
    window.resize(640, 480);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    window.show();
    return QApplication::exec();
}
