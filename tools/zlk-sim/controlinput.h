#pragma once
// Where control lines come from: standard input, and the control file.
//
// The control file is a plain file, not a FIFO: it is created (or emptied) at
// start and then read as it grows, every kControlPoll, from where the last
// read ended. So `echo "call 1" >> FILE` works from any shell, as often as
// wanted, and no writer ever blocks. A file cut short starts over from its
// beginning. Only complete lines (ending in LF) are taken.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

namespace zlksim {

using namespace std::chrono_literals;

inline constexpr auto kControlPoll = 100ms;

// The complete lines at the start of `pending` (without LF or CR), which
// leaves only an unfinished line there.
QStringList TakeLines(QByteArray& pending);

class StdinReader : public QObject {
    Q_OBJECT
  public:
    StdinReader();

  Q_SIGNALS:
    void LineRead(const QString& line);

  private:
    void ReadAvailable();

    QByteArray m_pending;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

class ControlFile : public QObject {
    Q_OBJECT
  public:
    // Creates or empties `path` and starts watching it; false with `error`
    // set when that cannot be done.
    bool Start(const QString& path, QString& error);

  Q_SIGNALS:
    void LineRead(const QString& line);

  private:
    void Poll();

    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_pending;
    QTimer m_timer;
};

} // namespace zlksim
