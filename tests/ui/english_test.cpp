// The screen in English: with the English translation installed, no window,
// menu, tab, header, hint or accessible name of the station shows a Cyrillic
// letter. The exchanges here have Latin names, so any Cyrillic text found is
// one of the station's own that was left untranslated; only the sensors'
// names, which come from the passports, are passed over.
#include "app/captions.h"
#include "support/english.h"
#include "ui/configdlg.h"
#include "ui/modemdlg.h"
#include "ui/stationwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

const QRegularExpression kCyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));

// Every text `window` shows, and where.
QStringList TextsOf(const QWidget& window) {
    QStringList found;
    const auto add = [&](const QObject* where, const QString& what, const QString& text) {
        if (text.contains(kCyrillic))
            found << QStringLiteral("%1 %2 (%3): %4")
                         .arg(QString::fromLatin1(where->metaObject()->className()),
                              where->objectName(), what, text);
    };
    add(&window, QStringLiteral("title"), window.windowTitle());
    QList<const QWidget*> widgets{&window};
    for (const QWidget* w : window.findChildren<QWidget*>())
        widgets << w;
    for (const QWidget* w : widgets) {
        add(w, QStringLiteral("tooltip"), w->toolTip());
        add(w, QStringLiteral("accessible name"), w->accessibleName());
        // L1 .. L16 show the sensors' names of the exchange's passport.
        static const QRegularExpression kSensorName(QStringLiteral("^L[0-9]+$"));
        if (auto* l = qobject_cast<const QLabel*>(w);
            l && !kSensorName.match(l->objectName()).hasMatch())
            add(w, QStringLiteral("text"), l->text());
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            add(w, QStringLiteral("text"), b->text());
        if (auto* g = qobject_cast<const QGroupBox*>(w))
            add(w, QStringLiteral("title"), g->title());
        if (auto* s = qobject_cast<const QSpinBox*>(w))
            add(w, QStringLiteral("special value"), s->specialValueText());
        if (auto* t = qobject_cast<const QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                add(w, QStringLiteral("tab"), t->tabText(i));
        if (auto* c = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, QStringLiteral("item"), c->itemText(i));
        if (auto* list = qobject_cast<const QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                add(w, QStringLiteral("item"), list->item(i)->text());
        if (auto* h = qobject_cast<const QHeaderView*>(w); h && h->model())
            for (int i = 0; i < h->model()->columnCount(); ++i)
                add(w, QStringLiteral("header"),
                    h->model()->headerData(i, Qt::Horizontal).toString());
        for (const QAction* a : w->actions()) {
            add(a, QStringLiteral("action"), a->text());
            add(a, QStringLiteral("action hint"), a->toolTip());
        }
    }
    return found;
}

class EnglishScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_english->Installed()); }

    // Installed before the windows are made, as at a start.
    std::unique_ptr<testsupport::EnglishScreen> m_english =
        std::make_unique<testsupport::EnglishScreen>();
};

TEST_F(EnglishScreenTest, NoWindowShowsARussianText) {
    StationWindow bench;
    bench.Exchanges({"Alpha", "Beta"});
    bench.m_station.Desk().AddMessage(0x0000000Au, 0);
    bench.m_station.Desk().AddMessage(0x00000003u, 1);
    QCoreApplication::processEvents();
    bench.m_form.MainActionListUpdate();
    ui::TConfigDlg& dialog = bench.m_form.ConfigDlg();
    dialog.FormActivate();
    const struct {
        const char* what;
        const QWidget* window;
    } windows[] = {
        {"main window", &bench.m_form},
        {"settings dialog", &dialog},
        {"modem catalogue", &dialog.ModemDlg()},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        const QStringList russian = TextsOf(*w.window);
        EXPECT_TRUE(russian.isEmpty()) << russian.join(u'\n').toStdString();
    }
    // The status pop-up of a call.
    ui::TMyStatusForm& popup = bench.m_status;
    popup.ShowStatus(app::Notice(exlink::LinkNotice::Connecting).text, 5);
    EXPECT_TRUE(TextsOf(popup).isEmpty()) << TextsOf(popup).join(u'\n').toStdString();
}

} // namespace
