// The yardstick of the window figures: the least a Qt Widgets program with a
// main window and a tray icon costs on this machine. It shows a window named
// after its first argument and runs until it is ended. With a second argument
// "text" the window also has a menu bar with one menu and a line of text in
// the station's fonts: what drawing text alone costs (fonts, shaping, the
// font cache), which the bare window never pays.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("minimal"));
    window.resize(640, 480);
    if (argc > 2 && QByteArray(argv[2]) == "text") {
        window.menuBar()->addMenu(QStringLiteral("Работа"));
        auto* label = new QLabel(QStringLiteral("Сообщений: 0"), &window);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        window.setCentralWidget(label);
    }
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    window.show();
    return QApplication::exec();
}
