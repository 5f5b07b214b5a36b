// The settings dialog and the modem catalogue on a real station with its own
// settings file, offscreen: what they show for the settings, the confirm with
// its checks, the port and the file, the catalogue's choice, the lines:
// each one's boxes, adding and removing them, their groups in the file, and
// the notification page with its test run.
#include "app/station.h"
#include "config/mainconfig.h"
#include "config/modemcatalogue.h"
#include "support/testsupport.h"
#include "text/cp1251.h"
#include "ui/configdlg.h"
#include "ui/modemdlg.h"
#include "ui/pictures.h"
#include "ui/stationwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <termios.h>

using namespace testsupport;
using namespace std::chrono_literals;
using config::ConfigControl;

namespace {

// The fixture builds on StationWindow, whose station, main form and working directory the tests
// share: the dialog under test belongs to m_form, edits the settings of m_station and stores them
// in a file under m_work. A test usually sets Config(), calls FormActivate() to fill the boxes,
// changes some, then calls Confirm() and reads the file back through Stored() or StoredLines().
class ConfigDlgTest : public ::testing::Test, protected StationWindow {
  protected:
    void SetUp() override {
        // Refusals go to standard error, where Confirm() reads them, without
        // waiting for OK.
        qputenv("LORK_UNATTENDED", "1");
        // No settings file exists yet, so the load leaves the defaults in the station's settings
        // and creates nothing on disk. Tests later take the absence of the file as proof that
        // nothing was saved.
        config::SettingsStore(SettingsPath()).LoadSettings(Config()); // the defaults
        // "<" is the simulated port. Confirming reopens the port, and this one counts as open
        // without a device, so tests that are not about ports get past the port check.
        Config().Port = "<";
    }

    QString SettingsPath() const { return m_work.path() + "/settings.conf"; }
    // The station's settings as a load would have left them; the dialog shows
    // and confirms them in place.
    config::TMainConfig& Config() {
        // The station hands its settings out as const. Casting that away writes into the object
        // the station itself uses, so a change made here reaches the boxes at the next
        // FormActivate() with no file involved.
        return const_cast<config::TMainConfig&>(m_station.MainConfig());
    }
    ui::TConfigDlg& Dlg() { return m_form.ConfigDlg(); }
    // Gives null for a control that is not an edit box, such as PortComboBox; the refusal test
    // relies on this to tell the port case from the others.
    QLineEdit* Edit(ConfigControl c) { return Dlg().Edit(c); }

    // Presses "Готово" and returns what went to the error box.
    std::string Confirm() {
        // gtest allows one stderr capture at a time, so a test must not call this while it holds a
        // capture of its own. An empty result means that no refusal was shown.
        testing::internal::CaptureStderr();
        Dlg().OKBitBtnClick();
        // The offscreen platform says so whenever a line more or fewer
        // resizes the main window: its own limit, not a refusal.
        return QString::fromStdString(testing::internal::GetCapturedStderr())
            .remove(QStringLiteral("This plugin does not support propagateSizeHints()\n"))
            .toStdString();
    }
    // QDialog keeps its result until something sets it again. A test that confirms more than once
    // has to call setResult(QDialog::Rejected) in between, or an earlier success would hide a
    // later refusal.
    bool Confirmed() const { return m_form.ConfigDlg().result() == QDialog::Accepted; }

    // The settings as the file holds them now.
    config::TMainConfig Stored() const {
        // Reads into a fresh object through a new store, so the answer comes from the file and not
        // from what the station holds in memory.
        config::TMainConfig c;
        config::SettingsStore(SettingsPath()).LoadSettings(c);
        return c;
    }

    // Runs `act` on the modem catalogue once it shows; it must close it.
    void OnCatalogue(std::function<void(ui::TModemDlgForm&)> act) {
        // Call this before ModemCreateButtonClick(), which does not return until the catalogue is
        // closed. The zero timer waits in the queue and fires inside the catalogue's own event
        // loop. The action is copied into the timer, since this helper has returned by then; the
        // test's locals it refers to are still alive, because the test is waiting in that click.
        ui::TModemDlgForm* dlg = &Dlg().ModemDlg();
        QTimer::singleShot(0, dlg, [dlg, act] {
            // An ASSERT in a lambda leaves just the lambda. The test goes on, and the five-second
            // timer below is then what closes the catalogue.
            ASSERT_TRUE(dlg->isVisible());
            act(*dlg);
        });
        QTimer::singleShot(5000, dlg, [dlg] { dlg->reject(); }); // never hang
    }

    // The texts of every modem edit box, the hidden one included.
    QStringList EditTexts() {
        // The rules cover the twelve visible modem boxes. The hidden DialEdit is not among them
        // and is appended by hand, so it is the thirteenth and last text.
        QStringList texts;
        for (const config::ModemEditRule& rule : config::ModemEditRules())
            texts << Edit(rule.control)->text();
        return texts << Edit(ConfigControl::DialEdit)->text();
    }

    // The boxes of the line shown: port, speed, then the twelve modem strings.
    QStringList LineBoxes() {
        // Callers cut this list by position: index 0 is the port, 1 the speed, and the strings
        // start at 2. So mid(1) is everything but the port, mid(2) just the strings, and mid(0, 2)
        // port and speed.
        QStringList boxes{Dlg().PortComboBox()->currentText(), Dlg().BaudComboBox()->currentText()};
        for (const config::ModemEditRule& rule : config::ModemEditRules())
            boxes << Edit(rule.control)->text();
        return boxes;
    }
    QStringList LineItems() {
        QStringList items;
        for (int i = 0; i < Dlg().LineComboBox()->count(); ++i)
            items << Dlg().LineComboBox()->itemText(i);
        return items;
    }
    // Lines count from 0 here while the chooser's texts count from 1, so ChooseLine(1) shows
    // "Линия 2". The change of index is what makes the dialog put away the boxes of the line left
    // and fill them for the line chosen.
    void ChooseLine(int line) { Dlg().LineComboBox()->setCurrentIndex(line); }
    void ChoosePort(const QString& port) {
        // findText() gives -1 for a name that is not in the list, and that clears the choice. A
        // port the dialog does not offer therefore ends as no port chosen, not as an error here.
        Dlg().PortComboBox()->setCurrentIndex(Dlg().PortComboBox()->findText(port));
    }

    // A site whose file holds `lines` (the first in the main table and
    // "Модем2", the others as line groups), started as the station starts.
    void StoreLines(const std::vector<config::TMainConfig>& lines) {
        // Needs at least one line, since front() of an empty vector is undefined. With exactly
        // one, subspan(1) is empty and no further lines are saved. A failed ASSERT returns from
        // this helper but does not stop the test that called it.
        const config::SettingsStore store(SettingsPath());
        ASSERT_TRUE(store.SaveSettings(lines.front()));
        ASSERT_TRUE(store.SaveLines(std::span(lines).subspan(1)));
        // The station takes its lines from the file at this point, so both saves have to come
        // first; the line count below shows that they were taken up.
        ASSERT_TRUE(m_station.StartupCheck());
        ASSERT_EQ(m_station.LineCount(), int(lines.size()));
    }
    // The dialog shown with one line per text, that line's Init, every line
    // on the simulated port, the first line shown; nothing confirmed.
    void ShowLines(const QStringList& inits) {
        // Starts from the station's lines, which may be several when an earlier pass of a loop has
        // confirmed them. The surplus is removed one click at a time until a single line is left,
        // and the result is reset so that Confirmed() speaks of the confirm still to come.
        Dlg().FormActivate();
        Dlg().setResult(QDialog::Rejected);
        while (Dlg().LineComboBox()->count() > 1)
            Dlg().RemoveLineButton()->click();
        for (qsizetype i = 0; i < inits.size(); ++i) {
            // The line that is left serves as the first, so a click is needed from the second text
            // on. A new line is shown at once, which is why the port and the Init below go into it
            // without choosing it. The port has to be set, as an added line starts with none.
            if (i > 0)
                Dlg().AddLineButton()->click();
            ChoosePort("<");
            Edit(ConfigControl::InitEdit)->setText(inits[i]);
        }
        ChooseLine(0);
    }
    // The further lines as the file holds them now.
    std::vector<config::TMainConfig> StoredLines() const {
        return config::SettingsStore(SettingsPath()).LoadLines(Stored());
    }
    QStringList StoredGroups() const {
        // Keys of the main table stand outside the named groups, so they do not show up here: a
        // site with one line gives just "Модем2".
        return QSettings(SettingsPath(), QSettings::IniFormat).childGroups();
    }

