// The program's options that need no running station, run as a process: the
// site check `--check [DIR]` on real working directories and settings files,
// the arguments it refuses, a start without a desktop session, and the
// working directory each way of starting the station gives it.
#include "app/runcontrol.h"
#include "app/sitecheck.h"
#include "config/mainconfig.h"
#include "support/mosquittobroker.h"
#include "support/snmptrapd.h"
#include "support/stationfixture.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// What lies under `root`, by the bytes of each path: inode, size and
// modification time; any file made, rewritten or replaced changes it.
std::vector<std::string> Listing(const QString& root) {
    // The nftw callback is a plain function pointer without a user argument, so the lambda cannot
    // capture `result`; this static pointer is how it reaches the vector. It is set anew before
    // the walk and is valid only until the function returns, so two listings must not run at the
    // same time.
    static std::vector<std::string>* entries = nullptr;
    std::vector<std::string> result;
    entries = &result;
    ::nftw(
        QFile::encodeName(root).constData(),
        [](const char* path, const struct stat* st, int, FTW*) {
            // Directories are listed as well as files, so a file made and removed between two
            // listings still shows through the changed modification time of its folder. A file
            // replaced by a rename shows through its new inode, even with equal size and time.
            entries->push_back(std::string(path) + ' ' + std::to_string(st->st_ino) + ' ' +
                               std::to_string(st->st_size) + ' ' +
                               std::to_string(st->st_mtim.tv_sec) + '.' +
                               std::to_string(st->st_mtim.tv_nsec));
            // Zero tells nftw to go on; another value would end the walk and leave the listing
            // short.
            return 0;
        },
        16, FTW_PHYS);
    // nftw visits the entries in the order the file system gives them; sorted, two listings of an
    // unchanged tree compare equal with ==.
    std::sort(result.begin(), result.end());
    return result;
}

// What one run of the program left behind. The code stays -1 when the run had to be stopped, which
// matches none of the codes 0, 1 and 2 the tests expect.
struct Ended {
    int code = -1;
    QString out;
    QString err;
};

// Runs the program as a child process against the working directory, home and environment of
// StationFixture. The helpers fill `m_work` with passports and mask files first, then Start() or
// Check() runs the program to its end and hands back its code and output. The files are written
// through raw byte paths, so that a folder name need not be valid UTF-8.
class CommandLine : public StationFixture {
  protected:
    void SetUp() override {
        // A failed ASSERT inside the base SetUp returns from that function alone; the wrapper
        // makes this one stop too, before the directories are used.
        ASSERT_NO_FATAL_FAILURE(StationFixture::SetUp());
        ASSERT_TRUE(m_elsewhere.isValid());
    }

    // The odd names must be gone before the members are destroyed, because the removal by
    // QTemporaryDir would leave them on the disk.
    void TearDown() override { EmptyWork(); }

