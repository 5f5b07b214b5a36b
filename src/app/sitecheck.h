#pragma once
// The site check, `lork-alarm --check [DIR]`: what a station started in the
// working directory DIR would make of it and of this user's settings, found
// by the station's own loaders. Nothing is started, opened, locked, made or
// written: the passports and mask files are only read, the port is only
// looked at (see config::InspectSettings).

#include "config/checksettings.h"
#include "config/exchanges.h"
#include "config/mainconfig.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace app {

struct SiteCheck {
    config::ExchangeRegister exchanges; // as the start-up scan builds it
    QStringList refusals;               // the messages the scan shows, in the order it shows them
    QStringList notRead;                // the lines the scan writes into the event log
    QString settingsPath;
    bool settingsFileFound = false;
    config::TMainConfig settings; // loaded and normalised as the check does
    std::vector<config::SettingsFault> settingsFaults;

    // The station would start and load every exchange there is: the settings
    // pass, at least one exchange, no passport refused, every file read.
    bool Complete() const;
};

SiteCheck CheckSite(const QDir& workDir, const config::SettingsStore& store);

// The report for a site engineer, lines ending in "\n".
QString SiteReport(const QDir& workDir, const SiteCheck& check);

// The sensors whose bits `mask` sets (bit n-1 for sensor n), runs of three or
// more as a range: "1-5, 9"; "none" when there is none.
QString SensorList(quint32 mask);

// A message when the directory `path` (its bytes, as given on the command
// line) is no directory that can be read; nothing when it is one.
std::optional<QString> DirectoryProblem(const QByteArray& path);

// The whole command: `dir` (the current directory when not given) checked
// with the settings store of this user, the report on standard output.
// Returns the exit status: 0 when the check is complete (SiteCheck::Complete),
// 1 when it is not, 2 after a message on standard error when `dir` is no
// directory that can be read.
// Then each destination of the events is tried (see CheckDestinations): a
// destination that does not answer makes the status 1 too.
int RunSiteCheck(const std::optional<QByteArray>& dir);
inline constexpr std::chrono::seconds kDestinationCheckLimit{5};

} // namespace app
