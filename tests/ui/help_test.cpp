// The operator's manual and F1, offscreen, on a real station's windows: the
// topic F1 opens for the control or window with the focus, "Справка", the
// page of the language of the screen, and the table of topics against the
// manual's pages themselves (every anchor in the Russian and the English one,
// every named window or control still so named).
#include "app/language.h"
#include "support/english.h"
#include "support/testsupport.h"
#include "ui/configdlg.h"
#include "ui/help.h"
#include "ui/modemdlg.h"
#include "ui/stationwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

constexpr app::Language kLanguages[] = {app::Language::Russian, app::Language::English};

const char* NameOf(app::Language language) {
    return language == app::Language::English ? "English" : "Russian";
}

// The ids of the manual's page in `language`, read from the file.
QSet<QString> ManualAnchors(app::Language language) {
    QSet<QString> ids;
    const QString page = ui::ManualDir() + u'/' + ui::ManualPage(language);
    const QString html = QString::fromUtf8(testsupport::ReadFileBytes(page));
    static const QRegularExpression id(QStringLiteral(R"re(\bid="([^"]+)")re"));
    for (const QRegularExpressionMatch& m : id.globalMatch(html))
        ids.insert(m.captured(1));
    return ids;
}

class HelpTest : public ::testing::Test, protected StationWindow {
  protected:
    void SetUp() override {
        const auto record = [this](const QUrl& url) { m_opened << url; };
        m_form.SetHelpOpener(record);
        ASSERT_FALSE(ui::ManualDir().isEmpty()) << "the manual's folder is found";
    }

    // F1 pressed in `window` with the focus on `focus`; the URLs it opened.
    QList<QUrl> PressF1(QWidget& window, QWidget* focus) {
        m_opened.clear();
        window.show();
        // The offscreen platform keeps a window that opens above another
        // inactive: it is made the active one as a window manager would.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        if (focus) {
            focus->setFocus();
            EXPECT_EQ(window.focusWidget(), focus);
        }
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key_F1);
        return m_opened;
    }

    ui::TConfigDlg& Dlg() { return m_form.ConfigDlg(); }

    QList<QUrl> m_opened;
};

TEST_F(HelpTest, F1OpensTheTopicOfTheFocus) {
    ui::TConfigDlg& d = Dlg();
    const QString manual =
        QFileInfo(ui::ManualDir() + u'/' + ui::ManualPage(app::Language::Russian))
            .absoluteFilePath();
    struct Case {
        const char* what;
        QWidget* window;
        QWidget* focus; // nullptr: the window's own
        const char* anchor;
    };
    const Case cases[] = {
        {"port combo", &d, d.PortComboBox(), "settings-port"},
        {"speed combo", &d, d.BaudComboBox(), "settings-speed"},
        {"init box", &d, d.Edit(config::ConfigControl::InitEdit), "settings-init"},
        {"busy box, sharing its topic", &d, d.Edit(config::ConfigControl::BusyEdit),
         "settings-error-busy"},
        {"line list, a control without a number", &d, d.LineComboBox(), "settings-line"},
        {"done button", &d, d.OKBitBtn(), "settings-done"},
        {"modem catalogue's list", &d.ModemDlg(), d.ModemDlg().ModemListBox(), "modem-dialog"},
        {"main window", &m_form, nullptr, "main-window"},
    };
    // The windows as the operator meets them: the catalogue above the
    // settings dialog, the main window once both have closed.
    QList<QWidget*> shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (!shown.isEmpty() && shown.back() != c.window &&
               c.window->parentWidget() != shown.back())
            shown.takeLast()->hide();
        if (shown.isEmpty() || shown.back() != c.window)
            shown << c.window;
        const QList<QUrl> opened = PressF1(*c.window, c.focus);
        ASSERT_EQ(opened.size(), 1) << "one URL opened";
        EXPECT_TRUE(opened[0].isLocalFile());
        EXPECT_EQ(opened[0].toLocalFile(), manual);
        EXPECT_EQ(opened[0].fragment(), c.anchor);
    }
    for (QWidget* w : shown)
        w->hide();
}

// A spin box keeps its focus in its inner edit line: the topic is still the
// spin box's, found up through the parents; a page's control without a topic
// of its own gives its page's.
TEST_F(HelpTest, TheTopicIsFoundUpThroughTheParents) {
    ui::TConfigDlg& d = Dlg();
    const QLineEdit* inner = d.ReminderEdit()->findChild<QLineEdit*>();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(ui::HelpUrl(inner).fragment(), "settings-reminder");
    const auto* label = d.NotifyOutcomeLabel();
    EXPECT_EQ(ui::HelpUrl(label).fragment(), "settings-notify");
    EXPECT_EQ(ui::HelpUrl(nullptr).fragment(), "") << "nothing focused: the manual's start";
}