    // Removes what the working directory holds; QTemporaryDir can't remove
    // names that are not UTF-8.
    void EmptyWork() {
        const QByteArray root = QFile::encodeName(m_work.path());
        ::nftw(
            root.constData(),
            [](const char* p, const struct stat*, int level, FTW* at) {
                // The parameter `level` holds the type flag of nftw here, and the depth is
                // `at->level`. FTW_DEPTH reports a folder after its contents, as FTW_DP, so it is
                // empty by the time it is removed. The root has depth 0 and the flag FTW_DP, so it
                // is kept and the next case can fill it again. With FTW_PHYS a symbolic link is
                // removed itself and not followed.
                return at->level > 0 || level != FTW_DP ? ::remove(p) : 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

    // The path of the exchange folder `name` (any bytes), made when missing.
    QByteArray Folder(const QByteArray& name) {
        // The result of mkdir is ignored because the folder may exist already: Exchange("ats1")
        // makes it and Masks("ats1") comes here again. One level is made, so `name` must not hold
        // a path of several new folders.
        const QByteArray path = QFile::encodeName(m_work.path()) + '/' + name;
        ::mkdir(path.constData(), 0755);
        return path;
    }

    static void WriteRaw(const QByteArray& path, const QByteArray& bytes) {
        // Opened with the system call because a QString path could not carry the bytes of a CP1251
        // folder name. A file that is there is overwritten from its start.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failure here is recorded and ends this helper, not the test that called it.
        ASSERT_GE(fd, 0) << path.constData();
        EXPECT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    }

    // The folder name is taken byte for byte, while the content goes through Cp1251Lines; the two
    // encodings are independent of each other.
    void Passport(const QByteArray& folder, const QString& content) {
        WriteRaw(Folder(folder) + "/Паспорт.dat", Cp1251Lines(content));
    }

    // Writes a passport the station accepts. It names no Модификация, and the report then shows
    // modification 1. Both values go into one arg() call, which replaces the markers in a single
    // pass: with two chained calls the site name "Процент %1" would become "Процент 1005" and
    // leave Номер=%2 unfilled.
    void Exchange(const QByteArray& folder, const QString& site, int serial) {
        Passport(folder, QStringLiteral("Site=%1\nНомер=%2\nModemDial=ATDP1\nPassword=AB12CD\n")
                             .arg(site, QString::number(serial)));
    }

    // Writes a mask file of 8192 bytes, zero but for two 16-bit words with the low byte first: the
    // sensors in use at 320 and the signalling ones at 322. For enable = 0x011F the bytes at 320
    // and 321 are 0x1F and 0x01, which the report shows as sensors 1-5 and 9. The folder is made
    // when missing, but without a passport in it no exchange is loaded.
    void Masks(const QByteArray& folder, quint16 enable, quint16 signal) {
        QByteArray image(8192, '\0');
        image[320] = char(enable & 0xFF);
        image[321] = char(enable >> 8);
        image[322] = char(signal & 0xFF);
        image[323] = char(signal >> 8);
        WriteRaw(Folder(folder) + "/Настройки.zlk", image);
    }

    // Runs the program and waits for its end, so it suits only command lines that end by
    // themselves. Without `dir` the run starts in `m_elsewhere`, so a result about `m_work` can
    // come only from the arguments.
    Ended Start(const QStringList& args, const QString& dir = {}) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(dir.isEmpty() ? m_elsewhere.path() : dir);
        p.start(LORK_ALARM_BIN, args);
        Ended run;
        // While it waits, QProcess also takes in what the child writes, so a long report cannot
        // fill the pipe and block the child. After 30 s the child is stopped and the failure
        // noted, but the calling test goes on with code -1.
        if (!p.waitForFinished(30000)) {
            StopProcess(p);
            ADD_FAILURE() << "still running: " << args.join(' ').toStdString();
            return run;
        }
        // The exit code means something only after a normal exit; after a crash it does not.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << args.join(' ').toStdString();
        run.code = p.exitCode();
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    Ended Check() { return Start({"--check", m_work.path()}); }

    // Lines typed by hand at the end of this home's settings file.
    void AppendSettings(const QByteArray& lines) {
        // The bytes go in as they are, since QSettings would escape the Cyrillic names rather than
        // leave them as a person types them. The newline in front keeps the first line apart from
        // a last line that has no end of its own. Call it after StoreSettings, which lays down the
        // file it adds to.
        QFile f(m_home.SettingsPath());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n" + lines);
    }

    // The current directory of the runs, kept apart from `m_work`. Tests also put further files
    // and folders here that must not be in the working directory.
    QTemporaryDir m_elsewhere;
};

// The report's parts, which blank lines separate.
QStringList Sections(const QString& out) {
    // The newline that ends the output stays in the last part: "a\n\nb\n" gives "a" and "b\n".
    // Comparisons of the last part have to count with it.
    return out.split(QStringLiteral("\n\n"));
}

// The blocks of one part after its heading: a line indented by two, with the
// lines indented further that follow it; sorted, for the parts whose order is
// the order the file system lists the folders in.
QStringList Blocks(const QString& section) {
    QStringList blocks;
    const QStringList lines = section.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Three blanks are the test for a continuation: a line indented by two fails it and opens
        // a block, one indented by four is joined to the block before. So "  A", "    x", "  B"
        // give the two blocks "  A\n    x" and "  B".
        if (lines[i].startsWith(QStringLiteral("   ")) && !blocks.isEmpty())
            blocks.back() += u'\n' + lines[i];
        else
            blocks << lines[i];
    }
    blocks.sort();
    return blocks;
}

// The destinations of the events in the site check: each tried once, its
// outcome a line of a part of its own; one that does not answer fails the
// check. A live broker, a port nobody listens on, a command that is there and
// one that is not.
TEST_F(CommandLine, TheSiteCheckTriesEachDestinationOnce) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Failure().toStdString();
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort());
    const QString live = QStringLiteral("127.0.0.1:%1").arg(broker.Port());
    // An empty command or address leaves that setting out of the file. `lines` holds how the lines
    // after the heading begin, in their order, because the text after "no answer: " comes from the
    // system.
    struct Case {
        QString command, address;
        int code;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"/bin/true",
         live,
         0,
         {"  command: /bin/true found", "  mqtt: the broker at " + live + " answers"}},
        {"", closed, 1, {"  mqtt: no answer: "}},
        {"/nonexistent/notify.sh ops", "", 1, {"  command: not found: /nonexistent/notify.sh"}},
    };
    Exchange("ats1", "Северная", 1001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString() + " " + c.address.toStdString());
        m_home.StoreSettings({{"Порт", "<"}}, {});
        {
            // The inner scope matters: QSettings writes the file at the latest in its destructor,
            // so the changes are on the disk before Check() starts the process that reads them.
            // Both groups are removed first; otherwise the address of one case would still be set
            // in the next, and the last case has none.
            QSettings s(m_home.SettingsPath(), QSettings::IniFormat);
            s.remove("Оповещение");
            s.remove("MQTT");
            if (!c.command.isEmpty())
                s.setValue("Оповещение/Команда", c.command);
            if (!c.address.isEmpty())
                s.setValue("MQTT/Адрес", c.address);
        }
        const Ended run = Check();
        EXPECT_EQ(run.code, c.code) << run.out.toStdString();
        const QStringList parts = Sections(run.out);
        const QStringList lines = parts.back().split(u'\n', Qt::SkipEmptyParts);
        // One line more than the case names, for the heading. The exact count also shows that a
        // destination that is not set gets no line; and it must hold before the loop below indexes
        // `lines`.
        ASSERT_EQ(lines.size(), c.lines.size() + 1) << run.out.toStdString();
        EXPECT_TRUE(lines[0].startsWith("Destinations of the events")) << run.out.toStdString();
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(lines[i + 1].startsWith(c.lines[i])) << lines[i + 1].toStdString();
    }
}

