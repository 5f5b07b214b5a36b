// `lork-alarm --autostart on|off` run as a process in a working directory of
// its own, with a configuration folder of its own: the entry it writes is read
// back the way a desktop session reads it (string escapes, field codes,
// quoting of Exec), so a path the launcher would split or misread fails. That
// entry and the menu entry, run the way a launcher runs them (from another
// folder), start the station in the stored working directory.
#include "app/runcontrol.h"
#include "config/mainconfig.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <unistd.h>

using namespace testsupport;

namespace {

// The keys of group [Desktop Entry], values as written.
std::map<QString, QString> DesktopEntryKeys(const QByteArray& text) {
    std::map<QString, QString> keys;
    bool inGroup = false;
    // Lines are split on the newline only, so escapes inside a value stay as written here;
    // ReadString turns them into characters later.
    for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
        // The flag drops at the next header, so an Exec of a later group cannot replace the one of
        // [Desktop Entry].
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]";
        // The first "=" ends the key, so "Exec=a=b" gives the key "Exec" and the value "a=b".
        const qsizetype eq = line.indexOf(u'=');
        // eq > 0 drops lines without "=" (-1) and lines with an empty key (0). When a key comes
        // twice, the later line wins.
        if (inGroup && eq > 0 && !line.startsWith(u'#'))
            keys[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return keys;
}

// A string value with its escapes \s \n \t \r \\ read; nothing on any other.
std::optional<QString> ReadString(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            out += value[i];
            continue;
        }
        // The index moves on to the character after the backslash; a backslash that ends the value
        // has none and makes the whole value unreadable.
        if (++i == value.size())
            return std::nullopt;
        static const std::map<char16_t, QChar> kEscapes = {
            {u's', u' '}, {u'n', u'\n'}, {u't', u'\t'}, {u'r', u'\r'}, {u'\\', u'\\'}};
        const auto it = kEscapes.find(value[i].unicode());
        if (it == kEscapes.end())
            return std::nullopt;
        out += it->second;
    }
    return out;
}

// The arguments an Exec value runs, as a launcher reads them: the string
// escapes, then "%%" as "%" (any other field code refused, none is expected
// here), then the arguments split at blanks outside double quotes, where \"
// \` \$ \\ stand for the character. An unquoted reserved character, an
// unknown escape or an open quote gives nothing.
std::optional<QStringList> ExecArguments(const QString& value) {
    // Two layers are undone in turn, string escapes first and quoting second. A backslash in a
    // path is therefore four in the file: ReadString makes two of them, and the quoted part below
    // makes one. A dollar sign is written \\$ in the file, becomes \$ and then $.
    const std::optional<QString> text = ReadString(value);
    if (!text)
        return std::nullopt;
    QString line;
    for (qsizetype i = 0; i < text->size(); ++i) {
        line += (*text)[i];
        // The first "%" is already in the line when this looks at the next character. Stepping the
        // index here skips the second "%", so "100%%" becomes "100%", while "%f" or a "%" at the
        // very end is refused.
        if ((*text)[i] == u'%' && (++i == text->size() || (*text)[i] != u'%'))
            return std::nullopt;
    }
    QStringList args;
    QString arg;
    // Tells an empty quoted argument from no argument at all: "" sets it without adding a
    // character and still yields one empty string, while a run of blanks yields nothing.
    bool inArg = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u' ') {
            if (inArg)
                args << arg;
            arg.clear();
            inArg = false;
        } else if (c == u'"') {
            inArg = true;
            // Starts after the opening quote and stops on the closing one, which the outer loop
            // then steps over. The argument stays open after that, so a"b c"d is the single
            // argument ab cd.
            for (++i; i < line.size() && line[i] != u'"'; ++i) {
                if (line[i] == u'\\') {
                    // On success the index rests on the escaped character, which the append below
                    // takes; the backslash itself is dropped.
                    if (++i == line.size() || !QStringView(u"\"`$\\").contains(line[i]))
                        return std::nullopt;
                } else if (QStringView(u"`$").contains(line[i])) {
                    return std::nullopt;
                }
                arg += line[i];
            }
            // The inner loop ran off the end, so no closing quote was found.
            if (i == line.size())
                return std::nullopt;
        } else if (QStringView(u"\t\n'\\><~|&;$*?#()`").contains(c)) {
            // A tab or newline gets here only through \t or \n in the value, and counts as
            // reserved, not as a separator like the blank.
            return std::nullopt;
        } else {
            arg += c;
            inArg = true;
        }
    }
    // The last argument has no blank after it to close it. An empty value ends here as an empty
    // list, not as nothing, so callers have to check for both.
    if (inArg)
        args << arg;
    return args;
}

