#pragma once
// The telephone line as the station sees it: the master side of a
// pseudo-terminal. The station opens the far end (the slave) as its serial
// port.
//
// Pseudo-terminal habits this class lives with:
// - While no process holds the slave open (before the station opens it, or
//   after it closed it), the master polls as hung up and reads fail with EIO;
//   but only once the slave has been opened at all, so Open() opens and closes
//   it once itself.
//   Then the master is probed every kProbeInterval until the slave is held
//   again, instead of waiting on it (which would spin).
// - Bytes written to the master while the slave is closed would wait in the
//   slave's queue and greet the next process to open it; a real modem line
//   loses them, so they are not written at all.
// - The master is kept raw: the line discipline shares one set of terminal
//   settings for both sides, and anything but raw would echo or translate.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace zlksim {

using namespace std::chrono_literals;

inline constexpr auto kProbeInterval = 50ms;

class PtyLine : public QObject {
    Q_OBJECT
  public:
    PtyLine();
    ~PtyLine() override;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Makes the pseudo-terminal; false with `error` set on failure.
    bool Open(QString& error);
    QString SlavePath() const { return m_slavePath; }
    // Makes `linkPath` a symbolic link to the slave, replacing an old link
    // (never another kind of file). The link goes when this object does.
    bool Publish(const QString& linkPath, QString& error);
    // Sends `bytes` to the station; false (nothing sent) while the slave is
    // closed or the station has stopped reading for too long.
    bool Send(const QByteArray& bytes);

  Q_SIGNALS:
    void Received(const QByteArray& bytes);
    void FarEndOpened();
    void FarEndClosed();

  private:
    enum class FarEnd { Closed, Open };

    void ReadAvailable();
    void Probe();
    bool SlaveHeld() const;

    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
    FarEnd m_farEnd = FarEnd::Closed;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_probe;
};

} // namespace zlksim
