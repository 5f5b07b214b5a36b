#pragma once
// The station's written records: the report file "Отчеты/Alarm.rep", appended
// across runs, and the event log "LORKAlarmLog.txt", recreated at every start
// and kept open for the run. Both are Windows-1251 text with CR LF line ends
// and begin with the same three-line header.
//
// Failures: the report file fails silently (a missing one is only re-created
// at the next start); a failure to create, write or flush the event log is an
// IoError that ends the operation in progress.

#include <QDir>
#include <QFile>
#include <QString>

#include <stdexcept>

namespace alarms {

// An input/output error that ends the operation in progress; the window layer
// shows it in the standard error box.
class IoError : public std::runtime_error {
  public:
    explicit IoError(const QString& message);
};

inline constexpr const char* kReportDir = "Отчеты";
inline constexpr const char* kReportFile = "Alarm.rep";
inline constexpr const char* kEventLogFile = "LORKAlarmLog.txt";

// "Протокол аварийной сигнализации", 31 hyphens, an empty line; CR LF ends.
QString FileHeader();

// The report file of the working directory `workDir`.
QString ReportPath(const QDir& workDir);

// Opens the report file for appending and closes it again; when it cannot be
// opened because it does not exist, creates it with the file header. An
// existing file is never truncated. Every failure is ignored.
void EnsureReportFile(const QDir& workDir);

// The event log, open for writing from Create() until Close().
class EventLog {
  public:
    // Creates the log in `workDir` anew (an existing one is emptied) and writes
    // the file header. Throws IoError when that fails.
    void Create(const QDir& workDir);
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }

    // Appends `text` as it is and flushes it, so the log on disk is always
    // complete. Throws IoError when it cannot be written.
    void LogWrite(const QString& text);
    // LogWrite of `text` followed by CR LF.
    void LogLine(const QString& text);

  private:
    QFile m_file;
};

} // namespace alarms