    // An executable script `name` in the working directory; its path.
    QString Script(const QString& name, const QByteArray& body) const {
        const QString path = m_work.path() + u'/' + name;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_TRUE(WriteFileBytes(path, "#!/bin/sh\n" + body));
        EXPECT_TRUE(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return path;
    }
    QString Logged() const {
        // The event log is written in code page 1251; it is decoded here so that tests can search
        // it for Cyrillic text.
        return text::FromCp1251(ReadFileBytes(m_work.path() + "/LORKAlarmLog.txt"));
    }
    // The outcome label once it no longer says the test is running.
    QString TestOutcome(QLabel* label) {
        // The running text is on the label as soon as the click returns, so waiting for it to go
        // is enough. A blank command has its answer there already and does not wait. After ten
        // seconds the check fails and the label's text is returned as it stands.
        EXPECT_TRUE(WaitFor([&] { return label->text() != "Проверка ..."; }, 10s));
        return label->text();
    }
};

// Checks what holds before any settings are shown: FormActivate() is not called here. The spaces
// around some texts, as in the first tab's title, are part of the expected text.
TEST_F(ConfigDlgTest, Window) {
    ui::TConfigDlg& d = Dlg();
    EXPECT_EQ(d.windowTitle(), "Настройка параметров");
    ASSERT_EQ(d.PageControl1()->count(), 3);
    EXPECT_EQ(d.PageControl1()->tabText(0), " Модем автономной аварийной сигнализации ");
    EXPECT_EQ(d.PageControl1()->tabText(1), "Интерфейс");
    EXPECT_EQ(d.PageControl1()->tabText(2), "Оповещение");
    // The length limit is separate from the visible width: ConnectEdit takes 30 characters, though
    // the layout test below expects it to be 20 characters wide.
    const std::pair<ConfigControl, int> limits[] = {
        {ConfigControl::InitEdit, 40},       {ConfigControl::ResetEdit, 20},
        {ConfigControl::AnswerEdit, 20},     {ConfigControl::ConnectEdit, 30},
        {ConfigControl::NoDialtoneEdit, 20}, {ConfigControl::NoCarrierEdit, 20},
        {ConfigControl::NoAnswerEdit, 20},   {ConfigControl::DelayEdit, 20},
        {ConfigControl::OKEdit, 10},         {ConfigControl::ErrorEdit, 20},
        {ConfigControl::BusyEdit, 20},       {ConfigControl::RingEdit, 20},
        {ConfigControl::DialEdit, 30},
    };
    for (auto [control, limit] : limits)
        EXPECT_EQ(Edit(control)->maxLength(), limit) << Edit(control)->objectName().toStdString();
    // isHidden() and not isVisible(): the dialog itself is not on screen in this test, so
    // isVisible() would be false for the other boxes too and prove nothing.
    EXPECT_TRUE(Edit(ConfigControl::DialEdit)->isHidden());
    EXPECT_FALSE(d.PortComboBox()->isEditable());
    EXPECT_FALSE(d.BaudComboBox()->isEditable());
    EXPECT_EQ(d.ModemCreateButton()->text(),
              "Создать типичный набор строк управления и сообщений модема");
    EXPECT_EQ(d.OKBitBtn()->text(), "Готово");
    EXPECT_TRUE(d.OKBitBtn()->isDefault());
    EXPECT_EQ(d.CloseBitBtn()->text(), "Отмена");
    EXPECT_EQ(d.Ex1()->count(), 10);
    EXPECT_EQ(d.TB1()->text(), "  Норма  ");
    EXPECT_EQ(d.TB2()->text(), " Авария ");
    EXPECT_FALSE(d.PreviewBox()->isEnabled());
}

// The modem page as the operator meets it: the commands in the left column,
// the messages in the right one, each box with its label, width and help
// topic, and Tab going down the left column, then down the right one.
TEST_F(ConfigDlgTest, TheModemBoxesStandInTheirColumnsInTabOrder) {
    struct Box {
        const char* name;
        const char* label;
        int chars; // the width, in characters
        int help;
    };
    const std::vector<Box> commands = {
        {"InitEdit", "Инициализация", 40, 21003},
        {"ResetEdit", "Сброс", 20, 21004},
        {"AnswerEdit", "Ответ", 20, 21005},
    };
    const std::vector<Box> messages = {
        {"ConnectEdit", "\"Соединение\"", 20, 21007},
        {"NoDialtoneEdit", "\"Нет сигнала АТС\"", 20, 21008},
        {"NoCarrierEdit", "\"Нет несущей\"", 20, 21009},
        {"NoAnswerEdit", "\"Нет ответа\"", 20, 21010},
        {"DelayEdit", "\"Вызов задержан\"", 20, 21011},
        {"OKEdit", "\"OK\"", 10, 21012},
        {"ErrorEdit", "\"Ошибка\"", 20, 21013},
        {"BusyEdit", "\"Занято\"", 20, 21013},
        {"RingEdit", "\"Звонок\"", 20, 21015},
    };
    ui::TConfigDlg& d = Dlg();
    d.FormActivate();
    // The dialog is not shown in this test, so it is given its size here; the widths and positions
    // checked below depend on the layout having been worked out.
    d.adjustSize();
    const int charWidth = d.fontMetrics().horizontalAdvance(u'W');
    QStringList columnOrder;
    // Starts at -1 so that a first column standing at x = 0 still passes the "greater than" check.
    // After that it holds the right edge of the first box of the column just checked.
    int lastColumnRight = -1;
    for (const std::vector<Box>* boxes : {&commands, &messages}) {
        // The form of the column, found by its first box.
        QFormLayout* form = nullptr;
        // The dialog has more than one form layout, the notification page having its own.
        // indexOf() gives -1 for a box the layout does not hold, so the one that knows the
        // column's first box is the right one.
        for (QFormLayout* f : d.findChildren<QFormLayout*>())
            if (f->indexOf(d.findChild<QLineEdit*>(boxes->front().name)) >= 0)
                form = f;
        ASSERT_TRUE(form) << boxes->front().name;
        std::vector<QLineEdit*> shown;
        // Walks the field side of the form. Empty rows and fields that are not line edits are
        // passed over, so the count compared below is of edit boxes alone, in the order they stand
        // on the page.
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole))
                if (auto* e = qobject_cast<QLineEdit*>(field->widget()))
                    shown.push_back(e);
        ASSERT_EQ(shown.size(), boxes->size()) << boxes->front().name;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const Box& b = (*boxes)[i];
            QLineEdit* e = shown[i];
            EXPECT_EQ(e->objectName(), b.name);
            auto* label = qobject_cast<QLabel*>(form->labelForField(e));
            ASSERT_TRUE(label) << b.name;
            EXPECT_EQ(label->text(), QString::fromUtf8(b.label)) << b.name;
            // Integer arithmetic from left to right, so the order matters for rounding. With a "W"
            // 10 pixels wide, a box of 20 characters is 10 * 20 * 3 / 4 + 12 = 162 pixels and one
            // of 40 is 312.
            EXPECT_EQ(e->width(), charWidth * b.chars * 3 / 4 + 12) << b.name;
            EXPECT_EQ(e->property("HelpContext").toInt(), b.help) << b.name;
            columnOrder << b.name;
        }
        // right() is the last pixel inside the box, so "greater" allows columns that touch but not
        // ones that overlap. The left column is measured by InitEdit, its widest box.
        EXPECT_GT(shown.front()->x(), lastColumnRight) << boxes->front().name;
        lastColumnRight = shown.front()->geometry().right();
    }
    QStringList tabOrder;
    // The focus chain is a ring through the dialog, so the walk ends when it comes back to it. The
    // conditions leave out the hidden DialEdit and line edits on other pages, such as the one
    // inside the reminder's spin box.
    for (QWidget* w = d.nextInFocusChain(); w != &d; w = w->nextInFocusChain())
        if (auto* e = qobject_cast<QLineEdit*>(w);
            e && !e->isHidden() && d.PageControl1()->widget(0)->isAncestorOf(e))
            tabOrder << e->objectName();
    EXPECT_EQ(tabOrder, columnOrder);
    EXPECT_EQ(Edit(ConfigControl::DialEdit)->property("HelpContext").toInt(), 21007);
}

