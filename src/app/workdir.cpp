/*
 * Settles the directory the station works in and makes it the process's current one. EnterWorkDir
 * gets a directory and a fault text from ChooseWorkDir: a fault beside a directory is only a
 * warning, a fault without one stops the start. A shell start can write the settings store; any
 * other start only reads it.
 */
#include "app/workdir.h"

#include "app/sitecheck.h"

#include <QDir>
#include <QFile>

namespace app {
namespace {

QString HowToSet() {
    return QStringLiteral("Задайте её один раз командой в терминале:\n"
                          "    lork-alarm --workdir ПАПКА\n"
                          "где ПАПКА — рабочая папка станции (в ней лежат папки АТС).");
}

} // namespace

// A relative `arg` is resolved against the current directory, so call this before EnterWorkDir
// changes that: from /srv/a, "../b" gives /srv/b. `error` must not be null and is written only on
// failure.
std::optional<QString> WorkDirArgument(const QString& arg, QString* error) {
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(arg));
    if (const std::optional<QString> problem = DirectoryProblem(QFile::encodeName(path))) {
        *error = QStringLiteral("%1: %2").arg(arg, *problem);
        return std::nullopt;
    }
    return path;
}

WorkDirChoice ChooseWorkDir(Launch launch, const std::optional<QString>& given,
                            const QString& current, const config::SettingsStore& store) {
    if (launch == Launch::Shell) {
        if (!given)
            return {current, {}};
        // A failed save still returns the directory, so this run goes on.
        if (!store.SetWorkDir(*given))
            return {*given,
                    QStringLiteral("Рабочая папка %1 не сохранена: файл настроек %2 не записан. "
                                   "Запуск из меню её не найдёт.")
                        .arg(*given, store.Path())};
        return {*given, {}};
    }
    const QString stored = store.WorkDir();
    if (stored.isEmpty())
        return {{},
                QStringLiteral("Рабочая папка станции не задана: станция, запущенная из меню "
                               "или при входе в систему, работает в ней.\n") +
                    HowToSet()};
    std::optional<QString> problem = DirectoryProblem(QFile::encodeName(stored));
    // Tested last so that its text replaces DirectoryProblem's: a relative path may well exist,
    // but only as seen from wherever this launch began.
    if (QDir::isRelativePath(stored))
        problem = QStringLiteral("это не полный путь");
    if (problem)
        return {{},
                QStringLiteral("Рабочая папка станции %1 недоступна: %2.\n").arg(stored, *problem) +
                    HowToSet()};
    return {stored, {}};
}

bool EnterWorkDir(Launch launch, const std::optional<QString>& given,
                  const config::SettingsStore& store,
                  const std::function<void(const QString&)>& showFault) {
    const WorkDirChoice choice = ChooseWorkDir(launch, given, QDir::currentPath(), store);
    if (!choice.fault.isEmpty())
        showFault(choice.fault);
    if (choice.dir.isEmpty())
        return false;
    // Entering can still fail after the choice, for instance when the directory has since been
    // removed.
    if (!QDir::setCurrent(choice.dir)) {
        showFault(QStringLiteral("Рабочая папка станции %1 недоступна.\n").arg(choice.dir) +
                  HowToSet());
        return false;
    }
    return true;
}

} // namespace app
