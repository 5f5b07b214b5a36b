// The settings store against a real settings file, and the start-up check.
#include "config/checksettings.h"
#include "config/mainconfig.h"
#include "config/settingsdialog.h"
#include "serial/serialport.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace config;
using namespace testsupport;

namespace {

// Each test gets its own fixture object, so it starts with an empty configuration home and an
// empty working directory. State passes between the helpers through the settings file alone: Store
// and WriteSettingsFile write it, and Check reads it into m_config.
class SettingsTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running. The variable belongs to the whole
    // process and is not put back, so it names a removed directory once the fixture is gone. Tests
    // of this fixture are unaffected, as each sets it anew before it asks for a path.
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_work.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    }

    // Asked for on each call rather than kept, because the path follows XDG_CONFIG_HOME, which one
    // test below changes while it runs.
    QString SettingsPath() const { return DefaultSettingsPath(); }

    // Writes values into the settings file as an operator's earlier run would.
    void Store(const SettingsValues& main, const SettingsValues& modem = {}) {
        // StoreSettings takes the modem values first, the reverse of this helper's own order. Both
        // lists have the same type, so swapping them would compile and put the values in the wrong
        // groups.
        StoreSettings(SettingsPath(), modem, main);
    }

    // The settings file with `bytes` in it, as typed by hand.
    void WriteSettingsFile(const QByteArray& bytes) {
        // QFile::open creates no missing directories, and in a fresh home the settings directory
        // does not exist yet.
        QDir().mkpath(QFileInfo(SettingsPath()).absolutePath());
        QFile f(SettingsPath());
        // The assertion leaves only this helper, not the test that called it, which is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE where they must stop. WriteOnly also truncates,
        // so nothing of an earlier file remains, and the destructor of f flushes and closes it
        // before the caller reads.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The check loads the file into m_config again on each call and normalises or corrects the
    // values there, so tests look at m_config afterwards. The directories it makes go under
    // m_work, never into the directory the tests run from.
    bool Check() { return CheckSettings(m_config, SettingsStore(), QDir(m_work.path())); }

    QTemporaryDir m_home;
    QTemporaryDir m_work;
    TMainConfig m_config;
};

TEST_F(SettingsTest, StoreLivesUnderXdgConfigHome) {
    EXPECT_EQ(SettingsPath(), m_home.path() + "/НПФ Велтра/ЛОРК_ЗЛК.conf");
}

TEST_F(SettingsTest, EmptyStoreGivesEveryDefault) {
    // Every stored name with the text an empty store gives, written out here
    // rather than taken from the tables, so a wrong default in them shows.
    const std::pair<const char*, const char*> expected[] = {
        // the main table
        {"Автоответчик", ""},
        {"Сеанс", "0"},
        {"ВремяСоединения", "30"},
        {"ВремяАвтоДанных", ""},
        {"АвтоВремя", ""},
        {"АвтоПопытки", ""},
        {"АвтоЗадание", ""},
        {"АвтоЗадание_2", ""},
        {"АвтоЗадание_3", ""},
        {"АвтоЗадание_4", ""},
        {"АвтоЗадание_5", ""},
        {"АвтоПаузаЕсть", ""},
        {"АвтоПаузаСчет", ""},
        {"АвтоЖурнал", ""},
        {"СчитыватьНастройки", ""},
        {"ХранитьНастройки", ""},
        {"ФорматАПУС", ""},
        {"КоррекцияАПУСАОН", ""},
        {"Сигнализация", "1"},
        {"Автоответ", "0"},
        {"СигналЗвук", "0"},
        {"СигналФайл", "Звонок.wav"},
        {"Сигнал2Файл", "Сирена.wav"},
        {"Заголовки", "100"},
        {"Редактор", "Notepad.exe"},
        {"ПределХодаЧасов", ""},
        {"АвтоЧасы", "0"},
        {"ЖдатьОстатьсяНаСвязи", ""},
        {"КороткиеНеудачи", ""},
        {"Pict", "2"},
        {"НапоминатьОбАС", ""},
        {"АвтоУдалятьИсторию", ""},
        {"Sound", "0"},
        // the modem table
        {"Порт", "1"},
        {"Скорость", "19200"},
        {"Init", "AT&F"},
        {"Connect", "00"},
        {"OK", "OK"},
        {"NoCarrier", "NO CARRIER"},
        {"NoDialtone", "NO DIALTONE"},
        {"Busy", "BUSY"},
        {"Error", "ERROR"},
        {"Delay", "DELAYED"},
        {"NoAnswer", "NO ANSWER"},
        {"Ring", "RING"},
        {"Reset", "ATZ"},
        {"Dial", "ATDP"},
        {"Answer", "ATA"},
    };
    // Two fields are filled beforehand to show that a load overwrites what the object held, even
    // with no file. Port has a default with text, and AutoTask[4], stored as АвтоЗадание_5, has an
    // empty one; a load that skipped missing keys would leave "stale" in both.
    TMainConfig c;
    c.Port = "stale";
    c.AutoTask[4] = "stale";
    SettingsStore().LoadSettings(c);
    std::vector<const ConfigRec*> rows;
    // The rows are gathered in table order, main before modem, because the comparison below pairs
    // them with the expected list by position.
    for (auto table : {MainTable(), ModemTable()})
        for (const ConfigRec& row : table)
            rows.push_back(&row);
    // This must be fatal, since the loop indexes `expected` by row number. It also catches a row
    // added to a table but not to the list above: 33 main and 15 modem rows make 48.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_STREQ(rows[i]->name, expected[i].first) << "row " << i;
        EXPECT_EQ(rows[i]->Field(c), QString::fromUtf8(expected[i].second)) << expected[i].first;
    }
    EXPECT_EQ(c.Port, "1");
    EXPECT_EQ(c.AutoTask[4], "");
    EXPECT_FALSE(QFile::exists(SettingsPath())) << "loading writes nothing";
}

