#include "alarms/notify.h"

#include <QCoreApplication>

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace alarms {
namespace {

// "10", "0,7": a time limit in seconds for the event log.
QString SecondsText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QString::number(limit.count() / 1000);
    return QString::number(static_cast<double>(limit.count()) / 1000.0, 'g', 6).replace(u'.', u',');
}

// At most `count` non-empty lines of `bytes` (the command's standard error).
QStringList FirstLines(const QByteArray& bytes, int count) {
    QStringList lines;
    for (const QByteArray& raw : bytes.split('\n')) {
        if (lines.size() >= count)
            break;
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// Of a command's standard error no more is kept than its first lines need.
constexpr qsizetype kErrorBytes = 4096;

// The command leads a session of its own (see Notifier::Start), numbered as
// its process: everything it started goes with it.
void KillSession(qint64 pid) {
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

// What the commands leave running outside their sessions. A process that
// leaves the command's session (setsid, as a mailer that daemonises does) is
// out of reach of KillSession, and so is one that moves to a process group of
// its own. While a command runs, the program is a child subreaper: such a
// process, once its parent ends, becomes a child of the program rather than
// of init, and it is found among the program's children when its command
// ends. Which command it came from cannot be read off it, so it is known by
// where it is and when it started: a child of the program outside the
// program's session (a command and all it starts are outside it) that
// started while a command ran, and while no command still running ran, is
// a leftover. It is killed and reaped by its number, never with
// waitpid(-1): the children QProcess starts are QProcess's to reap. Nothing
// else in the program starts processes in a session of their own; a child
// in the program's session, or started when no command ran, is never
// touched. When no command runs the program is no subreaper any more, and
// the orphans of anything else go to init as before.
//
// Times are clock ticks since boot, as /proc/<pid>/stat gives a process's
// start. One instance serves every Notifier of the program.
class Leftovers {
  public:
    static Leftovers& Instance() {
        static Leftovers leftovers;
        return leftovers;
    }

    // A command is about to be started: its run opens (the program becomes a
    // subreaper first). Returns the run's number for Close.
    quint64 Open() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_subreaper)
            m_subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
        m_runs.push_back({++m_last, NowTicks(), kOpen});
        return m_last;
    }

    // Run `id`'s command has ended and is reaped (or never started): what it
    // left running is killed and reaped.
    void Close(quint64 id) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (Run& r : m_runs)
            if (r.id == id)
                r.end = kEnding;
        SweepLocked();
    }

  private:
    struct Run {
        quint64 id;
        qint64 start;
        qint64 end; // kOpen while its command runs; kEnding until its leftovers are gone
    };
    static constexpr qint64 kOpen = -1;
    static constexpr qint64 kEnding = LLONG_MAX;

    static qint64 NowTicks() {
        timespec t{};
        ::clock_gettime(CLOCK_BOOTTIME, &t);
        const long hz = ::sysconf(_SC_CLK_TCK);
        return static_cast<qint64>(t.tv_sec) * hz +
               static_cast<qint64>(t.tv_nsec) / (1000000000L / hz);
    }

    struct Child {
        pid_t pid;
        qint64 start;
    };
    // The program's children that are not in its session, as /proc lists
    // them. A command runs in a session of its own, so nothing of it can be
    // in the program's; a child started by the program otherwise is.
    static std::vector<Child> Children() {
        std::vector<Child> children;
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return children;
        const pid_t self = ::getpid();
        const pid_t session = ::getsid(0);
        char path[64];
        char stat[1024];
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const ssize_t size = ::read(fd, stat, sizeof stat - 1);
            ::close(fd);
            if (size <= 0)
                continue;
            stat[size] = '\0';
            // "pid (name) state ppid ...": the fields after the name, the
            // name itself may hold blanks and parentheses.
            const char* at = std::strrchr(stat, ')');
            if (!at)
                continue;
            // state is field 0 (not a number), ppid 1, session 3, starttime 19
            qint64 fields[20] = {};
            const char* p = at + 2;
            int k = 0;
            while (k < 20 && *p) {
                if (k > 0)
                    fields[k] = std::strtoll(p, nullptr, 10);
                while (*p && *p != ' ')
                    ++p;
                while (*p == ' ')
                    ++p;
                ++k;
            }
            if (k == 20 && fields[1] == self && fields[3] != session)
                children.push_back({static_cast<pid_t>(pid), fields[19]});
        }
        ::closedir(proc);
        return children;
    }

    // A child that started at `start` is a leftover: it started in a run
    // that has ended, and in none that still runs.
    bool IsLeftover(qint64 start) const {
        bool ended = false;
        for (const Run& r : m_runs) {
            if (start < r.start || (r.end != kOpen && start > r.end))
                continue;
            if (r.end == kOpen)
                return false;
            ended = true;
        }
        return ended;
    }

    void SweepLocked() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(200);
        // A leftover's own children become the program's when it ends: round
        // after round until none is left.
        for (int round = 0; round < 100; ++round) {
            bool killed = false;
            for (const Child& c : Children()) {
                if (std::find(m_killed.begin(), m_killed.end(), c.pid) != m_killed.end() ||
                    !IsLeftover(c.start))
                    continue;
                ::kill(c.pid, SIGKILL);
                m_killed.push_back(c.pid);
                killed = true;
            }
            while (!m_killed.empty()) {
                std::erase_if(m_killed, [](pid_t pid) {
                    const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
                    return got == pid || (got < 0 && errno == ECHILD);
                });
                if (m_killed.empty() || Clock::now() >= deadline)
                    break;
                ::usleep(1000);
            }
            if (!m_killed.empty()) {
                // Not dead yet (a process in the kernel's uninterruptible
                // wait): it is looked at again soon.
                if (!m_retrying) {
                    m_retrying = true;
                    QTimer::singleShot(std::chrono::milliseconds(100), [this] {
                        const std::lock_guard<std::mutex> lock(m_mutex);
                        m_retrying = false;
                        SweepLocked();
                    });
                }
                return;
            }
            if (!killed)
                break;
        }
        // Every leftover is gone: the ended runs now end where they are, and
        // those that ended before every run still open are forgotten.
        const qint64 now = NowTicks();
        qint64 firstOpen = kEnding;
        for (Run& r : m_runs) {
            if (r.end == kEnding)
                r.end = now;
            if (r.end == kOpen)
                firstOpen = std::min(firstOpen, r.start);
        }
        std::erase_if(m_runs,
                      [firstOpen](const Run& r) { return r.end != kOpen && r.end < firstOpen; });
        if (m_runs.empty() && m_subreaper) {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
            m_subreaper = false;
        }
    }

    std::mutex m_mutex;
    std::vector<Run> m_runs;
    std::vector<pid_t> m_killed; // killed, not reaped yet
    quint64 m_last = 0;
    bool m_subreaper = false;
    bool m_retrying = false;
};

} // namespace

