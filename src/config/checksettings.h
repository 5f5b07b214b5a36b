#pragma once
// The start-up check of the settings: load, normalise, make the working
// directories, open and set up the port, then check the texts. (The report
// file in "Отчеты" is the records' business: the station makes it right after
// this check.) It reports nothing itself; the caller shows the message and the
// settings dialog when it returns false.

#include "config/mainconfig.h"

#include <QDir>

namespace serial {
class Port;
}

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
bool CheckSettings(TMainConfig& config, const SettingsStore& store, serial::Port& port,
                   const QDir& workDir);

} // namespace config