TEST_F(SettingsTest, SaveWritesAll48ValuesAndLoadReadsThemBack) {
    // Every row gets a text of its own, from "значение 0" to "значение 47". If two rows shared one
    // field, the later text would replace the earlier one and the comparison at the end would fail
    // for the earlier row.
    TMainConfig written;
    int i = 0;
    for (auto table : {MainTable(), ModemTable()})
        for (const ConfigRec& row : table)
            row.Field(written) = QStringLiteral("значение %1").arg(i++);
    ASSERT_TRUE(SettingsStore().SaveSettings(written));

    // The file is opened with plain QSettings, so names and groups are checked without the store's
    // own reading code. childKeys lists only the keys directly in the current group: first the
    // main values at the top level, then those of the modem group.
    QSettings raw(SettingsPath(), QSettings::IniFormat);
    QStringList top = raw.childKeys();
    raw.beginGroup(QString::fromUtf8(kModemGroup));
    QStringList modem = raw.childKeys();
    raw.endGroup();
    EXPECT_EQ(top.size(), 33);
    EXPECT_EQ(modem.size(), 15);
    EXPECT_TRUE(top.contains("АвтоЗадание_5"));
    EXPECT_TRUE(modem.contains("Порт"));

    TMainConfig read;
    SettingsStore().LoadSettings(read);
    // The count restarts and the tables are walked in the same order as when writing, so each row
    // meets the number it was given.
    i = 0;
    for (auto table : {MainTable(), ModemTable()})
        for (const ConfigRec& row : table)
            EXPECT_EQ(row.Field(read), QStringLiteral("значение %1").arg(i++)) << row.name;
}

TEST_F(SettingsTest, ValuesThatAreNotTextAreReadAsTheirTextOrAsMissing) {
    // @ByteArray and @Rect are the marks QSettings uses for values that are not strings. The bytes
    // convert to the text "3", while a rectangle converts to no string. The unquoted comma in the
    // last value would make QSettings read a list, yet the whole text is expected back.
    ASSERT_NO_FATAL_FAILURE(WriteSettingsFile(
        "[General]\n"
        "Sound=@ByteArray(3)\n"
        "Pict=@Rect(1 2 3 4)\n"
        "%U0420%U0435%U0434%U0430%U043A%U0442%U043E%U0440=vi, -R\n")); // "Редактор"
    SettingsStore().LoadSettings(m_config);
    EXPECT_EQ(m_config.Sound, "3");
    EXPECT_EQ(m_config.Pict, "2") << "a rectangle has no text: the default";
    EXPECT_EQ(m_config.Editor, "vi, -R");
}

TEST_F(SettingsTest, EveryTextSavedReadsBackExactly) {
    // The texts hold the characters the INI format treats specially: separators, quotes,
    // backslashes, a leading @, blanks at either end, an equals sign and a tab. The empty text is
    // among them because it must not turn into a default on reading.
    const QString texts[] = {
        "AT+MS=V34,1,300,33600",
        "ATDT;",
        "say \"hi\"",
        "AT&FB0\\N2M2L2S10=50",
        "Звонок, тест; ещё",
        ",",
        ";",
        "\"",
        "\\",
        "@at",
        " lead",
        "trail ",
        "a=b",
        "x\ty",
        "\"a\", \"b\"",
        "",
    };
    for (const QString& text : texts) {
        TMainConfig written;
        // The row's name is appended, so a value read into the wrong field is noticed even though
        // every row starts with the same text.
        for (auto table : {MainTable(), ModemTable()})
            for (const ConfigRec& row : table)
                row.Field(written) = text + QString::fromUtf8(row.name);
        // With the name appended, no value above ends in the special text. Init holds it bare: for
        // "trail " it ends in the blank, and for "" it must read back empty instead of as its
        // default "AT&F".
        written.Init = text; // a value on its own as well
        ASSERT_TRUE(SettingsStore().SaveSettings(written));
        TMainConfig read;
        SettingsStore().LoadSettings(read);
        for (auto table : {MainTable(), ModemTable()})
            for (const ConfigRec& row : table)
                EXPECT_EQ(row.Field(read), row.Field(written))
                    << row.name << " of " << text.toStdString();
    }
}

TEST_F(SettingsTest, ValuesTypedByHandWithoutQuotingAreReadAsWritten) {
    // Only Connect and Busy are quoted; the others put commas, semicolons and backslashes bare in
    // the file. The blanks around the unquoted sound file name are not part of the value. "OK=" is
    // present but empty and Answer is left out, so the two outcomes can be told apart.
    ASSERT_NO_FATAL_FAILURE(WriteSettingsFile(
        "[General]\r\n"
        "Редактор=vi, -R\r\n"
        "%U0421%U0438%U0433%U043D%U0430%U043B%U0424%U0430%U0439%U043B= Звонок; громко.wav \r\n"
        "[Модем2]\r\n"
        "Init=AT+MS=V34,1,300,33600\r\n"
        "Dial=ATDT;\r\n"
        "Reset=AT&FB0\\N2M2L2S10=50\r\n"
        "Connect=\"00, ARQ\"\r\n"
        "Ring=R\\\\ING\r\n"
        "Busy=\"BU\\\"SY\"\r\n"
        "OK=\r\n"));
    SettingsStore().LoadSettings(m_config);
    // The pairs copy the strings out of m_config, so this table has to be built after the load.
    const std::pair<QString, QString> cases[] = {
        {m_config.Editor, "vi, -R"},
        {m_config.SignalFile, "Звонок; громко.wav"},
        {m_config.Init, "AT+MS=V34,1,300,33600"},
        {m_config.Dial, "ATDT;"},
        {m_config.Reset, "AT&FB0\\N2M2L2S10=50"}, // a backslash before N is no escape
        {m_config.Connect, "00, ARQ"},            // quoted: the format's reading
        {m_config.Ring, "R\\ING"},                // two backslashes are the format's one
        {m_config.Busy, "BU\"SY"},
        {m_config.OK, ""},
        {m_config.Answer, "ATA"}, // missing: the default
    };
    for (const auto& [read, expected] : cases)
        EXPECT_EQ(read, expected);
}