// One command that runs.
struct Notifier::Job {
    Event event;
    QProcess* process = nullptr; // deleted later: its own signals may be on the stack
    QTimer* limit = nullptr;     // the process's
    qint64 pid = 0;              // the command's, and its session's
    QByteArray errors;           // the start of its standard error
    quint64 run = 0;             // its run in Leftovers
    bool timedOut = false;
};

Notifier::Notifier(LogSink logLine, NotifyLimits limits, QObject* parent)
    : QObject(parent), m_logLine(std::move(logLine)), m_limits(limits) {
    m_limits.parallel = std::max(1, m_limits.parallel);
    m_limits.queue = std::max<qsizetype>(1, m_limits.queue);
}

Notifier::~Notifier() {
    KillAll();
}

void Notifier::SetCommand(const QString& command) {
    const QStringList words = QProcess::splitCommand(command);
    m_program = words.isEmpty() ? QString() : words.first();
    m_arguments = words.isEmpty() ? QStringList() : words.mid(1);
    m_startFailing = false;
    if (Enabled())
        return;
    const qint64 given = static_cast<qint64>(m_queue.size()) + m_dropped;
    m_queue.clear();
    m_dropped = 0;
    if (given > 0 && m_logLine)
        m_logLine(QStringLiteral("Оповещение выключено, не отправлено событий: %1").arg(given));
}

void Notifier::Post(Event event) {
    if (!Enabled())
        return;
    // An event of the publisher keeps its number (a retried one goes out as
    // it went the first time).
    if (event.seq == 0)
        event.seq = ++m_seq;
    if (static_cast<qsizetype>(m_queue.size()) >= m_limits.queue) {
        if (m_dropped++ == 0 && m_logLine)
            m_logLine(QStringLiteral("Оповещение: очередь заполнена (%1 событий), новые события "
                                     "пропускаются")
                          .arg(m_limits.queue));
        return;
    }
    m_queue.push_back(std::move(event));
    StartSoon();
}

void Notifier::StartSoon() {
    if (m_startPending)
        return;
    m_startPending = true;
    QMetaObject::invokeMethod(this, &Notifier::StartWaiting, Qt::QueuedConnection);
}

