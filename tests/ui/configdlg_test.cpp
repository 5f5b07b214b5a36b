// The settings dialog and the modem catalogue on a real station with its own
// settings file, offscreen: what they show for the settings, the confirm with
// its checks, the port and the file, and the catalogue's choice.
#include "app/station.h"
#include "config/mainconfig.h"
#include "config/modemcatalogue.h"
#include "support/testsupport.h"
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
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <termios.h>

using namespace testsupport;
using config::ConfigControl;

namespace {

class ConfigDlgTest : public ::testing::Test, protected StationWindow {
  protected:
    void SetUp() override {
        // Refusals go to standard error, where Confirm() reads them, without
        // waiting for OK.
        qputenv("LORK_UNATTENDED", "1");
        config::SettingsStore(SettingsPath()).LoadSettings(Config()); // the defaults
        Config().Port = "<";
    }

    QString SettingsPath() const { return m_work.path() + "/settings.conf"; }
    // The station's settings as a load would have left them; the dialog shows
    // and confirms them in place.
    config::TMainConfig& Config() {
        return const_cast<config::TMainConfig&>(m_station.MainConfig());
    }
    ui::TConfigDlg& Dlg() { return m_form.ConfigDlg(); }
    QLineEdit* Edit(ConfigControl c) { return Dlg().Edit(c); }

    // Presses "Готово" and returns what went to the error box.
    std::string Confirm() {
        testing::internal::CaptureStderr();
        Dlg().OKBitBtnClick();
        return testing::internal::GetCapturedStderr();
    }
    bool Confirmed() const { return m_form.ConfigDlg().result() == QDialog::Accepted; }

    // The settings as the file holds them now.
    config::TMainConfig Stored() const {
        config::TMainConfig c;
        config::SettingsStore(SettingsPath()).LoadSettings(c);
        return c;
    }

    // Runs `act` on the modem catalogue once it shows; it must close it.
    void OnCatalogue(std::function<void(ui::TModemDlgForm&)> act) {
        ui::TModemDlgForm* dlg = &Dlg().ModemDlg();
        QTimer::singleShot(0, dlg, [dlg, act] {
            ASSERT_TRUE(dlg->isVisible());
            act(*dlg);
        });
        QTimer::singleShot(5000, dlg, [dlg] { dlg->reject(); }); // never hang
    }

    // The texts of every modem edit box, the hidden one included.
    QStringList EditTexts() {
        QStringList texts;
        for (const config::ModemEditRule& rule : config::ModemEditRules())
            texts << Edit(rule.control)->text();
        return texts << Edit(ConfigControl::DialEdit)->text();
    }
};

TEST_F(ConfigDlgTest, Window) {
    ui::TConfigDlg& d = Dlg();
    EXPECT_EQ(d.windowTitle(), "Настройка параметров");
    ASSERT_EQ(d.PageControl1()->count(), 2);
    EXPECT_EQ(d.PageControl1()->tabText(0), " Модем автономной аварийной сигнализации ");
    EXPECT_EQ(d.PageControl1()->tabText(1), "Интерфейс");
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
    d.adjustSize();
    const int charWidth = d.fontMetrics().horizontalAdvance(u'W');
    QStringList columnOrder;
    int lastColumnRight = -1;
    for (const std::vector<Box>* boxes : {&commands, &messages}) {
        // The form of the column, found by its first box.
        QFormLayout* form = nullptr;
        for (QFormLayout* f : d.findChildren<QFormLayout*>())
            if (f->indexOf(d.findChild<QLineEdit*>(boxes->front().name)) >= 0)
                form = f;
        ASSERT_TRUE(form) << boxes->front().name;
        std::vector<QLineEdit*> shown;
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
            EXPECT_EQ(e->width(), charWidth * b.chars * 3 / 4 + 12) << b.name;
            EXPECT_EQ(e->property("HelpContext").toInt(), b.help) << b.name;
            columnOrder << b.name;
        }
        EXPECT_GT(shown.front()->x(), lastColumnRight) << boxes->front().name;
        lastColumnRight = shown.front()->geometry().right();
    }
    QStringList tabOrder;
    for (QWidget* w = d.nextInFocusChain(); w != &d; w = w->nextInFocusChain())
        if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->isHidden())
            tabOrder << e->objectName();
    EXPECT_EQ(tabOrder, columnOrder);
    EXPECT_EQ(Edit(ConfigControl::DialEdit)->property("HelpContext").toInt(), 21007);
}

