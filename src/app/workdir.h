#pragma once
// The station's working directory, by how it was started.
//
//   lork-alarm                in the current directory (a start from a shell)
//   lork-alarm --workdir DIR  in DIR, which is stored in the settings file
//   lork-alarm --from-menu    in the stored directory: the menu entry and the
//                             autostart entry pass this option, since a
//                             desktop launcher starts the program in the home
//                             folder
//
// Nothing here shows anything: the caller shows the fault (a box, for a start
// from the menu has no terminal).

#include "config/mainconfig.h"

#include <QString>

#include <functional>
#include <optional>

namespace app {

inline constexpr const char* kFromMenuOption = "--from-menu";
// The autostart entry's: a start from the menu that nobody watches, so that a
// port missing at the start is shown failed and tried again, not refused.
inline constexpr const char* kAtLoginOption = "--at-login";
inline constexpr const char* kWorkDirOption = "--workdir";

enum class Launch {
    Shell, // the current directory, or the one of --workdir
    Menu,  // the stored directory
};

// The absolute path of the directory `arg` of --workdir (relative to the
// current directory), or nothing with `error` set ("DIR: not a directory").
std::optional<QString> WorkDirArgument(const QString& arg, QString* error);

struct WorkDirChoice {
    QString dir;   // absolute; empty when there is none
    QString fault; // why there is none (for the operator, in the station's language)
};

// The working directory of a start: `given` (the absolute path of --workdir,
// stored in `store` first) or `current` for a start from a shell, the stored
// one for a start from the menu. A start from the menu without a stored
// directory, or whose directory is gone, gets a fault that says how to set it.
WorkDirChoice ChooseWorkDir(Launch launch, const std::optional<QString>& given,
                            const QString& current, const config::SettingsStore& store);

// ChooseWorkDir, with the current directory of the process, then made the
// current directory. A fault is handed to `showFault`; false when the
// station is not to start (no directory, or it cannot be entered).
bool EnterWorkDir(Launch launch, const std::optional<QString>& given,
                  const config::SettingsStore& store,
                  const std::function<void(const QString&)>& showFault);

} // namespace app