// The working directory of starts from the menu: any path reads back, a
// confirmed settings dialog (the tables saved) keeps it, and one typed by
// hand is read as the table values are.
TEST_F(SettingsTest, TheStoredWorkingDirectoryReadsBackAndOutlivesASaveOfTheTables) {
    EXPECT_EQ(SettingsStore().WorkDir(), "") << "none stored";
    // The paths try separators and quotes, a backslash with a blank at the end, an @ inside the
    // path and a tab. Each pass overwrites the directory stored by the one before.
    for (const QString dir :
         {"/srv/alarm", "/srv/Узел связи, №1; \"A\"", "/srv/a\\b ", "/srv/@x", "/srv/x\ty"}) {
        ASSERT_TRUE(SettingsStore().SetWorkDir(dir));
        EXPECT_EQ(SettingsStore().WorkDir(), dir);
        TMainConfig config;
        // Loading first fills the object with the stored values, so the save below writes a
        // complete set of table values, as a confirmed dialog does, with only the port set by
        // hand.
        SettingsStore().LoadSettings(config);
        config.Port = "<";
        ASSERT_TRUE(SettingsStore().SaveSettings(config));
        EXPECT_EQ(SettingsStore().WorkDir(), dir) << "kept by a save of the tables";
        TMainConfig read;
        SettingsStore().LoadSettings(read);
        EXPECT_EQ(read.Port, "<");
    }
    // The file is replaced as a whole, so the directory set by the last pass is gone and the value
    // read next can come only from this text.
    ASSERT_NO_FATAL_FAILURE(WriteSettingsFile("[Станция]\r\n"
                                              "РабочаяПапка=/srv/alarm, узел 1; север\r\n"));
    EXPECT_EQ(SettingsStore().WorkDir(), "/srv/alarm, узел 1; север");
}

