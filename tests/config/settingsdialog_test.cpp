// The settings dialog's rules below its window: the ports offered, the items
// shown for the settings, the twelve checks and the modem catalogue.
#include "config/modemcatalogue.h"
#include "config/settingsdialog.h"
#include "support/english.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

using namespace config;

namespace {

// A configured port missing from the system's list goes after the listed ones, and one already
// listed is not repeated: /dev/ttyUSB0 leaves two entries, COM1 makes three. Even "<" is added as
// it stands; only "нет" and the empty text add nothing.
TEST(OfferedPorts, TheConfiguredPortIsOfferedEvenWhenTheSystemDoesNotListIt) {
    const QStringList system = {"/dev/ttyS0", "/dev/ttyUSB0"};
    const std::pair<QString, QStringList> cases[] = {
        {"/dev/ttyUSB0", system},
        {"/dev/pts/7", system + QStringList{"/dev/pts/7"}},
        {"COM1", system + QStringList{"COM1"}},
        {"<", system + QStringList{"<"}},
        {"нет", system},
        {"", system},
    };
    for (const auto& [configured, offered] : cases)
        EXPECT_EQ(OfferedPorts(system, configured), offered) << configured.toStdString();
    // With no ports listed by the system, the configured one is still offered, alone.
    EXPECT_EQ(OfferedPorts({}, "/dev/pts/7"), QStringList{"/dev/pts/7"});
}

TEST(ShownItems, SpeedAndPictureForTheStoredTexts) {
    // The text must match an item exactly. Anything else falls to item 8, the same as 115200: an
    // unlisted 300, an empty text, and " 9600", whose leading space is not trimmed.
    const std::pair<QString, int> speeds[] = {
        {"2400", 0}, {"19200", 4}, {"115200", 8}, {"300", 8}, {" 9600", 8}, {"", 8},
    };
    for (const auto& [speed, item] : speeds)
        EXPECT_EQ(SpeedItem(speed), item) << speed.toStdString();
    // The item is half the stored number, rounded towards zero, so 2 and 3 share item 1 and -1
    // still gives 0. Item 9 is the last: 20 would halve to 10 and gives -1 instead, as do -2 and
    // -3. Text that is not a number counts as 0.
    const std::pair<QString, int> picts[] = {
        {"0", 0},  {"2", 1},   {"3", 1}, {"18", 9}, {"19", 9},  {"20", -1},
        {"-1", 0}, {"-2", -1}, {"x", 0}, {"", 0},   {"-3", -1},
    };
    for (const auto& [pict, item] : picts)
        EXPECT_EQ(PictItem(pict), item) << pict.toStdString();
}

// Gives a fresh choice that passes the checks, so a test can spoil one box and know the refusal
// comes from it. Three characters matter here: the initialisation box refuses two.
ConfigChoice Filled() {
    ConfigChoice c;
    for (const ModemEditRule& rule : ModemEditRules())
        c.Text(rule.id) = "ABC";
    return c;
}

TEST(CheckModemTexts, TheFirstFailingCheckInOrder) {
    EXPECT_FALSE(CheckModemTexts(Filled()));
    // Emptying every box from the last one up, the check found is always the
    // box emptied last: the checks run in the table's order.
    ConfigChoice c = Filled();
    const auto rules = ModemEditRules();
    // Boxes emptied in earlier passes stay empty, so several checks fail at once and only their
    // order decides which is reported. Going from the first box down would report that first box
    // every time and show nothing about the order.
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        c.Text(rule->id) = "";
        const std::optional<ConfigRefusal> refusal = CheckModemTexts(c);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->focus, rule->control);
        EXPECT_EQ(refusal->message, QString::fromUtf8(rule->message));
    }
    // The loop has left every checked box empty, so the initialisation cases need a filled choice
    // again.
    c = Filled();
    // Two characters are refused with the initialisation refusal, while three pass. The text need
    // not begin with AT, since "ABC" passed above.
    c.Text(ModemString::Init) = "AT";
    ASSERT_TRUE(CheckModemTexts(c));
    EXPECT_EQ(CheckModemTexts(c)->message, "Не задана команда инициализации модема");
    c.Text(ModemString::Init) = "ATZ";
    EXPECT_FALSE(CheckModemTexts(c));
    c.Text(ModemString::Reset) = "Z";
    EXPECT_FALSE(CheckModemTexts(c)) << "one character is enough for the others";
}

