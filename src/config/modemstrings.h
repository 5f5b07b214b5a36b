#pragma once
// The modem strings: the three commands the station sends (Init, Reset,
// Answer), the nine messages it waits for (Connect .. Ring), and Dial, which
// the settings carry and only the modem catalogue fills. One table says
// everything the station knows of each: where the settings file keeps it and
// its default, its text in TMainConfig, its edit box in the settings dialog,
// the dialog's check of it, whether the start-up check requires it, and what
// the modem catalogue puts into its box. The settings tables, both checks, the
// dialog and the catalogue all go through this table.
//
// Each of them takes the strings in an order of its own: the table's rows are
// in the order of ModemString, and a row holds its place in each other order.

#include "config/mainconfig.h"

#include <QString>

#include <cstddef>
#include <span>
#include <vector>

namespace config {

struct TModemData;

// The controls of the settings dialog that a rule names.
enum class ConfigControl {
    PortComboBox,
    InitEdit,
    ResetEdit,
    AnswerEdit,
    ConnectEdit,
    OKEdit,
    ErrorEdit,
    BusyEdit,
    NoDialtoneEdit,
    NoCarrierEdit,
    NoAnswerEdit,
    DelayEdit,
    RingEdit,
    DialEdit, // hidden: only the modem catalogue writes into it, nothing reads it
    OKBitBtn,
};

// The modem strings, in the order the settings dialog checks them; the hidden
// Dial, which the dialog neither checks nor reads, last.
enum class ModemString {
    Init,
    Reset,
    Answer,
    Connect,
    OK,
    Error,
    Busy,
    NoDialtone,
    NoCarrier,
    NoAnswer,
    Delay,
    Ring,
    Dial,
};
inline constexpr std::size_t kModemStringCount = std::size_t(ModemString::Dial) + 1;

// Where the settings dialog puts the edit box of a string.
enum class EditColumn {
    Commands, // the left column
    Messages, // the right column
    Hidden,   // not shown: no label, no width, no check, never read back
};

// One modem string. A place is the string's position in one order, counted
// from 0 among the strings that have one.
struct ModemStringRec {
    ModemString id;

    // The settings file: the value's name in group "Модем2", its text when the
    // file has none, the text of the record it fills, and its place among the
    // modem strings of the group (they follow "Порт" and "Скорость").
    const char* key;
    const char* def;
    QString TMainConfig::*field;
    int storedAt;

    // The settings dialog: the edit box, its object name and label, its column
    // and its place among the edit boxes as they are made (the tab order), the
    // longest text the operator may type, the width of the box in characters
    // and the box's help topic.
    ConfigControl control;
    const char* objectName;
    const char* label; // nullptr for the hidden box; ModemStringLabel shows it
    EditColumn column;
    int shownAt;
    int maxLength;
    int width; // 0 for the hidden box
    int help;

    // The dialog's check, which confirms nothing shorter than minLength and
    // shows `message` then (ModemStringMessage); the hidden string has none.
    int minLength;
    const char* message;

    // The start-up check: the place in its list of texts that must not be
    // empty; -1 for a text that may be.
    int requiredAt;

    // The modem catalogue: the text of the chosen model's row, or nullptr for
    // a string that takes its default whatever the model; and the place in the
    // order the texts are put into the edit boxes.
    const char* TModemData::*model;
    int filledAt;
};

// Every modem string, in the order of ModemString.
std::span<const ModemStringRec> ModemStrings();

// The modem strings that have a place in the order `place` (one of the
// members ending in "At"), in that order.
std::vector<const ModemStringRec*> ModemStringsBy(int ModemStringRec::*place);

// The label of the string's edit box and the message of its check, in the
// language of the screen (the table holds the Russian texts); empty for the
// hidden string.
QString ModemStringLabel(const ModemStringRec& s);
QString ModemStringMessage(const ModemStringRec& s);

} // namespace config
