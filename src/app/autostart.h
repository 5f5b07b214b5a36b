#pragma once
// Autostart at login: the desktop entry $XDG_CONFIG_HOME/autostart/lork-alarm.desktop
// (~/.config when the variable is unset), which the desktop session starts
// when the user logs in. The entry starts the program by its absolute path,
// as it is when the entry is made, with --from-menu (Exec=): the station then
// runs in the working directory stored in its settings (app/workdir.h), which
// "on" sets to the directory it is run in.
//
// `lork-alarm --autostart on|off` runs this without a display.

#include "config/mainconfig.h"

#include <QString>

namespace app {

// The autostart entry of this user.
QString AutostartEntryPath();

// The text of the entry that starts `program` (absolute) with --from-menu,
// escaped as desktop entries want it.
QByteArray AutostartEntry(const QString& program);

// The Exec= value that runs `program` with `option` (a plain word, or
// nothing): the program quoted when the path holds a character the launcher
// would read otherwise, "%" doubled, and backslashes written for the string
// value and for the quoting.
QString DesktopExecValue(const QString& program, const QString& option = {});
// A string value: backslash, tab, newline and carriage return
// escaped, and a blank at either end kept as "\s".
QString DesktopStringValue(const QString& text);

struct AutostartOutcome {
    int exitStatus = 0; // 0 done, 1 the entry could not be written or removed, 2 bad value
    QString line;       // what was done (exit status 0), else the error
};

// `value` "on": stores `workDir` as the working directory in `store` and
// writes the entry for `program`; "off": removes the entry (nothing to do
// when there is none), the stored directory kept for the menu. Any other value
// changes nothing.
AutostartOutcome SetAutostart(const QString& value, const QString& program, const QString& workDir,
                              const config::SettingsStore& store);

} // namespace app