void Notifier::StartWaiting() {
    m_startPending = false;
    while (Enabled() && Running() < m_limits.parallel && !m_queue.empty()) {
        Event next = std::move(m_queue.front());
        m_queue.pop_front();
        if (m_dropped > 0) {
            // Room again: the events left out are told of right after those
            // that were kept, before anything posted from now on.
            Event notice = DroppedEvent(m_dropped);
            notice.seq = ++m_seq;
            if (m_logLine)
                m_logLine(QStringLiteral("Оповещение: пропущено событий: %1").arg(m_dropped));
            m_dropped = 0;
            m_queue.push_back(std::move(notice));
        }
        Start(std::move(next));
    }
    if (m_queue.empty() && m_running.empty())
        Q_EMIT Idle();
}

QProcessEnvironment Notifier::Environment(const Event& event) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name.startsWith(QStringLiteral("LORK_")))
            env.remove(name);
    for (const auto& [name, value] : event.Variables())
        env.insert(name, value);
    return env;
}

void Notifier::Start(Event event) {
    auto job = std::make_unique<Job>();
    Job* j = job.get();
    j->event = std::move(event);
    auto* p = new QProcess(this);
    j->process = p;
    p->setProgram(m_program);
    p->setArguments(m_arguments);
    p->setProcessEnvironment(Environment(j->event));
    p->setStandardOutputFile(QProcess::nullDevice());
    // A session of its own: the time limit ends everything the command
    // started, and no signal meant for the station's terminal reaches it.
    p->setChildProcessModifier([] { ::setsid(); });
    auto* limit = new QTimer(p);
    j->limit = limit;
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, p, [j] {
        j->timedOut = true;
        KillSession(j->pid);
        j->process->kill();
    });
    connect(p, &QProcess::started, p, [this, j, json = j->event.Json() + '\n'] {
        m_startFailing = false;
        j->pid = j->process->processId();
        j->process->write(json);
        j->process->closeWriteChannel();
    });
    connect(p, &QProcess::readyReadStandardError, p, [j] {
        const QByteArray more = j->process->readAllStandardError();
        if (j->errors.size() < kErrorBytes)
            j->errors += more.left(kErrorBytes - j->errors.size());
    });
    connect(p, &QProcess::errorOccurred, p, [this, j](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            StartFailed(*j);
    });
    connect(p, &QProcess::finished, p, [this, j](int exitCode, QProcess::ExitStatus status) {
        Ended(*j, exitCode, status == QProcess::CrashExit);
    });
    m_running.push_back(std::move(job));
    limit->start(m_limits.timeLimit);
    j->run = Leftovers::Instance().Open();
    p->start(); // may end the job at once (a program that cannot start)
}

void Notifier::StartFailed(Job& job) {
    if (!m_startFailing) {
        const QString& program = m_program;
        const QFileInfo file(program.contains(u'/') ? program
                                                    : QStandardPaths::findExecutable(program));
        // The log's words, and the same through the translation.
        const char* words;
        if (!file.exists())
            words = QT_TRANSLATE_NOOP("alarms::Notifier", "команда не найдена: %1");
        else if (!file.isFile() || !file.isExecutable())
            words =
                QT_TRANSLATE_NOOP("alarms::Notifier", "команда не является исполняемым файлом: %1");
        else
            words = QT_TRANSLATE_NOOP("alarms::Notifier", "команда не запускается: %1: %2");
        const bool runs = file.exists() && file.isFile() && file.isExecutable();
        const auto filled = [&](const QString& text) {
            return runs ? text.arg(program, job.process->errorString()) : text.arg(program);
        };
        Log(job.event, filled(QString::fromUtf8(words)),
            filled(QCoreApplication::translate("alarms::Notifier", words)));
    }
    m_startFailing = true;
    const quint64 seq = job.event.seq;
    Retire(job);
    Q_EMIT CommandEnded(seq, false);
}

