/*
 * Keeps one constant row for each modem string and hands the rows out in whichever order a caller
 * needs. The rows stand in id order, and four integer columns give each row's place in the stored,
 * shown, required and filled orders; ModemStringsBy sorts pointers to the rows by one such column.
 * Compile-time checks hold the table to the rules its readers depend on, so a wrong edit stops the
 * build instead of misplacing a text at run time. Labels and messages stay in the table as source
 * texts and are translated when asked for.
 */
#include "config/modemstrings.h"

#include "config/modemcatalogue.h"

#include <QCoreApplication>

#include <algorithm>

namespace config {
namespace {

// The translation context of the labels and messages of the table.
constexpr const char* kModemStringsContext = "config::ModemStrings";

using C = TMainConfig;
using K = ConfigControl;
using M = TModemData;
using S = ModemString;
using enum EditColumn;

// Designated initialisers must follow the order in which ModemStringRec declares its fields. A new
// string needs an enumerator and a row at the same position, before Dial, because
// kModemStringCount is derived from Dial and the hidden row must stay last. Its places must then
// be fitted into each order by renumbering the others. The orders are independent: Dial is row 12
// and shown at 12, yet stored at 11, required at 10 and filled at 4.
constexpr ModemStringRec kModemStrings[] = {
    {.id = S::Init,
     .key = "Init",
     .def = "AT&F",
     .field = &C::Init,
     .storedAt = 0,
     .control = K::InitEdit,
     .objectName = "InitEdit",
     //: The label of the edit box of the command that sets up the modem.
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "Инициализация"),
     .column = Commands,
     .shownAt = 0,
     .maxLength = 40,
     .width = 40,
     .help = 21003,
     .minLength = 3,
     .message = QT_TRANSLATE_NOOP("config::ModemStrings", "Не задана команда инициализации модема"),
     .requiredAt = -1,
     .model = &M::Init,
     .filledAt = 0},
    {.id = S::Reset,
     .key = "Reset",
     .def = "ATZ",
     .field = &C::Reset,
     .storedAt = 10,
     .control = K::ResetEdit,
     .objectName = "ResetEdit",
     //: The label of the edit box of the command that resets the modem.
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "Сброс"),
     .column = Commands,
     .shownAt = 1,
     .maxLength = 20,
     .width = 20,
     .help = 21004,
     .minLength = 1,
     .message = QT_TRANSLATE_NOOP("config::ModemStrings", "Не задана команда сброса модема"),
     .requiredAt = 9,
     .model = nullptr,
     .filledAt = 11},
    {.id = S::Answer,
     .key = "Answer",
     .def = "ATA",
     .field = &C::Answer,
     .storedAt = 12,
     .control = K::AnswerEdit,
     .objectName = "AnswerEdit",
     //: The label of the edit box of the command that answers a call (ATA).
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "Ответ"),
     .column = Commands,
     .shownAt = 2,
     .maxLength = 20,
     .width = 20,
     .help = 21005,
     .minLength = 1,
     .message = QT_TRANSLATE_NOOP("config::ModemStrings", "Не задана команда ответа на вызов"),
     .requiredAt = 11,
     .model = nullptr,
     .filledAt = 12},
    {.id = S::Connect,
     .key = "Connect",
     .def = "00",
     .field = &C::Connect,
     .storedAt = 1,
     .control = K::ConnectEdit,
     .objectName = "ConnectEdit",
     //: The labels in quotes name the messages the modem answers with.
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"Соединение\""),
     .column = Messages,
     .shownAt = 3,
     .maxLength = 30,
     .width = 20,
     .help = 21007,
     .minLength = 1,
     .message =
         QT_TRANSLATE_NOOP("config::ModemStrings", "Не задано сообщение модема \"Соединение\""),
     .requiredAt = 0,
     .model = &M::Connect,
     .filledAt = 1},
    {.id = S::OK,
     .key = "OK",
     .def = "OK",
     .field = &C::OK,
     .storedAt = 2,
     .control = K::OKEdit,
     .objectName = "OKEdit",
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"OK\""),
     .column = Messages,
     .shownAt = 8,
     .maxLength = 10,
     .width = 10,
     .help = 21012,
     .minLength = 1,
     .message = QT_TRANSLATE_NOOP("config::ModemStrings", "Не задано сообщение модема \"OK\""),
     .requiredAt = 1,
     .model = nullptr,
     .filledAt = 5},
    {.id = S::Error,
     .key = "Error",
     .def = "ERROR",
     .field = &C::Error,
     .storedAt = 6,
     .control = K::ErrorEdit,
     .objectName = "ErrorEdit",
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"Ошибка\""),
     .column = Messages,
     .shownAt = 9,
     .maxLength = 20,
     .width = 20,
     .help = 21013,
     .minLength = 1,
     .message = QT_TRANSLATE_NOOP("config::ModemStrings", "Не задано сообщение модема \"Ошибка\""),
     .requiredAt = 3,
     .model = nullptr,
     .filledAt = 6},
    {.id = S::Busy,
     .key = "Busy",
     .def = "BUSY",
     .field = &C::Busy,
     .storedAt = 5,
     .control = K::BusyEdit,
     .objectName = "BusyEdit",
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"Занято\""),
     .column = Messages,
     .shownAt = 10,
     .maxLength = 20,
     .width = 20,
     .help = 21013,
     .minLength = 1,
     .message = QT_TRANSLATE_NOOP("config::ModemStrings", "Не задано сообщение модема \"Занято\""),
     .requiredAt = 4,
     .model = nullptr,
     .filledAt = 7},
    {.id = S::NoDialtone,
     .key = "NoDialtone",
     .def = "NO DIALTONE",
     .field = &C::NoDialtone,
     .storedAt = 4,
     .control = K::NoDialtoneEdit,
     .objectName = "NoDialtoneEdit",
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"Нет сигнала АТС\""),
     .column = Messages,
     .shownAt = 4,
     .maxLength = 20,
     .width = 20,
     .help = 21008,
     .minLength = 1,
     .message = QT_TRANSLATE_NOOP("config::ModemStrings",
                                  "Не задано сообщение модема \"Нет сигнала АТС\""),
     .requiredAt = 5,
     .model = &M::NoDialtone,
     .filledAt = 2},
    {.id = S::NoCarrier,
     .key = "NoCarrier",
     .def = "NO CARRIER",
     .field = &C::NoCarrier,
     .storedAt = 3,
     .control = K::NoCarrierEdit,
     .objectName = "NoCarrierEdit",
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"Нет несущей\""),
     .column = Messages,
     .shownAt = 5,
     .maxLength = 20,
     .width = 20,
     .help = 21009,
     .minLength = 1,
     .message =
         QT_TRANSLATE_NOOP("config::ModemStrings", "Не задано сообщение модема \"Нет несущей\""),
     .requiredAt = 2,
     .model = nullptr,
     .filledAt = 3},
    {.id = S::NoAnswer,
     .key = "NoAnswer",
     .def = "NO ANSWER",
     .field = &C::NoAnswer,
     .storedAt = 8,
     .control = K::NoAnswerEdit,
     .objectName = "NoAnswerEdit",
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"Нет ответа\""),
     .column = Messages,
     .shownAt = 6,
     .maxLength = 20,
     .width = 20,
     .help = 21010,
     .minLength = 1,
     .message =
         QT_TRANSLATE_NOOP("config::ModemStrings", "Не задано сообщение модема \"Нет ответа\""),
     .requiredAt = 8,
     .model = nullptr,
     .filledAt = 8},
    {.id = S::Delay,
     .key = "Delay",
     .def = "DELAYED",
     .field = &C::Delay,
     .storedAt = 7,
     .control = K::DelayEdit,
     .objectName = "DelayEdit",
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"Вызов задержан\""),
     .column = Messages,
     .shownAt = 7,
     .maxLength = 20,
     .width = 20,
     .help = 21011,
     .minLength = 1,
     .message =
         QT_TRANSLATE_NOOP("config::ModemStrings", "Не задано сообщение модема \"Вызов задержан\""),
     .requiredAt = 6,
     .model = nullptr,
     .filledAt = 9},
    {.id = S::Ring,
     .key = "Ring",
     .def = "RING",
     .field = &C::Ring,
     .storedAt = 9,
     .control = K::RingEdit,
     .objectName = "RingEdit",
     .label = QT_TRANSLATE_NOOP("config::ModemStrings", "\"Звонок\""),
     .column = Messages,
     .shownAt = 11,
     .maxLength = 20,
     .width = 20,
     .help = 21015,
     .minLength = 1,
     .message = QT_TRANSLATE_NOOP("config::ModemStrings", "Не задано сообщение модема \"Звонок\""),
     .requiredAt = 7,
     .model = nullptr,
     .filledAt = 10},
    {.id = S::Dial,
     .key = "Dial",
     .def = "ATDP",
     .field = &C::Dial,
     .storedAt = 11,
     .control = K::DialEdit,
     .objectName = "DialEdit",
     .label = nullptr,
     .column = Hidden,
     .shownAt = 12,
     .maxLength = 30,
     .width = 0,
     .help = 21007,
     .minLength = 0,
     .message = nullptr,
     .requiredAt = 10,
     .model = nullptr,
     .filledAt = 4},
};