// The SNMP managers in the site check: each address resolved and asked for
// sysUpTime (no inform sent). snmptrapd takes no GET, so an SNMPv2c manager
// that resolves passes with a line that says so; an SNMPv3 manager's engine
// answers the discovery, and one that is away fails, as a name that does not
// resolve.
TEST_F(CommandLine, TheSiteCheckResolvesEachSnmpManagerAndAsksIt) {
    TrapdOptions options;
    options.user = "lork";
    options.authKey = "auth-key-of-lork";
    options.privKey = "priv-key-of-lork";
    SnmpTrapd trapd(options);
    ASSERT_TRUE(trapd.Start()) << trapd.Failure().toStdString();
    SnmpTrapd away;
    ASSERT_TRUE(away.Start()) << away.Failure().toStdString();
    // Started and stopped again, so that the address and port are real ones but nothing answers
    // there.
    away.Stop();
    // `v3` adds the user and the two keys to the settings, and with them the check asks for the
    // SNMPv3 engine instead of sending a GET. `lines` holds the beginnings of the expected lines,
    // one for each address in `address`.
    struct Case {
        QString address;
        bool v3;
        int code;
        QStringList lines;
    };
    const QString resolved = "  snmp: 127.0.0.1 resolves to 127.0.0.1, port ";
    const std::vector<Case> cases = {
        {trapd.Address(),
         false,
         0,
         {resolved + QString::number(trapd.Port()) + "; no answer to an SNMP GET"}},
        {trapd.Address(),
         true,
         0,
         {resolved + QString::number(trapd.Port()) + "; its SNMPv3 engine answers"}},
        {away.Address(),
         true,
         1,
         {resolved + QString::number(away.Port()) + "; no SNMPv3 engine answers"}},
        {"nms.invalid " + trapd.Address(),
         false,
         1,
         {"  snmp-nms.invalid: nms.invalid does not resolve", "  snmp-127.0.0.1:"}},
    };
    Exchange("ats1", "Северная", 1001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString() + (c.v3 ? " v3" : " v2c"));
        m_home.StoreSettings({{"Порт", "<"}}, {});
        {
            QSettings s(m_home.SettingsPath(), QSettings::IniFormat);
            // The user and keys of the SNMPv3 case before would otherwise stay in the file, and
            // the last case, which is meant as SNMPv2c, would run as SNMPv3.
            s.remove("SNMP");
            s.setValue("SNMP/Адрес", c.address);
            s.setValue("SNMP/Сообщество", "lork-test");
            if (c.v3) {
                s.setValue("SNMP/Пользователь", options.user);
                s.setValue("SNMP/Ключ подлинности", options.authKey);
                s.setValue("SNMP/Ключ шифрования", options.privKey);
            }
        }
        const Ended run = Check();
        EXPECT_EQ(run.code, c.code) << run.out.toStdString();
        const QStringList lines = Sections(run.out).back().split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.lines.size() + 1) << run.out.toStdString();
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(lines[i + 1].startsWith(c.lines[i])) << lines[i + 1].toStdString();
        // Looked for in the output of each case, those that fail included, since the error lines
        // are where a setting is most easily repeated.
        EXPECT_FALSE(run.out.contains(options.authKey) || run.out.contains("lork-test"))
            << "no secret in the report";
    }
    // Looked at once after the four checks, so it covers them together.
    EXPECT_FALSE(trapd.Log().contains("TRAP ")) << "no inform sent: " << trapd.Log().toStdString();
}