TEST_F(ConfigDlgTest, ShowsTheSettingsAndTheModemPage) {
    Config().Init = "AT+MS=V34,1,300,33600";
    Config().Speed = "57600";
    // Another page is chosen first, so that the check for page 0 shows FormActivate() really going
    // back to the modem page.
    Dlg().PageControl1()->setCurrentIndex(1);
    Dlg().FormActivate();
    EXPECT_EQ(Dlg().PageControl1()->currentIndex(), 0);
    EXPECT_EQ(Dlg().PortComboBox()->currentText(), "<");
    ASSERT_EQ(Dlg().BaudComboBox()->count(), 9);
    // The texts in the speed list begin with a space that the stored value does not have: " 57600"
    // on the screen is "57600" in the settings.
    EXPECT_EQ(Dlg().BaudComboBox()->itemText(0), " 2400");
    EXPECT_EQ(Dlg().BaudComboBox()->currentText(), " 57600");
    for (const config::ModemEditRule& rule : config::ModemEditRules())
        EXPECT_EQ(Edit(rule.control)->text(), Config().*rule.field);
}

// "300" is not among the nine speeds offered. The list falls back to its last entry, and
// confirming stores what is shown, so the old value is replaced although nobody touched the box.
TEST_F(ConfigDlgTest, ASpeedNotInTheListShows115200AndConfirmsIt) {
    Config().Speed = "300";
    Dlg().FormActivate();
    EXPECT_EQ(Dlg().BaudComboBox()->currentText(), " 115200");
    EXPECT_EQ(Confirm(), "");
    EXPECT_TRUE(Confirmed());
    EXPECT_EQ(Config().Speed, "115200");
    EXPECT_EQ(Stored().Speed, "115200");
}

TEST_F(ConfigDlgTest, AnUnlistedPortThatDoesNotOpenIsOfferedAndRefused) {
    Config().Port = "/dev/lork-no-such-port";
    Config().Speed = "9600";
    Dlg().FormActivate();
    EXPECT_EQ(Dlg().PortComboBox()->currentText(), "/dev/lork-no-such-port");
    // Index 8 is the last of the nine speeds, 115200. It differs from the 9600 set above so that
    // the check on Config().Speed can tell whether the choice was assigned in spite of the
    // refusal.
    Dlg().BaudComboBox()->setCurrentIndex(8);
    const std::string err = Confirm();
    EXPECT_NE(err.find("ЛОРК - Ошибка: Назначенный порт коммуникаций не существует или занят "
                       "другим приложением"),
              std::string::npos)
        << err;
    EXPECT_FALSE(Confirmed());
    EXPECT_EQ(Dlg().focusWidget(), Dlg().PortComboBox());
    // A refused port must not be left open, nor may the port used before stay open in its place.
    EXPECT_FALSE(m_station.Line().Port().IsOpen());
    EXPECT_EQ(Config().Speed, "115200") << "assigned before any check, and not undone";
    EXPECT_FALSE(QFile::exists(SettingsPath())) << "nothing saved";

    Dlg().PortComboBox()->setCurrentIndex(-1); // no port at all: the same refusal
    EXPECT_NE(Confirm().find("Назначенный порт"), std::string::npos);
    EXPECT_EQ(Config().Port, "");
}

// A long port name (a USB adapter by its id) shows whole in the open list,
// wider than the closed box, and as its item's tooltip.
TEST_F(ConfigDlgTest, TheOpenPortListShowsWholeNames) {
    const QString longName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    Config().Port = longName;
    Dlg().FormActivate();
    Dlg().show();
    // The popup and the row geometry need a window that is really on screen, so the test waits for
    // it before measuring.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg()));
    QComboBox* ports = Dlg().PortComboBox();
    const int item = ports->findText(longName);
    ASSERT_GE(item, 0);
    EXPECT_EQ(ports->itemData(item, Qt::ToolTipRole).toString(), longName);
    QAbstractItemView* list = ports->view();
    const int textWidth = QFontMetrics(list->font()).horizontalAdvance(longName);
    // The rest of the test means something only while the name is too long for the closed box; if
    // the box were wide enough, the checks on the open list would pass by themselves.
    ASSERT_LT(ports->width(), textWidth) << "the closed box keeps its width";

    ports->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    const QRect cell = list->visualRect(ports->model()->index(item, 0));
    EXPECT_GE(list->viewport()->width(), textWidth) << "the list is as wide as the name";
    EXPECT_GE(cell.width(), textWidth) << "its row too";
    ports->hidePopup();
    Dlg().reject();
}

// A picture set is a pair of pictures, so the item is the stored number divided by 2, and twice
// the item is stored. "19" gives item 9 and comes back as "18". "20" gives 10, past the last of
// ten items, so nothing is chosen (-1) and "-2" is stored. "x" counts as 0.
TEST_F(ConfigDlgTest, ThePictureItemShownAndStored) {
    const std::tuple<QString, int, QString> cases[] = {
        {"2", 1, "2"}, {"0", 0, "0"}, {"19", 9, "18"}, {"20", -1, "-2"}, {"x", 0, "0"},
    };
    for (const auto& [pict, item, stored] : cases) {
        Config().Pict = pict;
        Dlg().FormActivate();
        EXPECT_EQ(Dlg().Ex1()->currentIndex(), item) << pict.toStdString();
        EXPECT_EQ(Dlg().TB1()->icon().isNull(), item < 0);
        EXPECT_EQ(Confirm(), "");
        EXPECT_EQ(Stored().Pict, stored) << pict.toStdString();
    }
    Dlg().FormActivate();
    // Setting the index from code is followed by a direct call of the handler, standing in for the
    // user's choice. Item 4 is the pair 8 and 9: the even picture on the normal button, the odd
    // one on the alarm button. The icons are compared as rendered images.
    Dlg().Ex1()->setCurrentIndex(4);
    Dlg().Ex1Change();
    EXPECT_EQ(Dlg().focusWidget(), Dlg().OKBitBtn());
    EXPECT_EQ(Dlg().TB1()->icon().pixmap(32).toImage(), ui::PictureIcon(8).pixmap(32).toImage());
    EXPECT_EQ(Dlg().TB2()->icon().pixmap(32).toImage(), ui::PictureIcon(9).pixmap(32).toImage());
    Confirm();
    EXPECT_EQ(Stored().Pict, "8");
}

