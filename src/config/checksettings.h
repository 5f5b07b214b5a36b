#pragma once
// The start-up check of the settings: load, normalise, make the working
// directories, then check the texts (the line opens and sets up the port the
// settings name). (The report
// file in "Отчеты" is the records' business: the station makes it right after
// this check.) It reports nothing itself; the caller shows the message and the
// settings dialog when it returns false.

#include "config/mainconfig.h"

#include <QDir>

#include <vector>

namespace config {

inline constexpr const char* kNoPort = "нет"; // the Port text for "no port"
inline constexpr int kFallbackSpeed = 9600;

// The working directories made under the working directory.
inline constexpr const char* kWorkingDirs[] = {"Архив", "Отчеты", "Копии"};

// "1".."8" become "COM1".."COM8", "0" becomes "нет"; any other text stays.
QString NormalisePort(const QString& port);

// The speed the port is set to for a Speed text: the number, or 9600 when the
// text is not a decimal number or lies outside the speeds of SpeedList().
int PortSpeed(const QString& speed);

// Loads `config` from `store` and checks it; true when every check passed.
// Every step runs even after a failed one.
bool CheckSettings(TMainConfig& config, const SettingsStore& store, const QDir& workDir);

// One value the check refuses: its name in the settings file (a modem
// table's with its group before it: "Модем2/OK", "Линия3/Скорость"), its text
// as loaded, and what is wrong.
struct SettingsFault {
    QString key;
    QString value;
    QString problem;
    // A fault of a group as a whole (a line group the station does not read):
    // `key` is the group's name, and there is no value.
    bool wholeGroup = false;
};

// A fault on one line, as the site check and the event log show it:
// `key = "value": problem`, or `group: problem` for a whole group.
QString FaultLine(const SettingsFault& fault);

// The checks of the texts, in the order CheckSettings runs them, on settings
// loaded and normalised; the faults they find (none: they pass).
std::vector<SettingsFault> TextFaults(const TMainConfig& config);

// The checks of the further lines (mainconfig.h, kMaxLines), with `first`
// the first line's settings loaded and normalised. For each line read from
// `store`, in order: a port that is empty or is the port of a line before it
// (the first line's among them; "нет" is no port and shares none), a speed
// that is not a number from the first to the last of SpeedList() (the port
// would be set to 9600), and the modem strings TextFaults requires, empty;
// then every group named "Линия…" that the station does not read: beyond
// kMaxLines, not a line's name, or after a gap. The first line's own values
// are TextFaults' and the port check's, as they always were.
std::vector<SettingsFault> LineFaults(const TMainConfig& first, const SettingsStore& store);

// The event-log lines of LineFaults at start, one per fault, with the
// settings of `store` loaded and normalised as the check does; none for a
// site with one line.
QStringList LineFaultLog(const SettingsStore& store);

// The check as the site check runs it: load and normalise as CheckSettings
// does, then the port, the texts and the further lines. Nothing is made and
// the port is not opened: it is looked at as a file (there, a character
// device, readable and writable), so a port that another program holds still
// passes here. The further lines' ports are not looked at: a further line
// whose port is missing is opened again and again while the others answer.
std::vector<SettingsFault> InspectSettings(TMainConfig& config, const SettingsStore& store);

} // namespace config
