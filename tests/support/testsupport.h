#pragma once
// Helpers shared by the tests: a pseudo-terminal standing in for the modem
// line, waiting on the event loop, and Windows-1251 file contents.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// The master side of a pseudo-terminal. The station opens SlavePath() as its
// serial port; the test reads and writes the master side.
class Pty {
  public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    QString SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }
    void Write(const QByteArray& bytes);
    // Everything that arrives within `window` (the wait ends early once
    // `until` bytes have come).
    QByteArray ReadFor(std::chrono::milliseconds window, int until = -1);
    // Waits until `needle` has arrived, at most `limit`; returns all read.
    QByteArray ReadUntil(const QByteArray& needle, std::chrono::milliseconds limit);
    // True when no process holds the slave side open any more.
    bool SlaveClosed(std::chrono::milliseconds limit);
    // The output speed the line is set to now (a B-constant), 0 when unknown.
    // Read through the master side, so it also works for an ordinary user
    // while the station holds the slave side in exclusive mode.
    unsigned SlaveSpeed() const;

  private:
    int m_master = -1;
    QString m_slavePath;
};

// Keys and values of a settings file, in the order they are written.
using SettingsValues = std::vector<std::pair<QString, QString>>;

// Writes the settings file `file` as an operator's earlier run would: `main`
// at its top, `modem` in group "Модем2".
void StoreSettings(const QString& file, const SettingsValues& modem,
                   const SettingsValues& main = {});

// A private home for a station process: its own settings folder and its own
// runtime folder (so its run-control socket meets no other station), the
// offscreen platform, and error boxes written to standard error.
class StationHome {
  public:
    StationHome();
    bool IsValid() const { return m_config.isValid() && m_runtime.isValid(); }
    QString SettingsPath() const; // the station's settings file in this home
    QString SocketPath() const;   // its run-control socket
    QString RuntimePath() const { return m_runtime.path(); }
    QProcessEnvironment Environment() const;
    // Writes this home's settings file (see StoreSettings above).
    void StoreSettings(const SettingsValues& modem, const SettingsValues& main = {}) const;

  private:
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
};

// Ends a process that may still run: SIGTERM, then SIGKILL.
void StopProcess(QProcess& process);

// A free TCP or UDP port on 127.0.0.1 (bound, read and closed: free a moment
// ago).
quint16 FreeLoopbackPort();
quint16 FreeLoopbackUdpPort();

// A process whose standard output (or error) is read line by line as it comes.
class ProcessLines {
  public:
    ProcessLines(QProcess& p, QProcess::ProcessChannel channel) : m_p(p), m_channel(channel) {}

    // Waits for the next line (after the last one waited for) that matches
    // `pattern`; returns it, or an empty string after `limit`.
    QString Next(const QString& pattern, std::chrono::milliseconds limit);
    // Every line so far.
    const QStringList& All();

  private:
    void Pull();
    QProcess& m_p;
    QProcess::ProcessChannel m_channel;
    QStringList m_lines;
    qsizetype m_next = 0;
};

// Runs the event loop until `done` holds or `limit` passes; returns `done()`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Bytes of `text` in Windows-1251 with every "\n" written as CR LF.
QByteArray Cp1251Lines(const QString& text);

QByteArray ReadFileBytes(const QString& path);
// Writes `bytes` as the whole of file `path`; false when it cannot.
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

// Writes the passport <work>/<folder>/Паспорт.dat (the folder made when
// missing) of exchange `site` with unit number `serial`; false when it cannot.
bool WritePassport(const QString& work, const QString& folder, const QString& site, int serial,
                   const QString& password, const QString& dial = QStringLiteral("ATDP1"));

// The positive whole number in environment variable `name`, else `fallback`.
int EnvNumber(const char* name, int fallback);

// The line simulator, built next to the station: <build>/tools/zlk-sim.
QString SimulatorBin();

} // namespace testsupport