// Enter in the open list of picture sets chooses the highlighted set and
// closes the list; the dialog stays open, nothing confirmed or stored. The
// key goes where the keyboard sends it: its press to the list shown, its
// release to the widget that has the focus then.
TEST_F(ConfigDlgTest, EnterInTheOpenListOfPictureSetsOnlyChooses) {
    // Qt has two codes for the key: Return on the main keyboard and Enter on the keypad. A dialog
    // with a default button reacts to both, so both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        Config().Pict = "2";
        Dlg().FormActivate();
        // Has to come after FormActivate(), which goes back to the modem page; the list must be on
        // the visible page to open.
        Dlg().PageControl1()->setCurrentIndex(1);
        Dlg().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg()));
        QComboBox* list = Dlg().Ex1();
        list->setFocus();
        list->showPopup();
        QWidget* popup = list->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
        // Picture "2" is item 1, so one step down highlights item 2, whose first picture is number
        // 4. The checks below expect exactly these.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyPress(popup, key);
        if (QWidget* focus = QApplication::focusWidget()) // none once the dialog has closed
            QTest::keyRelease(focus, key);
        // Leaves time for a close or confirm still in the event queue to happen, so that the
        // checks below would notice it.
        QTest::qWait(50);

        EXPECT_FALSE(popup->isVisible()) << "the list closed";
        EXPECT_EQ(list->currentIndex(), 2) << "the next set chosen";
        EXPECT_EQ(Dlg().TB1()->icon().pixmap(32).toImage(),
                  ui::PictureIcon(4).pixmap(32).toImage());
        EXPECT_TRUE(Dlg().isVisible()) << "the dialog still open";
        EXPECT_FALSE(Confirmed());
        EXPECT_FALSE(QFile::exists(SettingsPath())) << "nothing stored";
        Dlg().reject();
    }
}

// One fault per pass. Init is the exception to "must not be empty": "AT" alone is refused as well,
// while "ATZ" is accepted; the other boxes are refused when empty.
TEST_F(ConfigDlgTest, EachCheckRefusesWithItsMessageAndFocus) {
    struct Case {
        ConfigControl box;
        const char* text;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {ConfigControl::InitEdit, "AT", "Не задана команда инициализации модема"},
        {ConfigControl::InitEdit, "ATZ", nullptr},
        {ConfigControl::ResetEdit, "", "Не задана команда сброса модема"},
        {ConfigControl::AnswerEdit, "", "Не задана команда ответа на вызов"},
        {ConfigControl::ConnectEdit, "", "Не задано сообщение модема \"Соединение\""},
        {ConfigControl::OKEdit, "", "Не задано сообщение модема \"OK\""},
        {ConfigControl::ErrorEdit, "", "Не задано сообщение модема \"Ошибка\""},
        {ConfigControl::BusyEdit, "", "Не задано сообщение модема \"Занято\""},
        {ConfigControl::NoDialtoneEdit, "", "Не задано сообщение модема \"Нет сигнала АТС\""},
        {ConfigControl::NoCarrierEdit, "", "Не задано сообщение модема \"Нет несущей\""},
        {ConfigControl::NoAnswerEdit, "", "Не задано сообщение модема \"Нет ответа\""},
        {ConfigControl::DelayEdit, "", "Не задано сообщение модема \"Вызов задержан\""},
        {ConfigControl::RingEdit, "", "Не задано сообщение модема \"Звонок\""},
    };
    for (const Case& c : cases) {
        // The accepted "ATZ" pass writes the file, so it is removed before each pass; otherwise
        // the check that a refusal saves nothing would fail on the leftover.
        QFile::remove(SettingsPath());
        // Refills the boxes from the station's settings, which undoes the fault of the pass
        // before. Without it the earlier fault could be reported in place of the one under test.
        Dlg().FormActivate();
        Dlg().setResult(QDialog::Rejected);
        // Starts away from the modem page, so that a refusal has to bring that page forward before
        // it can show its box.
        Dlg().PageControl1()->setCurrentIndex(1);
        Edit(c.box)->setText(QString::fromUtf8(c.text));
        const std::string err = Confirm();
        const std::string name = Edit(c.box)->objectName().toStdString();
        if (!c.message) {
            EXPECT_EQ(err, "") << name;
            EXPECT_TRUE(Confirmed()) << name;
            continue;
        }
        EXPECT_EQ(err, std::string("ЛОРК - Ошибка: ") + c.message + "\n") << name;
        EXPECT_FALSE(Confirmed()) << name;
        EXPECT_EQ(Dlg().focusWidget(), Edit(c.box)) << name;
        EXPECT_EQ(Dlg().PageControl1()->currentIndex(), 0) << name;
        EXPECT_FALSE(QFile::exists(SettingsPath())) << name;
    }
}

TEST_F(ConfigDlgTest, AConfirmWritesAll48ValuesExactly) {
    // Every value a text the file format must quote or escape, longer than
    // the edit boxes take when typed; the carried ones come back as they
    // were, the edited ones as typed.
    config::TMainConfig before;
    int i = 0;
    // The running number makes the values differ from one another, so two fields swapped on the
    // way to the file or back would be noticed. The first one is its quoted name followed by ", \;
    // N0 №", the last ends in N47 №.
    for (auto table : {config::MainTable(), config::ModemTable()})
        for (const config::ConfigRec& row : table)
            row.Field(before) = QStringLiteral("\"%1\", \\; N%2 №").arg(row.name).arg(i++);
    // These four get usable values in place of the awkward text. The port must open, a speed not
    // in the list would turn into 115200, and a picture that is no number would be stored as "0".
    before.Port = "<";
    before.Speed = "2400";
    before.Pict = "6";
    before.Dial = "ATDT;";
    ASSERT_TRUE(config::SettingsStore(SettingsPath()).SaveSettings(before));
    config::SettingsStore(SettingsPath()).LoadSettings(Config());
    Dlg().FormActivate();
    Edit(ConfigControl::InitEdit)->setText("AT+MS=V34,1,300,33600");
    Edit(ConfigControl::RingEdit)->setText("RING;\"2\"");
    // The hidden Dial box is not read by the confirm: the expected settings below keep the "ATDT;"
    // that was loaded.
    Edit(ConfigControl::DialEdit)->setText("never stored");
    EXPECT_EQ(Confirm(), "");
    ASSERT_TRUE(Confirmed());

    config::TMainConfig expected = before;
    expected.Init = "AT+MS=V34,1,300,33600";
    expected.Ring = "RING;\"2\"";
    const config::TMainConfig stored = Stored();
    for (auto table : {config::MainTable(), config::ModemTable()})
        for (const config::ConfigRec& row : table)
            EXPECT_EQ(row.Field(stored), row.Field(expected)) << row.name;
    // Counts the keys in the raw file, which would also show extra ones the store ignores when
    // loading: 33 outside the groups and 15 in "Модем2" make the 48.
    QSettings raw(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(raw.childKeys().size(), 33);
    raw.beginGroup("Модем2");
    EXPECT_EQ(raw.childKeys().size(), 15);
}

TEST_F(ConfigDlgTest, TheConfirmReopensThePortSetsItUpAndGreetsTheModem) {
    Dlg().FormActivate();
    EXPECT_EQ(Confirm(), "") << "the simulated port counts as open";
    EXPECT_TRUE(Confirmed());
    EXPECT_TRUE(m_station.Line().Port().IsSimulated());

    // A pseudo-terminal stands in for a modem: the station opens the slave side as its port, and
    // the test reads at the other end what the station sent.
    Pty pty;
    Config().Port = pty.SlavePath();
    Dlg().FormActivate();
    EXPECT_EQ(Dlg().PortComboBox()->currentText(), pty.SlavePath());
    // Index 7 is 57600, the last but one of the nine speeds. It is checked twice below, as the
    // speed set on the terminal and as the text stored.
    Dlg().BaudComboBox()->setCurrentIndex(7);
    EXPECT_EQ(Confirm(), "");
    EXPECT_TRUE(Confirmed());
    EXPECT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));
    EXPECT_EQ(pty.SlaveSpeed(), unsigned(B57600));
    EXPECT_EQ(Stored().Port, pty.SlavePath());
    EXPECT_EQ(Stored().Speed, "57600");
}

TEST_F(ConfigDlgTest, ConfigActionShowsTheDialogWithReceptionOff) {
    // With this variable set ConfigAction() comes back with the dialog confirmed, though no test
    // code presses the button. It is unset again afterwards, since the environment is shared by
    // the tests run in the same process.
    qputenv("LORK_CONFIRM_SETTINGS", "1");
    // Starts as true, the value that fails the check, so a timer that did not run is noticed. The
    // timer fires while ConfigAction() is holding the dialog open.
    bool receivingWhileOpen = true;
    QTimer::singleShot(0, &Dlg(),
                       [&] { receivingWhileOpen = m_station.Line().State().ReceiveEnabled; });
    testing::internal::CaptureStderr();
    m_station.ConfigAction();
    testing::internal::GetCapturedStderr();
    qunsetenv("LORK_CONFIRM_SETTINGS");
    EXPECT_FALSE(receivingWhileOpen);
    EXPECT_TRUE(m_station.Line().State().ReceiveEnabled);
    EXPECT_TRUE(Confirmed());
    EXPECT_EQ(Stored().Port, "<");
}

