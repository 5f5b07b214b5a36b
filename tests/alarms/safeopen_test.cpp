// Record files and links: a link is followed only when it belongs to the
// station's own user. Runs as root and as an ordinary user (CI does both);
// each case says which account it needs.
#include "alarms/safeopen.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace alarms;
using namespace testsupport;

namespace {

class SafeOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(WriteFileBytes(Target(), "target\n"));
    }
    QString Target() const { return m_dir.path() + "/target"; }
    QByteArray Path(const char* name) const { return QFile::encodeName(m_dir.path() + "/" + name); }
    // Opens `name` for appending and writes a line; the refusal, or empty.
    QString Append(const QByteArray& path, bool checkFolder) {
        QString why;
        const int fd = OpenRecord(path, O_WRONLY | O_APPEND | O_CREAT, 0644, checkFolder, why);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "x\n", 2), 2);
            ::close(fd);
        }
        return fd >= 0 ? QString() : why;
    }
    QTemporaryDir m_dir;
};

TEST_F(SafeOpen, TheUsersOwnLinkIsWrittenThrough) {
    ASSERT_TRUE(QFile::link(Target(), m_dir.path() + "/own"));
    EXPECT_EQ(Append(Path("own"), true), QString());
    EXPECT_EQ(ReadFileBytes(Target()), "target\nx\n");
    // A folder link of the user's own (a reports folder on another disk).
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("elsewhere"));
    ASSERT_TRUE(QFile::link(m_dir.path() + "/elsewhere", m_dir.path() + "/reports"));
    EXPECT_EQ(Append(Path("reports/Alarm.rep"), true), QString());
    EXPECT_EQ(ReadFileBytes(m_dir.path() + "/elsewhere/Alarm.rep"), "x\n");
}

TEST_F(SafeOpen, AnotherUsersLinkIsRefusedAndWhatItNamesUntouched) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link owned by another account can only be made as root";
    for (const char* name : {"file", "folder"}) {
        SCOPED_TRACE(name);
        const bool folder = QByteArray(name) == "folder";
        const QByteArray link = Path(name);
        ASSERT_TRUE(QFile::link(folder ? m_dir.path() : Target(), QString::fromUtf8(link)));
        ASSERT_EQ(::lchown(link.constData(), 65534, 65534), 0);
        const QString why = Append(folder ? link + "/target" : link, true);
        EXPECT_TRUE(why.contains("ссылка пользователя nobody (uid 65534)")) << why.toStdString();
        EXPECT_EQ(ReadFileBytes(Target()), "target\n");
    }
}

// As an ordinary user: a link that root owns (/bin on a merged /usr) is
// another user's; as root it is the station's own.
TEST_F(SafeOpen, ALinkOfRootsIsAnotherUsersForAnOperator) {
    struct stat st {};
    if (::lstat("/bin", &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != 0)
        GTEST_SKIP() << "/bin is no link of root's on this machine";
    const QString why = LinkRefusal("/bin/ls", true);
    if (::geteuid() == 0)
        EXPECT_EQ(why, QString());
    else
        EXPECT_TRUE(why.contains("ссылка пользователя root (uid 0)")) << why.toStdString();
    EXPECT_EQ(LinkRefusal("/bin/ls", false), QString()) << "without the folder, /bin/ls is no link";
}

} // namespace