// One directory with good folders and several kinds of bad ones, and the report compared nearly
// word for word. Of the folders, six load (ats1, Южная, ats3, maskdir, p%1 and one of the dup
// pair), three passports are refused (noserial, badpass and the other dup) and two files are not
// read (in pipe and maskdir). The folder `empty` has no passport and appears nowhere in the
// report.
TEST_F(CommandLine, TheSiteCheckListsEveryExchangeRefusalAndFailedSetting) {
    // Two settings are wrong on purpose: an empty OK, which the report names Модем2/OK, and
    // Заголовки, where 99 is just below the lowest value of 100.
    m_home.StoreSettings({{"Порт", "<"}, {"OK", ""}}, {{"Заголовки", "99"}});
    Exchange("ats1", "Северная", 1001);
    Masks("ats1", 0x011F, 0x0005);
    // The folder name is in CP1251 bytes, which are not valid UTF-8; the report has to show it
    // decoded, as Южная.
    Passport(text::ToCp1251("Южная"),
             "Site=Южная АТС\nНомер=1002\nМодификация=3\nModemDial=1\nPassword=ZZ0099\n");
    Exchange("ats3", "Абвгд", 1003);
    Masks("ats3", 0xFFFF, 0x6000);
    Exchange("dupA", "Дубль", 2000); // whichever the file system lists first is loaded
    Exchange("dupB", "Дубль", 2000);
    Passport("noserial", "Site=Без номера\nModemDial=1\nPassword=AB12CD\n");
    Passport("badpass", "Site=Пароль\nНомер=3000\nModemDial=1\nPassword=AB12C\n");
    // Opening a FIFO for reading blocks until someone writes to it. A check that opened it like a
    // file would hang until Start() gives up after 30 s.
    ASSERT_EQ(::mkfifo(Folder("pipe") + "/Паспорт.dat", 0644), 0);
    Exchange("maskdir", "Маска", 1004);
    // A folder in the place of the mask file. The exchange still loads, with both masks zero, and
    // the file is listed as not read besides.
    ASSERT_EQ(::mkdir(Folder("maskdir") + "/Настройки.zlk", 0755), 0);
    Exchange("p%1", "Процент %1", 1005); // texts of the report hold such names as they are
    Folder("empty");
    // Taken after the last file is arranged and right before the run, so that a difference later
    // can come only from the program.
    const std::vector<std::string> work = Listing(m_work.path());
    const std::vector<std::string> home = Listing(QFileInfo(m_home.SettingsPath()).path());

    const Ended run = Check();
    ASSERT_EQ(run.code, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    const QStringList parts = Sections(run.out);
    // No destination is set here, so the result is the last of the parts and none about
    // destinations follows it.
    ASSERT_EQ(parts.size(), 6) << run.out.toStdString();
    EXPECT_EQ(parts[0], "Working directory: " + m_work.path());

    // Which of the two folders was loaded is read from the report itself. The search text is
    // unambiguous, because a refused passport is named "Файл паспорта dupA" and not "folder dupA".
    const QString loaded = run.out.contains("folder dupA") ? "dupA" : "dupB";
    const QString refused = loaded == "dupA" ? "dupB" : "dupA";
    // The order is that of the site names, not of the folders or serials. Put together with +
    // because arg() would take the %1 in the fourth name for a marker. Bit 0 of a mask is sensor
    // 1: 0x6000 has bits 13 and 14 set and reads "14, 15".
    const QString exchanges = "Exchanges loaded: 6, in the order of the register\n"
                              "  1. Абвгд\n"
                              "     folder ats3, serial 1003, modification 1\n"
                              "     sensors in use: 1-16 (0xFFFF); signalling: 14, 15 (0x6000)\n"
                              "  2. Дубль\n"
                              "     folder " +
                              loaded +
                              ", serial 2000, modification 1\n"
                              "     sensors in use: none (0x0000); signalling: none (0x0000)\n"
                              "     no Настройки.zlk read: every sensor counts as not in use\n"
                              "  3. Маска\n"
                              "     folder maskdir, serial 1004, modification 1\n"
                              "     sensors in use: none (0x0000); signalling: none (0x0000)\n"
                              "     no Настройки.zlk read: every sensor counts as not in use\n"
                              "  4. Процент %1\n"
                              "     folder p%1, serial 1005, modification 1\n"
                              "     sensors in use: none (0x0000); signalling: none (0x0000)\n"
                              "     no Настройки.zlk read: every sensor counts as not in use\n"
                              "  5. Северная\n"
                              "     folder ats1, serial 1001, modification 1\n"
                              "     sensors in use: 1-5, 9 (0x011F); signalling: 1, 3 (0x0005)\n"
                              "  6. Южная АТС\n"
                              "     folder Южная, serial 1002, modification 3\n"
                              "     sensors in use: none (0x0000); signalling: none (0x0000)\n"
                              "     no Настройки.zlk read: every sensor counts as not in use";
    EXPECT_EQ(parts[1].toStdString(), exchanges.toStdString());

    EXPECT_TRUE(parts[2].startsWith("Passports refused: 3\n")) << parts[2].toStdString();
    QStringList refusals = {
        "  Файл паспорта noserial:\n    Не задан серийный номер",
        "  Файл паспорта badpass:\n    Недопустимый пароль доступа",
        "  Файл паспорта " + refused + ":\n    Повторяющийся серийный номер",
    };
    // Sorted the same way as in Blocks(), since the place of the refused duplicate depends on
    // which folder was listed first.
    refusals.sort();
    EXPECT_EQ(Blocks(parts[2]), refusals);

    EXPECT_TRUE(parts[3].startsWith("Files not read: 2\n")) << parts[3].toStdString();
    // The expected blocks stand in sorted order already, maskdir before pipe.
    EXPECT_EQ(Blocks(parts[3]),
              QStringList({"  Файл maskdir/Настройки.zlk не прочитан: это не обычный файл",
                           "  Файл pipe/Паспорт.dat не прочитан: это не обычный файл"}));

    // The port "<" is accepted as the simulated one, so the two faults are those arranged at the
    // start of the test.
    EXPECT_EQ(parts[4], "Settings: " + m_home.SettingsPath() +
                            "\n"
                            "  port: the simulated port; not opened by this check\n"
                            "  Недопустимый параметр конфигурации, нажмите \"Готово\" в диалоге "
                            "настройки для уточнения деталей\n"
                            "    Заголовки = \"99\": not a number from 100 to 200\n"
                            "    Модем2/OK = \"\": empty");
    EXPECT_EQ(parts[5], "Result: not ready (the settings check fails, passports refused, files "
                        "not read)\n");

    EXPECT_EQ(Listing(m_work.path()), work) << "nothing made or written in the directory";
    EXPECT_EQ(Listing(QFileInfo(m_home.SettingsPath()).path()), home);
    // The check must work beside a running station, so it may not take the lock or the socket that
    // a station uses.
    EXPECT_EQ(QDir(m_home.RuntimePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList())
        << "no instance lock, no run-control socket";
}

TEST_F(CommandLine, ASiteWithNothingWrongPassesInItsOwnDirectoryToo) {
    m_home.StoreSettings({{"Порт", "<"}});
    Exchange("b", "Вторая", 2);
    Masks("b", 0x001F, 0x001F);
    // Serial 1 and folder `a` belong to Первая, yet Вторая has to come first below: sorted by
    // folder or by serial the report would fail the comparison.
    Exchange("a", "Первая", 1);
    Masks("a", 0x0003, 0x0001);

    const Ended run = Check();
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("  1. Вторая\n     folder b, serial 2, modification 1\n"
                                 "     sensors in use: 1-5 (0x001F); signalling: 1-5 (0x001F)\n"
                                 "  2. Первая\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Passports refused: 0\n\nFiles not read: 0\n"));
    EXPECT_TRUE(run.out.contains("  the settings check passes\n"));
    EXPECT_TRUE(run.out.endsWith("\nResult: the station starts with every exchange loaded\n"));

    const Ended here = Start({"--check"}, m_work.path());
    EXPECT_EQ(here.code, 0);
    // The first part names the directory and may be written differently in the two runs, so it is
    // left out of the comparison.
    EXPECT_EQ(Sections(here.out).mid(1), Sections(run.out).mid(1))
        << "without DIR, the current directory";
}

TEST_F(CommandLine, EachFaultAloneFailsTheSiteCheck) {
    // `arrange` puts one fault into a site that is good otherwise; `shown` is the line that must
    // name it, and `result` the reason in the closing line.
    struct Case {
        const char* what;
        bool exchange; // one good exchange besides
        std::function<void()> arrange;
        const char* shown; // in the report
        const char* result;
    };
    const Case cases[] = {
        {"no exchange", false, [] {},
         "Exchanges loaded: 0, in the order of the register\n  Не найдены АТС\n", "no exchange"},
        {"a refused passport", true,
         [&] { Passport("bad", "Site=A\nНомер=12a\nModemDial=1\nPassword=AB12CD\n"); },
         "  Файл паспорта bad:\n    Недопустимый серийный номер\n", "passports refused"},
        {"a mask file that is not read", true,
         [&] { ::mkdir(Folder("ok") + "/Настройки.zlk", 0755); },
         "  Файл ok/Настройки.zlk не прочитан: это не обычный файл\n", "files not read"},
        {"a port that is not there", true,
         [&] {
             // Stores the settings a second time, in place of the simulated port the loop has just
             // set.
             m_home.StoreSettings({{"Порт", "/dev/lork-no-such-port"}});
         },
         "    Модем2/Порт = \"/dev/lork-no-such-port\": device /dev/lork-no-such-port: ",
         "the settings check fails"},
        {"a further line that cannot work", true,
         [&] { AppendSettings("[Линия2]\nПорт=<>\nСкорость=быстро\n"); },
         "    Линия2/Скорость = \"быстро\": не число от 2400 до 115200\n",
         "the settings check fails"},
        {"a line group the station does not read", true,
         [&] { AppendSettings("[Линия9]\nПорт=<>\n"); },
         "    Линия9: группа не читается: линий не больше 8\n", "the settings check fails"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the directory and the settings start afresh. Without the removal of the settings
        // file, the [Линия2] lines of one case would still be there in the [Линия9] case, which
        // would then have two faults.
        EmptyWork();
        QFile::remove(m_home.SettingsPath());
        m_home.StoreSettings({{"Порт", "<"}});
        if (c.exchange)
            Exchange("ok", "Хорошая", 1);
        // Comes last, because some cases build on what is there: the mask case uses the folder
        // `ok`, and the line cases add to the stored settings file.
        c.arrange();
        const Ended run = Check();
        EXPECT_EQ(run.code, 1) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.shown))) << run.out.toStdString();
        // The parentheses hold one reason and nothing else, so a second fault that crept in would
        // fail the comparison.
        EXPECT_TRUE(run.out.endsWith(QStringLiteral("\nResult: not ready (%1)\n").arg(c.result)))
            << run.out.toStdString();
    }
}