TEST_F(ConfigDlgTest, ShowsTheSettingsAndTheModemPage) {
    Config().Init = "AT+MS=V34,1,300,33600";
    Config().Speed = "57600";
    Dlg().PageControl1()->setCurrentIndex(1);
    Dlg().FormActivate();
    EXPECT_EQ(Dlg().PageControl1()->currentIndex(), 0);
    EXPECT_EQ(Dlg().PortComboBox()->currentText(), "<");
    ASSERT_EQ(Dlg().BaudComboBox()->count(), 9);
    EXPECT_EQ(Dlg().BaudComboBox()->itemText(0), " 2400");
    EXPECT_EQ(Dlg().BaudComboBox()->currentText(), " 57600");
    for (const config::ModemEditRule& rule : config::ModemEditRules())
        EXPECT_EQ(Edit(rule.control)->text(), Config().*rule.field);
}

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
    Dlg().BaudComboBox()->setCurrentIndex(8);
    const std::string err = Confirm();
    EXPECT_NE(err.find("ЛОРК - Ошибка: Назначенный порт коммуникаций не существует или занят "
                       "другим приложением"),
              std::string::npos)
        << err;
    EXPECT_FALSE(Confirmed());
    EXPECT_EQ(Dlg().focusWidget(), Dlg().PortComboBox());
    EXPECT_FALSE(m_station.Line().Port().IsOpen());
    EXPECT_EQ(Config().Speed, "115200") << "assigned before any check, and not undone";
    EXPECT_FALSE(QFile::exists(SettingsPath())) << "nothing saved";

    Dlg().PortComboBox()->setCurrentIndex(-1); // no port at all: the same refusal
    EXPECT_NE(Confirm().find("Назначенный порт"), std::string::npos);
    EXPECT_EQ(Config().Port, "");
}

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
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        Config().Pict = "2";
        Dlg().FormActivate();
        Dlg().PageControl1()->setCurrentIndex(1);
        Dlg().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg()));
        QComboBox* list = Dlg().Ex1();
        list->setFocus();
        list->showPopup();
        QWidget* popup = list->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyPress(popup, key);
        if (QWidget* focus = QApplication::focusWidget()) // none once the dialog has closed
            QTest::keyRelease(focus, key);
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
        QFile::remove(SettingsPath());
        Dlg().FormActivate();
        Dlg().setResult(QDialog::Rejected);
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
    for (auto table : {config::MainTable(), config::ModemTable()})
        for (const config::ConfigRec& row : table)
            row.Field(before) = QStringLiteral("\"%1\", \\; N%2 №").arg(row.name).arg(i++);
    before.Port = "<";
    before.Speed = "2400";
    before.Pict = "6";
    before.Dial = "ATDT;";
    ASSERT_TRUE(config::SettingsStore(SettingsPath()).SaveSettings(before));
    config::SettingsStore(SettingsPath()).LoadSettings(Config());
    Dlg().FormActivate();
    Edit(ConfigControl::InitEdit)->setText("AT+MS=V34,1,300,33600");
    Edit(ConfigControl::RingEdit)->setText("RING;\"2\"");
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

    Pty pty;
    Config().Port = pty.SlavePath();
    Dlg().FormActivate();
    EXPECT_EQ(Dlg().PortComboBox()->currentText(), pty.SlavePath());
    Dlg().BaudComboBox()->setCurrentIndex(7);
    EXPECT_EQ(Confirm(), "");
    EXPECT_TRUE(Confirmed());
    EXPECT_EQ(pty.ReadUntil("AT\r", 2s), QByteArray("AT\r"));
    EXPECT_EQ(pty.SlaveSpeed(), unsigned(B57600));
    EXPECT_EQ(Stored().Port, pty.SlavePath());
    EXPECT_EQ(Stored().Speed, "57600");
}

TEST_F(ConfigDlgTest, ConfigActionShowsTheDialogWithReceptionOff) {
    qputenv("LORK_CONFIRM_SETTINGS", "1");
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

class ModemCatalogueTest : public ConfigDlgTest {};

TEST_F(ModemCatalogueTest, Window) {
    ui::TModemDlgForm& m = Dlg().ModemDlg();
    EXPECT_EQ(m.windowTitle(), "Выбор типа используемого модема");
    ASSERT_EQ(m.ModemListBox()->count(), 21);
    for (int row = 0; row < 21; ++row)
        EXPECT_EQ(m.ModemListBox()->item(row)->text(),
                  QString::fromUtf8(config::ModemCatalogue()[std::size_t(row)].Name));
    EXPECT_EQ(m.ModemListBox()->currentRow(), 0);
    EXPECT_EQ(m.OKBitBtn()->text(), "Готово");
    EXPECT_EQ(m.CancelBitBtn()->text(), "Отмена");
}

TEST_F(ModemCatalogueTest, TheFirstRowGivesTheDefaultsAndLeavesDialAlone) {
    Config().Dial = "ATDT;";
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
        for (QLineEdit* e : Dlg().findChildren<QLineEdit*>())
            e->setText("?");
        OnCatalogue([row = c.row](ui::TModemDlgForm& m) {
            QListWidget* list = m.ModemListBox();
            list->setCurrentRow(row);
            list->scrollToItem(list->currentItem());
            const QPoint at = list->visualItemRect(list->currentItem()).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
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
        m.ModemListBox()->setCurrentRow(5);
        m.CancelBitBtn()->click();
    });
    Dlg().ModemCreateButtonClick();
    EXPECT_EQ(EditTexts(), before);
    int shownRow = -1;
    OnCatalogue([&](ui::TModemDlgForm& m) {
        shownRow = m.ModemListBox()->currentRow();
        m.reject(); // closed otherwise than by a button
    });
    Dlg().ModemCreateButtonClick();
    EXPECT_EQ(shownRow, 5);
    EXPECT_EQ(EditTexts(), before);
}

} // namespace