// The rows are found by their id.
constexpr bool RowsInIdOrder() {
    // The index is converted to the enumerator of the same value, so row 3, for example, must be
    // Connect.
    for (std::size_t i = 0; i < std::size(kModemStrings); ++i)
        if (kModemStrings[i].id != ModemString(i))
            return false;
    // The loop alone would accept a table that lacks its last rows: twelve rows with ids 0 to 11
    // all match. Comparing the size with the count of ids catches that.
    return std::size(kModemStrings) == kModemStringCount;
}
static_assert(RowsInIdOrder(), "a modem string's row must stand at the place of its id");

// The places of one order are 0, 1, 2 .. without a gap or a place taken twice.
constexpr bool IsOrder(int ModemStringRec::*place) {
    // Counts the rows that take part in this order; a negative place means the row is left out.
    // For requiredAt this gives 12, since Init holds -1.
    std::size_t placed = 0;
    for (const ModemStringRec& s : kModemStrings)
        placed += s.*place >= 0;
    // Checking places 0 to placed - 1 is enough. If each has exactly one holder, all the placed
    // rows are used up and none can hold a higher number. Places 0, 1, 3 fail at 2, which has no
    // holder, and 0, 1, 1 fail at 1, which has two.
    for (std::size_t at = 0; at < placed; ++at) {
        // A place of -1 becomes the largest std::size_t value in the comparison below, so a row
        // left out never counts as a holder.
        std::size_t holders = 0;
        for (const ModemStringRec& s : kModemStrings)
            holders += std::size_t(s.*place) == at;
        if (holders != 1)
            return false;
    }
    return true;
}
// Distinct places also make the result of ModemStringsBy fully determined, as std::sort does not
// keep the relative order of equal elements.
static_assert(IsOrder(&ModemStringRec::storedAt) && IsOrder(&ModemStringRec::shownAt) &&
                  IsOrder(&ModemStringRec::requiredAt) && IsOrder(&ModemStringRec::filledAt),
              "each order gives every place once");
