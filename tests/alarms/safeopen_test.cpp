// Record files and links: a link is followed only when it belongs to the
// station's own user. Runs as root and as an ordinary user (CI does both);
// each case says which account it needs.

// The calls this program defines below are the C library's own names, not
// the ones its headers may redirect or wrap them to.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE

#include "alarms/safeopen.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace alarms;
using namespace testsupport;

// An entry replaced at a chosen moment of its opening. The test program
// defines the calls that look up a name (open, stat, readlink and their
// kin) itself, each handing the call on to the C library's and then noting
// it when the name's last part is the entry's: after the n-th such call the
// entry is replaced, between one look at it and the next, as another user
// who may write its folder could.
namespace {

std::atomic<bool> g_watching{false};
char g_entry[NAME_MAX + 1];
int g_calls = 0;  // the calls that named the entry so far
int g_swapAt = 0; // the call after which it is replaced
std::function<void()> g_swap;

void Named(const char* path) {
    if (!g_watching.load(std::memory_order_acquire) || path == nullptr)
        return;
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : path, g_entry) != 0)
        return;
    if (++g_calls == g_swapAt) {
        const int error = errno;
        g_swap();
        errno = error;
    }
}

template <typename Function> Function* Next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

// While alive, replaces the entry `name` by `swap` after the `at`-th call
// that names it.
class SwapAt {
  public:
    SwapAt(const char* name, int at, std::function<void()> swap) {
        std::strncpy(g_entry, name, NAME_MAX);
        g_calls = 0;
        g_swapAt = at;
        g_swap = std::move(swap);
        g_watching.store(true, std::memory_order_release);
    }
    ~SwapAt() { g_watching.store(false, std::memory_order_release); }
    SwapAt(const SwapAt&) = delete;
    SwapAt& operator=(const SwapAt&) = delete;
    // The calls that named the entry.
    int Calls() const { return g_calls; }
};

} // namespace

extern "C" {

// The four ways to open: the mode is there only when the flags say so, and
// the name counts once the call is made.
#define LORK_NAMED_OPEN(name, params, args)                                                        \
    int name params {                                                                              \
        static auto* const next = Next<int params>(#name);                                         \
        va_list rest;                                                                              \
        va_start(rest, flags);                                                                     \
        const mode_t mode = ModeOf(flags, rest);                                                   \
        va_end(rest);                                                                              \
        const int fd = next args;                                                                  \
        Named(path);                                                                               \
        return fd;                                                                                 \
    }

LORK_NAMED_OPEN(open, (const char* path, int flags, ...), (path, flags, mode))
LORK_NAMED_OPEN(open64, (const char* path, int flags, ...), (path, flags, mode))
LORK_NAMED_OPEN(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
LORK_NAMED_OPEN(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))

#undef LORK_NAMED_OPEN

#define LORK_NAMED_CALL(result, name, params, args, path)                                          \
    result name params {                                                                           \
        static auto* const next = Next<result params>(#name);                                      \
        const result r = next args;                                                                \
        Named(path);                                                                               \
        return r;                                                                                  \
    }

LORK_NAMED_CALL(int, stat, (const char* p, struct stat* s), (p, s), p)
LORK_NAMED_CALL(int, lstat, (const char* p, struct stat* s), (p, s), p)
LORK_NAMED_CALL(int, stat64, (const char* p, struct stat64* s), (p, s), p)
LORK_NAMED_CALL(int, lstat64, (const char* p, struct stat64* s), (p, s), p)
LORK_NAMED_CALL(int, fstatat, (int d, const char* p, struct stat* s, int f), (d, p, s, f), p)
LORK_NAMED_CALL(int, fstatat64, (int d, const char* p, struct stat64* s, int f), (d, p, s, f), p)
LORK_NAMED_CALL(ssize_t, readlink, (const char* p, char* b, size_t n), (p, b, n), p)
LORK_NAMED_CALL(ssize_t, readlinkat, (int d, const char* p, char* b, size_t n), (d, p, b, n), p)

#undef LORK_NAMED_CALL

} // extern "C"

namespace {

class SafeOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(WriteFileBytes(Target(), "target\n"));
    }
    QString Target() const { return m_dir.path() + "/target"; }
    QByteArray Path(const char* name) const { return QFile::encodeName(m_dir.path() + "/" + name); }
    // Opens `name` for appending and writes a line; the refusal (as the event
    // log has it), or empty.
    QString Append(const QByteArray& path, bool checkFolder) {
        text::Reason why;
        const int fd = OpenRecord(path, O_WRONLY | O_APPEND | O_CREAT, 0644, checkFolder, why);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "x\n", 2), 2);
            ::close(fd);
        }
        return fd >= 0 ? QString() : why.LogText();
    }
    QTemporaryDir m_dir;
};