// The code is -1 for a run that crashed, which matches none of the exit codes the tests expect (0,
// 1 and 2).
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Each test gets a new fixture, so folders, settings and m_env start afresh. The configuration
// folder is only named in SetUp, not created, so a test that puts something there itself has to
// make it first.
class Autostart : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.IsValid());
        ASSERT_TRUE(m_root.isValid());
        m_config = m_root.filePath("config");
        m_work = m_root.filePath("work");
        ASSERT_TRUE(QDir().mkpath(m_work));
        m_env = m_home.Environment();
        // This changes the environment of the child processes only. The test process keeps its
        // own, which is why Store() opens the settings by full path.
        m_env.insert("XDG_CONFIG_HOME", m_config);
    }

    QString EntryPath() const { return m_config + "/autostart/lork-alarm.desktop"; }
    config::SettingsStore Store() const {
        return config::SettingsStore(m_config + "/НПФ Велтра/ЛОРК_ЗЛК.conf");
    }

    // Runs `program` (the station by default) with `args` in `dir` (the
    // working directory by default).
    Outcome Run(const QStringList& args, const QString& program = LORK_ALARM_BIN,
                const QString& dir = {}) {
        // The arguments go to the program as a list with no shell between, so blanks and quotes in
        // paths arrive unchanged.
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(dir.isEmpty() ? m_work : dir);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(15000)) << program.toStdString();
        // An exit code means something only after a normal exit.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    // A copy of the station at <root>/<folder>/lork-alarm.
    QString CopyOfStation(const QString& folder) {
        const QString dir = m_root.filePath(folder);
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString copy = dir + "/lork-alarm";
        // QFile::copy carries the permissions over, so the copy can be run, and it fails rather
        // than overwrite an existing file.
        EXPECT_TRUE(QFile::copy(LORK_ALARM_BIN, copy));
        return copy;
    }

    StationHome m_home;
    QTemporaryDir m_root;
    QString m_config, m_work;
    QProcessEnvironment m_env;
};

struct Place {
    const char* name;
    const char* programFolder; // empty: the station where it was built
    const char* workFolder;
};

// GoogleTest finds this by its name and the parameter's type; without it a failure would print the
// struct as raw bytes.
void PrintTo(const Place& place, std::ostream* os) {
    *os << place.name;
}

// A class of its own, because GoogleTest does not let TEST_F and TEST_P share one suite name.
class AutostartOn : public Autostart, public ::testing::WithParamInterface<Place> {};

TEST_P(AutostartOn, WritesAnEntryThatStartsThisProgramInTheStoredWorkingDirectory) {
    const Place& place = GetParam();
    // For the built station the entry is expected to hold the path with symbolic links resolved.
    const QString program = *place.programFolder
                                ? CopyOfStation(QString::fromUtf8(place.programFolder))
                                : QFileInfo(LORK_ALARM_BIN).canonicalFilePath();
    const QString work = m_root.filePath(QString::fromUtf8(place.workFolder));
    ASSERT_TRUE(QDir().mkpath(work));

    const Outcome on = Run({"--autostart", "on"}, program, work);
    ASSERT_EQ(on.code, 0) << on.err.toStdString();
    EXPECT_EQ(on.out.count(u'\n'), 1) << on.out.toStdString();
    EXPECT_TRUE(on.out.contains(EntryPath())) << on.out.toStdString();

    const QByteArray text = ReadFileBytes(EntryPath());
    ASSERT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    std::map<QString, QString> keys = DesktopEntryKeys(text);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_FALSE(keys["Name"].isEmpty());
    const std::optional<QStringList> exec = ExecArguments(keys["Exec"]);
    ASSERT_TRUE(exec.has_value()) << keys["Exec"].toStdString();
    // Comparing the whole list catches a path split at a blank, which would give more than two
    // arguments.
    EXPECT_EQ(*exec, QStringList({program, "--at-login"})) << keys["Exec"].toStdString();
    // Uses count because operator[] would insert the missing key.
    EXPECT_EQ(keys.count("Path"), 0u) << "the stored directory, not one of its own";
    EXPECT_EQ(Store().WorkDir(), QFileInfo(work).canonicalFilePath());

    // What the entry names is the program: run from elsewhere, it answers.
    const Outcome version = Run({"--version"}, exec->value(0), m_root.path());
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("lork-alarm ")) << version.out.toStdString();
}

