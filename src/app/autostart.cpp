/*
 * Turns login start on or off for the current user by writing or deleting one desktop entry, and
 * reports the result as an exit status with a single line of text. Switching on stores the working
 * directory first, then builds the entry's text and saves it. The program path passes through two
 * layers of escaping on the way: quoting for the command line, then escaping for the string value
 * that holds it.
 */
#include "autostart.h"

#include "app/workdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace app {

namespace {

// Characters that make the launcher split or interpret an unquoted argument.
constexpr QStringView kReserved = u" \t\n\"'\\><~|&;$*?#()`";

// A path in the one line of the outcome: a line break or tab in it shown as
// \n, \r, \t.
QString OnOneLine(QString path) {
    // For display only: a backslash already in the path is left alone, so the result can't be
    // turned back into the path.
    return path.replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\t', QStringLiteral("\\t"));
}

} // namespace

QString AutostartEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/lork-alarm.desktop");
}

QString DesktopStringValue(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Blanks inside the text stay as they are: " a b " becomes "\sa b\s".
        const QChar c = text[i];
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u' ' && (i == 0 || i == text.size() - 1)) // readers trim the value
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString DesktopExecValue(const QString& program, const QString& option) {
    QString arg;
    bool quote = false;
    for (const QChar c : program) {
        // One reserved character anywhere puts the whole path in quotes, not just that part.
        if (kReserved.contains(c))
            quote = true;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            arg += u'\\';
        if (c == u'%')
            arg += u'%'; // a field code otherwise
        arg += c;
    }
    // Without a reserved character nothing but "%" has been escaped.
    if (quote)
        arg = u'"' + arg + u'"';
    // Added after the closing quote, so the launcher sees the option as a separate argument.
    if (!option.isEmpty())
        arg += u' ' + option;
    // This must come last, because a reader undoes the string escapes before the quoting. The path
    // /a$b becomes "/a\$b" above and "/a\\$b" here, quotes included.
    return DesktopStringValue(arg);
}

QByteArray AutostartEntry(const QString& program) {
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=LORK Alarm\n"
                                        "Name[ru]=ЛОРК Сигнализация\n"
                                        "Comment=The alarm centre, started at login\n"
                                        "Exec=%1\n"
                                        "Icon=lork-alarm\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(DesktopExecValue(program, QString::fromUtf8(kAtLoginOption)));
    return text.toUtf8();
}

AutostartOutcome SetAutostart(const QString& value, const QString& program, const QString& workDir,
                              const config::SettingsStore& store) {
    const QString path = AutostartEntryPath();
    const QString shown = OnOneLine(path);
    if (value == u"on") {
        // Done before the entry is written, since the started program relies on the stored
        // directory; on failure no entry is written.
        if (!store.SetWorkDir(workDir))
            return {1, QStringLiteral("autostart: cannot store the working directory in %1")
                           .arg(OnOneLine(store.Path()))};
        const QString dir = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(dir))
            return {1, QStringLiteral("autostart: cannot make the folder %1").arg(OnOneLine(dir))};
        // QSaveFile replaces the target only in commit(), so a failed write leaves an earlier
        // entry whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(AutostartEntry(program)) < 0 ||
            !file.commit())
            return {
                1, QStringLiteral("autostart: cannot write %1: %2").arg(shown, file.errorString())};
        // One arg call fills all three places, so a path containing "%2" is not taken for a
        // placeholder.
        return {0, QStringLiteral("autostart on: %1 starts %2 in %3 (the working directory "
                                  "stored for the menu and login)")
                       .arg(shown, OnOneLine(program), OnOneLine(workDir))};
    }
    if (value == u"off") {
        QFile file(path);
        // exists() follows links and is false for a dangling one; the second test lets such a link
        // be removed too.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return {0, QStringLiteral("autostart off: there was no %1").arg(shown)};
        if (!file.remove())
            return {
                1,
                QStringLiteral("autostart: cannot remove %1: %2").arg(shown, file.errorString())};
        return {0, QStringLiteral("autostart off: %1 removed").arg(shown)};
    }
    // The match is exact, so "On" or an empty value ends here.
    return {2, QStringLiteral("--autostart takes on or off, not \"%1\"").arg(OnOneLine(value))};
}

} // namespace app
