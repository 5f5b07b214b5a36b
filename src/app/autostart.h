#pragma once
// Autostart at login: the desktop entry $XDG_CONFIG_HOME/autostart/lork-alarm.desktop
// (~/.config when the variable is unset), which the desktop session starts
// when the user logs in. The station works in its working directory, so the
// entry names that directory (Path=) and the program by its absolute path
// (Exec=), both as they are when the entry is made.
//
// `lork-alarm --autostart on|off` runs this without a display.

#include <QString>

namespace app {

// The autostart entry of this user.
QString AutostartEntryPath();

// The text of the entry that starts `program` in `workDir` (both absolute),
// escaped as desktop entries want it.
QByteArray AutostartEntry(const QString& program, const QString& workDir);

// The Exec= value that runs `program` without arguments: quoted when the
// path holds a character the launcher would read otherwise, "%" doubled, and
// backslashes written for the string value and for the quoting.
QString DesktopExecValue(const QString& program);
// A Path= (or any string) value: backslash, tab, newline and carriage return
// escaped, and a blank at either end kept as "\s".
QString DesktopStringValue(const QString& text);

struct AutostartOutcome {
    int exitStatus = 0; // 0 done, 1 the entry could not be written or removed, 2 bad value
    QString line;       // what was done (exit status 0), else the error
};

// `value` "on": writes the entry for `program` in `workDir`; "off": removes
// it (nothing to do when there is none). Any other value changes nothing.
AutostartOutcome SetAutostart(const QString& value, const QString& program, const QString& workDir);

} // namespace app
