#pragma once
// The catalogue of known modem models behind the settings dialog's button
// "Создать типичный набор строк управления и сообщений модема": a chosen row
// gives the initialisation command, the connect message and the no-dial-tone
// message; the other modem strings get their defaults whatever the row (the
// modem strings' table says which string takes what, and in which order the
// texts are put into the edit boxes). Nothing here is stored: the texts go into
// the dialog's edit boxes, and reach the settings only when the dialog is
// confirmed.

#include "config/modemstrings.h"

#include <span>
#include <vector>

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
// A row's name as the list shows it: the first row's in the language of the
// screen, a modem's as it is.
QString ModemShownName(const TModemData& row);

// A text the catalogue puts into one edit box of the settings dialog.
struct CatalogueText {
    ConfigControl control;
    const char* text;
};

// The texts a chosen row puts into the edit boxes, every modem string's, in
// the order they are put; the hidden DialEdit is among them.
std::vector<CatalogueText> CatalogueTexts(const TModemData& row);

// The ten texts that are the same whatever the row, in the order they are put.
std::vector<CatalogueText> CatalogueFixedTexts();

} // namespace config