// The program folder ends up in Exec and the working folder in the settings, so each name tests a
// different encoding. The working folder of the third case begins and ends with a blank, which
// shows up any trimming. The case names may hold only letters, digits and underscores, as
// GoogleTest requires of test names.
INSTANTIATE_TEST_SUITE_P(
    Paths, AutostartOn,
    ::testing::Values(Place{"Plain", "", "work"},
                      Place{"BlankAndCyrillic", "Станция связи/bin", "Рабочая папка 1"},
                      Place{"CharactersTheLauncherReads", "a \"b\" $c `d` 100% e\\f",
                            " it's (x); y* #2 "},
                      Place{"TabAndNewlineInNames", "tab\there", "tab\tand\nnewline"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Autostart, OffRemovesTheEntryAndIsDoneWhenThereIsNone) {
    ASSERT_EQ(Run({"--autostart", "on"}).code, 0);
    ASSERT_TRUE(QFile::exists(EntryPath()));

    const Outcome off = Run({"--autostart", "off"});
    EXPECT_EQ(off.code, 0) << off.err.toStdString();
    EXPECT_FALSE(QFile::exists(EntryPath()));
    EXPECT_TRUE(off.out.contains("removed")) << off.out.toStdString();
    EXPECT_EQ(Store().WorkDir(), QFileInfo(m_work).canonicalFilePath()) << "kept for the menu";

    // Removing an entry that is already gone counts as success: exit code 0, a message on standard
    // output and nothing on standard error.
    const Outcome again = Run({"--autostart", "off"});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("there was no")) << again.out.toStdString();
    EXPECT_TRUE(again.err.isEmpty()) << again.err.toStdString();
    EXPECT_FALSE(QDir(m_config).exists("autostart/lork-alarm.desktop"));
}

TEST_F(Autostart, OnInAnotherDirectoryStoresThatOne) {
    const QString other = m_root.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(Run({"--autostart", "on"}, LORK_ALARM_BIN, other).code, 0);
    ASSERT_EQ(Store().WorkDir(), QFileInfo(other).canonicalFilePath());
    // The second run goes back to the default folder, which shows that a stored directory is
    // replaced and not just filled in when empty.
    ASSERT_EQ(Run({"--autostart", "on"}).code, 0);
    EXPECT_EQ(Store().WorkDir(), QFileInfo(m_work).canonicalFilePath());
}

// The autostart entry and the menu entry of the package, each run as a
// launcher runs it: its Exec from a folder of the launcher's (the home
// folder), which holds no exchange.
TEST_F(Autostart, TheEntriesStartTheStationInTheStoredWorkingDirectory) {
    StoreSettings(Store().Path(), {{"Порт", "<"}});
    ASSERT_TRUE(WritePassport(m_work, "ats1", "Первая", 1, "AB12CD"));
    ASSERT_EQ(Run({"--autostart", "on"}).code, 0);
    const QString launcherDir = m_root.filePath("home");
    ASSERT_TRUE(QDir().mkpath(launcherDir));
    for (const QString& entry :
         {EntryPath(), QStringLiteral(LORK_SOURCE_DIR "/packaging/lork-alarm.desktop")}) {
        SCOPED_TRACE(entry.toStdString());
        std::map<QString, QString> keys = DesktopEntryKeys(ReadFileBytes(entry));
        std::optional<QStringList> exec = ExecArguments(keys["Exec"]);
        ASSERT_TRUE(exec.has_value() && !exec->isEmpty()) << keys["Exec"].toStdString();
        // The test installs nothing, so the bare name is replaced by the program that was built.
        if ((*exec)[0] == u"lork-alarm") // the installed program, found on PATH
            (*exec)[0] = LORK_ALARM_BIN;
        // Run() would wait for the program to end, but a station keeps running, so the process is
        // started and stopped here.
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(launcherDir);
        // start() takes the list by reference, so it sees the list after takeFirst() has removed
        // the program, whichever argument is evaluated first.
        p.start(exec->takeFirst(), *exec);
        EXPECT_TRUE(WaitFor(
            [&] {
                return app::SendToStation(app::RunControlMessage::State(), m_home.SocketPath())
                    .has_value();
            },
            15s))
            << p.readAllStandardError().toStdString();
        // The link under /proc exists only while the process does, so it is read before the
        // station is stopped.
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(p.processId())).canonicalFilePath(),
                  QFileInfo(m_work).canonicalFilePath());
        // Both entries are tested through the same socket path, so the first station has to be
        // gone before the second is started.
        StopProcess(p);
        EXPECT_TRUE(QFileInfo::exists(m_work + "/LORKAlarmLog.txt"));
        // Hidden files are listed too: the station must leave nothing in the folder it was
        // launched from.
        EXPECT_EQ(
            QDir(launcherDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }
}

TEST_F(Autostart, WithoutXdgConfigHomeTheEntryGoesToDotConfigInHome) {
    const QString home = m_root.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    // m_env is read when Run() starts the process, so both changes have to come before it.
    m_env.remove("XDG_CONFIG_HOME");
    m_env.insert("HOME", home);
    const Outcome on = Run({"--autostart", "on"});
    EXPECT_EQ(on.code, 0) << on.err.toStdString();
    EXPECT_TRUE(QFile::exists(home + "/.config/autostart/lork-alarm.desktop"));
    EXPECT_EQ(Run({"--autostart", "off"}).code, 0);
    EXPECT_FALSE(QFile::exists(home + "/.config/autostart/lork-alarm.desktop"));
}

TEST_F(Autostart, AValueOtherThanOnOrOffEndsWithTwoAndChangesNothing) {
    ASSERT_EQ(Run({"--autostart", "on"}).code, 0);
    const QByteArray before = ReadFileBytes(EntryPath());
    // The match is exact and case counts. In the last case the first value is valid, yet the extra
    // one has to stop the run before it removes the entry.
    for (const QStringList& args : {QStringList{"--autostart", "yes"},
                                    {"--autostart", "ON"},
                                    {"--autostart", ""},
                                    {"--autostart"},
                                    {"--autostart", "off", "on"}}) {
        const Outcome bad = Run(args);
        EXPECT_EQ(bad.code, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(bad.err.isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(bad.out.isEmpty()) << bad.out.toStdString();
        EXPECT_EQ(ReadFileBytes(EntryPath()), before) << args.join(' ').toStdString();
    }
}

// A folder where the entry cannot be made or removed: the run ends with 1 and
// says which file.
TEST_F(Autostart, AnAutostartFolderThatCannotBeWrittenEndsWithOne) {
    const QString folder = m_config + "/autostart";
    ASSERT_TRUE(QDir().mkpath(m_config));
    struct Case {
        const char* name;
        const char* value;
        std::function<void()> prepare;
        // True where only permission bits stand in the way; root passes those, so the run would
        // succeed instead of failing.
        bool rootGetsThrough;
    };
    const Case cases[] = {
        {"a file where the folder should be", "on",
         [&] {
             QFile f(folder);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         false},
        {"a read-only folder", "on",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder));
             // Read and execute without write: the folder can be entered and listed, but no file
             // in it can be created or removed.
             ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
         },
         true},
        {"a read-only folder holding the entry", "off",
         [&] {
             // The entry has to be written while the folder still allows it.
             ASSERT_EQ(Run({"--autostart", "on"}).code, 0);
             ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // In the first case the path is a plain file that can be written, so this is false, but
        // the case runs all the same because rootGetsThrough is false.
        const bool stopped = ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
        if (c.rootGetsThrough && !stopped) {
            std::printf("skipped \"%s\": permissions do not stop this user\n", c.name);
        } else {
            const QByteArray before = ReadFileBytes(EntryPath());
            const Outcome failed = Run({"--autostart", c.value});
            EXPECT_EQ(failed.code, 1) << failed.out.toStdString();
            EXPECT_TRUE(failed.err.contains(folder)) << failed.err.toStdString();
            EXPECT_TRUE(failed.out.isEmpty()) << failed.out.toStdString();
            EXPECT_EQ(ReadFileBytes(EntryPath()), before);
        }
        // Write permission comes back first, since without it the entry inside could not be
        // deleted and the next case would not start from an empty place.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(folder).removeRecursively();
        // Clears the plain file of the first case, which removeRecursively does not treat as a
        // directory.
        QFile::remove(folder);
    }
}

} // namespace