// The chooser lists the lines held; a line added is chosen and starts as a
// copy of the line shown without a port; there are at most eight, at least
// one; the next showing holds the station's lines again.
TEST_F(ConfigDlgTest, TheLineChooserAddsAndRemovesLines) {
    ui::TConfigDlg& d = Dlg();
    d.FormActivate();
    EXPECT_EQ(d.AddLineButton()->text(), "Добавить линию");
    EXPECT_EQ(d.RemoveLineButton()->text(), "Удалить линию");
    // The typed text and the speed are not confirmed, and still the lines added below must start
    // with them: a new line copies the boxes as they stand, not the stored settings.
    Edit(ConfigControl::InitEdit)->setText("ATL1");
    d.BaudComboBox()->setCurrentIndex(2);
    const QStringList first = LineBoxes();
    QStringList items;
    // Pass n finds n lines, with the newest one shown, and the click at the end adds the next. On
    // the last pass the button is disabled, and Qt's click() does nothing on a disabled button, so
    // no ninth line appears.
    for (int n = 1; n <= config::kMaxLines; ++n) {
        SCOPED_TRACE(n);
        items << QStringLiteral("Линия %1").arg(n);
        EXPECT_EQ(LineItems(), items);
        EXPECT_EQ(d.LineComboBox()->currentIndex(), n - 1);
        EXPECT_EQ(d.AddLineButton()->isEnabled(), n < config::kMaxLines);
        EXPECT_EQ(d.RemoveLineButton()->isEnabled(), n > 1);
        if (n > 1) {
            EXPECT_EQ(d.PortComboBox()->currentIndex(), -1) << "no port chosen";
            EXPECT_EQ(LineBoxes().mid(1), first.mid(1));
        }
        d.AddLineButton()->click();
    }
    EXPECT_EQ(LineItems(), items) << "a ninth line is not added";
    // The last line is the one shown, so removing it shows the line before: with eight lines,
    // index 7 goes and index 6 is shown, which is n - 2.
    for (int n = config::kMaxLines; n > 1; --n) {
        d.RemoveLineButton()->click();
        EXPECT_EQ(LineItems(), items.mid(0, n - 1));
        EXPECT_EQ(d.LineComboBox()->currentIndex(), n - 2);
    }
    EXPECT_EQ(LineBoxes(), first);
    EXPECT_FALSE(d.RemoveLineButton()->isEnabled());
    d.RemoveLineButton()->click();
    EXPECT_EQ(LineItems(), QStringList{"Линия 1"}) << "the last line stays";

    // A line added but not confirmed is forgotten by the next FormActivate(), together with the
    // unconfirmed "ATL1" typed above.
    d.AddLineButton()->click();
    d.FormActivate();
    EXPECT_EQ(LineItems(), QStringList{"Линия 1"}) << "the station's one line";
    EXPECT_EQ(Edit(ConfigControl::InitEdit)->text(), Config().Init);
}

// Each line's boxes show its own settings and keep what was typed in them
// while another line is shown; "Готово" saves each into its own place.
TEST_F(ConfigDlgTest, EachLineKeepsWhatWasTypedInItsBoxes) {
    Pty pty;
    config::TMainConfig second = Config();
    second.Port = pty.SlavePath();
    second.Speed = "19200";
    second.Init = "ATL2";
    StoreLines({Config(), second});
    Dlg().FormActivate();
    EXPECT_EQ(LineItems(), (QStringList{"Линия 1", "Линия 2"}));
    EXPECT_EQ(Dlg().LineComboBox()->currentIndex(), 0);

    struct Typed {
        int line;
        ConfigControl box;
        const char* text;
    };
    // The lines take turns, so a line is left with unconfirmed text in its boxes and come back to
    // later. A switch that dropped or mixed up typed text would show below.
    const Typed typed[] = {
        {1, ConfigControl::InitEdit, "ATL2&F"},
        {0, ConfigControl::RingEdit, "RING1"},
        {1, ConfigControl::RingEdit, "RING2"},
        {0, ConfigControl::InitEdit, "ATL1"},
    };
    for (const Typed& t : typed) {
        ChooseLine(t.line);
        Edit(t.box)->setText(QString::fromUtf8(t.text));
    }
    ChooseLine(0);
    Dlg().BaudComboBox()->setCurrentIndex(0);

    struct Shown {
        QString port, speed, init, ring;
    };
    const Shown shown[] = {
        {"<", " 2400", "ATL1", "RING1"},
        {pty.SlavePath(), " 19200", "ATL2&F", "RING2"},
    };
    // Both lines are looked at twice: the second pass shows that merely choosing a line does not
    // change what is kept for it.
    for (int pass = 0; pass < 2; ++pass)
        for (int line : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "line " << line + 1 << ", pass " << pass);
            ChooseLine(line);
            EXPECT_EQ(Dlg().PortComboBox()->currentText(), shown[line].port);
            EXPECT_EQ(Dlg().BaudComboBox()->currentText(), shown[line].speed);
            EXPECT_EQ(Edit(ConfigControl::InitEdit)->text(), shown[line].init);
            EXPECT_EQ(Edit(ConfigControl::RingEdit)->text(), shown[line].ring);
            EXPECT_EQ(Edit(ConfigControl::AnswerEdit)->text(), Config().Answer);
        }

    // Confirming with the second line shown checks that the first, no longer in the boxes, is
    // saved with its typed values too.
    ChooseLine(1);
    EXPECT_EQ(Confirm(), "");
    ASSERT_TRUE(Confirmed());
    const config::TMainConfig stored = Stored();
    const std::vector<config::TMainConfig> further = StoredLines();
    ASSERT_EQ(further.size(), 1u);
    const config::TMainConfig* lines[] = {&stored, &further[0]};
    for (int line : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "line " << line + 1);
        EXPECT_EQ(lines[line]->Port, shown[line].port);
        EXPECT_EQ(u' ' + lines[line]->Speed, shown[line].speed);
        EXPECT_EQ(lines[line]->Init, shown[line].init);
        EXPECT_EQ(lines[line]->Ring, shown[line].ring);
    }
    EXPECT_EQ(pty.SlaveSpeed(), unsigned(B19200)) << "the second line's port reopened";
}

