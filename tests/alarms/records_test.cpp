// The report, the report file, the snapshot file, the event log of the run
// before and the date-time text.
#include "alarms/datetimetext.h"
#include "alarms/desk.h"
#include "alarms/records.h"
#include "alarms/report.h"
#include "alarms/snapshot.h"
#include "config/exchanges.h"
#include "support/testsupport.h"
#include "text/cp1251.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace alarms;
using namespace testsupport;

namespace {

config::ExchangeRegister OneExchange() {
    config::ExchangeRegister reg;
    config::TPasport p;
    p.Site = "АТС Северная";
    p.Folder = "north";
    p.SensorNames = config::DefaultSensorNames();
    p.SensorNames[5] = "Датчик с очень длинным именем!"; // 30 characters
    p.SensorNames[7] = "Дверь";
    reg.ExchangeTable.push_back(p);
    reg.SensorEnableMask.push_back(0x00FF);
    reg.SensorSignalMask.push_back(0x0007);
    return reg;
}

TEST(Report, MatchesTheFixtureByteForByte) {
    const QString report = ReportText(0x00050003, 0, {0x00000001, "14.12.2026 23:59:01"},
                                      OneExchange(), "15.12.2026 9:05:07");
    EXPECT_EQ(text::ToCp1251(report),
              ReadFileBytes(LORK_SOURCE_DIR "/tests/alarms/fixtures/report_changes.rep"));
}

TEST(Report, ChangeColumnByCase) {
    struct Case {
        const char* what;
        quint32 word, previous;
        const char* since;
        const char* columns26to31; // of sensor 1
    };
    const Case cases[] = {
        {"first report: change = present", 0x00000001, 0, "", " А А Н"},
        {"first report, normal", 0x00010000, 0, "", " Н Н А"},
        {"unchanged with a since text", 0x00000001, 0x00000001, "x", " - А Н"},
        {"changed with a since text", 0x00000001, 0x00000000, "x", " А А Н"},
        {"changed back to normal", 0x00000000, 0x00000001, "x", " Н Н Н"},
    };
    for (const Case& c : cases) {
        const QStringList lines =
            ReportText(c.word, 0, {c.previous, c.since}, OneExchange(), "t").split("\r\n");
        const int first = QString(c.since).isEmpty() ? 5 : 6;
        EXPECT_EQ(lines[0], "ЗЛК: АТС Северная") << c.what;
        EXPECT_EQ(lines.contains("Изменения с " + QString(c.since)), first == 6) << c.what;
        EXPECT_EQ(lines[first].mid(25, 6), c.columns26to31) << c.what;
    }
}

TEST(ReportFile, ReportsAreAppendedEachWithAnEmptyLineAfter) {
    QTemporaryDir work;
    QDir dir(work.path());
    dir.mkdir("Отчеты");
    EnsureReportFile(dir);
    const auto reg = OneExchange();
    const QString a = ReportText(1, 0, {}, reg, "1");
    const QString b = ReportText(2, 0, {1, "1"}, reg, "2");
    AppendReport(dir, a);
    AppendReport(dir, b);
    EXPECT_EQ(ReadFileBytes(ReportPath(dir)),
              text::ToCp1251(FileHeader() + a + "\r\n" + b + "\r\n"));
}

TEST(ReportFile, AReportFileRemovedWhileRunningIsMadeAgainWithItsHeader) {
    // The file alone, or the folder with it.
    for (const char* removed : {"Отчеты/Alarm.rep", "Отчеты"}) {
        QTemporaryDir work;
        QDir dir(work.path());
        dir.mkdir("Отчеты");
        EnsureReportFile(dir);
        AppendReport(dir, "first\r\n");
        ASSERT_TRUE(QFileInfo(dir.filePath(removed)).isDir()
                        ? QDir(dir.filePath(removed)).removeRecursively()
                        : QFile::remove(dir.filePath(removed)));
        AppendReport(dir, "second\r\n");
        EXPECT_EQ(ReadFileBytes(ReportPath(dir)), text::ToCp1251(FileHeader() + "second\r\n\r\n"))
            << removed;
    }
}

TEST(ReportFile, AReportThatCannotBeWrittenIsAnIoErrorNamingTheFile) {
    QTemporaryDir work;
    QDir dir(work.path());
    ASSERT_TRUE(dir.mkpath("Отчеты/Alarm.rep")); // a folder in its place stops root too
    try {
        AppendReport(dir, "lost\r\n");
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            "Ошибка ввода-вывода: не удалось записать Отчеты/Alarm.rep: "))
            << e.what();
    }
}