void Notifier::Ended(Job& job, int exitCode, bool crashed) {
    job.errors += job.process->readAllStandardError().left(kErrorBytes);
    job.errors.truncate(kErrorBytes);
    // What the command left running in its session goes with it.
    KillSession(job.pid);
    const char* words;
    QString number;
    if (job.timedOut) {
        words =
            QT_TRANSLATE_NOOP("alarms::Notifier", "команда не завершилась за %1 с и остановлена");
        number = SecondsText(m_limits.timeLimit);
    } else if (crashed) {
        words = QT_TRANSLATE_NOOP("alarms::Notifier", "команда завершилась по сигналу %1");
        number = QString::number(exitCode);
    } else {
        words = QT_TRANSLATE_NOOP("alarms::Notifier", "команда завершилась с кодом %1");
        number = QString::number(exitCode);
    }
    const QString what = QString::fromUtf8(words).arg(number);
    const QString shown = QCoreApplication::translate("alarms::Notifier", words).arg(number);
    const QStringList lines = FirstLines(job.errors, m_limits.errorLines);
    if (lines.isEmpty())
        Log(job.event, what, shown);
    else // the command's own first line after it, as it wrote it
        Log(job.event, what + QStringLiteral(": ") + lines.first(),
            shown + QStringLiteral(": ") + lines.first());
    for (qsizetype i = 1; i < lines.size(); ++i)
        Log(job.event, lines[i], lines[i]);
    const quint64 seq = job.event.seq;
    const bool confirmed = !job.timedOut && !crashed && exitCode == 0;
    Retire(job);
    Q_EMIT CommandEnded(seq, confirmed);
}

void Notifier::Retire(Job& job) {
    QProcess* p = job.process;
    Leftovers::Instance().Close(job.run);
    job.limit->stop();
    QObject::disconnect(job.limit, nullptr, nullptr, nullptr);
    QObject::disconnect(p, nullptr, nullptr, nullptr);
    p->deleteLater();
    const auto at = std::find_if(m_running.begin(), m_running.end(),
                                 [&job](const std::unique_ptr<Job>& j) { return j.get() == &job; });
    if (at != m_running.end())
        m_running.erase(at);
    StartSoon();
}

void Notifier::KillAll() {
    for (const std::unique_ptr<Job>& job : m_running) {
        QProcess* p = job->process;
        QObject::disconnect(job->limit, nullptr, nullptr, nullptr);
        QObject::disconnect(p, nullptr, nullptr, nullptr);
        KillSession(job->pid);
        p->kill();
        p->waitForFinished(1000);
        delete p;
        Leftovers::Instance().Close(job->run);
    }
    m_running.clear();
}

void Notifier::Finish(std::chrono::milliseconds limit) {
    if (!IsIdle()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &Notifier::Idle, &loop, &QEventLoop::quit);
        timer.start(limit);
        StartSoon();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (IsIdle())
        return;
    const qint64 waiting = static_cast<qint64>(m_queue.size()) + m_dropped;
    if (m_logLine)
        m_logLine(QStringLiteral("Оповещение: станция завершается, остановлено команд: %1, "
                                 "не отправлено событий: %2")
                      .arg(Running())
                      .arg(waiting));
    KillAll();
    m_queue.clear();
    m_dropped = 0;
}

void Notifier::Log(const Event& event, const QString& what, const QString& shown) const {
    if (m_logLine)
        m_logLine(QStringLiteral("Оповещение %1: %2").arg(KindName(event.kind), what));
    if (m_screenLine)
        m_screenLine(QCoreApplication::translate("alarms::Notifier", "Оповещение %1: %2")
                         .arg(KindName(event.kind), shown));
}

Reminders::Reminders(KeptList kept, PostEvent post, Clock clock, QObject* parent)
    : QObject(parent), m_kept(std::move(kept)), m_post(std::move(post)), m_clock(std::move(clock)),
      m_timer(new QTimer(this)) {
    m_timer->setInterval(std::chrono::seconds(30));
    connect(m_timer, &QTimer::timeout, this, &Reminders::CheckNow);
}

void Reminders::SetMinutes(int minutes) {
    m_minutes = std::max(0, minutes);
    m_lastCheck = m_clock();
    if (m_minutes > 0)
        m_timer->start();
    else
        m_timer->stop();
}

void Reminders::CheckNow() {
    if (m_minutes <= 0)
        return;
    const QDateTime now = m_clock();
    const QDateTime last = m_lastCheck;
    m_lastCheck = now;
    if (now <= last) // the clock went back: its moments come again from here
        return;
    const qint64 period = qint64(m_minutes) * 60;
    for (const KeptMessage& m : m_kept()) {
        const qint64 ageNow = m.receivedAt.secsTo(now);
        const qint64 ageBefore = std::max<qint64>(0, m.receivedAt.secsTo(last));
        if (ageNow < period || ageNow / period == ageBefore / period)
            continue;
        Event e = ReminderEvent(m.site, m.serial, m.received, static_cast<int>(ageNow / 60));
        e.time = now;
        m_post(std::move(e));
    }
}

} // namespace alarms