// A line added and confirmed is group "Линия2" of the file, with its port and
// strings; removed and confirmed, the file is again the one-line site's.
TEST_F(ConfigDlgTest, AnAddedLineIsItsGroupAndRemovedLeavesTheOneLineFile) {
    Dlg().FormActivate();
    ASSERT_EQ(Confirm(), "");
    // The file as a confirm writes it for one line, kept for the byte-by-byte comparison at the
    // end of the test.
    const QByteArray oneLine = ReadFileBytes(SettingsPath());
    ASSERT_FALSE(oneLine.isEmpty());

    Dlg().FormActivate();
    Dlg().AddLineButton()->click();
    // An added line has no port, and a confirm would refuse it, so one has to be chosen first.
    ChoosePort("<");
    Dlg().BaudComboBox()->setCurrentIndex(3);
    Edit(ConfigControl::InitEdit)->setText("AT&F;L2");
    Edit(ConfigControl::ConnectEdit)->setText("CONNECT \"2\"");
    EXPECT_EQ(Confirm(), "");
    ASSERT_TRUE(Confirmed());
    EXPECT_EQ(m_station.LineCount(), 2);
    EXPECT_TRUE(m_station.Line(1).Port().IsSimulated());
    EXPECT_EQ(StoredGroups(), (QStringList{"Линия2", "Модем2"}));
    const std::vector<config::TMainConfig> further = StoredLines();
    ASSERT_EQ(further.size(), 1u);
    EXPECT_EQ(further[0].Port, "<");
    EXPECT_EQ(further[0].Speed, config::SpeedList()[3]);
    EXPECT_EQ(further[0].Init, "AT&F;L2");
    EXPECT_EQ(further[0].Connect, "CONNECT \"2\"");
    EXPECT_EQ(further[0].Ring, Config().Ring);
    EXPECT_EQ(Stored().Init, Config().Init) << "the first line as it was";
    EXPECT_EQ(Stored().Connect, "00");

    Dlg().setResult(QDialog::Rejected);
    Dlg().FormActivate();
    ASSERT_EQ(LineItems(), (QStringList{"Линия 1", "Линия 2"}));
    ChooseLine(1);
    EXPECT_EQ(Edit(ConfigControl::InitEdit)->text(), "AT&F;L2") << "the station's second line";
    // Removes the line shown, here the second. The first is shown in its place, and until the
    // confirm below the station and the file still have both lines.
    Dlg().RemoveLineButton()->click();
    EXPECT_EQ(Dlg().LineComboBox()->currentIndex(), 0);
    EXPECT_EQ(Edit(ConfigControl::InitEdit)->text(), Config().Init);
    EXPECT_EQ(Confirm(), "");
    ASSERT_TRUE(Confirmed());
    EXPECT_EQ(m_station.LineCount(), 1);
    EXPECT_EQ(StoredGroups(), QStringList{"Модем2"});
    EXPECT_EQ(ReadFileBytes(SettingsPath()), oneLine);
}