// Only the single digits 1 to 8 become COM names, and "0" becomes "нет". The other texts here pass
// unchanged, among them "9", the empty text and " 1", whose blank keeps it from counting as a
// digit.
TEST(NormalisePort, Table) {
    const std::pair<QString, QString> cases[] = {
        {"1", "COM1"},  {"8", "COM8"}, {"3", "COM3"},    {"0", "нет"},
        {"9", "9"},     {"-1", "-1"},  {"COM9", "COM9"}, {"<", "<"},
        {"нет", "нет"}, {"", ""},      {" 1", " 1"},     {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormalisePort(in), out) << in.toStdString();
}

// Both ends of the range are accepted: 2400 and 115200 stay, while 2399 and 115201 fall back to
// 9600. Words, the empty text and a negative number fall back in the same way.
TEST(PortSpeed, NumbersWithinTheSpeedListElse9600) {
    const std::pair<QString, int> cases[] = {
        {"19200", 19200}, {"2400", 2400},   {"115200", 115200}, {"14400", 14400}, {"2399", 9600},
        {"300", 9600},    {"115201", 9600}, {"abc", 9600},      {"", 9600},       {"-9600", 9600},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(PortSpeed(in), out) << in.toStdString();
}

TEST_F(SettingsTest, DefaultsWithTheSimulatedPortPassAndMakeTheWorkingDirectories) {
    // The simulated port "<" keeps the result independent of the serial ports of the machine that
    // runs the tests.
    Store({}, {{"Порт", "<"}});
    EXPECT_TRUE(Check());
    for (const char* d : {"Архив", "Отчеты", "Копии"})
        EXPECT_TRUE(QDir(m_work.path()).exists(QString::fromUtf8(d))) << d;
}

TEST_F(SettingsTest, PortZeroMeansNoPortAndDoesNotFailTheCheck) {
    Store({}, {{"Порт", "0"}});
    EXPECT_TRUE(Check());
    // The file still says "0"; the check has put the normalised name into m_config, and that is
    // what later code sees.
    EXPECT_EQ(m_config.Port, "нет");
}

TEST_F(SettingsTest, TheSiteCheckLooksAtThePortWithoutOpeningIt) {
    // A pseudo-terminal stands in for a working port. It offers a real device path for the check
    // to look at, and its other end shows whether anything was written.
    Pty pty;
    const QString plain = m_work.path() + "/plain";
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct PortCase {
        const char* what;
        QString port;
        bool fails;
    };
    const PortCase cases[] = {
        {"the simulated port", "<", false},
        {"no port", "0", false},
        {"a pseudo-terminal", pty.SlavePath(), false},
        {"a device that is not there", "/dev/lork-no-such-port", true},
        {"a plain file", plain, true},
    };
    // Each pass stores only the port, so the remaining values take their defaults and any fault
    // must come from the port.
    for (const PortCase& c : cases) {
        const QByteArray port = c.port.toUtf8();
        Store({}, {{"Порт", port.constData()}});
        TMainConfig inspected;
        const std::vector<SettingsFault> faults = InspectSettings(inspected, SettingsStore());
        // Fatal, because faults[0] is read below and would not exist in an empty list.
        ASSERT_EQ(faults.size(), c.fails ? 1u : 0u) << c.what;
        if (c.fails) {
            // A fault in a modem value carries its group in the key, as in "Модем2/Порт"; main
            // values are named by the bare key.
            EXPECT_EQ(faults[0].key, "Модем2/Порт") << c.what;
            EXPECT_EQ(faults[0].value, c.port) << c.what;
            EXPECT_TRUE(faults[0].problem.contains(c.port)) << faults[0].problem.toStdString();
        }
        // The terminal is read in every case, though only the third points at it. A check that
        // opened the port and sent the modem an initialisation string would leave bytes here.
        EXPECT_EQ(pty.ReadFor(100ms), QByteArray()) << c.what << ": nothing sent";
    }
}

TEST_F(SettingsTest, TheSiteCheckMakesNoSettingsFile) {
    TMainConfig inspected;
    InspectSettings(inspected, SettingsStore());
    // The path tested is the directory that would hold the file, so even creating that directory
    // without a file counts as a failure.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(SettingsPath()).path()));
    EXPECT_EQ(inspected.Port, "COM1") << "the default, normalised";
}

// One set of stored values with the single fault expected of it. The fault is written as the check
// names it: "Сеанс" for a main value, "Модем2/OK" for a modem value.
struct CheckCase {
    const char* what;
    SettingsValues main;
    SettingsValues modem;
    const char* fault; // the value the check refuses; nullptr: it passes
};

TEST_F(SettingsTest, TextChecks) {
    // Upper limits are tried on both sides: Сеанс passes at 2 and fails at 3, Заголовки passes at
    // 200 and fails at 201. Empty texts are refused for the modem strings other than Init and for
    // three main values, while an empty СигналЗвук passes.
    const CheckCase cases[] = {
        {"Сеанс 2", {{"Сеанс", "2"}}, {}, nullptr},
        {"Сеанс 3", {{"Сеанс", "3"}}, {}, "Сеанс"},
        {"Сеанс not a number", {{"Сеанс", "x"}}, {}, "Сеанс"},
        {"АвтоЧасы 3", {{"АвтоЧасы", "3"}}, {}, "АвтоЧасы"},
        {"АвтоЧасы -1", {{"АвтоЧасы", "-1"}}, {}, "АвтоЧасы"},
        {"Заголовки 200", {{"Заголовки", "200"}}, {}, nullptr},
        {"Заголовки 201", {{"Заголовки", "201"}}, {}, "Заголовки"},
        {"empty Init is allowed", {}, {{"Init", ""}}, nullptr},
        {"empty Signalling", {{"Сигнализация", ""}}, {}, "Сигнализация"},
        {"empty AutoAnswer", {{"Автоответ", ""}}, {}, "Автоответ"},
        {"empty Editor", {{"Редактор", ""}}, {}, "Редактор"},
        {"empty Connect", {}, {{"Connect", ""}}, "Модем2/Connect"},
        {"empty OK", {}, {{"OK", ""}}, "Модем2/OK"},
        {"empty NoCarrier", {}, {{"NoCarrier", ""}}, "Модем2/NoCarrier"},
        {"empty Error", {}, {{"Error", ""}}, "Модем2/Error"},
        {"empty Busy", {}, {{"Busy", ""}}, "Модем2/Busy"},
        {"empty NoDialtone", {}, {{"NoDialtone", ""}}, "Модем2/NoDialtone"},
        {"empty Delay", {}, {{"Delay", ""}}, "Модем2/Delay"},
        {"empty Ring", {}, {{"Ring", ""}}, "Модем2/Ring"},
        {"empty NoAnswer", {}, {{"NoAnswer", ""}}, "Модем2/NoAnswer"},
        {"empty Reset", {}, {{"Reset", ""}}, "Модем2/Reset"},
        {"empty Dial", {}, {{"Dial", ""}}, "Модем2/Dial"},
        {"empty Answer", {}, {{"Answer", ""}}, "Модем2/Answer"},
        {"empty SignalSound is not checked", {{"СигналЗвук", ""}}, {}, nullptr},
    };
    for (const CheckCase& c : cases) {
        // Without the removal, a value stored by an earlier case could remain in the file and add
        // a fault to this one.
        QFile::remove(SettingsPath());
        // Every case gets the simulated port first, so the port adds no fault of its own to the
        // one under test.
        SettingsValues modem = {{"Порт", "<"}};
        modem.insert(modem.end(), c.modem.begin(), c.modem.end());
        Store(c.main, modem);
        EXPECT_EQ(Check(), c.fault == nullptr) << c.what;
        // The site check refuses the same value, and names it.
        TMainConfig inspected;
        // The keys are compared as a whole list, so an extra fault fails the case just as a
        // missing one does. Check ran first but corrects values only in memory, so the file read
        // here still holds the refused value.
        QStringList keys;
        for (const SettingsFault& f : InspectSettings(inspected, SettingsStore()))
            keys << f.key;
        EXPECT_EQ(keys, c.fault ? QStringList{QString::fromUtf8(c.fault)} : QStringList())
            << c.what;
    }
}

// With every modem string empty at once, the check names them in its own
// order (which is neither the file's nor the dialog's), then the other texts.
TEST_F(SettingsTest, EveryEmptyTextIsNamedInTheOrderOfTheCheck) {
    SettingsValues modem = {{"Порт", "<"}};
    // Init is emptied too but is absent from the expected list, because it may be empty. The other
    // twelve modem strings and the two main texts give the fourteen names below.
    for (const char* key : {"Init", "Connect", "OK", "NoCarrier", "NoDialtone", "Busy", "Error",
                            "Delay", "NoAnswer", "Ring", "Reset", "Dial", "Answer"})
        modem.push_back({key, ""});
    Store({{"Редактор", ""}, {"Автоответ", ""}}, modem);
    EXPECT_FALSE(Check());
    TMainConfig inspected;
    QStringList keys;
    for (const SettingsFault& f : InspectSettings(inspected, SettingsStore()))
        keys << f.key;
    // The order differs from the one in which the values were stored: Error comes before Busy, and
    // Ring before NoAnswer. The list is compared in order, so rearranging the checks fails this
    // test.
    const QStringList expected = {
        "Модем2/Connect",    "Модем2/OK",     "Модем2/NoCarrier", "Модем2/Error",    "Модем2/Busy",
        "Модем2/NoDialtone", "Модем2/Delay",  "Модем2/Ring",      "Модем2/NoAnswer", "Модем2/Reset",
        "Модем2/Dial",       "Модем2/Answer", "Автоответ",        "Редактор",
    };
    EXPECT_EQ(keys, expected);
}

TEST_F(SettingsTest, HeadersOutOfRangeBecome100InMemoryOnly) {
    // 99 is just below the lower limit; with 200 the highest accepted value, the range is 100 to
    // 200.
    Store({{"Заголовки", "99"}}, {{"Порт", "<"}});
    EXPECT_FALSE(Check());
    EXPECT_EQ(m_config.Headers, "100");
    // The store keeps 99 until the settings dialog saves; then the check passes.
    EXPECT_FALSE(Check());
    // m_config holds the corrected 100, and saving it replaces the 99 in the file, so the next
    // check finds nothing to refuse.
    ASSERT_TRUE(SettingsStore().SaveSettings(m_config));
    EXPECT_TRUE(Check());
}

TEST_F(SettingsTest, AnExistingEmptyValueStaysEmpty) {
    // The default "OK" applies only when the key is missing. A key that is present but empty is
    // read as empty, and the check then refuses it.
    Store({}, {{"Порт", "<"}, {"OK", ""}});
    EXPECT_FALSE(Check());
    EXPECT_EQ(m_config.OK, "");
}

} // namespace

namespace {

// The choice the settings dialog reads for the settings `c` as they are.
ConfigChoice ChoiceOf(const TMainConfig& c) {
    // The modem strings are copied by walking the dialog's own rules: each rule gives the slot in
    // the choice and the member of the settings to copy. Pict is stored as text but chosen as a
    // list item, so it is converted. Confirming the result unchanged should therefore alter
    // nothing in the file.
    ConfigChoice choice;
    choice.Port = c.Port;
    choice.Speed = c.Speed;
    for (const ModemEditRule& rule : ModemEditRules())
        choice.Text(rule.id) = c.*rule.field;
    choice.PictItem = PictItem(c.Pict);
    return choice;
}

} // namespace

// A site with one line: its file is what it always was, before and after the
// confirm, and after a second line came and went again.
TEST_F(SettingsTest, AOneLineFileStaysByteForByteAndFurtherLinesAreGroupsOfIt) {
    // Store writes just these three values, while SaveSettings writes all 48. The reference bytes
    // are therefore taken after a save, so that defaults written out for the first time do not
    // count as a change.
    Store({{"Заголовки", "120"}}, {{"Порт", "<"}, {"Init", "AT&F0"}});
    TMainConfig first;
    SettingsStore().LoadSettings(first);
    ASSERT_TRUE(SettingsStore().SaveSettings(first)); // as the station wrote it before
    const QByteArray oneLine = ReadFileBytes(SettingsPath());
    EXPECT_TRUE(SettingsStore().LoadLines(first).empty());

    // ConfirmLines takes two parallel lists, the lines' settings and the choices made for them,
    // matched by position. A result that tests false means the choices were accepted.
    TMainConfig* const alone[] = {&first};
    const ConfigChoice same[] = {ChoiceOf(first)};
    ASSERT_FALSE(ConfirmLines(alone, SettingsStore(), same));
    EXPECT_EQ(ReadFileBytes(SettingsPath()), oneLine);

    // The second line starts as a copy of the first and differs in port and Init only. The values
    // shared by all lines, such as Заголовки, are then the same in both.
    TMainConfig second = first;
    ConfigChoice secondChoice = ChoiceOf(first);
    secondChoice.Port = "/dev/ttyUSB1";
    secondChoice.Text(ModemString::Init) = "ATZ0";
    second.Port = secondChoice.Port;
    TMainConfig* const two[] = {&first, &second};
    const ConfigChoice twoChoices[] = {ChoiceOf(first), secondChoice};
    ASSERT_FALSE(ConfirmLines(two, SettingsStore(), twoChoices));
    QSettings raw(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("Линия2/Порт").toString(), "/dev/ttyUSB1");
    EXPECT_EQ(raw.value("Линия2/Init").toString(), "ATZ0");
    EXPECT_EQ(raw.value("Модем2/Init").toString(), "AT&F0") << "the first line keeps its own";
    const std::vector<TMainConfig> further = SettingsStore().LoadLines(first);
    ASSERT_EQ(further.size(), 1u);
    EXPECT_EQ(further[0].Port, "/dev/ttyUSB1");
    EXPECT_EQ(further[0].Init, "ATZ0");
    EXPECT_EQ(further[0].Headers, "120") << "the rest is shared";

    // Confirming with one line again has to remove the Линия2 group completely; a leftover key or
    // an empty group heading would change the bytes.
    ASSERT_FALSE(ConfirmLines(alone, SettingsStore(), same));
    EXPECT_EQ(ReadFileBytes(SettingsPath()), oneLine) << "the line gone, its group gone";
}

// Further lines typed into the file by hand, as the README shows them.
TEST_F(SettingsTest, FurtherLinesTypedByHandAreRead) {
    WriteSettingsFile("[Модем2]\nПорт=/dev/ttyUSB0\n\n[Линия2]\nПорт=/dev/ttyUSB1\nInit=AT&F,1\n\n"
                      "[Линия4]\nПорт=/dev/ttyUSB3\n");
    // The first line is loaded before LoadLines is called, since its settings are passed in for
    // the shared values.
    TMainConfig first;
    SettingsStore().LoadSettings(first);
    const std::vector<TMainConfig> further = SettingsStore().LoadLines(first);
    ASSERT_EQ(further.size(), 1u) << "numbered on without a gap: Линия4 after no Линия3";
    EXPECT_EQ(further[0].Port, "/dev/ttyUSB1");
    EXPECT_EQ(further[0].Init, "AT&F,1");
    EXPECT_EQ(further[0].Reset, "ATZ") << "a missing value takes its default";
}

// Further lines typed into the file by hand, each file against the faults the
// site check names and the station logs at start; the first line passes in
// every file.
TEST_F(SettingsTest, LineGroupsThatCannotWorkAreNamedByGroupAndKey) {
    // The first line's port is checked for existence, so a clash with it needs a path that really
    // exists. The pseudo-terminal provides one; the other files give the first line "<".
    Pty pty;
    const QByteArray first = "[Модем2]\nПорт=<\n";
    // "[Линия2]" … "[Линия<last>]", each on a port of its own.
    const auto linesUpTo = [](int last) {
        // linesUpTo(3) gives Линия2 on /dev/ttyUSB2 and Линия3 on /dev/ttyUSB3. The ports differ
        // so that no clash adds a fault, and none is expected for a further line's device being
        // absent.
        QByteArray groups;
        for (int n = 2; n <= last; ++n)
            groups += "[Линия" + QByteArray::number(n) + "]\nПорт=/dev/ttyUSB" +
                      QByteArray::number(n) + "\n";
        return groups;
    };
    struct LineCase {
        const char* what;
        QByteArray file;
        QStringList faults; // as shown, in order; none: the check passes
    };
    const LineCase cases[] = {
        {"eight lines that work",
         first + linesUpTo(6) +
             "[Линия7]\nПорт=0\nСкорость=2400\nInit=AT&F,1\n"
             "[Линия8]\nПорт=нет\nСкорость=115200\n",
         {}},
        {"a ninth line",
         first + linesUpTo(8) + "[Линия9]\nПорт=/dev/ttyUSB9\n",
         {"Линия9: группа не читается: линий не больше 8"}},
        {"a gap",
         first + linesUpTo(2) + "[Линия4]\nПорт=/dev/ttyUSB4\n",
         {"Линия4: группа не читается: нет группы Линия3, линии нумеруются без пропуска"}},
        {"no Линия2",
         first + "[Линия3]\nПорт=/dev/ttyUSB3\n[Линия5]\nПорт=/dev/ttyUSB5\n",
         {"Линия3: группа не читается: нет группы Линия2, линии нумеруются без пропуска",
          "Линия5: группа не читается: нет группы Линия2, линии нумеруются без пропуска"}},
        {"a group named as line 1",
         first + "[Линия1]\nПорт=/dev/ttyUSB1\n",
         {"Линия1: группа не читается: дальнейшие линии — группы Линия2 … Линия8"}},
        {"the first line's port",
         "[Модем2]\nПорт=" + pty.SlavePath().toUtf8() +
             "\n[Линия2]\nПорт=" + pty.SlavePath().toUtf8() + "\n",
         {"Линия2/Порт = \"" + pty.SlavePath() + "\": тот же порт, что у линии 1 (Модем2)"}},
        {"the port of a further line, named otherwise",
         first + "[Линия2]\nПорт=2\n[Линия3]\nПорт=/dev/ttyUSB3\n[Линия4]\nПорт=/dev/ttyS1\n",
         {"Линия4/Порт = \"/dev/ttyS1\": тот же порт, что у линии 2 (Линия2)"}},
        {"a speed that is a word",
         first + "[Линия2]\nПорт=/dev/ttyUSB1\nСкорость=быстро\n",
         {"Линия2/Скорость = \"быстро\": не число от 2400 до 115200"}},
        {"a negative speed",
         first + "[Линия2]\nПорт=/dev/ttyUSB1\nСкорость=-19200\n",
         {"Линия2/Скорость = \"-19200\": не число от 2400 до 115200"}},
        {"a speed of twenty digits",
         first + "[Линия2]\nПорт=/dev/ttyUSB1\nСкорость=19200192001920019200\n",
         {"Линия2/Скорость = \"19200192001920019200\": не число от 2400 до 115200"}},
        {"an empty port",
         first + "[Линия2]\nПорт=\nСкорость=19200\n",
         {"Линия2/Порт = \"\": порт не указан"}},
        {"an empty modem string",
         first + linesUpTo(2) + "[Линия3]\nПорт=/dev/ttyUSB3\nOK=\n",
         {"Линия3/OK = \"\": empty"}},
        {"every fault of one line, in order",
         first + "[Линия2]\nПорт=\nСкорость=быстро\nRing=\n[Линия9]\nПорт=/dev/ttyUSB9\n",
         {"Линия2/Порт = \"\": порт не указан",
          "Линия2/Скорость = \"быстро\": не число от 2400 до 115200", "Линия2/Ring = \"\": empty",
          "Линия9: группа не читается: линий не больше 8"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A home of its own for each file: QSettings would take a file of the
        // same path and size, written within the same tick, for the one it
        // read before.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        WriteSettingsFile(c.file);
        TMainConfig inspected;
        QStringList shown;
        for (const SettingsFault& f : InspectSettings(inspected, SettingsStore()))
            shown << FaultLine(f);
        // The faults are joined into one text, so the comparison covers their order and number,
        // and a failure prints the full lists.
        EXPECT_EQ(shown.join('\n').toStdString(), c.faults.join('\n').toStdString());
        QStringList logged;
        // The start-up log must say the same as the site check, with a fixed prefix before each
        // fault.
        for (const QString& fault : c.faults)
            logged << "Недопустимый параметр конфигурации: " + fault;
        EXPECT_EQ(LineFaultLog(SettingsStore()).join('\n').toStdString(),
                  logged.join('\n').toStdString());
    }
    // The last home of the loop is already deleted; pointing the variable back gives the fixture's
    // own directory again.
    qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
}

// Group "Оповещение": a site that never sets it keeps its file byte for byte
// (no group is written for empty texts, and a save that changes nothing
// writes nothing); set texts read back exactly and outlive a save of the
// tables; emptied again, the group goes.
TEST_F(SettingsTest, TheNotificationSettingsReadBackAndAreWrittenOnlyWhenSet) {
    // As with the lines, a full save comes before the reference bytes are taken, so later table
    // saves have no missing defaults to add.
    Store({{"Заголовки", "120"}}, {{"Порт", "<"}});
    TMainConfig config;
    SettingsStore().LoadSettings(config);
    ASSERT_TRUE(SettingsStore().SaveSettings(config));
    const QByteArray before = ReadFileBytes(SettingsPath());
    EXPECT_EQ(SettingsStore().LoadNotify(), NotifySettings());
    ASSERT_TRUE(SettingsStore().SaveNotify({}));
    EXPECT_EQ(ReadFileBytes(SettingsPath()), before) << "nothing set: the file as it was";
    EXPECT_FALSE(
        QSettings(SettingsPath(), QSettings::IniFormat).childGroups().contains("Оповещение"));

    // The cases include a command alone, a reminder alone, and texts with quotes, semicolons, a
    // backslash and a leading @, which QSettings uses to mark special values. The third follows
    // one with a command, so the old command must be cleared when the new one is empty.
    const NotifySettings cases[] = {
        {"/usr/local/bin/notify-mail.sh ops@example.org", "15"},
        {"\"/opt/оповещение/chat.sh\" \"https://hook.example/a?b=1;c=2\" x\\y", ""},
        {"", "30"},
        {"@notify, now", "0"},
    };
    for (const NotifySettings& n : cases) {
        ASSERT_TRUE(SettingsStore().SaveNotify(n));
        EXPECT_EQ(SettingsStore().LoadNotify(), n) << n.Command.toStdString();
        // The table save comes between two reads because it writes the same file and must leave a
        // group it does not own untouched.
        ASSERT_TRUE(SettingsStore().SaveSettings(config));
        EXPECT_EQ(SettingsStore().LoadNotify(), n) << "kept by a save of the tables";
    }
    ASSERT_TRUE(SettingsStore().SaveNotify({}));
    EXPECT_EQ(ReadFileBytes(SettingsPath()), before) << "emptied again: the group gone";
}

// Typed by hand, as the README shows them: a value without double quotes as
// it stands, double quotes of the command written \" as the station writes
// them. A file that holds the group is not rewritten by a save that keeps it.
TEST_F(SettingsTest, TheNotificationSettingsTypedByHandAreRead) {
    // The group stands beside another one, with a blank line between them and Cyrillic key names
    // in plain text. A rewrite through QSettings would escape those names, so equal bytes at the
    // end show that nothing was written.
    const QByteArray typed = "[Оповещение]\n"
                             "Команда=/usr/local/bin/notify-chat.sh "
                             "https://api.telegram.org/bot123:AB-c/sendMessage chat_id=-100123\n"
                             "Напоминание=15\n"
                             "\n"
                             "[Станция]\n"
                             "РабочаяПапка=/srv/alarm\n";
    ASSERT_NO_FATAL_FAILURE(WriteSettingsFile(typed));
    const NotifySettings read = SettingsStore().LoadNotify();
    EXPECT_EQ(read.Command, "/usr/local/bin/notify-chat.sh "
                            "https://api.telegram.org/bot123:AB-c/sendMessage chat_id=-100123");
    EXPECT_EQ(read.Reminder, "15");
    ASSERT_TRUE(SettingsStore().SaveNotify(read));
    EXPECT_EQ(ReadFileBytes(SettingsPath()), typed);

    // In the file the command's own quotes are written with a backslash. Reading removes the
    // backslashes and keeps the quotes, which group the words of the command.
    ASSERT_NO_FATAL_FAILURE(
        WriteSettingsFile("[Оповещение]\nКоманда=/opt/notify.sh \\\"ops room\\\" b\n"));
    EXPECT_EQ(SettingsStore().LoadNotify().Command, "/opt/notify.sh \"ops room\" b");
}

TEST(ReminderMinutes, Table) {
    // The whole text must be an integer: "10 мин" and "1.5" give 0 instead of their leading
    // digits. A sign is accepted, but a negative count becomes 0, the same result as for an empty
    // text.
    const std::pair<const char*, int> cases[] = {
        {"", 0}, {"0", 0}, {"15", 15}, {"+5", 5}, {"-5", 0}, {"10 мин", 0}, {"1.5", 0}, {"x", 0},
    };
    for (const auto& [text, minutes] : cases)
        EXPECT_EQ(ReminderMinutes(text), minutes) << text;
}

TEST(MqttSettings, TheBrokersAddressIsPartedIntoHostAndPort) {
    using Parted = std::optional<std::pair<QString, quint16>>;
    // A missing port becomes 1883 and blanks around the text are dropped. A bare IPv6 address has
    // several colons and is taken whole as the host; to add a port it needs brackets. An empty
    // host, a blank inside it, and a port that is 0, above 65535 or not a number give no address
    // at all.
    const std::vector<std::pair<QString, Parted>> cases = {
        {"broker.example.org:8883", std::pair<QString, quint16>{"broker.example.org", 8883}},
        {"10.0.0.5", std::pair<QString, quint16>{"10.0.0.5", 1883}},
        {" localhost:1884 ", std::pair<QString, quint16>{"localhost", 1884}},
        {"[::1]:1885", std::pair<QString, quint16>{"::1", 1885}},
        {"::1", std::pair<QString, quint16>{"::1", 1883}},
        {"", std::nullopt},
        {":1883", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:port", std::nullopt},
        {"two words:1883", std::nullopt},
    };
    for (const auto& [text, parted] : cases)
        EXPECT_EQ(BrokerAddress(text), parted) << text.toStdString();
}

// The password of the broker stays its owner's: a settings file that holds
// one is made readable by its owner only, the rest of its mode kept; one
// without a password is left as it is.
TEST(MqttSettings, AFileWithAPasswordIsMadeTheOwnersAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/settings.conf";
    // Qt's permission flags are hexadecimal digits: owner, current user, group, others. The mask
    // drops the owner digit, so 0x0644 reads like the usual octal mode, with the current user, who
    // created the file, in the first place.
    const auto mode = [&] { return QFileInfo(path).permissions() & 0x0777; };
    {
        // The inner scope matters: QSettings writes the file when it is destroyed, and the
        // permissions below can be set only on a file that exists.
        QSettings s(path, QSettings::IniFormat);
        s.setValue("MQTT/Адрес", "broker:1883");
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    const SettingsStore store(path);
    // False means the mode was not changed. A broker address alone is no secret, so the file stays
    // readable by others.
    EXPECT_FALSE(store.KeepPasswordPrivate());
    EXPECT_EQ(mode(), 0x0644);
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue("MQTT/Пароль", "secret");
    }
    // The mode is set again because the write above may have changed it; the test must start from
    // a file that others can read.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    // The store was created before the password was written and still returns it, so the file is
    // read at the time of the call.
    EXPECT_EQ(store.LoadMqtt().Password, "secret");
    EXPECT_TRUE(store.KeepPasswordPrivate());
    EXPECT_EQ(mode(), 0x0600);
    EXPECT_FALSE(store.KeepPasswordPrivate()) << "once is enough";
}

// Group "SNMP" read from a real file, the keys with blanks in their names
// among them; each of its secrets alone makes the file its owner's.
TEST(SnmpSettings, TheGroupIsReadAndEachSecretKeepsTheFileTheOwners) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/settings.conf";
    {
        QSettings s(path, QSettings::IniFormat);
        // The extra blanks are deliberate: the managers are split at runs of blanks, with none
        // left at the ends, and a port stays with its host.
        s.setValue("SNMP/Адрес", "  nms1.example.org   nms2:1162 ");
        s.setValue("SNMP/Пользователь", "lork");
        s.setValue("SNMP/Подлинность", "SHA-256");
        s.setValue("SNMP/Ключ подлинности", "auth key 1");
        s.setValue("SNMP/Шифрование", "AES");
        s.setValue("SNMP/Ключ шифрования", "priv key 1");
    }
    const SnmpSettings snmp = SettingsStore(path).LoadSnmp();
    EXPECT_TRUE(snmp.Enabled());
    EXPECT_TRUE(snmp.Version3());
    EXPECT_EQ(snmp.Managers(), QStringList({"nms1.example.org", "nms2:1162"}));
    EXPECT_EQ(snmp.AuthProtocol, "SHA-256");
    EXPECT_EQ(snmp.AuthKey, "auth key 1") << "a key keeps its blanks";
    EXPECT_EQ(snmp.PrivKey, "priv key 1");
    // No community is stored in this file, so the fallback text is returned.
    EXPECT_EQ(snmp.CommunityOrDefault(), "public");
    // A file that does not exist gives settings without managers, which count as switched off, not
    // as an error.
    EXPECT_FALSE(SettingsStore(dir.path() + "/none.conf").LoadSnmp().Enabled());

    const auto mode = [&] { return QFileInfo(path).permissions() & 0x0777; };
    for (const char* secret :
         {"SNMP/Сообщество", "SNMP/Ключ подлинности", "SNMP/Ключ шифрования"}) {
        SCOPED_TRACE(secret);
        // The file is built anew for each pass, so it holds exactly one secret. If the earlier
        // ones stayed, a key that failed to trigger the protection would be hidden by them.
        QFile::remove(path);
        {
            QSettings s(path, QSettings::IniFormat);
            s.setValue("SNMP/Адрес", "nms1.example.org");
            s.setValue(secret, "secret-1");
        }
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther));
        // True reports that the mode was changed, and the next line confirms that group and others
        // have lost their read access.
        EXPECT_TRUE(SettingsStore(path).KeepPasswordPrivate());
        EXPECT_EQ(mode(), 0x0600);
    }
}
