/*
 * Turns a row of modem presets into texts for the settings dialog's edit boxes. Which box takes
 * which text, and in what order, is read from the modem strings' table through filledAt, so
 * another modem needs only another row here. The results hold pointers, not copies, so the strings
 * of a row passed in must outlive them.
 */
#include "config/modemcatalogue.h"

#include <QCoreApplication>

namespace config {
namespace {

// The initialisers are positional and all four fields are plain strings, so swapped columns would
// still compile. The longest Init text has 36 characters, within the 40 that InitEdit's row
// allows.
const TModemData kModemData[] = {
    // The first row is the station's own; the others are modems' names.
    {QT_TRANSLATE_NOOP("config::ModemCatalogue", "< Простейший вариант >"), "AT&F", "00",
     "NO DIALTONE"},
    {"1&1 Direkt Speedster 14400", "AT&FB0\\N2M2L2S10=50", "00/REL", "NO DIALTONE"},
    {"AMBIENT 56K External (CNET V.90/56K)", "AT&FM2S10=50", "00/", "NO DIALTONE"},
    {"Bullete 1414 mx", "AT&FV1&D2B0M2L2S10=50", "00 ALT", "NO DIALTONE"},
    {"Conexant External PnP V.92 (ACORP Sprinter@56K)", "AT&FM2S95=3S10=50", "00/ARQ",
     "NO DIALTONE"},
    {"Conexant SC56D Ext V.92 (ACORP 56EMSF-2)", "AT&FM2S95=3S10=50", "00/ARQ", "NO DIALTONE"},
    {"D-Link DFM-562E External Modem", "AT&FM2S95=3S10=50", "00/ARQ", "NO DIALTONE"},
    {"Eline V1433VQE-U 336 PNP", "AT&FM2S10=50", "00/", "NO DIALTONE"},
    {"FMAR098 External 56k bps Data Fax Voice", "AT&F&U1M2S10=50", "00/", "NO DIALTONE"},
    {"Genius GM56E-V External PnP", "AT&F&U1M2S10=50", "00/", "NO DIALTONE"},
    {"Intel 2400+", "AT&FB0\\N2M2L2S10=50", "00/REL", "NO DIALTONE"},
    {"LASAT SAFIRE 288 Plug & Play", "AT&FM2S95=3S10=50+MS=11,1,2400,19200", "00/ARQ",
     "NO DIALTONE"},
    {"Rockwell 33.3 DPF External PnP (ACORP 336EMS)", "AT&FM2S95=3S10=50+MS=11,1,2400,19200",
     "00/ARQ", "NO DIALTONE"},
    {"Rockwell 56K ACF II Fax+Data+Voice (ELine V1456VQE)", "AT&FM2S95=3S10=50+MS=11,1,2400,19200",
     "00/ARQ", "NO DIALTONE"},
    {"Rockwell External V.90 K56 Voice (ACORP 56EMSF)", "AT&FM2S95=3S10=50+MS=11,1,2400,19200",
     "00/ARQ", "NO DIALTONE"},
    {"USR Sportster Vi 14.4", "AT&FM2&B1&M5S10=50", "00/ARQ", "NO DIAL TONE"},
    {"U.S. Robotics 33.600 V.Everything", "AT&FM2&B1&M5S10=50", "00/ARQ", "NO DIAL TONE"},
    {"U.S. Robotics 56K FAX EXT", "AT&FM2&B1&M5S10=50&N10&U3", "00/ARQ", "NO DIAL TONE"},
    {"U.S. Robotics 56K V.92 USB Faxmodem", "AT&FM2&B1&M5S10=50", "00/ARQ", "NO DIAL TONE"},
    {"Viva 24m Computer Peripherals", "AT&FB0\\N2M2L2S10=50", "00/REL", "NO DIALTONE"},
    {"ZyXEL Omni56K", "AT&FM2S10=50X7&N17", "00/ARQ", "NO DIALTONE"},
};

} // namespace

QString ModemShownName(const TModemData& row) {
    // Qt returns the source text when it finds no translation, which is how the unmarked model
    // names come through unchanged.
    return QCoreApplication::translate("config::ModemCatalogue", row.Name);
}

std::span<const TModemData> ModemCatalogue() {
    return kModemData;
}

std::vector<CatalogueText> CatalogueTexts(const TModemData& row) {
    std::vector<CatalogueText> texts;
    // A set model picks Init, Connect or NoDialtone out of the row. "Intel 2400+" thus gives its
    // own Init text, "00/REL" and "NO DIALTONE", then the default "NO CARRIER".
    for (const ModemStringRec* s : ModemStringsBy(&ModemStringRec::filledAt))
        texts.push_back({s->control, s->model ? row.*s->model : s->def});
    return texts;
}

std::vector<CatalogueText> CatalogueFixedTexts() {
    std::vector<CatalogueText> texts;
    // The strings with a model hold places 0 to 2, so the result covers places 3 to 12, from "NO
    // CARRIER" to "ATA".
    for (const ModemStringRec* s : ModemStringsBy(&ModemStringRec::filledAt))
        if (!s->model)
            texts.push_back({s->control, s->def});
    return texts;
}

} // namespace config
