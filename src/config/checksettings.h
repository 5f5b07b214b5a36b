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

// One value the check refuses: its name in the settings file (the modem
// table's with "Модем2/" before it), its text as loaded, and what is wrong.
struct SettingsFault {
    QString key;
    QString value;
    QString problem;
};

// The checks of the texts, in the order CheckSettings runs them, on settings
// loaded and normalised; the faults they find (none: they pass).
std::vector<SettingsFault> TextFaults(const TMainConfig& config);

// The check as the site check runs it: load and normalise as CheckSettings
// does, then the port and the texts. Nothing is made and the port is not
// opened: it is looked at as a file (there, a character device, readable and
// writable), so a port that another program holds still passes here.
std::vector<SettingsFault> InspectSettings(TMainConfig& config, const SettingsStore& store);

} // namespace config
