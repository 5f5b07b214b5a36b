#pragma once
// The single-instance lock. The station of a user is the process that holds
// an exclusive flock on "TVeltraForm-<uid>.lock", next to the run-control
// socket. A station takes it before it uses the socket and holds it for its
// whole run; the kernel gives it to one process at a time and frees it when
// that process ends, however it ends. So of starts at the same moment exactly
// one goes on as the station, and a start that finds the lock held leaves the
// working directory, the event log and the socket alone (main.cpp asks the
// running station to come to the front instead).
//
// The file itself is never removed: removing it while it is held would let a
// second process lock a new file of the same name.

#include <QString>

namespace app {

// RunControlSocketPath() with ".lock" appended.
QString InstanceLockPath();

class InstanceLock {
  public:
    enum class State {
        Held,        // this process holds the lock
        Busy,        // another process holds it: a station runs or is starting
        Unavailable, // the file cannot be opened, or is not a file of this user
    };

    explicit InstanceLock(const QString& path = InstanceLockPath());
    ~InstanceLock(); // releases the lock
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries to take the lock without waiting; may be called again after Busy.
    // Once held, the lock stays held until this object is destroyed (a child
    // process does not inherit it).
    State TryTake();
    bool IsHeld() const { return m_held; }
    QString Path() const { return m_path; }
    // Why the lock was Unavailable.
    QString Why() const { return m_why; }

  private:
    QString m_path;
    int m_fd = -1;
    bool m_held = false;
    QString m_why;
};

} // namespace app
