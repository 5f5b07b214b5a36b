#pragma once
// The rules of the settings dialog, apart from its window: which port names
// it offers, which speed and picture item it shows for the settings, the
// twelve checks of the modem strings, and the confirm: the port and speed
// taken over (the line then reopens its port at once), the checks, the
// settings taken over and saved.
//
// The confirm assigns Port and Speed before any check; a refused confirm is
// not undone (the settings hold the new port and speed, the port stays as the
// attempt left it), and only a confirm that passes every check stores
// anything.

#include "config/mainconfig.h"
#include "config/modemstrings.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>
#include <span>

namespace config {

// What the dialog holds when "Готово" is pressed.
struct ConfigChoice {
    QString Port;  // the text of the port list; empty when no port is selected
    QString Speed; // the SpeedList entry of the selected speed item
    // The texts of the modem edit boxes the dialog reads, by ModemString; the
    // hidden Dial's stays empty.
    std::array<QString, kModemStringCount> ModemTexts;
    int PictItem = -1; // the selected picture item, -1 when none is

    QString& Text(ModemString s) { return ModemTexts[std::size_t(s)]; }
    const QString& Text(ModemString s) const { return ModemTexts[std::size_t(s)]; }
};

// One modem string as the dialog checks it: its edit box (control), its text
// in the choice (id), its setting (field), the shortest text accepted
// (minLength) and the message when it is shorter (message).
using ModemEditRule = ModemStringRec;

// The twelve modem strings the dialog shows, reads and checks, in the order
// they are checked.
std::span<const ModemEditRule> ModemEditRules();

// A refused confirm: the message to show, the control to focus and the line
// (0 for the first) whose settings it is in.
struct ConfigRefusal {
    QString message;
    ConfigControl focus;
    int line = 0;
};

// The refusal of a port that does not open: the Russian text, and the text of
// the box in the language of the screen. The refusals' messages are screen
// texts: the box shows them and nothing records them.
inline constexpr const char* kPortRefusedText =
    QT_TRANSLATE_NOOP("config::SettingsDialog",
                      "Назначенный порт коммуникаций не существует или занят другим приложением");
QString PortRefusedText();

// The first of the twelve checks that `choice` fails, or nothing.
std::optional<ConfigRefusal> CheckModemTexts(const ConfigChoice& choice);

// The port names the dialog offers: those the system lists, in that order,
// and after them the configured port when the system does not list it (a
// pseudo-terminal, the simulated port, an adapter that is unplugged), so that
// confirming the dialog never changes the port by itself. "нет" and an empty
// text are not offered: they name no port.
QStringList OfferedPorts(const QStringList& systemPorts, const QString& configured);

// The speed item shown for a Speed text: its index in SpeedList(), the last
// (115200) when the text is not among them.
int SpeedItem(const QString& speed);

// The picture item shown for a Pict text: Pict / 2 (0 when Pict is not a
// decimal number), -1 (no item) outside 0..9.
int PictItem(const QString& pict);
inline constexpr int kPictItems = 10;

// "Готово", first step: Port and Speed assigned. The line then closes its
// port, reopens and sets it up and sends "AT\r"; a port that does not open
// is refused with kPortRefusedText.
void TakePort(TMainConfig& config, const ConfigChoice& choice);
// "Готово", once the port is open: the twelve checks, then the modem strings
// and Pict taken over and the settings saved. The refusal of the first step
// that fails, or nothing when the settings are confirmed and saved.
std::optional<ConfigRefusal> ConfirmSettings(TMainConfig& config, const SettingsStore& store,
                                             const ConfigChoice& choice);
// The same for several lines: `lines[0]` is the first line's settings (the
// main table and "Модем2"), the others the further lines', each with its
// choice, their ports already taken over and open. Every line's checks come
// first (a refusal names its line), then every line's strings are taken over,
// Pict from the first choice, and the settings saved with the further lines
// as their groups.
std::optional<ConfigRefusal> ConfirmLines(std::span<TMainConfig* const> lines,
                                          const SettingsStore& store,
                                          std::span<const ConfigChoice> choices);

} // namespace config
