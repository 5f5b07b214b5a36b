#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

const QString& ScratchDir() {
    static const QTemporaryDir dir;
    static const QString path = dir.path();
    Require(dir.isValid(), "no scratch folder");
    return path;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    Require(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file not writable");
    Require(f.write(bytes) == bytes.size(), "scratch file not written");
}

void Require(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace fuzzsupport

// libFuzzer calls this once before the first input: the Qt application some
// code needs (locale, settings, event dispatch) lives for the whole run. It is
// never deleted: libFuzzer ends the process through exit(), after Qt's own
// statics, which its destructor would still use, are gone.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication* const app = new QCoreApplication(*argc, *argv);
    (void)app;
    return 0;
}