// IsOrder accepts rows left out of an order, so these three orders need a check of their own. A
// negative filledAt, for example, would make ModemStringsBy drop the row, and CatalogueTexts would
// leave its box without a text. requiredAt is absent here because Init legitimately has -1.
static_assert(std::all_of(std::begin(kModemStrings), std::end(kModemStrings),
                          [](const ModemStringRec& s) {
                              return s.storedAt >= 0 && s.shownAt >= 0 && s.filledAt >= 0;
                          }),
              "every modem string is stored, has an edit box and is filled by the catalogue");

// A hidden string has no label, width or check and follows the shown ones,
// whose checks are therefore the first rows of the table.
constexpr bool HiddenLast() {
    // Tells whether the row before the current one was hidden.
    bool hidden = false;
    for (const ModemStringRec& s : kModemStrings) {
        const bool h = s.column == Hidden;
        // Each comparison works both ways: a hidden row with a label fails, and so does a shown
        // row without one; the same goes for width and message. The first condition rejects a
        // shown row that comes after a hidden one.
        if ((hidden && !h) || h != (s.label == nullptr) || h != (s.width == 0) ||
            h != (s.message == nullptr))
            return false;
        // Once true this stays true, since a shown row after a hidden one has already returned
        // false.
        hidden = h;
    }
    return true;
}
// ModemEditRules cuts the table at the first hidden row, so a shown string placed after it would
// be neither checked nor taken over from the dialog.
static_assert(HiddenLast(), "hidden strings come last, without label, width or check");

} // namespace

// The span refers to the constant table itself, so it and pointers to its rows stay valid for the
// whole run of the program.
std::span<const ModemStringRec> ModemStrings() {
    return kModemStrings;
}

// Only pointers are sorted; the table keeps its id order. The parameter type admits any int
// member, so width or help would compile too, but only the members that hold places give a
// meaningful order.
std::vector<const ModemStringRec*> ModemStringsBy(int ModemStringRec::*place) {
    std::vector<const ModemStringRec*> rows;
    // Leaves out the rows without a place in this order. Asked for requiredAt, the result has 12
    // rows, beginning with Connect, OK and NoCarrier, and Init is not among them.
    for (const ModemStringRec& s : kModemStrings)
        if (s.*place >= 0)
            rows.push_back(&s);
    // The comparison reads the column the caller chose, so one function serves all four orders.
    std::sort(rows.begin(), rows.end(), [place](const ModemStringRec* a, const ModemStringRec* b) {
        return a->*place < b->*place;
    });
    return rows;
}

QString ModemStringLabel(const ModemStringRec& s) {
    // The context must be spelled exactly as in the table's QT_TRANSLATE_NOOP marks; otherwise the
    // lookup finds nothing and the Russian source text is shown. The lookup runs on each call, so
    // it uses the translators installed at that moment.
    return s.label ? QCoreApplication::translate(kModemStringsContext, s.label) : QString();
}

QString ModemStringMessage(const ModemStringRec& s) {
    // The null test covers the hidden row, which HiddenLast requires to have no message.
    return s.message ? QCoreApplication::translate(kModemStringsContext, s.message) : QString();
}

} // namespace config