// A reader of a new pipe at `path`, so that a writer that opens it is not
// held up; -1 when it cannot be made.
int PipeWithReader(const QByteArray& path) {
    if (::mkfifo(path.constData(), 0644) != 0)
        return -1;
    return ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// What has been written into the pipe read by `reader`.
QByteArray Drained(int reader) {
    QByteArray got;
    char buffer[256];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    return got;
}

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

// Only a regular file is written: a pipe or a device in the record's place,
// or behind the station's own link, is refused and gets nothing (a pipe that
// nobody reads would hold the station up for good). Any account.
TEST_F(SafeOpen, WhatIsOpenedMustBeARegularFile) {
    struct Case {
        const char* what;
        const char* link; // the own link's target; none: the pipe is the entry
        bool pipe;        // the target is a pipe with a reader
    };
    const Case cases[] = {
        {"a pipe in the file's place", nullptr, true},
        {"the user's own link to a pipe", "pipe", true},
        {"the user's own link to a device", "/dev/null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(Path("pipe").constData());
        ::unlink(Path("Alarm.rep").constData());
        const int reader = c.pipe ? PipeWithReader(Path(c.link ? "pipe" : "Alarm.rep")) : -1;
        ASSERT_EQ(reader >= 0, c.pipe);
        if (c.link) {
            ASSERT_EQ(::symlink(c.link, Path("Alarm.rep").constData()), 0);
        }
        const QString why = Append(Path("Alarm.rep"), true);
        EXPECT_TRUE(why.contains("не обычный файл")) << why.toStdString();
        if (reader >= 0) {
            EXPECT_EQ(Drained(reader), QByteArray());
            ::close(reader);
        }
    }
}

// The station's own link "Alarm.rep" to its report file is replaced after the
// first, the second ... call that names it, for as many calls as the opening
// makes: whenever it comes, the replacement is never written through, and
// a record that is written goes to the file the own link named. The
// replacement is another user's link to a private file of the station's user
// (made as root only) or a pipe that someone reads (any account).
TEST_F(SafeOpen, AnEntryReplacedWhileItIsOpenedIsNeverWrittenThrough) {
    const QByteArray entry = Path("Alarm.rep");
    const QByteArray spare = Path("spare");
    const QString report = m_dir.path() + "/report";
    const QString secret = m_dir.path() + "/secret";
    int reader = -1;
    struct Case {
        const char* what;
        bool asRoot;
        std::function<bool()> swap; // puts the replacement in place
        std::function<QByteArray()> reached;
    };
    const Case cases[] = {
        {"another user's link to a private file", true,
         [&] {
             return ::symlink(QFile::encodeName(secret).constData(), spare.constData()) == 0 &&
                    ::lchown(spare.constData(), 65534, 65534) == 0 &&
                    ::rename(spare.constData(), entry.constData()) == 0;
         },
         [&] { return ReadFileBytes(secret).mid(7); }},
        {"a pipe that someone reads", false,
         [&] {
             reader = PipeWithReader(spare);
             return reader >= 0 && ::rename(spare.constData(), entry.constData()) == 0;
         },
         [&] { return reader >= 0 ? Drained(reader) : QByteArray(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && ::geteuid() != 0)
            continue; // another user's link can only be made as root
        for (int at = 1; at < 100; ++at) {
            SCOPED_TRACE(at);
            ASSERT_TRUE(WriteFileBytes(report, "report\n"));
            ASSERT_TRUE(WriteFileBytes(secret, "secret\n"));
            ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
            ::unlink(entry.constData());
            ASSERT_EQ(::symlink("report", entry.constData()), 0);
            bool swapped = true;
            QString why;
            int calls = 0;
            {
                const SwapAt swapAt("Alarm.rep", at, [&] { swapped = c.swap(); });
                why = Append(entry, true);
                calls = swapAt.Calls();
            }
            EXPECT_TRUE(swapped) << "the replacement could not be put in place";
            EXPECT_EQ(c.reached(), QByteArray()) << why.toStdString();
            EXPECT_EQ(ReadFileBytes(report), QByteArray(why.isEmpty() ? "report\nx\n" : "report\n"))
                << why.toStdString();
            if (reader >= 0)
                ::close(std::exchange(reader, -1));
            if (calls < at) {
                EXPECT_GT(at, 1) << "the opening named the entry in no call seen here";
                break;
            }
        }
    }
}

// As an ordinary user: a link that root owns (/bin on a merged /usr) is
// another user's; as root it is the station's own.
TEST_F(SafeOpen, ALinkOfRootsIsAnotherUsersForAnOperator) {
    struct stat st {};
    if (::lstat("/bin", &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != 0)
        GTEST_SKIP() << "/bin is no link of root's on this machine";
    const QString why = LinkRefusal("/bin/ls", true).LogText();
    if (::geteuid() == 0)
        EXPECT_EQ(why, QString());
    else
        EXPECT_TRUE(why.contains("ссылка пользователя root (uid 0)")) << why.toStdString();
    EXPECT_EQ(LinkRefusal("/bin/ls", false).LogText(), QString())
        << "without the folder, /bin/ls is no link";
}

} // namespace