TEST_F(HelpTest, TheHelpItemOpensTheManualsStart) {
    m_opened.clear();
    m_form.HelpAction()->trigger();
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened[0], ui::ManualUrl());
    EXPECT_TRUE(m_opened[0].fragment().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(m_opened[0].toLocalFile()));
}

// F1 and "Справка" open the manual of the language of the screen: the
// English page with the screen in English, the Russian one otherwise; the
// topic is the same.
TEST_F(HelpTest, TheManualIsThatOfTheLanguageOfTheScreen) {
    ui::TConfigDlg& d = Dlg();
    const auto pageOf = [](app::Language language) {
        return QFileInfo(ui::ManualDir() + u'/' + ui::ManualPage(language))
            .absoluteFilePath()
            .toStdString();
    };
    EXPECT_NE(pageOf(app::Language::English), pageOf(app::Language::Russian));
    {
        const testsupport::EnglishScreen english;
        ASSERT_EQ(app::ScreenLanguage(), app::Language::English);
        const QList<QUrl> opened = PressF1(d, d.PortComboBox());
        d.hide();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].toLocalFile().toStdString(), pageOf(app::Language::English));
        EXPECT_EQ(opened[0].fragment(), "settings-port");
        EXPECT_TRUE(QFileInfo::exists(opened[0].toLocalFile()));
        m_opened.clear();
        m_form.HelpAction()->trigger();
        ASSERT_EQ(m_opened.size(), 1);
        EXPECT_EQ(m_opened[0].toLocalFile().toStdString(), pageOf(app::Language::English));
        EXPECT_TRUE(m_opened[0].fragment().isEmpty());
    }
    ASSERT_EQ(app::ScreenLanguage(), app::Language::Russian);
    EXPECT_EQ(ui::ManualUrl(QStringLiteral("settings-port")).toLocalFile().toStdString(),
              pageOf(app::Language::Russian));
}

// The table against the manual and the windows: each topic's anchor is in the
// page of either language, and both pages have the same anchors; each control
// the settings dialog numbers has a topic, each window or control named in the
// table exists under that name.
TEST_F(HelpTest, EveryTopicIsInTheManualAndEveryNamedWidgetExists) {
    const QSet<QString> anchors = ManualAnchors(app::Language::Russian);
    ASSERT_FALSE(anchors.isEmpty());
    for (const app::Language language : kLanguages) {
        SCOPED_TRACE(NameOf(language));
        const QSet<QString> ids = ManualAnchors(language);
        for (const ui::HelpTopic& t : ui::HelpTopics())
            EXPECT_TRUE(ids.contains(t.anchor)) << "no id=\"" << t.anchor << "\" in the manual";
        const auto listed = [](const QSet<QString>& set) {
            QStringList list = set.values();
            list.sort();
            return list.join(u' ').toStdString();
        };
        EXPECT_EQ(listed(ids), listed(anchors)) << "the same anchors in either page";
    }

    int numbered = 0;
    for (const QWidget* w : Dlg().findChildren<QWidget*>()) {
        if (!w->property("HelpContext").isValid())
            continue;
        ++numbered;
        const QString anchor = ui::HelpUrl(w).fragment();
        EXPECT_TRUE(anchors.contains(anchor))
            << w->objectName().toStdString() << " (topic " << w->property("HelpContext").toInt()
            << ") opens \"" << anchor.toStdString() << '"';
        EXPECT_TRUE(anchor.startsWith("settings-") && anchor != "settings-modem-page")
            << w->objectName().toStdString() << ": its number is in the table";
    }
    EXPECT_GE(numbered, 17) << "the dialog's numbered controls were found";

    const QList<const QWidget*> windows = {&m_form, &Dlg(), &Dlg().ModemDlg(), &m_status};
    for (const ui::HelpTopic& t : ui::HelpTopics()) {
        if (!t.name)
            continue;
        const bool found = std::any_of(windows.begin(), windows.end(), [&](const QWidget* w) {
            return w->objectName() == t.name || w->findChild<QWidget*>(t.name);
        });
        EXPECT_TRUE(found) << "no window or control named " << t.name;
    }
}

} // namespace
