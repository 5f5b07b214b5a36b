#pragma once
// The catalogue of known modem models behind the settings dialog's button
// "Создать типичный набор строк управления и сообщений модема": a chosen row
// gives the initialisation command, the connect message and the no-dial-tone
// message; the other modem strings get the same texts for every row. Nothing
// here is stored: the texts go into the dialog's edit boxes, and reach the
// settings only when the dialog is confirmed.

#include "config/settingsdialog.h"

#include <span>

namespace config {

// One row of the catalogue, every text exactly as the modem wants it
// (backslashes included).
struct TModemData {
    const char* Name; // the text shown in the list
    const char* Init;
    const char* Connect;
    const char* NoDialtone;
};

// The 21 rows, in the order the list shows them.
std::span<const TModemData> ModemCatalogue();

// A text put into one edit box of the settings dialog whatever the row.
struct FixedModemText {
    ConfigControl control;
    const char* text;
};

// The ten fixed texts, in the order they are put into their edit boxes; the
// hidden DialEdit is among them.
std::span<const FixedModemText> CatalogueFixedTexts();

} // namespace config