TEST(Snapshot, RecordBytes) {
    const QByteArray r = SnapshotRecord(0x12345678, "15.12.2026 9:05:07");
    ASSERT_EQ(r.size(), 56);
    EXPECT_EQ(r.left(5), QByteArray("\x78\x56\x34\x12\x12", 5));
    EXPECT_EQ(r.mid(5, 18), QByteArray("15.12.2026 9:05:07"));
    EXPECT_EQ(r.mid(23), QByteArray(33, '\0'));
    const QByteArray longText = SnapshotRecord(0, QString(60, u'Ж'));
    EXPECT_EQ(static_cast<quint8>(longText[4]), 50);
    EXPECT_EQ(longText.mid(5, 50), QByteArray(50, '\xC6'));
}

class SnapshotFile : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    SensorSnapshot Read() {
        return ReadSnapshot(m_dir.path(), [&](const QString& d) { m_damage << d; });
    }
    void WriteRaw(const QByteArray& bytes) {
        QFile f(m_dir.path() + "/Sensor.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
    QStringList m_damage;
};

TEST_F(SnapshotFile, NoFileIsNoSnapshotAndNoError) {
    const SensorSnapshot s = Read();
    EXPECT_EQ(s.word, 0u);
    EXPECT_TRUE(s.since.isEmpty());
    EXPECT_TRUE(m_damage.isEmpty());
}

TEST_F(SnapshotFile, ChangesAreSeenAcrossWrites) {
    WriteSnapshot(m_dir.path(), 0x00000003, "14.12.2026 10:00:00");
    EXPECT_EQ(ReadFileBytes(m_dir.path() + "/Sensor.dat").size(), 56);
    const SensorSnapshot before = Read();
    EXPECT_EQ(before.word, 3u);
    EXPECT_EQ(before.since, "14.12.2026 10:00:00");
    EXPECT_EQ(0x00000001 ^ before.word, 0x00000002u) << "only sensor 2 changed";
    WriteSnapshot(m_dir.path(), 0x00000001, "15.12.2026 11:00:00");
    EXPECT_EQ(Read().word, 1u);
    EXPECT_EQ(Read().since, "15.12.2026 11:00:00");
    EXPECT_TRUE(m_damage.isEmpty());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Sensor.dat"})
        << "no temporary file left behind";
}

TEST_F(SnapshotFile, DamagedFilesDoNotStopTheNextMessage) {
    WriteRaw(QByteArray("\x03\x00\x00\x00\x05"
                        "14.12",
                        10)); // cut short
    SensorSnapshot s = Read();
    EXPECT_EQ(s.word, 0u);
    EXPECT_TRUE(s.since.isEmpty());
    ASSERT_EQ(m_damage.size(), 1);
    EXPECT_TRUE(m_damage[0].contains("Sensor.dat"));

    QByteArray record = SnapshotRecord(7, QString(50, u'x'));
    record[4] = char(200);
    WriteRaw(record);
    s = Read();
    EXPECT_EQ(s.word, 7u);
    EXPECT_EQ(s.since, QString(50, u'x'));
    EXPECT_EQ(m_damage.size(), 2);

    WriteSnapshot(m_dir.path(), 9, "t");
    EXPECT_EQ(Read().word, 9u) << "a damaged file is replaced whole";
}

TEST_F(SnapshotFile, AFailedWriteIsAnIoErrorAndLeavesTheOldRecordWhole) {
    WriteSnapshot(m_dir.path(), 5, "t");
    EXPECT_THROW(WriteSnapshot(m_dir.path() + "/missing", 6, "t"), IoError);
    // A read-only file system or a full disk fails at the commit; what is on
    // disk then is still the whole old record.
    EXPECT_EQ(Read().word, 5u);
}

// A record left to the message's one sync (SyncRecords) is written as one
// synced by itself: the whole record replaces the old one, nothing is left
// behind, and a failure leaves the old record whole.
TEST_F(SnapshotFile, ARecordLeftToTheMessagesSyncIsWrittenAsOneSyncedAlone) {
    const QString file = m_dir.path() + "/Sensor.dat";
    for (const SnapshotSync sync : {SnapshotSync::Own, SnapshotSync::WithRecords}) {
        SCOPED_TRACE(static_cast<int>(sync));
        QFile::remove(file);
        WriteSnapshot(m_dir.path(), 3, "14.12.2026 10:00:00", sync);
        WriteSnapshot(m_dir.path(), 1, "15.12.2026 11:00:00", sync);
        EXPECT_EQ(ReadFileBytes(file), SnapshotRecord(1, "15.12.2026 11:00:00"));
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"Sensor.dat"});
        EXPECT_THROW(WriteSnapshot(m_dir.path() + "/missing", 6, "t", sync), IoError);
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("blocked/Sensor.dat/x"));
        EXPECT_THROW(WriteSnapshot(m_dir.path() + "/blocked", 6, "t", sync), IoError);
        EXPECT_EQ(Read().word, 1u);
        EXPECT_TRUE(m_damage.isEmpty());
    }
    // The frame's own records, each synced; the report file may be missing
    // (its failure was told when it was written), the others may not.
    // The kept messages are the database's, durable at its commit: no file
    // of theirs is needed here.
    ASSERT_TRUE(WriteFileBytes(m_dir.path() + "/LORKAlarmLog.txt", "x"));
    EXPECT_EQ(SyncRecords(QDir(m_dir.path()), m_dir.path()), QString());
    EXPECT_EQ(SyncRecords(QDir(m_dir.path()), QString()), QString());
    EXPECT_NE(SyncRecords(QDir(m_dir.path()), m_dir.path() + "/missing"), QString());
    EXPECT_NE(SyncRecords(QDir(m_dir.path() + "/missing"), m_dir.path()), QString());
    QFile::remove(m_dir.path() + "/LORKAlarmLog.txt");
    EXPECT_NE(SyncRecords(QDir(m_dir.path()), m_dir.path()), QString());
}