TEST_F(CommandLine, ArgumentsThatAreNotUnderstood) {
    QFile plain(m_elsewhere.path() + "/plain");
    // An ordinary file named `plain` in the directory the runs start in, which is where the
    // relative argument of the second case leads.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        QStringList args;
        QString message; // the start of standard error
    };
    const Case cases[] = {
        {{"--check", m_work.path() + "/none"}, "lork-alarm: --check: " + m_work.path() + "/none: "},
        {{"--check", "plain"}, "lork-alarm: --check: plain: not a directory"},
        {{"--check", "a", "b"}, "lork-alarm: unexpected arguments"},
        {{"--state", "x"}, "lork-alarm: unexpected arguments"},
        {{"check"}, "lork-alarm: unexpected arguments"},
        {{"--no-such-option"}, "lork-alarm: unknown option --no-such-option"},
    };
    for (const Case& c : cases) {
        const Ended run = Start(c.args);
        // Code 2 stands for arguments that are refused, apart from code 1 for a check that ran and
        // found something wrong.
        EXPECT_EQ(run.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith(c.message)) << run.err.toStdString();
        // One newline means the message is a single line, with no help text after it.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(Start({"--help"}).out.contains("--check [DIR]"));
}

// --help in the language of the screen this command line would give:
// --lang first, else the settings' Станция/Язык, else the locale (English
// gives English, anything else or none Russian). Both texts name the same
// options, --lang among them.
TEST_F(CommandLine, HelpIsInTheLanguageTheCommandLineChooses) {
    struct Case {
        const char* what;
        QStringList args;
        const char* lang;    // LANG; nullptr: unset
        const char* setting; // Станция/Язык; nullptr: none
        bool english;
    };
    const Case cases[] = {
        {"an English locale", {"--help"}, "en_US.UTF-8", nullptr, true},
        {"no locale", {"--help"}, nullptr, nullptr, false},
        {"a Russian locale", {"--help"}, "ru_RU.UTF-8", nullptr, false},
        {"the C locale", {"--help"}, "C.UTF-8", nullptr, false},
        {"--lang en over no locale", {"--lang", "en", "--help"}, nullptr, nullptr, true},
        {"--lang ru over an English locale",
         {"--lang", "ru", "--help"},
         "en_GB.UTF-8",
         nullptr,
         false},
        {"the setting en over no locale", {"--help"}, nullptr, "en", true},
        {"the setting ru over an English locale", {"--help"}, "en_US.UTF-8", "ru", false},
        {"--lang ru over the setting en", {"--lang", "ru", "--help"}, nullptr, "en", false},
    };
    // The loop edits `m_env`, which Start() hands to the child; each case begins again from this
    // copy.
    const QProcessEnvironment home = m_env;
    QString english, russian;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_env = home;
        // LC_ALL, LC_MESSAGES and LANGUAGE can outrank LANG, so values inherited from the machine
        // running the test could decide the language instead of the case.
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            m_env.remove(QString::fromLatin1(name));
        if (c.lang)
            m_env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        QFile::remove(m_home.SettingsPath());
        if (c.setting)
            m_home.StoreSettings({}, {{"Станция/Язык", c.setting}});
        const Ended run = Start(c.args);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, "");
        const char* first = c.english ? "Usage: lork-alarm [--lang ru|en] [OPTION [VALUE]]\n"
                                      : "Использование: lork-alarm [--lang ru|en] [ПАРАМЕТР "
                                        "[ЗНАЧЕНИЕ]]\n";
        EXPECT_TRUE(run.out.startsWith(QString::fromUtf8(first))) << run.out.toStdString();
        (c.english ? english : russian) = run.out;
    }
    m_env = home;
    QFile::remove(m_home.SettingsPath());

    // Gives the distinct long options a help text names, sorted and joined into one string.
    // Sorting and removing repeats lets the two texts mention them in a different order or number
    // of times and still compare equal.
    const auto options = [](const QString& help) {
        static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
        QStringList found;
        for (const QRegularExpressionMatch& m : option.globalMatch(help))
            found << m.captured();
        found.removeDuplicates();
        found.sort();
        return found.join(u' ').toStdString();
    };
    EXPECT_EQ(options(russian), options(english));
    EXPECT_TRUE(english.contains("  --lang ru|en")) << english.toStdString();
    EXPECT_TRUE(russian.contains("  --lang ru|en")) << russian.toStdString();
    EXPECT_TRUE(russian.contains("Станция/Язык")) << russian.toStdString();
}

