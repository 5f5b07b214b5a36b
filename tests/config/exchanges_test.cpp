// The exchange register built from passport files in a real working directory.
#include "config/exchanges.h"
#include "support/english.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace config;
using namespace testsupport;

namespace {

const char* const kGood = "Site=АТС-1\nНомер=17\nModemDial=ATDP1\nPassword=AB12CD\n";

class RegisterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_work.isValid()); }
    // QTemporaryDir can't remove names that are not UTF-8.
    void TearDown() override {
        for (const QByteArray& path : m_rawFolders)
            ::nftw(
                path.constData(),
                [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }

    QDir Work() const { return QDir(m_work.path()); }

    void Passport(const QString& folder, const QString& content, bool crlf = true) {
        Work().mkpath(folder);
        QFile f(Work().filePath(folder + "/Паспорт.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(crlf ? Cp1251Lines(content) : text::ToCp1251(content));
    }

    void Masks(const QString& folder, const QByteArray& bytes320) {
        QFile f(Work().filePath(folder + "/Настройки.zlk"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray image(kMaskFileSize, '\0');
        image.replace(320, bytes320.size(), bytes320);
        f.write(image);
    }

    void Scan() {
        m_errors.clear();
        m_logLines.clear();
        m_register.ScanExchanges(
            Work(), [&](const QString& e) { m_errors << e; },
            [&](const QString& line) { m_logLines << line; });
    }

    // The folder `raw` (any bytes) under the working directory, made by its
    // bytes; its path as the register builds paths.
    QByteArray RawFolder(const QByteArray& raw) {
        const QByteArray path = QFile::encodeName(m_work.path()) + '/' + raw;
        EXPECT_EQ(::mkdir(path.constData(), 0755), 0) << raw.toHex().constData();
        m_rawFolders.push_back(path);
        return path;
    }

    static void WriteRaw(const QByteArray& path, const QByteArray& bytes) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.toHex().constData();
        EXPECT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    }

    QStringList Folders() const {
        QStringList folders;
        for (const TPasport& p : m_register.ExchangeTable)
            folders << p.Folder;
        return folders;
    }

    QTemporaryDir m_work;
    ExchangeRegister m_register;
    QStringList m_errors;
    QStringList m_logLines;
    std::vector<QByteArray> m_rawFolders;
};

QString GoodPassport(int serial, const QString& site) {
    return QStringLiteral("Site=%1\nНомер=%2\nModemDial=1\nPassword=AB12CD\n")
        .arg(site)
        .arg(serial);
}

struct PassportCase {
    const char* what;
    const char* content;
    const char* error; // nullptr: accepted
};

TEST_F(RegisterTest, PassportChecksInOrderOneMessageEach) {
    const PassportCase cases[] = {
        {"good", kGood, nullptr},
        {"serial 0", "Site=A\nНомер=0\nModemDial=1\nPassword=000000\n", nullptr},
        {"no site", "Номер=1\nModemDial=1\nPassword=AB12CD\n",
         "Не задано наименование пункта установки"},
        {"site with nothing after =", "Site=\nНомер=1\nModemDial=1\nPassword=AB12CD\n",
         "Не задано наименование пункта установки"},
        {"site of blanks", "Site=   \nНомер=1\nModemDial=1\nPassword=AB12CD\n",
         "Не задано наименование пункта установки"},
        {"no dial string, and no password either", "Site=A\nНомер=1\n",
         "Не задана строка вызова модема"},
        {"no serial", "Site=A\nModemDial=1\nPassword=AB12CD\n", "Не задан серийный номер"},
        {"negative serial", "Site=A\nНомер=-1\nModemDial=1\nPassword=AB12CD\n",
         "Недопустимый серийный номер"},
        {"serial not a number", "Site=A\nНомер=12a\nModemDial=1\nPassword=AB12CD\n",
         "Недопустимый серийный номер"},
        {"serial too large", "Site=A\nНомер=2147483648\nModemDial=1\nPassword=AB12CD\n",
         "Недопустимый серийный номер"},
        {"no password", "Site=A\nНомер=1\nModemDial=1\n", "Не задан пароль доступа"},
        {"password of 5", "Site=A\nНомер=1\nModemDial=1\nPassword=AB12C\n",
         "Недопустимый пароль доступа"},
        {"password of 7", "Site=A\nНомер=1\nModemDial=1\nPassword=AB12CDE\n",
         "Недопустимый пароль доступа"},
        {"lower-case letter", "Site=A\nНомер=1\nModemDial=1\nPassword=AB12cD\n",
         "Недопустимый символ в пароле доступа"},
        {"Cyrillic letter", "Site=A\nНомер=1\nModemDial=1\nPassword=AB12ДD\n",
         "Недопустимый символ в пароле доступа"},
    };
    for (const PassportCase& c : cases) {
        QTemporaryDir dir;
        ExchangeRegister reg;
        QStringList errors;
        QDir(dir.path()).mkdir("x");
        QFile f(dir.path() + "/x/Паспорт.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Cp1251Lines(QString::fromUtf8(c.content)));
        f.close();
        reg.ScanExchanges(
            QDir(dir.path()), [&](const QString& e) { errors << e; }, [](const QString&) {});
        if (c.error) {
            EXPECT_EQ(reg.ExchangeCount(), 0) << c.what;
            EXPECT_EQ(errors, QStringList{"Файл паспорта x:\n" + QString::fromUtf8(c.error)})
                << c.what;
        } else {
            EXPECT_EQ(reg.ExchangeCount(), 1) << c.what;
            EXPECT_TRUE(errors.isEmpty()) << c.what;
        }
    }
}

TEST_F(RegisterTest, RecordFromTheLineRule) {
    Passport("ats", "Password=QWE123\n"
                    "# comment without the sign\n"
                    "=Site at the start is skipped\n"
                    "Номер = 42 \n"
                    "S_7=Дверь\n"
                    "S_7=Окно\n"        // a later line overwrites
                    "S_8=Датчик Site\n" // holds an earlier key: goes to Site
                    "S_9=\n"            // nothing after "=": keeps the default
                    "S_F=\t Последний \t\n"
                    "ModemDial=ATDP 1-2-3\n"
                    "Модификация=0\n"
                    "Грп_5=Site group\n"); // an earlier key wins here too
    Scan();
    ASSERT_EQ(m_register.ExchangeCount(), 1) << m_errors.join("|").toStdString();
    const TPasport& p = m_register.ExchangeTable[0];
    EXPECT_EQ(p.Site, "Site group");
    EXPECT_EQ(p.Serial, 42);
    EXPECT_EQ(p.Password, "QWE123");
    EXPECT_EQ(p.Folder, "ats");
    EXPECT_EQ(p.Modification, 1) << "0 counts as 1";
    EXPECT_EQ(p.SensorNames[0], "АОН 1 норма");
    EXPECT_EQ(p.SensorNames[4], "ГСС 2 норма");
    EXPECT_EQ(p.SensorNames[5], "(не используется)");
    EXPECT_EQ(p.SensorNames[7], "Окно") << "the hexadecimal digit of the key is the index";
    EXPECT_EQ(p.SensorNames[8], "(не используется)") << "its line went to Site";
    EXPECT_EQ(p.SensorNames[9], "(не используется)") << "nothing after the sign";
    EXPECT_EQ(p.SensorNames[15], "Последний");
}

TEST_F(RegisterTest, LfLineEndsAndModificationValues) {
    const std::pair<const char*, int> cases[] = {
        {"", 1}, {"0", 1}, {"3", 3}, {"258", 2}, {"abc", 1}, {"-1", 255},
    };
    for (const auto& [text, expected] : cases) {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("x");
        QFile f(dir.path() + "/x/Паспорт.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text::ToCp1251(QString::fromUtf8(kGood) + "Модификация=" + text + "\n"));
        f.close();
        ExchangeRegister reg;
        reg.ScanExchanges(
            QDir(dir.path()), [](const QString&) {}, [](const QString&) {});
        ASSERT_EQ(reg.ExchangeCount(), 1) << text;
        EXPECT_EQ(reg.ExchangeTable[0].Modification, expected) << text;
        EXPECT_EQ(reg.ExchangeTable[0].Site, "АТС-1") << "no CR left in a value";
    }
}

TEST_F(RegisterTest, RepeatedSerialFirstListedWins) {
    Passport("a", kGood);
    Passport("b", kGood);
    Scan();
    ASSERT_EQ(m_register.ExchangeCount(), 1);
    ASSERT_EQ(m_errors.size(), 1);
    const QString loaded = m_register.ExchangeTable[0].Folder;
    const QString refused = loaded == "a" ? "b" : "a";
    EXPECT_EQ(m_errors[0], "Файл паспорта " + refused + ":\nПовторяющийся серийный номер");
}

TEST_F(RegisterTest, WorkingDirectoryItselfIsExaminedAndHiddenOnesAreNot) {
    Passport(".", kGood);
    Passport(".hidden", "Site=Скрытая\nНомер=5\nModemDial=1\nPassword=AB12CD\n");
    Passport("dir", "Site=B\nНомер=6\nModemDial=1\nPassword=AB12CD\n");
    Scan();
    ASSERT_EQ(m_register.ExchangeCount(), 2);
    QStringList folders;
    for (const TPasport& p : m_register.ExchangeTable)
        folders << p.Folder;
    folders.sort();
    EXPECT_EQ(folders, QStringList({".", "dir"}));
}

// Beyond the 100th exchange no passport is read, but those left out are named:
// on screen once (the first 20 of them) and in the event log all.
TEST_F(RegisterTest, AtMost100AndThoseLeftOutAreNamed) {
    for (int i = 0; i < 125; ++i)
        Passport(QStringLiteral("good%1").arg(i), GoodPassport(i, QStringLiteral("S%1").arg(i)));
    for (int i = 0; i < 5; ++i)
        Passport(QStringLiteral("bad%1").arg(i), "Site=X\n");
    Work().mkdir("empty"); // no passport: not named
    Scan();
    EXPECT_EQ(m_register.ExchangeCount(), 100);

    // Walk the directory in the file system's own order: a refused passport is
    // reported only when it comes before the 100th accepted one; every
    // passport after it is left out.
    QStringList order;
    DIR* d = opendir(QFile::encodeName(m_work.path()).constData());
    while (const dirent* e = readdir(d))
        order << QString::fromUtf8(e->d_name);
    closedir(d);
    int good = 0, badBefore = 0;
    QStringList loadedExpected, leftOut;
    for (const QString& name : order) {
        if (!name.startsWith("good") && !name.startsWith("bad"))
            continue;
        if (good == 100)
            leftOut << name;
        else if (name.startsWith("good"))
            loadedExpected << name, ++good;
        else
            ++badBefore;
    }
    ASSERT_EQ(leftOut.size(), 30 - badBefore);
    ASSERT_EQ(m_errors.size(), badBefore + 1);
    const QString shown = m_errors.back();
    EXPECT_TRUE(shown.startsWith("Загружено АТС: 100")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("(%1)").arg(leftOut.size()))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(leftOut.mid(0, 20).join(", "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("и ещё %1").arg(leftOut.size() - 20)))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(leftOut.back() + ",")) << "the screen shows the first 20 only";
    const QStringList logged = m_logLines.filter("Загружено АТС: 100");
    ASSERT_EQ(logged.size(), 1) << m_logLines.join("\n").toStdString();
    EXPECT_TRUE(logged[0].endsWith(leftOut.join(", "))) << "the log names them all";
    EXPECT_FALSE(logged[0].contains("empty"));

    QStringList loaded = Folders();
    loaded.sort();
    loadedExpected.sort();
    EXPECT_EQ(loaded, loadedExpected);
}

// Folders copied from a Windows machine, a zip or a shared drive carry
// Windows-1251 names, beside UTF-8 ones: each is loaded, its files are found
// by the folder's own bytes, and messages show the name as Windows-1251.
TEST_F(RegisterTest, FolderNamesInWindows1251AndUtf8) {
    const struct {
        const char* what;
        QByteArray raw;      // the folder's name on disk
        QString shown;       // as messages show it
        bool cp1251Passport; // the passport's own name in Windows-1251 too
    } cases[] = {
        {"Windows-1251", text::ToCp1251("Южная"), "Южная", false},
        {"UTF-8", QByteArray("Северная"), "Северная", false},
        // Not UTF-8 as a whole: all of it is read as Windows-1251.
        {"both in one name", QByteArray("Узел-") + text::ToCp1251("Западный"),
         text::FromCp1251(QByteArray("Узел-")) + "Западный", false},
        {"Windows-1251, files too", text::ToCp1251("Восточная"), "Восточная", true},
    };
    QMap<QByteArray, int> serialOf;
    int serial = 1;
    for (const auto& c : cases) {
        const QByteArray folder = RawFolder(c.raw);
        const QString passport = QStringLiteral("Паспорт.dat");
        const QString masks = QStringLiteral("Настройки.zlk");
        const auto name = [&](const QString& n) {
            return c.cp1251Passport ? text::ToCp1251(n) : n.toUtf8();
        };
        WriteRaw(folder + '/' + name(passport), Cp1251Lines(GoodPassport(serial, c.what)));
        QByteArray image(kMaskFileSize, '\0');
        image[320] = char(serial);
        WriteRaw(folder + '/' + name(masks), image);
        serialOf[c.raw] = serial++;
    }
    // A refused passport names its folder as Windows-1251 text.
    WriteRaw(RawFolder(text::ToCp1251("Ёлкино")) + "/" + QByteArray("Паспорт.dat"),
             Cp1251Lines("Site=Ёлкино\n"));
    Scan();

    ASSERT_EQ(m_register.ExchangeCount(), int(std::size(cases)))
        << m_errors.join("|").toStdString();
    EXPECT_EQ(m_errors, QStringList{"Файл паспорта Ёлкино:\nНе задана строка вызова модема"});
    for (const auto& c : cases) {
        const auto it =
            std::find_if(m_register.ExchangeTable.begin(), m_register.ExchangeTable.end(),
                         [&](const TPasport& p) { return p.Site == QString::fromUtf8(c.what); });
        ASSERT_NE(it, m_register.ExchangeTable.end()) << c.what;
        EXPECT_EQ(FolderPathBytes(it->Folder), c.raw) << c.what << ": the very bytes";
        EXPECT_EQ(ShownFolder(it->Folder), c.shown) << c.what;
        EXPECT_EQ(it->Serial, serialOf[c.raw]) << c.what;
        const auto index = std::size_t(it - m_register.ExchangeTable.begin());
        EXPECT_EQ(m_register.SensorEnableMask[index], quint32(serialOf[c.raw]))
            << c.what << ": the mask file is read from the same folder";
    }
}

// Pipes, devices and oversized files in place of an exchange's files: none
// blocks the start-up; a passport that is not read is skipped with a line in
// the event log, a mask file that is not read leaves the masks 0.
TEST_F(RegisterTest, OnlyRegularFilesOfSaneSizeAreRead) {
    Passport("fifo-passport", "");
    QFile::remove(Work().filePath("fifo-passport/Паспорт.dat"));
    Passport("fifo-masks", GoodPassport(1, "С каналом вместо масок"));
    Passport("huge", GoodPassport(2, "Огромная"));
    Passport("at-limit", GoodPassport(3, "На пределе"));
    Passport("dev-null", "");
    QFile::remove(Work().filePath("dev-null/Паспорт.dat"));
    ASSERT_TRUE(QFile::link("/dev/zero", Work().filePath("dev-null/Паспорт.dat")));
    QFile::resize(Work().filePath("huge/Паспорт.dat"), kMaxPassportSize + 1);
    QFile::resize(Work().filePath("at-limit/Паспорт.dat"), kMaxPassportSize);

    std::vector<QByteArray> pipes;
    for (const char* fifo : {"fifo-passport/Паспорт.dat", "fifo-masks/Настройки.zlk"}) {
        pipes.push_back(QFile::encodeName(Work().filePath(fifo)));
        ASSERT_EQ(::mkfifo(pipes.back().constData(), 0644), 0);
    }
    // A scan that waits on a pipe for a writer is let go by one that comes and
    // goes at once, so the test ends instead of hanging.
    auto scan = std::async(std::launch::async, [&] { Scan(); });
    bool blocked = false;
    while (scan.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        blocked = true;
        for (const QByteArray& pipe : pipes)
            ::close(::open(pipe.constData(), O_RDWR | O_NONBLOCK));
    }
    EXPECT_FALSE(blocked) << "the scan waited on a pipe";

    QStringList loaded = Folders();
    loaded.sort();
    EXPECT_EQ(loaded, QStringList({"at-limit", "fifo-masks"}));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join("|").toStdString();
    for (const char* line :
         {"fifo-passport/Паспорт.dat не прочитан", "huge/Паспорт.dat не прочитан",
          "dev-null/Паспорт.dat не прочитан", "fifo-masks/Настройки.zlk не прочитан"})
        EXPECT_EQ(m_logLines.filter(QString::fromUtf8(line)).size(), 1)
            << line << "\n"
            << m_logLines.join("\n").toStdString();
    EXPECT_EQ(m_register.SensorEnableMask, std::vector<quint32>({0, 0}));
}

TEST(SiteOrder, Windows1251BytesPrefixFirst) {
    const std::pair<QString, QString> less[] = {
        {"1", "A"},
        {"Z", "А"},
        {"Я", "а"},
        {"Ё", "А"},
        {"АТС", "АТС-2"},
        {"", "A"},
        {"a", "ё"} /* 0x61 < 0xB8 */,
    };
    for (const auto& [a, b] : less) {
        EXPECT_TRUE(SiteLess(a, b)) << a.toStdString() << " < " << b.toStdString();
        EXPECT_FALSE(SiteLess(b, a)) << b.toStdString() << " !< " << a.toStdString();
    }
    EXPECT_FALSE(SiteLess("АТС", "АТС"));
}

TEST_F(RegisterTest, SortedByNameAndMasksFollowTheirExchange) {
    const struct {
        const char* folder;
        const char* site;
        QByteArray masks;
    } exchanges[] = {
        {"f1", "яблоко", QByteArray("\x01\x00\x02\x00", 4)},
        {"f2", "Ёлка", QByteArray("\x03\x00\x04\x00", 4)},
        {"f3", "Арбуз", QByteArray("\xff\xff\x00\x80", 4)},
        {"f4", "7-я", QByteArray("\x05\x01\x06\x01", 4)},
        {"f5", "Zeta", QByteArray()},
    };
    int serial = 1;
    for (const auto& e : exchanges) {
        Passport(e.folder, QStringLiteral("Site=%1\nНомер=%2\nModemDial=1\nPassword=AB12CD\n")
                               .arg(QString::fromUtf8(e.site))
                               .arg(serial++));
        if (!e.masks.isEmpty())
            Masks(e.folder, e.masks);
    }
    Scan();
    ASSERT_EQ(m_register.ExchangeCount(), 5);
    QStringList sites;
    for (const TPasport& p : m_register.ExchangeTable)
        sites << p.Site;
    EXPECT_EQ(sites, QStringList({"7-я", "Zeta", "Ёлка", "Арбуз", "яблоко"}));
    const std::vector<quint32> enable{0x0105, 0, 3, 0xFFFF, 1};
    const std::vector<quint32> signal{0x0106, 0, 4, 0x8000, 2};
    EXPECT_EQ(m_register.SensorEnableMask, enable);
    EXPECT_EQ(m_register.SensorSignalMask, signal);
}

TEST_F(RegisterTest, AShortMaskFileGivesWhatItHolds) {
    Passport("x", kGood);
    QFile f(Work().filePath("x/Настройки.zlk"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(320, '\0') + QByteArray("\x34\x12\x07", 3)); // 323 bytes
    f.close();
    Scan();
    ASSERT_EQ(m_register.ExchangeCount(), 1);
    EXPECT_EQ(m_register.SensorEnableMask[0], 0x1234u);
    EXPECT_EQ(m_register.SensorSignalMask[0], 0x07u);
}

TEST_F(RegisterTest, EqualNamesKeepTheOrderOfThePartition) {
    // Three equal names and one smaller: the partition swaps equal records
    // around the pivot, which fixes where each folder ends.
    ExchangeRegister reg;
    for (auto [folder, site] : {std::pair{"a", "B"}, {"b", "B"}, {"c", "A"}, {"d", "B"}}) {
        TPasport p;
        p.Folder = folder;
        p.Site = site;
        reg.ExchangeTable.push_back(p);
    }
    reg.SortExchanges();
    QStringList order;
    for (const TPasport& p : reg.ExchangeTable)
        order << p.Folder;
    // Sort(0,3): pivot "B" (index 1). i stops at 0 (a), j stops at 3 (d): swap
    // -> d b c a; i=1 stops (b), j=2 ("A" not > "B") stops: swap -> d c b a;
    // i=2, j=1. Sort(0,1): pivot index 0 "B"(d); i=0 stops, j: c "A" < B so
    // j stops at 1: swap -> c d; Sort(2,3): pivot index 2 (b); swap -> a b.
    EXPECT_EQ(order, QStringList({"c", "d", "a", "b"}));
}

} // namespace

// With the English screen the register's boxes are English, while the event
// log's line of the passports left out stays the Russian one, whole.
TEST_F(RegisterTest, WithTheEnglishScreenTheBoxesAreEnglishAndTheLogStaysRussian) {
    EnglishScreen english;
    ASSERT_TRUE(english.Installed());
    struct Case {
        int passports;
        const char* tail; // of the box after the names shown; %1: those not shown
    };
    const Case cases[] = {{102, ""}, {125, " and %1 more (the event log names them all)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passports);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        for (int i = 0; i < c.passports; ++i)
            ASSERT_TRUE(WritePassport(work.path(), QStringLiteral("good%1").arg(i),
                                      QStringLiteral("S%1").arg(i), i, "AB12CD"));
        ASSERT_TRUE(WritePassport(work.path(), "bad", "", 999, "AB12CD"));
        ExchangeRegister reg;
        QStringList errors, logLines;
        reg.ScanExchanges(
            QDir(work.path()), [&](const QString& e) { errors << e; },
            [&](const QString& line) { logLines << line; });
        ASSERT_EQ(reg.ExchangeCount(), 100);

        QStringList loaded;
        for (const TPasport& p : reg.ExchangeTable)
            loaded << p.Folder;
        // Every passport walked after the 100th loaded one is left out.
        QStringList leftOut;
        int seen = 0;
        DIR* d = opendir(QFile::encodeName(work.path()).constData());
        while (const dirent* e = readdir(d)) {
            const QString name = QString::fromUtf8(e->d_name);
            if (seen == 100 && (name.startsWith("good") || name == "bad"))
                leftOut << name;
            seen += loaded.contains(name);
        }
        closedir(d);
        ASSERT_EQ(leftOut.size(), c.passports - 100 + (leftOut.contains("bad") ? 1 : 0));

        // The refused passport, when it came before the 100th: its box.
        const QStringList refused = errors.filter("Passport file bad:");
        for (const QString& box : refused)
            EXPECT_EQ(box, "Passport file bad:\nThe name of the site is not given");
        ASSERT_EQ(errors.size(), refused.size() + 1) << errors.join("\n").toStdString();
        EXPECT_EQ(errors.back(),
                  QStringLiteral("Exchanges loaded: 100, no more can be loaded. Passports not read "
                                 "in these folders (%1): %2")
                          .arg(leftOut.size())
                          .arg(leftOut.mid(0, 20).join(", ")) +
                      (*c.tail ? QString::fromUtf8(c.tail).arg(leftOut.size() - 20) : QString()));
        const QStringList logged = logLines.filter("Загружено АТС");
        ASSERT_EQ(logged.size(), 1) << logLines.join("\n").toStdString();
        EXPECT_EQ(logged[0], QStringLiteral("Загружено АТС: 100, больше не загружается. Не "
                                            "прочитаны паспорта в папках (%1): %2")
                                 .arg(leftOut.size())
                                 .arg(leftOut.join(", ")));
    }
}
