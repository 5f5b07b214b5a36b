/*
 * Interposes the write family of calls and counts those whose descriptor leads to a file under a
 * watched folder. Each wrapper passes its descriptor to Note, which asks the kernel for the path
 * behind it and raises one of two counters, then forwards the call unchanged. The folder, the flag
 * and the counters are global to the process, so FileWrites objects must not overlap in time: a
 * second one resets the counts and replaces the folder of the first.
 */
#include "filewrites.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The folder being watched, as the kernel names it, with a '/' at its end;
// set while no write is counted, read by the wrappers while one may be.
char g_folder[PATH_MAX + 1];
std::atomic<bool> g_watching{false};
std::atomic<long> g_count{0};
std::atomic<long> g_databaseCount{0};
// The station's database and its write-ahead log, counted apart.
constexpr const char* kDatabaseName = "LORKStation.db";

// Counts a write to `fd` when it stands for a file under the watched folder.
void Note(int fd) {
    // Pairs with the release store in the constructor: a thread that sees true here also sees the
    // complete g_folder.
    if (!g_watching.load(std::memory_order_acquire))
        return;
    // Large enough for any int: 14 characters of prefix, at most 11 for the number and the
    // terminator make 26.
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte is kept back for it. Pipes and sockets give names
    // like "pipe:[123]", which fail the folder comparison below.
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    const std::size_t folder = std::strlen(g_folder);
    if (std::strncmp(path, g_folder, folder) != 0)
        return;
    // Compares only the start of the name right after the folder, so "LORKStation.db-wal" matches
    // too, while "sub/LORKStation.db" goes to the other counter.
    if (std::strncmp(path + folder, kDatabaseName, std::strlen(kDatabaseName)) == 0)
        g_databaseCount.fetch_add(1, std::memory_order_relaxed);
    else
        g_count.fetch_add(1, std::memory_order_relaxed);
}

// The definition after this program's: the C library's, or a sanitizer's.
template <typename Function> Function* Next(const char* name) {
    // RTLD_NEXT skips the definitions below; calling write by its plain name from a wrapper would
    // recurse.
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
    static auto* const next = Next<ssize_t(int, const void*, size_t)>("write");
    // Noted before the call is made, so a write that then fails is counted as well.
    Note(fd);
    return next(fd, buffer, count);
}

ssize_t writev(int fd, const iovec* parts, int count) {
    static auto* const next = Next<ssize_t(int, const iovec*, int)>("writev");
    Note(fd);
    return next(fd, parts, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static auto* const next = Next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
    Note(fd);
    return next(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    static auto* const next = Next<ssize_t(int, const void*, size_t, off64_t)>("pwrite64");
    Note(fd);
    return next(fd, buffer, count, offset);
}

ssize_t pwritev(int fd, const iovec* parts, int count, off_t offset) {
    static auto* const next = Next<ssize_t(int, const iovec*, int, off_t)>("pwritev");
    Note(fd);
    return next(fd, parts, count, offset);
}

ssize_t pwritev64(int fd, const iovec* parts, int count, off64_t offset) {
    static auto* const next = Next<ssize_t(int, const iovec*, int, off64_t)>("pwritev64");
    Note(fd);
    return next(fd, parts, count, offset);
}

ssize_t pwritev2(int fd, const iovec* parts, int count, off_t offset, int flags) {
    static auto* const next = Next<ssize_t(int, const iovec*, int, off_t, int)>("pwritev2");
    Note(fd);
    return next(fd, parts, count, offset, flags);
}

ssize_t pwritev64v2(int fd, const iovec* parts, int count, off64_t offset, int flags) {
    static auto* const next = Next<ssize_t(int, const iovec*, int, off64_t, int)>("pwritev64v2");
    Note(fd);
    return next(fd, parts, count, offset, flags);
}

} // extern "C"

namespace exlinktest {

FileWrites::FileWrites(const QString& folder) {
    g_count = 0;
    g_databaseCount = 0;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray path = QFile::encodeName(canonical) + '/';
    // The empty check matters because the path would then be just "/", a prefix of every absolute
    // path. A path of exactly PATH_MAX bytes still fits, as g_folder has one more for the
    // terminator.
    if (canonical.isEmpty() || path.size() > PATH_MAX)
        return; // nothing there: nothing counts
    std::memcpy(g_folder, path.constData(), static_cast<size_t>(path.size()));
    g_folder[path.size()] = '\0';
    g_watching.store(true, std::memory_order_release);
}

FileWrites::~FileWrites() {
    g_watching.store(false, std::memory_order_release);
}

long FileWrites::Count() const {
    return g_count.load();
}

long FileWrites::DatabaseCount() const {
    return g_databaseCount.load();
}

} // namespace exlinktest
