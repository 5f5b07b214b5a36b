/*
 * Turns a focused widget into a file URL of the manual and passes it to whatever opener the caller
 * supplied. A press of F1 runs the action made by AddHelpKey, which asks HelpUrl for an anchor;
 * HelpUrl tries AnchorOf on one widget after another, and ManualUrl joins folder, page and anchor.
 * Nothing is cached: folder, language and focus are looked up again at each press.
 */
#include "ui/help.h"

#include "app/language.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace ui {

namespace {

// Every topic of the manual that a window or control opens. The numbers are
// those the settings dialog gives its controls; "ОШИБКА" and "ЗАНЯТО" share
// one, as the hidden dial box shares that of "Соединение".
constexpr HelpTopic kTopics[] = {
    // The main window and what it holds.
    {0, "VeltraForm", "main-window"},
    {0, "AttPanel", "message-view"},
    {0, "GroupBox1", "sensors"},
    {0, "Label1", "counter"},
    {0, "AttMemo", "memo"},
    {0, "MyStatusForm", "status-popup"},
    // The settings dialog: its pages, then its controls.
    {0, "ConfigDlg", "settings"},
    {0, "ModemPage", "settings-modem-page"},
    {0, "InterfacePage", "settings-interface"},
    {0, "NotifyPage", "settings-notify"},
    {0, "LineComboBox", "settings-line"},
    {0, "AddLineButton", "settings-add-line"},
    {0, "RemoveLineButton", "settings-remove-line"},
    {21001, nullptr, "settings-port"},
    {21002, nullptr, "settings-speed"},
    {21003, nullptr, "settings-init"},
    {21004, nullptr, "settings-reset"},
    {21005, nullptr, "settings-answer"},
    {21007, nullptr, "settings-connect"},
    {21008, nullptr, "settings-no-dialtone"},
    {21009, nullptr, "settings-no-carrier"},
    {21010, nullptr, "settings-no-answer"},
    {21011, nullptr, "settings-delay"},
    {21012, nullptr, "settings-ok-text"},
    {21013, nullptr, "settings-error-busy"},
    {21015, nullptr, "settings-ring"},
    {21016, nullptr, "settings-typical"},
    {21017, nullptr, "settings-done"},
    {21018, nullptr, "settings-cancel"},
    {0, "Ex1", "settings-pictures"},
    {0, "NotifyCommandEdit", "settings-notify-command"},
    {0, "ReminderEdit", "settings-reminder"},
    {0, "NotifyTestButton", "settings-notify-test"},
    // The modem catalogue.
    {0, "ModemDlgForm", "modem-dialog"},
};

const char* AnchorOf(const QWidget& w) {
    bool numbered = false;
    const int context = w.property("HelpContext").toInt(&numbered);
    const QString name = w.objectName();
    for (const HelpTopic& t : kTopics) {
        // A widget with a number is matched by number alone: 21006, which has no row, gives
        // nullptr even if the object name is listed. The test of t.name keeps a widget without an
        // object name from matching the numbered rows, whose null name would compare equal to an
        // empty string.
        if (numbered ? t.context == context : (t.name && name == QLatin1String(t.name)))
            return t.anchor;
    }
    return nullptr;
}

} // namespace

HelpOpener DesktopHelpOpener() {
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

std::span<const HelpTopic> HelpTopics() {
    return kTopics;
}

QString ManualPage(app::Language language) {
    return language == app::Language::English ? QStringLiteral("en/index.html")
                                              : QStringLiteral("ru/index.html");
}

QString ManualDir() {
    // The Russian page stands for the whole folder, whatever the language of the screen.
    const QString page = ManualPage(app::Language::Russian);
    const QStringList candidates = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/" LORK_MANUAL_INSTALL_DIR),
        QStringLiteral(LORK_MANUAL_SOURCE_DIR),
    };
    for (const QString& dir : candidates) {
        if (QFileInfo::exists(dir + u'/' + page))
            return QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    }
    return {};
}

QUrl ManualUrl(const QString& anchor) {
    QString dir = ManualDir();
    if (dir.isEmpty()) // the browser says the page is missing
        dir = QStringLiteral(LORK_MANUAL_SOURCE_DIR);
    QUrl url = QUrl::fromLocalFile(dir + u'/' + ManualPage(app::ScreenLanguage()));
    // Set apart from the path, since fromLocalFile would take a "#" as part of the file name.
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

QUrl HelpUrl(const QWidget* focused) {
    // An unlisted label on ModemPage thus gets "settings-modem-page", while a control numbered
    // 21001 there stops at once with "settings-port". A null `focused` skips the loop and gives
    // the manual's start.
    for (const QWidget* w = focused; w; w = w->parentWidget()) {
        if (const char* anchor = AnchorOf(*w))
            return ManualUrl(QString::fromLatin1(anchor));
    }
    return ManualUrl();
}

QAction* AddHelpKey(QWidget& window, std::function<void(const QUrl&)> open) {
    auto* key = new QAction(&window);
    key->setObjectName(QStringLiteral("HelpKey"));
    key->setShortcut(QKeySequence(Qt::Key_F1));
    key->setShortcutContext(Qt::WindowShortcut);
    // The shortcut works only once the action is added to a widget; being its parent is not
    // enough.
    window.addAction(key);
    // With the window as context the connection ends with it, so the captured reference does not
    // outlive it. `open` must hold a callable, as an empty std::function throws when called.
    QObject::connect(key, &QAction::triggered, &window, [&window, open = std::move(open)] {
        const QWidget* focus = window.focusWidget();
        open(HelpUrl(focus ? focus : &window));
    });
    return key;
}

} // namespace ui
