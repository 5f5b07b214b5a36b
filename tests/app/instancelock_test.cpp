// The single-instance lock: one holder at a time, freed with its holder and
// not passed on to child processes; a file that is not this user's is not used.
#include "app/instancelock.h"
#include "app/runcontrol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using app::InstanceLock;
using State = app::InstanceLock::State;

namespace {

// The fixture tests share one pattern: a lock path in a temporary directory of the test's own, so
// that none meets a lock left by another test or by a running station. Several InstanceLock
// objects in this one process stand for several starts, and the answer of TryTake is what is
// judged: Held, Busy while another object has the lock, Unavailable when the path cannot serve.
// Destroying the holder is how the tests free a lock.
class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QTemporaryDir m_dir;
    // Initialised from m_dir, so it must stay declared after it.
    QString m_path = m_dir.filePath("TVeltraForm-1.lock");
};

TEST_F(InstanceLockTest, OneHolderAtATime) {
    auto first = std::make_unique<InstanceLock>(m_path);
    EXPECT_EQ(first->TryTake(), State::Held);
    EXPECT_TRUE(first->IsHeld());
    EXPECT_EQ(first->TryTake(), State::Held) << "taking it again changes nothing";

    // Both objects live in one process, so a lock that belongs to the process as a whole, such as
    // a plain fcntl record lock, would wrongly be granted here.
    InstanceLock second(m_path);
    EXPECT_EQ(second.TryTake(), State::Busy);
    EXPECT_EQ(second.TryTake(), State::Busy) << "may be asked again";
    EXPECT_FALSE(second.IsHeld());

    first.reset();
    EXPECT_EQ(second.TryTake(), State::Held) << "freed with its holder";
    EXPECT_TRUE(QFileInfo::exists(m_path)) << "the file stays";
}

TEST_F(InstanceLockTest, TheFileIsPrivateToItsUser) {
    InstanceLock lock(m_path);
    ASSERT_EQ(lock.TryTake(), State::Held);
    // The mask covers Qt's group bits (0x0070) and other bits (0x0007); the owner's bits lie
    // higher and are not judged.
    EXPECT_EQ(QFile::permissions(m_path) & 0x0077, QFileDevice::Permissions())
        << "no access for group and others";
}

TEST_F(InstanceLockTest, AChildProcessDoesNotKeepIt) {
    auto lock = std::make_unique<InstanceLock>(m_path);
    ASSERT_EQ(lock->TryTake(), State::Held);
    QProcess child;
    // The child outlives the lock object. Had it inherited the open lock file, a lock tied to that
    // open file would last until the sleep ended, and the next take would be Busy.
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted(5000));
    lock.reset(); // the station has ended; a program it started runs on

    InstanceLock next(m_path);
    EXPECT_EQ(next.TryTake(), State::Held);
    child.kill();
    child.waitForFinished(5000);
}

TEST_F(InstanceLockTest, ALinkOrADirectoryIsNotUsed) {
    const QString target = m_dir.filePath("elsewhere");
    // The target exists, so the refusal below is for the link itself and not for a name that leads
    // nowhere.
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, m_path));
    EXPECT_EQ(InstanceLock(m_path).TryTake(), State::Unavailable) << "a link";

    const QString dir = m_dir.filePath("TVeltraForm-2.lock");
    ASSERT_TRUE(QDir().mkdir(dir));
    EXPECT_EQ(InstanceLock(dir).TryTake(), State::Unavailable) << "a directory";

    EXPECT_EQ(InstanceLock(m_dir.filePath("no/such/dir/x.lock")).TryTake(), State::Unavailable);
}

TEST_F(InstanceLockTest, AFileOfAnotherUserIsNotUsed) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    QFile(m_path).open(QIODevice::WriteOnly);
    // Root can open the file whoever owns it, so Unavailable must come from a check of the owner,
    // not from a failed open.
    ASSERT_EQ(::chown(QFile::encodeName(m_path).constData(), 65534, 65534), 0);
    EXPECT_EQ(InstanceLock(m_path).TryTake(), State::Unavailable);
}

TEST(InstanceLockPath, LiesNextToTheRunControlSocket) {
    EXPECT_EQ(app::InstanceLockPath(), app::RunControlSocketPath() + ".lock");
}

} // namespace
