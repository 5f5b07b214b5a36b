// Memory given back after deletions: the real station with the real main
// window as its view (offscreen, as the window tests run it), 100 exchanges.
// It takes KEPT test messages through the window's test action (the
// Ctrl+Shift+F12 of the operator), then MORE, then deletes every message
// through the window's delete action ("Удалить" of menu "Сообщение"), and
// prints the resident memory (VmRSS) at each point, each after the event
// loop has run a second, with the heap's bytes in use and held (mallinfo2);
// last, after the memo is cleared too (what its lines hold):
//   bench_memory [MORE] [KEPT]        defaults 2000 and 60
#include "app/station.h"
#include "support/testsupport.h"
#include "ui/mainwindow.h"
#include "ui/statusform.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <stdexcept>

namespace {

// The heap's bytes in use and held by the allocator, in kB.
QString Heap() {
    const struct mallinfo2 m = mallinfo2();
    return QStringLiteral("heap %1 kB in use of %2 kB")
        .arg((m.uordblks + m.hblkhd) / 1024)
        .arg((m.arena + m.hblkhd) / 1024);
}

long RssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void Settle() {
    QTest::qWait(1000);
}

} // namespace

int main(int argc, char** argv) {
    const int more = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int kept = argc > 2 ? std::atoi(argv[2]) : 60;
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        return 2;
    for (int i = 1; i <= 100; ++i)
        if (!testsupport::WritePassport(work.path(), QStringLiteral("ats-%1").arg(i),
                                        QStringLiteral("АТС номер %1").arg(i), 1000 + i, "A1B2C3"))
            return 2;
    ui::TVeltraForm form;
    ui::TMyStatusForm status;
    app::Station station{form, QDir(work.path()),
                         config::SettingsStore(work.path() + "/settings.conf")};
    form.Attach(station, status);
    station.FormCreate();
    if (!QTest::qWaitForWindowExposed(&form) || !station.StartupScan())
        return 2;
    auto* test = form.findChild<QAction*>(QStringLiteral("TestAction"));
    auto* del = form.findChild<QAction*>(QStringLiteral("DeleteAction"));
    if (!test || !del)
        return 2;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            test->trigger();
            QCoreApplication::processEvents();
        }
        Settle();
    };
    add(kept);
    const long atKept = RssKb();
    const QString heapAtKept = Heap();
    add(more);
    const long atMore = RssKb();
    while (station.Desk().History().MessageCount() > 0) {
        form.MainActionListUpdate();
        del->trigger();
        QCoreApplication::processEvents();
    }
    Settle();
    const long deleted = RssKb();
    const QString heapDeleted = Heap();
    // What the memo's lines still hold: "Очистить сообщения" of menu "История".
    form.MainActionListUpdate();
    if (auto* clear = form.findChild<QAction*>(QStringLiteral("ClearAction")))
        clear->trigger();
    Settle();
    const long cleared = RssKb();
    const QString heapCleared = Heap();
    std::printf("%-58s %7ld kB  %s\n", qPrintable(QStringLiteral("%1 kept").arg(kept)), atKept,
                qPrintable(heapAtKept));
    std::printf("%-58s %7ld kB\n", qPrintable(QStringLiteral("%1 more").arg(more)), atMore);
    std::printf("%-58s %7ld kB  %s  %+.1f MB  (goal <= +2 MB)\n", "all deleted through the window",
                deleted, qPrintable(heapDeleted), (deleted - atKept) / 1024.0);
    std::printf("%-58s %7ld kB  %s  %+.1f MB\n", "  and then the memo cleared (ClearAction)",
                cleared, qPrintable(heapCleared), (cleared - atKept) / 1024.0);
    station.FormDestroy();
    return 0;
}
