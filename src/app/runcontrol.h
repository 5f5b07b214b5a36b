#pragma once
// Single instance and run control. The station of a user holds the instance
// lock (instancelock.h) and listens on a per-user local socket named after its
// main window class "TVeltraForm"; a second start finds the lock held, asks
// the station through the socket to come to the front and ends. Another
// program of the same user pauses, resumes or shows the station through the
// same socket (the station's own binary: --pause, --resume, --show).
//
// The socket lives as "TVeltraForm-<uid>" in a folder of the user's own: the
// user's $XDG_RUNTIME_DIR, else "lork-alarm-<uid>" in the temporary folder,
// made with mode 0700. Either is used only when it is a folder (no link),
// owned by the user and closed to others, so nobody else can put a socket or
// a lock there first. The socket is accessible to its user only, and both
// ends check the other's user id: a message from another user is refused
// unread. It is a
// plain AF_UNIX stream socket served from the event loop through socket
// notifiers, so the station needs no network library for it.
//
// Messages, one line each, answered with one line:
//   "RUN_CONTROL <n>"  the lParam of the run-control message; answer "OK"
//   "RAISE"            a second start: bring the window up; answer "OK"
//   "STATE"            answer: the station's state line

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace app {

// Values of WM_RUN_CONTROL's lParam.
enum class RunControl : int {
    Pause = 0,  // paused: port closed, window hidden
    Resume = 1, // port reopened two seconds later
    Show = 2,   // main window shown
};

// One message on the run-control socket. The texts are made and read here
// only.
struct RunControlMessage {
    enum class Kind { RunControl, Raise, State };
    Kind kind = Kind::State;
    int lParam = 0; // with RunControl

    static RunControlMessage Control(RunControl value) {
        return {Kind::RunControl, static_cast<int>(value)};
    }
    static RunControlMessage Raise() { return {Kind::Raise, 0}; }
    static RunControlMessage State() { return {Kind::State, 0}; }

    QString Text() const;
    // The message a line holds, or nothing for an unknown one.
    static std::optional<RunControlMessage> Parse(const QString& line);
};

// The folder of the run-control socket and the instance lock; `unsafe` says
// why it may not be used (then neither is made nor used there).
struct RunControlPlace {
    QString folder;
    QString unsafe;
};
RunControlPlace RunControlDir();

QString RunControlSocketPath();

class RunControlServer : public QObject {
    Q_OBJECT
  public:
    struct Handlers {
        std::function<void(int)> runControl;
        std::function<void()> raise;
        std::function<QString()> state;
    };

    explicit RunControlServer(Handlers handlers, QObject* parent = nullptr);
    // Closes every connection and removes the socket it made.
    ~RunControlServer() override;
    RunControlServer(const RunControlServer&) = delete;
    RunControlServer& operator=(const RunControlServer&) = delete;

    // Starts listening. The caller holds the instance lock, so a socket found
    // at `path` was left behind by a station that died: it is replaced.
    bool Listen(const QString& path = RunControlSocketPath());

  private:
    // One connected program: its message is read as it comes, without ever
    // blocking the event loop, and answered once its line is complete.
    struct Client {
        int fd = -1;
        QByteArray line;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    void Close();
    void Accept();
    void Read(Client* client);
    // The client, out of the list (nullptr when it is no longer there).
    std::unique_ptr<Client> Take(Client* client);
    void Drop(Client* client);
    static void Release(Client& client);
    QString Answer(const QByteArray& line);

    Handlers m_handlers;
    int m_fd = -1;
    QByteArray m_path; // the socket file, while it is ours
    unsigned long m_inode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::unique_ptr<Client>> m_clients;
};

// Sends one message to the running station and returns its answer, or nothing
// when no station of this user answers.
std::optional<QString> SendToStation(const RunControlMessage& message,
                                     const QString& path = RunControlSocketPath());

// How a start that found the instance lock held ended.
enum class SecondStart {
    Raised,    // the running station answered: it comes to the front
    LockTaken, // that station ended in the meantime: the lock is ours now
    NoAnswer,  // no answer within the limit
};

// A start that found the instance lock held: asks the station holding it to
// come to the front, and tries again while that station is still starting
// (not listening yet, or busy before it serves the socket), for at most
// `limit`. Before every try `tryTakeLock` tells whether the lock has become
// this process's (the other station has ended). Touches nothing else.
SecondStart RaiseRunningStation(const std::function<bool()>& tryTakeLock,
                                std::chrono::milliseconds limit,
                                const QString& path = RunControlSocketPath());

} // namespace app
