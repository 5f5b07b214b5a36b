#include "controlinput.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zlksim {

QStringList TakeLines(QByteArray& pending) {
    QStringList lines;
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        QByteArray line = pending.left(end);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(QString::fromUtf8(line));
        pending.remove(0, end + 1);
    }
    return lines;
}

StdinReader::StdinReader() {
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return; // started with standard input closed
    // A background job ("zlk-sim ... &") shares the terminal with the shell:
    // what is typed belongs to the shell, and reading it would stop the job.
    if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
        return;
    m_notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StdinReader::ReadAvailable);
}

void StdinReader::ReadAvailable() {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // End of input, or a read that fails (EIO: a job sent to the
        // background later): the simulator runs on, on the control file and
        // the signals.
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(buffer, n);
    for (const QString& line : TakeLines(m_pending))
        Q_EMIT LineRead(line);
}

bool ControlFile::Start(const QString& path, QString& error) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("control file %1 is not a plain file").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("control file %1: %2").arg(path, file.errorString());
        return false;
    }
    m_path = path;
    m_timer.setInterval(kControlPoll);
    connect(&m_timer, &QTimer::timeout, this, &ControlFile::Poll);
    m_timer.start();
    return true;
}

void ControlFile::Poll() {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return; // gone for the moment; it may come back
    if (file.size() < m_offset) {
        m_offset = 0;
        m_pending.clear();
    }
    if (file.size() == m_offset || !file.seek(m_offset))
        return;
    const QByteArray bytes = file.readAll();
    m_offset += bytes.size();
    m_pending.append(bytes);
    for (const QString& line : TakeLines(m_pending))
        Q_EMIT LineRead(line);
}

} // namespace zlksim