TEST_F(CommandLine, WithoutADesktopTheStationSaysSoAndTheOptionsStillWork) {
    // QT_QPA_PLATFORM goes as well as the two display variables: it chooses the Qt platform
    // plugin, and with one such as offscreen a start needs no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        m_env.remove(QString::fromUtf8(name));
    m_home.StoreSettings({{"Порт", "<"}});
    Exchange("ats1", "Первая", 1);
    const std::vector<std::string> work = Listing(m_work.path());

    // Started in the working directory itself, so that a log or report written before the display
    // was missed would show in the listing below.
    const Ended start = Start({}, m_work.path());
    EXPECT_EQ(start.code, 1);
    EXPECT_EQ(start.err, "lork-alarm: no desktop session (DISPLAY is not set); start it in one, "
                         "or under a virtual display: xvfb-run -a lork-alarm\n");
    EXPECT_EQ(Listing(m_work.path()), work) << "no event log, no report file";
    EXPECT_EQ(QDir(m_home.RuntimePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());

    // These three need no window, so they must still work with the display variables removed.
    EXPECT_EQ(Start({"--version"}).code, 0);
    EXPECT_EQ(Check().code, 0);
    const Ended state = Start({"--state"});
    EXPECT_EQ(state.code, 1);
    EXPECT_EQ(state.err, "lork-alarm: no station is running for this user\n");
}

// A shell start runs in its current directory or in --workdir DIR (stored);
// a start from the menu or at login (--from-menu, whose launcher leaves it in
// the home folder) runs in the stored directory, or ends saying how to store
// one. The home folder of each start stays empty: no event log, no report.
TEST_F(CommandLine, EachStartRunsInTheWorkingDirectoryItsLaunchGives) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    Exchange("ats1", "Первая", 1);
    // Canonical, because the paths below are compared with the current directory the kernel
    // reports, in which symbolic links are resolved.
    const QString work = QFileInfo(m_work.path()).canonicalFilePath();
    // A directory whose name QSettings would read otherwise without quoting.
    const QString odd = m_elsewhere.path() + "/Узел связи, №1; \"A\"";
    ASSERT_TRUE(QDir().mkpath(odd));
    ASSERT_TRUE(WritePassport(odd, "ats2", "Вторая", 2, "AB12CD"));
    // Not created: it stands for a directory that was stored once and is no longer there.
    const QString gone = m_elsewhere.path() + "/removed";
    const config::SettingsStore store(m_home.SettingsPath());

    struct Case {
        const char* what;
        QStringList args;
        QString from;   // the current directory of the start
        QString stored; // before the start; empty: none
        QString runsIn; // empty: the start ends
        int code;       // when it ends
        QString err;    // what its standard error holds then
        QString storedAfter;
    };
    // A plain shell start leaves the stored directory as it was, even when it runs elsewhere.
    // --workdir replaces it, but only when the directory can be used: with `gone` the start ends
    // with code 2 and `work` stays stored. --from-menu reads it and does not change it.
    const Case cases[] = {
        {"shell", {}, work, {}, work, 0, {}, {}},
        {"shell, another directory stored", {}, work, odd, work, 0, {}, odd},
        {"--workdir", {"--workdir", work}, home.path(), odd, work, 0, {}, work},
        {"--workdir, relative",
         {"--workdir", QFileInfo(work).fileName()},
         QFileInfo(work).path(),
         {},
         work,
         0,
         {},
         work},
        {"--workdir, a name with blank, comma, semicolon, quote",
         {"--workdir", odd},
         home.path(),
         {},
         odd,
         0,
         {},
         odd},
        {"menu", {"--from-menu"}, home.path(), work, work, 0, {}, work},
        {"menu, a name with blank, comma, semicolon, quote",
         {"--from-menu"},
         home.path(),
         odd,
         odd,
         0,
         {},
         odd},
        {"menu, nothing stored",
         {"--from-menu"},
         home.path(),
         {},
         {},
         1,
         "Рабочая папка станции не задана",
         {}},
        {"menu, the stored directory gone",
         {"--from-menu"},
         home.path(),
         gone,
         {},
         1,
         "Рабочая папка станции " + gone + " недоступна",
         gone},
        {"--workdir, no directory",
         {"--workdir", gone},
         home.path(),
         work,
         {},
         2,
         "lork-alarm: --workdir: " + gone + ": ",
         work},
        {"--workdir, no value",
         {"--workdir"},
         home.path(),
         {},
         {},
         2,
         "lork-alarm: --workdir needs a value",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_home.SettingsPath());
        m_home.StoreSettings({{"Порт", "<"}});
        if (!c.stored.isEmpty()) {
            // Stored last, onto the fresh settings file, so that a case with nothing stored really
            // finds nothing there.
            ASSERT_TRUE(store.SetWorkDir(c.stored));
        }
        // Not run through Start(): a station that comes up does not end by itself, and Start()
        // would stop it after 30 s and report a failure.
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(c.from);
        p.start(LORK_ALARM_BIN, c.args);
        if (c.runsIn.isEmpty()) {
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), c.code);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
            // Code 1 is a menu start without a usable stored directory, and its message must say
            // how to store one. Code 2 is a wrong command line, for which this hint is not asked.
            if (c.code == 1) {
                EXPECT_TRUE(err.contains("lork-alarm --workdir ПАПКА")) << err.toStdString();
            }
        } else {
            // The station is polled until it answers on its socket, for 15 s at most. An answer
            // shows that it is up and has settled on its directory, so the checks below do not
            // come too early.
            const bool answers = WaitFor(
                [&] {
                    return app::SendToStation(app::RunControlMessage::State(), m_home.SocketPath())
                        .has_value();
                },
                15s);
            EXPECT_TRUE(answers) << p.readAllStandardError().toStdString();
            // Read while the process lives, since its entry in /proc goes with it; the stop has to
            // come after this.
            const QString cwd =
                QFileInfo(QStringLiteral("/proc/%1/cwd").arg(p.processId())).canonicalFilePath();
            EXPECT_EQ(cwd, QFileInfo(c.runsIn).canonicalFilePath());
            EXPECT_TRUE(QFileInfo::exists(c.runsIn + "/LORKAlarmLog.txt"));
            StopProcess(p);
            // Code 0 shows that the station ended in an orderly way when asked and was not killed.
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        // Read back from the file after the process has ended, so that it is what the next start
        // would find.
        EXPECT_EQ(store.WorkDir(), c.storedAfter);
        // Hidden entries count too. `home` is shared by the cases, so a file left by one of them
        // also fails those after it.
        EXPECT_EQ(
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }
}

// Bit n of the mask is sensor n + 1. In 0x011F bits 0 to 4 form a run of five, shown as "1-5", and
// bit 8 stands alone as "9". A run of two is written out, as 0xC000 with "15, 16" shows. 0x8000
// and 0xFFFF check that a run reaching the highest sensor is closed, and 0x7FFE that one may begin
// and end inside the mask.
TEST(SensorList, RunsOfThreeOrMoreAsARange) {
    const std::pair<quint32, const char*> cases[] = {
        {0x0000, "none"},   {0x0001, "1"},      {0x0003, "1, 2"},
        {0x0007, "1-3"},    {0x011F, "1-5, 9"}, {0x8000, "16"},
        {0xC000, "15, 16"}, {0xFFFF, "1-16"},   {0xA5A5, "1, 3, 6, 8, 9, 11, 14, 16"},
        {0x7FFE, "2-15"},
    };
    for (auto [mask, text] : cases)
        EXPECT_EQ(app::SensorList(mask), QString::fromUtf8(text)) << mask;
}

} // namespace
