#pragma once
// The operator's manual and the F1 key. The manual is static HTML, in Russian
// (docs/manual/ru/index.html of the source tree) and in English
// (docs/manual/en/index.html), both installed under <datadir>/lork-alarm/manual;
// each topic is an anchor (id="...") of the page, the same in either. F1 opens
// the page of the language of the screen (app::ScreenLanguage).
//
// One table ties the station's windows and controls to the topics: a control
// by its help topic number (the property "HelpContext" the settings dialog
// gives its controls), a window, a page of the settings dialog or a control
// without a number by its object name. The topic of a widget is that of the
// first widget, from it up through its parents, that the table knows; a
// window it does not know opens the manual's start.
//
// F1 in a window that has the key opens the manual at the topic of the
// window's focus. The manual is handed to the desktop's browser
// (QDesktopServices::openUrl, which starts it and returns at once): nothing
// waits for it or for the operator.

#include <QString>
#include <QUrl>

#include <functional>
#include <span>

class QAction;
class QWidget;

namespace app {
enum class Language;
}

namespace ui {

// Opens the manual at a URL; the default hands it to the desktop.
using HelpOpener = std::function<void(const QUrl&)>;
HelpOpener DesktopHelpOpener();

struct HelpTopic {
    int context;        // a "HelpContext" number, or 0
    const char* name;   // an object name, or nullptr (with a number)
    const char* anchor; // the topic's id in the manual's page
};
std::span<const HelpTopic> HelpTopics();

// The page of the manual in `language`, relative to its folder:
// "ru/index.html" or "en/index.html".
QString ManualPage(app::Language language);
// The manual's folder, which holds ru/index.html: <datadir>/lork-alarm/manual
// beside the installed program (../share of its folder), else docs/manual of
// the source tree it was built from; empty when neither has it.
QString ManualDir();
// The manual's page in the language of the screen, at `anchor` when one is
// given.
QUrl ManualUrl(const QString& anchor = {});
// The manual at the topic of `focused` (see above).
QUrl HelpUrl(const QWidget* focused);

// F1 in `window`: `open` with the topic of the window's focus (the window's
// own topic when nothing in it has the focus).
QAction* AddHelpKey(QWidget& window, std::function<void(const QUrl&)> open);

} // namespace ui