// With the English screen each box's label and refusal are English; the
// table keeps the Russian ones.
TEST(CheckModemTexts, TheEnglishScreenShowsEnglishLabelsAndRefusals) {
    testsupport::EnglishScreen english;
    ASSERT_TRUE(english.Installed());
    struct Shown {
        ModemString id;
        const char* label;
        const char* refusal;
    };
    const Shown cases[] = {
        {ModemString::Init, "Initialisation", "The modem's initialisation command is not given"},
        {ModemString::Reset, "Reset", "The modem's reset command is not given"},
        {ModemString::Answer, "Answer", "The command that answers a call is not given"},
        {ModemString::Connect, "\"Connect\"", "The modem message \"Connect\" is not given"},
        {ModemString::OK, "\"OK\"", "The modem message \"OK\" is not given"},
        {ModemString::Error, "\"Error\"", "The modem message \"Error\" is not given"},
        {ModemString::Busy, "\"Busy\"", "The modem message \"Busy\" is not given"},
        {ModemString::NoDialtone, "\"No dial tone\"",
         "The modem message \"No dial tone\" is not given"},
        {ModemString::NoCarrier, "\"No carrier\"", "The modem message \"No carrier\" is not given"},
        {ModemString::NoAnswer, "\"No answer\"", "The modem message \"No answer\" is not given"},
        {ModemString::Delay, "\"Call delayed\"", "The modem message \"Call delayed\" is not given"},
        {ModemString::Ring, "\"Ring\"", "The modem message \"Ring\" is not given"},
    };
    // A rule added to the table without a row here stops the test, so no new box goes without its
    // English texts unnoticed.
    ASSERT_EQ(std::size(cases), ModemEditRules().size());
    for (const Shown& c : cases) {
        // The id serves as an index, so the order of ModemString must match the rows of
        // ModemStrings().
        const ModemStringRec& rule = ModemStrings()[std::size_t(c.id)];
        SCOPED_TRACE(rule.key);
        EXPECT_EQ(ModemStringLabel(rule), c.label);
        // Filled anew for each row; a box left empty from an earlier row could be refused first.
        ConfigChoice choice = Filled();
        choice.Text(c.id) = "";
        const std::optional<ConfigRefusal> refusal = CheckModemTexts(choice);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->message, c.refusal);
    }
    EXPECT_EQ(ModemStringLabel(ModemStrings()[std::size_t(ModemString::Dial)]), "");
    EXPECT_EQ(PortRefusedText(), "The port chosen does not exist or is in use by another program");
    // The constant stays Russian while the English screen is installed; only PortRefusedText()
    // follows the screen's language.
    EXPECT_EQ(QString::fromUtf8(kPortRefusedText),
              "Назначенный порт коммуникаций не существует или занят другим приложением");
}

TEST(ModemCatalogue, RowsAndFixedTexts) {
    const auto rows = ModemCatalogue();
    // Stops the test on a wrong count, because the fixed indexes below reach up to row 20.
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_STREQ(rows[0].Name, "< Простейший вариант >");
    EXPECT_STREQ(rows[1].Init, "AT&FB0\\N2M2L2S10=50");
    EXPECT_STREQ(rows[20].Name, "ZyXEL Omni56K");
    // Rows 15 to 18 spell the message in three words, the others in two.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_STREQ(rows[i].NoDialtone, i >= 15 && i <= 18 ? "NO DIAL TONE" : "NO DIALTONE")
            << rows[i].Name;
    EXPECT_EQ(CatalogueFixedTexts().size(), 10u);
}

} // namespace