// Removing a line moves the ones after it up: the file's groups follow.
TEST_F(ConfigDlgTest, RemovingALineMovesTheLinesAfterItUp) {
    struct Case {
        int removed;
        QStringList left; // the Init of each line left
        int shown;        // the line then shown
    };
    // The place shown stays the same unless the last line was removed. Removing index 0 leaves 0
    // shown; removing 1 leaves 1, now holding the former third line; removing 2 shows 1, the new
    // last one.
    const Case cases[] = {
        {0, {"ATL2", "ATL3"}, 0},
        {1, {"ATL1", "ATL3"}, 1},
        {2, {"ATL1", "ATL2"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        ShowLines({"ATL1", "ATL2", "ATL3"});
        ChooseLine(c.removed);
        Dlg().RemoveLineButton()->click();
        EXPECT_EQ(LineItems(), (QStringList{"Линия 1", "Линия 2"}));
        EXPECT_EQ(Dlg().LineComboBox()->currentIndex(), c.shown);
        EXPECT_EQ(Edit(ConfigControl::InitEdit)->text(), c.left[c.shown]);
        EXPECT_EQ(Confirm(), "");
        ASSERT_TRUE(Confirmed());
        EXPECT_EQ(Stored().Init, c.left[0]);
        const std::vector<config::TMainConfig> further = StoredLines();
        ASSERT_EQ(further.size(), 1u);
        // The line after the removed one changes its group as well: when index 0 or 1 is removed,
        // "ATL3" is now in "Линия2", and no "Линия3" may be left in the file.
        EXPECT_EQ(further[0].Init, c.left[1]);
        EXPECT_FALSE(StoredGroups().contains("Линия3"));
        EXPECT_EQ(m_station.LineCount(), 2);
    }
}

// A refusal in any line shows that line, on the modem page, with the refused
// box focused; nothing is saved.
TEST_F(ConfigDlgTest, ARefusalShowsItsLineWithItsBoxFocused) {
    struct Case {
        int refused;       // the line at fault
        int shownAtOK;     // the line shown when "Готово" is pressed
        ConfigControl box; // emptied (the port: none chosen)
        const char* message;
    };
    // The cases cover a fault in the line shown and in the line not shown, in both directions,
    // since the confirm has to check lines whose settings are not in the boxes at that moment.
    const Case cases[] = {
        {1, 0, ConfigControl::InitEdit, "Не задана команда инициализации модема"},
        {1, 1, ConfigControl::RingEdit, "Не задано сообщение модема \"Звонок\""},
        {0, 1, ConfigControl::OKEdit, "Не задано сообщение модема \"OK\""},
        {1, 0, ConfigControl::PortComboBox, config::kPortRefusedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Edit(c.box) ? Edit(c.box)->objectName().toStdString() : "port");
        QFile::remove(SettingsPath());
        ShowLines({"ATL1", "ATL2"});
        ChooseLine(c.refused);
        if (c.box == ConfigControl::PortComboBox)
            Dlg().PortComboBox()->setCurrentIndex(-1);
        else
            Edit(c.box)->clear();
        // Leaving the faulty line must keep its empty box or missing port as it is, or the confirm
        // would have nothing to refuse.
        ChooseLine(c.shownAtOK);
        Dlg().PageControl1()->setCurrentIndex(1);
        const std::string err = Confirm();
        EXPECT_NE(err.find(std::string("ЛОРК - Ошибка: ") + c.message + "\n"), std::string::npos)
            << err;
        EXPECT_FALSE(Confirmed());
        EXPECT_EQ(Dlg().LineComboBox()->currentIndex(), c.refused);
        EXPECT_EQ(Dlg().PageControl1()->currentIndex(), 0);
        EXPECT_EQ(Dlg().focusWidget(), Dlg().Control(c.box));
        // The Init text tells which line the boxes really hold, not just which one the chooser
        // names: "ATL2" for index 1 and "ATL1" for index 0, or empty where Init itself was the
        // fault.
        EXPECT_EQ(Edit(ConfigControl::InitEdit)->text(),
                  c.box == ConfigControl::InitEdit ? QString()
                                                   : QStringLiteral("ATL%1").arg(c.refused + 1));
        EXPECT_FALSE(QFile::exists(SettingsPath())) << "nothing saved";
    }
}

// The notification page shows the stored command and reminder, each box
// with its label; a reminder that is no whole number above 0 shows as none.
TEST_F(ConfigDlgTest, TheNotifyPageShowsTheStoredSettings) {
    struct Case {
        QString command, reminder;
        int minutes;
    };
    const Case cases[] = {
        {"", "", 0},
        {"/opt/notify.sh \"ops room\"", "15", 15},
        {"/opt/notify.sh", "0", 0},
        {"/opt/notify.sh", "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reminder.toStdString());
        // The call gives something that tests false when the settings were accepted; the dialog
        // then takes them from the station at FormActivate().
        ASSERT_FALSE(m_station.ConfirmNotify({c.command, c.reminder}));
        // Values no case expects are put in first. Without them a FormActivate() that left the
        // boxes alone could pass, above all in the cases that expect an empty command and 0
        // minutes.
        Dlg().NotifyCommandEdit()->setText("?");
        Dlg().ReminderEdit()->setValue(99);
        Dlg().FormActivate();
        EXPECT_EQ(Dlg().NotifyCommandEdit()->text(), c.command);
        EXPECT_EQ(Dlg().ReminderEdit()->value(), c.minutes);
        EXPECT_EQ(Dlg().NotifyOutcomeLabel()->text(), "");
    }
    QWidget* page = Dlg().PageControl1()->widget(2);
    EXPECT_TRUE(page->isAncestorOf(Dlg().NotifyTestButton()));
    EXPECT_EQ(Dlg().NotifyTestButton()->text(), "Проверить");
    auto* form = page->findChild<QFormLayout*>();
    ASSERT_TRUE(form);
    const std::pair<QWidget*, const char*> labels[] = {
        {Dlg().NotifyCommandEdit(), "Команда оповещения"},
        {Dlg().ReminderEdit(), "Напоминать о неудаленных сообщениях, мин"},
    };
    for (auto [box, text] : labels) {
        auto* label = qobject_cast<QLabel*>(form->labelForField(box));
        ASSERT_TRUE(label) << text;
        EXPECT_EQ(label->text(), QString::fromUtf8(text));
    }
}

// "Проверить" runs the command as typed with a test event and shows how it
// ended, every line of it; nothing is saved. A blank command runs nothing.
TEST_F(ConfigDlgTest, TheTestButtonRunsTheCommandAsTypedAndShowsItsOutcome) {
    // The scripts copy their standard input, where the event arrives, into the file named by their
    // argument. So the file tells whether the command ran and what it was given.
    const QString got = m_work.path() + "/event.json";
    struct Case {
        const char* what;
        QByteArray body; // nullptr: the command is the text itself
        QString command;
        QString shown;
    };
    const Case cases[] = {
        {"succeeds", "cat > \"$1\"\nexit 0\n", "",
         "Оповещение test: команда завершилась с кодом 0"},
        {"fails with two lines of errors", "cat > \"$1\"\necho one >&2\necho two >&2\nexit 2\n", "",
         "Оповещение test: команда завершилась с кодом 2: one\nОповещение test: two"},
        {"is missing",
         {},
         m_work.path() + "/none.sh",
         "Оповещение test: команда не найдена: " + m_work.path() + "/none.sh"},
        {"is blank", {}, "   ", "Команда не задана"},
        {"is empty", {}, "", "Команда не задана"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(got);
        Dlg().FormActivate();
        // A case with a script gets its command built here, script path and then the event file:
        // t1.sh for the first, t2.sh for the second. isNull() marks the cases whose command is the
        // text itself.
        const QString command = c.body.isNull()
                                    ? c.command
                                    : Script(QStringLiteral("t%1.sh").arg(++i), c.body) + " " + got;
        Dlg().NotifyCommandEdit()->setText(command);
        Dlg().NotifyTestButton()->click();
        const QString shown = TestOutcome(Dlg().NotifyOutcomeLabel());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(QFile::exists(got), !c.body.isNull());
        if (!c.body.isNull()) {
            EXPECT_TRUE(ReadFileBytes(got).contains("\"event\":\"test\""));
            // The label can hold several lines, so the log is searched for the first one: in the
            // second case the text up to ": one".
            EXPECT_TRUE(Logged().contains(shown.section(u'\n', 0, 0)));
        }
        EXPECT_EQ(m_station.NotifySettings().Command, "") << "nothing saved";
        EXPECT_FALSE(QFile::exists(SettingsPath()));
    }
}

// The outcome of a test goes where it belongs: not onto the label once a
// later test or showing has taken it, not anywhere once the dialog is gone.
TEST_F(ConfigDlgTest, ALateOutcomeIsNotShownWhereItNoLongerBelongs) {
    const QString slow = Script("slow.sh", "cat > /dev/null\nsleep 0.3\nexit 4\n");
    // Counted up before a run starts, as ended() compares it with the number of "кодом 4" entries
    // in the log. The condition is therefore false until the run just started has finished.
    int runs = 0; // the slow runs ended, as the event log tells
    const auto ended = [&] { return Logged().count("кодом 4") == runs; };
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "shown again" : "a blank command tried");
        ++runs;
        Dlg().FormActivate();
        Dlg().NotifyCommandEdit()->setText(slow);
        Dlg().NotifyTestButton()->click();
        EXPECT_EQ(Dlg().NotifyOutcomeLabel()->text(), "Проверка ...");
        // Two ways in which the label passes to something else while the slow command is still
        // running: the dialog is shown again, which empties it, or a blank command is tried, which
        // puts its own text there.
        if (reopen) {
            Dlg().FormActivate();
        } else {
            Dlg().NotifyCommandEdit()->clear();
            Dlg().NotifyTestButton()->click();
        }
        ASSERT_TRUE(WaitFor(ended, 10s));
        // The log entry shows that the run has ended; the short wait gives a late outcome the
        // chance to reach the label, where it would be caught.
        QTest::qWait(50);
        EXPECT_EQ(Dlg().NotifyOutcomeLabel()->text(), reopen ? "" : "Команда не задана");
    }

    ++runs;
    // A second dialog on the same station, made on the heap so that it can be deleted while its
    // command is running. The run belongs to the station and must still be logged.
    auto* other = new ui::TConfigDlg;
    other->Attach(m_station);
    other->FormActivate();
    other->NotifyCommandEdit()->setText(slow);
    other->NotifyTestButton()->click();
    delete other;
    EXPECT_TRUE(WaitFor(ended, 10s)) << "logged, and nothing shown on the dialog gone";
}

// "Готово" saves the command and the reminder after the lines; a reminder
// left as it was keeps its stored text, and a site that never set them keeps
// its file without their group. "Отмена" saves nothing.
TEST_F(ConfigDlgTest, OKSavesTheNotifySettingsAndASiteWithoutThemKeepsItsFile) {
    Dlg().FormActivate();
    ASSERT_EQ(Confirm(), "");
    const QByteArray oneLine = ReadFileBytes(SettingsPath());
    EXPECT_EQ(StoredGroups(), QStringList{"Модем2"});
    Dlg().FormActivate();
    ASSERT_EQ(Confirm(), "");
    EXPECT_EQ(ReadFileBytes(SettingsPath()), oneLine) << "a site that never set them";

    struct Case {
        config::NotifySettings stored; // before
        QString command;
        int minutes;
        config::NotifySettings saved;
    };
    // The box shows minutes, the file a text, and the text is rewritten only when the number shown
    // changes. "007" shows as 7: left at 7 it stays "007", set to 8 it becomes "8". "x" shows as 0
    // and stays "x" if left at 0, while "15" set to 0 becomes empty.
    const Case cases[] = {
        {{}, "/opt/notify.sh \"ops room\"", 15, {"/opt/notify.sh \"ops room\"", "15"}},
        {{"/opt/a.sh", "15"}, "/opt/b.sh", 0, {"/opt/b.sh", ""}},
        {{"/opt/a.sh", "x"}, "/opt/a.sh", 0, {"/opt/a.sh", "x"}},
        {{"/opt/a.sh", "007"}, "/opt/a.sh", 7, {"/opt/a.sh", "007"}},
        {{"/opt/a.sh", "007"}, "/opt/a.sh", 8, {"/opt/a.sh", "8"}},
        {{"/opt/a.sh", "5"}, "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString() + " " + std::to_string(c.minutes));
        ASSERT_FALSE(m_station.ConfirmNotify(c.stored));
        // Cancel comes first and must leave the stored values; OK then makes the same changes for
        // good. The other order would leave nothing for Cancel to be tested against.
        for (const bool ok : {false, true}) {
            Dlg().setResult(QDialog::Rejected);
            Dlg().FormActivate();
            Dlg().NotifyCommandEdit()->setText(c.command);
            Dlg().ReminderEdit()->setValue(c.minutes);
            if (ok) {
                EXPECT_EQ(Confirm(), "");
                EXPECT_TRUE(Confirmed());
            } else {
                Dlg().CloseBitBtn()->click();
            }
            const config::NotifySettings expected = ok ? c.saved : c.stored;
            EXPECT_EQ(config::SettingsStore(SettingsPath()).LoadNotify(), expected) << ok;
            EXPECT_EQ(m_station.NotifySettings(), expected) << ok;
        }
    }
    // The last case clears both values, so their group disappears and the file must match, byte
    // for byte, the one saved before notification was set up.
    EXPECT_EQ(ReadFileBytes(SettingsPath()), oneLine) << "the group gone with its last key";
}

// Adds nothing to the fixture; it gives the catalogue's tests a suite name of their own, by which
// they can be run apart.
class ModemCatalogueTest : public ConfigDlgTest {};

TEST_F(ModemCatalogueTest, Window) {
    ui::TModemDlgForm& m = Dlg().ModemDlg();
    EXPECT_EQ(m.windowTitle(), "Выбор типа используемого модема");
    ASSERT_EQ(m.ModemListBox()->count(), 21);
    // The rows stand in the order of ModemCatalogue(), so a row number is also the index of its
    // entry there.
    for (int row = 0; row < 21; ++row)
        EXPECT_EQ(m.ModemListBox()->item(row)->text(),
                  QString::fromUtf8(config::ModemCatalogue()[std::size_t(row)].Name));
    EXPECT_EQ(m.ModemListBox()->currentRow(), 0);
    EXPECT_EQ(m.OKBitBtn()->text(), "Готово");
    EXPECT_EQ(m.CancelBitBtn()->text(), "Отмена");
}

TEST_F(ModemCatalogueTest, TheFirstRowGivesTheDefaultsAndLeavesDialAlone) {
    Config().Dial = "ATDT;";
    // Fills the twelve strings with a text unlike their defaults, so that a box the catalogue did
    // not fill shows up in the stored settings.
    for (const config::ModemEditRule& rule : config::ModemEditRules())
        Config().*rule.field = "X,1;\"";
    Config().Speed = "4800";
    Config().Pict = "4";
    Dlg().FormActivate();
    OnCatalogue([](ui::TModemDlgForm& m) {
        m.ModemListBox()->setCurrentRow(0);
        m.OKBitBtn()->click();
    });
    Dlg().ModemCreateButtonClick();
    EXPECT_EQ(Dlg().PortComboBox()->currentText(), "<");
    EXPECT_EQ(Dlg().BaudComboBox()->currentText(), " 4800");
    EXPECT_EQ(Dlg().Ex1()->currentIndex(), 2);
    EXPECT_EQ(Confirm(), "");
    ASSERT_TRUE(Confirmed());

    const config::TMainConfig stored = Stored();
    for (const config::ConfigRec& row : config::ModemTable()) {
        // The first row is expected to give the table's defaults. Port, speed and Dial are not the
        // catalogue's to change: the first two keep what the settings had, and Dial keeps "ATDT;"
        // because its hidden box is not saved.
        const char* expected = row.def;
        if (row.field == &config::TMainConfig::Dial)
            expected = "ATDT;";
        else if (row.field == &config::TMainConfig::Port)
            expected = "<";
        else if (row.field == &config::TMainConfig::Speed)
            expected = "4800";
        EXPECT_EQ(row.Field(stored), QString::fromUtf8(expected)) << row.name;
    }
    EXPECT_EQ(stored.Pict, "4");
}

TEST_F(ModemCatalogueTest, ARowFillsItsStringsAndTheFixedTexts) {
    struct Case {
        int row;
        QStringList texts; // in the order of ModemEditRules, then DialEdit
    };
    const Case cases[] = {
        {1,
         {"AT&FB0\\N2M2L2S10=50", "ATZ", "ATA", "00/REL", "OK", "ERROR", "BUSY", "NO DIALTONE",
          "NO CARRIER", "NO ANSWER", "DELAYED", "RING", "ATDP"}},
        {17,
         {"AT&FM2&B1&M5S10=50&N10&U3", "ATZ", "ATA", "00/ARQ", "OK", "ERROR", "BUSY",
          "NO DIAL TONE", "NO CARRIER", "NO ANSWER", "DELAYED", "RING", "ATDP"}},
        {11,
         {"AT&FM2S95=3S10=50+MS=11,1,2400,19200", "ATZ", "ATA", "00/ARQ", "OK", "ERROR", "BUSY",
          "NO DIALTONE", "NO CARRIER", "NO ANSWER", "DELAYED", "RING", "ATDP"}},
    };
    for (const Case& c : cases) {
        Dlg().FormActivate();
        // Marks the line edits of the whole dialog, the hidden DialEdit included, so that a box
        // the catalogue leaves out would still show "?" in the comparison. Nothing is confirmed
        // here, so the marks do not reach the settings.
        for (QLineEdit* e : Dlg().findChildren<QLineEdit*>())
            e->setText("?");
        OnCatalogue([row = c.row](ui::TModemDlgForm& m) {
            QListWidget* list = m.ModemListBox();
            list->setCurrentRow(row);
            // A row outside the visible part of the list could not be hit with the mouse, so it is
            // scrolled into view before its centre is worked out.
            list->scrollToItem(list->currentItem());
            const QPoint at = list->visualItemRect(list->currentItem()).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            // The double click closes the catalogue and takes the row, without the OK button; if
            // it did not, the timer in OnCatalogue() would cancel the catalogue and the boxes
            // would keep "?".
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        });
        Dlg().ModemCreateButtonClick();
        EXPECT_EQ(EditTexts().join(" | "), c.texts.join(" | ")) << c.row;
    }
}

TEST_F(ModemCatalogueTest, CancelChangesNothingAndTheSelectionIsKept) {
    Dlg().FormActivate();
    Edit(ConfigControl::DialEdit)->setText("ATDP9");
    const QStringList before = EditTexts();
    OnCatalogue([](ui::TModemDlgForm& m) {
        // The catalogue dialog is kept between showings, so row 5 is still the current one when it
        // opens again, even though the choice was cancelled.
        m.ModemListBox()->setCurrentRow(5);
        m.CancelBitBtn()->click();
    });
    Dlg().ModemCreateButtonClick();
    EXPECT_EQ(EditTexts(), before);
    // Starts at a value that is no row, so the check fails if the second action never ran.
    int shownRow = -1;
    OnCatalogue([&](ui::TModemDlgForm& m) {
        shownRow = m.ModemListBox()->currentRow();
        m.reject(); // closed otherwise than by a button
    });
    Dlg().ModemCreateButtonClick();
    EXPECT_EQ(shownRow, 5);
    EXPECT_EQ(EditTexts(), before);
}

// The catalogue fills the boxes of the line shown; the other line keeps its
// own, and each is saved so.
TEST_F(ModemCatalogueTest, ARowFillsOnlyTheLineShown) {
    // Twelve texts, without the dialling prefix of the hidden box, because they are compared with
    // LineBoxes(), which does not include DialEdit.
    const QStringList row1 = {
        "AT&FB0\\N2M2L2S10=50", "ATZ",        "ATA",       "00/REL",  "OK",  "ERROR", "BUSY",
        "NO DIALTONE",          "NO CARRIER", "NO ANSWER", "DELAYED", "RING"};
    for (int filled : {0, 1}) {
        SCOPED_TRACE(filled);
        ShowLines({"ATL1", "ATL2"});
        std::vector<QStringList> before;
        for (int line : {0, 1}) {
            ChooseLine(line);
            // Line index 0 gets "?0?" and index 1 gets "?1?", and their speeds differ too, so text
            // landing in the wrong line can be told by its number. These texts also pass the
            // confirm's checks.
            for (const config::ModemEditRule& rule : config::ModemEditRules())
                Edit(rule.control)->setText(QStringLiteral("?%1?").arg(line));
            Dlg().BaudComboBox()->setCurrentIndex(line);
            before.push_back(LineBoxes());
        }
        ChooseLine(filled);
        OnCatalogue([](ui::TModemDlgForm& m) {
            m.ModemListBox()->setCurrentRow(1);
            m.OKBitBtn()->click();
        });
        Dlg().ModemCreateButtonClick();
        const int other = 1 - filled;
        EXPECT_EQ(LineBoxes().mid(2), row1);
        EXPECT_EQ(LineBoxes().mid(0, 2), before[std::size_t(filled)].mid(0, 2))
            << "port and speed kept";
        // Going to the other line puts the filled strings away and brings back its own; the
        // comparison covers port, speed and strings together.
        ChooseLine(other);
        EXPECT_EQ(LineBoxes(), before[std::size_t(other)]);

        EXPECT_EQ(Confirm(), "");
        ASSERT_TRUE(Confirmed());
        const std::vector<config::TMainConfig> further = StoredLines();
        ASSERT_EQ(further.size(), 1u);
        // Put in line order so that filled and other can serve as indexes here as well: the first
        // line comes from the main settings, the second from its own group.
        const config::TMainConfig lines[] = {Stored(), further[0]};
        EXPECT_EQ(lines[filled].Init, row1[0]);
        EXPECT_EQ(lines[filled].Connect, "00/REL");
        EXPECT_EQ(lines[other].Init, QStringLiteral("?%1?").arg(other));
        EXPECT_EQ(lines[other].Connect, QStringLiteral("?%1?").arg(other));
    }
}

} // namespace