// A folder named in Windows-1251 (copied from a Windows machine): the file is
// written and read in that very folder, and messages name it as Windows-1251.
TEST_F(SnapshotFile, AFolderNamedInWindows1251) {
    const QByteArray raw = text::ToCp1251("Южная");
    const QByteArray onDisk = QFile::encodeName(m_dir.path()) + '/' + raw;
    ASSERT_EQ(::mkdir(onDisk.constData(), 0755), 0);
    // QTemporaryDir can't remove names that are not UTF-8.
    const struct Remove {
        QByteArray path;
        ~Remove() {
            ::nftw(
                path.constData(),
                [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
        }
    } remove{onDisk};
    const QString folder = m_dir.path() + '/' + config::FolderFromBytes(raw);

    WriteSnapshot(folder, 0x00000003, "14.12.2026 10:00:00");
    struct stat st {};
    ASSERT_EQ(::stat((onDisk + "/Sensor.dat").constData(), &st), 0) << "written elsewhere";
    EXPECT_EQ(st.st_size, 56);
    const SensorSnapshot s = ReadSnapshot(folder, [&](const QString& d) { m_damage << d; });
    EXPECT_EQ(s.word, 3u);
    EXPECT_EQ(s.since, "14.12.2026 10:00:00");

    ASSERT_EQ(::truncate((onDisk + "/Sensor.dat").constData(), 10), 0);
    ReadSnapshot(folder, [&](const QString& d) { m_damage << d; });
    ASSERT_EQ(m_damage.size(), 1);
    EXPECT_TRUE(m_damage[0].contains("/Южная/Sensor.dat")) << m_damage[0].toStdString();
}

// Runs the test `name` of this program as the user nobody and expects it to
// pass; false when this process is no root (the test then runs itself).
// As root, permission bits do not stop writes, so a test about them must run
// as an ordinary user. The checkout may lie where nobody cannot enter (root's
// own home): nobody runs a copy of this program in a folder of its own that
// anyone may enter, with a temporary folder it may write.
bool RanAsNobody(const char* name) {
    if (::geteuid() != 0)
        return false;
    const QString runuser = QStandardPaths::findExecutable("runuser");
    if (runuser.isEmpty()) {
        ADD_FAILURE() << "root needs runuser to run this test as an ordinary user";
        return true;
    }
    QTemporaryDir place(QStringLiteral("/tmp/lork-nobody-XXXXXX"));
    const QString program = place.path() + QStringLiteral("/test_alarms");
    const QString tmp = place.path() + QStringLiteral("/tmp");
    const bool ready = place.isValid() &&
                       ::chmod(QFile::encodeName(place.path()).constData(), 0755) == 0 &&
                       QFile::copy(QCoreApplication::applicationFilePath(), program) &&
                       ::chmod(QFile::encodeName(program).constData(), 0755) == 0 &&
                       QDir().mkdir(tmp) && ::chmod(QFile::encodeName(tmp).constData(), 01777) == 0;
    if (!ready) {
        ADD_FAILURE() << "no copy of the test program for nobody in " << place.path().toStdString();
        return true;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(place.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("HOME"), tmp);
    child.setProcessEnvironment(env);
    child.start(runuser,
                {"-u", "nobody", "--", program, QStringLiteral("--gtest_filter=%1").arg(name)});
    EXPECT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return true;
}

// A full disk may show only when the written bytes are flushed: the write is
// then an IoError, and a file that is replaced rather than written in place
// keeps its old record whole. /dev/full behind the name is a full disk for a
// file written in place; a file size limit of 20 bytes (setrlimit) fails the
// new file beside it halfway. Runs as an ordinary user: a writer that wrongly
// replaced the file behind the link would, as root, replace /dev/full itself.
TEST_F(SnapshotFile, AFullDiskIsAnIoError) {
    if (RanAsNobody("SnapshotFile.AFullDiskIsAnIoError"))
        return;
    struct stat device {};
    ASSERT_EQ(::stat("/dev/full", &device), 0);
    ASSERT_TRUE(S_ISCHR(device.st_mode)) << "/dev/full is no device on this machine";
    const QString file = m_dir.path() + "/Sensor.dat";
    struct Case {
        const char* what;
        bool toDevFull; // else: the file size limit
    };
    for (const Case& c : {Case{"/dev/full behind a link", true}, Case{"a size limit", false}}) {
        QFile::remove(file);
        WriteSnapshot(m_dir.path(), 5, "t");
        if (c.toDevFull) {
            QFile::remove(file);
            ASSERT_TRUE(QFile::link("/dev/full", file));
            EXPECT_THROW(WriteSnapshot(m_dir.path(), 6, "t"), IoError) << c.what;
            continue;
        }
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        bool thrown = false;
        try {
            WriteSnapshot(m_dir.path(), 6, "t");
        } catch (const IoError&) {
            thrown = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(thrown) << c.what;
        EXPECT_EQ(ReadFileBytes(file), SnapshotRecord(5, "t")) << c.what << ": the old record";
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"Sensor.dat"})
            << c.what << ": no temporary file left behind";
    }
}

// A site that gave the station a writable Sensor.dat in a folder where it may
// not create files (a shared folder set up for the old program): the file is
// written in place, keeping its owner and links. Runs as an ordinary user.
TEST_F(SnapshotFile, AWritableFileInAFolderThatIsNot) {
    if (RanAsNobody("SnapshotFile.AWritableFileInAFolderThatIsNot"))
        return;
    const QString file = m_dir.path() + "/Sensor.dat";
    const QString link = m_dir.path() + "/Sensor-link.dat";
    WriteSnapshot(m_dir.path(), 5, "14.12.2026 10:00:00");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    ASSERT_TRUE(
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    EXPECT_NO_THROW(WriteSnapshot(m_dir.path(), 6, "15.12.2026 11:00:00"));
    EXPECT_EQ(Read().word, 6u);
    EXPECT_EQ(Read().since, "15.12.2026 11:00:00");
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
    EXPECT_EQ(after.st_nlink, 2u) << "its link stays";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(ReadFileBytes(link), ReadFileBytes(file));

    // A file the station may not write is not replaced behind its back.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
    ASSERT_TRUE(QFile::setPermissions(
        m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_THROW(WriteSnapshot(m_dir.path(), 7, "t"), IoError);
    EXPECT_EQ(Read().word, 6u);
    // With neither, nothing can be written.
    QFile::remove(link);
    QFile::remove(file);
    ASSERT_TRUE(
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_THROW(WriteSnapshot(m_dir.path(), 8, "t"), IoError);
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A power cut as the disk takes it: each folder holds the entries it had at
// its last fsync or fdatasync, or when the watch began; a name made, removed
// or renamed since then is lost with the power. The test program defines
// fsync and fdatasync itself: each notes the entries of a folder it is given
// before handing the call on to the C library's (or a sanitizer's).
class PowerCut {
  public:
    // From now on, for the tree under `root` (all of it on disk now): where
    // a power cut would leave the file `inode`, after each folder's sync.
    PowerCut(const QString& root, ino_t inode);
    ~PowerCut();
    PowerCut(const PowerCut&) = delete;
    PowerCut& operator=(const PowerCut&) = delete;

    // One for each folder synced so far, in order: the file's path under
    // the root on the disk as it was then, empty where it was nowhere.
    const QStringList& Found() const { return m_found; }

    void Synced(int fd); // by the wrappers

  private:
    using Entries = std::map<QByteArray, ino_t>; // name: inode
    void Take(int folder);
    void TakeTree(int folder);
    QString Where(ino_t folder, const QString& path) const;

    dev_t m_device = 0;
    ino_t m_root = 0;
    ino_t m_inode;
    std::map<ino_t, Entries> m_onDisk; // the folders' entries as on the disk
    QStringList m_found;
};

std::atomic<PowerCut*> g_powerCut{nullptr};

PowerCut::PowerCut(const QString& root, ino_t inode) : m_inode(inode) {
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        ADD_FAILURE() << "no folder " << root.toStdString();
    } else {
        m_device = st.st_dev;
        m_root = st.st_ino;
        TakeTree(fd);
    }
    if (fd >= 0)
        ::close(fd);
    g_powerCut.store(this);
}

PowerCut::~PowerCut() {
    g_powerCut.store(nullptr);
}

void PowerCut::Synced(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != m_device)
        return;
    Take(fd);
    m_found << Where(m_root, QString());
}

// The entries of `folder` now, as they go on the disk.
void PowerCut::Take(int folder) {
    struct stat self {};
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (d == nullptr || ::fstat(fd, &self) != 0) {
        ADD_FAILURE() << "a synced folder could not be read";
        if (d != nullptr)
            ::closedir(d);
        else if (fd >= 0)
            ::close(fd);
        return;
    }
    Entries& entries = m_onDisk[self.st_ino];
    entries.clear();
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        struct stat st {};
        if (name != "." && name != ".." && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            entries[name] = st.st_ino;
    }
    ::closedir(d);
}

void PowerCut::TakeTree(int folder) {
    Take(folder);
    struct stat self {};
    ::fstat(folder, &self);
    for (const auto& [name, inode] : Entries(m_onDisk[self.st_ino])) {
        const int fd =
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            TakeTree(fd);
            ::close(fd);
        }
    }
}

QString PowerCut::Where(ino_t folder, const QString& path) const {
    const auto entries = m_onDisk.find(folder);
    if (entries == m_onDisk.end())
        return {}; // made since it was last synced: empty on the disk
    for (const auto& [name, inode] : entries->second) {
        const QString named = path + QFile::decodeName(name);
        if (inode == m_inode)
            return named;
        if (QString found = Where(inode, named + u'/'); !found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

extern "C" {

int fsync(int fd) {
    static auto* const next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    if (PowerCut* cut = g_powerCut.load())
        cut->Synced(fd);
    return next(fd);
}

int fdatasync(int fd) {
    static auto* const next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    if (PowerCut* cut = g_powerCut.load())
        cut->Synced(fd);
    return next(fd);
}

} // extern "C"

namespace {

// A view that shows nothing: the desk's window is not under test here.
class NoView : public DeskView {
  public:
    void ShowPanels(const SensorPanels&) override {}
    void SetMessageCaptions(const QString&, const QString&) override {}
    void SetCounter(const QString&) override {}
    void AppendMemo(const QString&) override {}
    void ApplyLayout() override {}
};

// The event log of the run before, moved into "Архив" at start, is on the
// disk in one of the two folders whenever the power goes during the start
// and the first frame's records (after each folder's sync, the moments that
// change what a power cut leaves), and in the archive at the end; with the
// archive made by an earlier start and made by this one.
TEST(PreviousLog, APowerCutDuringTheStartFindsItInOneFolderOrTheOther) {
    for (const bool archiveThere : {true, false}) {
        SCOPED_TRACE(archiveThere ? "the archive there" : "the archive made now");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir work(dir.path());
        ASSERT_TRUE(work.mkdir(QString::fromUtf8(kReportDir)));
        if (archiveThere) {
            ASSERT_TRUE(work.mkdir("Архив"));
        }
        const QString log = work.filePath(QString::fromUtf8(kEventLogFile));
        ASSERT_TRUE(WriteFileBytes(log, "the run before\r\n"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
        config::TMainConfig config;
        config::ExchangeRegister reg;
        NoView view;
        AlarmDesk desk(config, reg, work, view);
        QStringList found;
        {
            const PowerCut cut(dir.path(), st.st_ino);
            desk.Open();
            desk.Restore();
            EXPECT_EQ(SyncRecords(work, QString()), QString());
            found = cut.Found();
        }
        desk.Close();
        ASSERT_FALSE(found.isEmpty()) << "no folder was synced";
        for (const QString& where : found)
            EXPECT_FALSE(where.isEmpty()) << found.join(" | ").toStdString();
        EXPECT_TRUE(found.last().startsWith("Архив/LORKAlarmLog-")) << found.last().toStdString();
        EXPECT_EQ(QDir(work.filePath("Архив")).entryList(QDir::Files).size(), 1);
    }
}

// Qt's long time formats carry the zone with marks of their own ("HH:mm:ss, t",
// "H:mm:ss (t)", "t APh:mm:ss", "Bh:mm:ss [t]"); the zone goes with its marks
// in every locale, and the date and the time stay.
TEST(DateTimeText, NoMarksOfTheZoneInAnyLocale) {
    const QDateTime when(QDate(2005, 12, 14), QTime(10, 20, 37));
    const QString marks = QStringLiteral(",;([{)]}（）【】");
    const auto locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 100);
    for (const QLocale& locale : locales) {
        const QString text = DateTimeText(when, locale);
        const std::string name = locale.name().toStdString() + " \"" + text.toStdString() + '"';
        ASSERT_FALSE(text.isEmpty()) << name;
        EXPECT_FALSE(marks.contains(text.back()) || text.back().isSpace()) << name;
        EXPECT_FALSE(marks.contains(text.front()) || text.front().isSpace()) << name;
        EXPECT_FALSE(text.contains("()") || text.contains("[]") || text.contains(" ,")) << name;
        const QString date = locale.toString(when.date(), QLocale::ShortFormat);
        ASSERT_TRUE(text.startsWith(date + u' ')) << name;
        const QString time = text.mid(date.size() + 1);
        EXPECT_TRUE(time.contains(locale.toString(37))) << name << ": the seconds";
        EXPECT_TRUE(time.contains(locale.toString(20))) << name << ": the minutes";
    }
}

TEST(DateTimeText, ShortDateBlankLongTimeAndNoTimeAtMidnight) {
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QDate day(2005, 12, 14);
    // Qt's Russian long time format has two-digit hours (Windows' has one).
    EXPECT_EQ(DateTimeText(QDateTime(day, QTime(9, 5, 7)), ru), "14.12.2005 09:05:07");
    EXPECT_EQ(DateTimeText(QDateTime(day, QTime(0, 0)), ru), "14.12.2005");
    EXPECT_EQ(DateTimeText(QDateTime(day, QTime(0, 0, 1)), ru), "14.12.2005 00:00:01");
    const QString text = DateTimeText(QDateTime(day, QTime(23, 59, 59)), ru);
    for (char letter : {'a', 'b', 'c', 'd'})
        EXPECT_FALSE(text.contains(QLatin1Char(letter))) << "history separators stay free";
}

} // namespace
