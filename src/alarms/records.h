#pragma once
// The station's written records: the report file "Отчеты/Alarm.rep", appended
// across runs, and the event log "LORKAlarmLog.txt", recreated at every start
// and kept open for the run. Both are Windows-1251 text with CR LF line ends
// and begin with the same three-line header.
//
// Failures: the start-up check of the report file fails silently (the next
// report says why, see AppendReport). A failure to create the event log at
// start-up is an IoError that ends the start. A failure to write it later (a
// full disk) ends nothing: the write says so, and the failure handler hears
// of the first failure of a run of them (the next successful write ends a
// run), so that an operator sees one error box for a full disk, not one per
// line, and every call is still answered.

#include "text/reason.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <functional>
#include <stdexcept>
#include <sys/types.h>

namespace alarms {

// What an input/output failure did not do.
enum class IoStep { Create, Write, Read, Open, Save };

// An input/output failure as a fact: the step, the file and why. The event
// log, the notifications and the outbox take its Russian line, which is the
// same whatever the language of the screen; the box shows its own text.
struct IoFailure {
    IoStep step = IoStep::Write;
    QString path;
    // The event log's line gets its Russian words, the box its words in the
    // language of the screen. For Save: why the move was not made durable, or
    // nothing.
    text::Reason why;
    QString to; // for Save: the name the file was to be kept under

    // "Ошибка ввода-вывода: не удалось записать <path>: <why>" (создать,
    // прочитать, открыть; "сохранить <path> как <to>" with ": <why>" when
    // there is a why).
    QString LogText() const;
    // The same words for the box, in the language of the screen.
    QString ShownText() const;
};

// An input/output error that ends the operation in progress; the window layer
// shows it in the standard error box. what() is the event log's text.
class IoError : public std::runtime_error {
  public:
    explicit IoError(const QString& message); // shown as it is
    explicit IoError(const IoFailure& failure);
    // The text of the box: the failure's ShownText, or the message.
    QString Shown() const { return m_shown; }

  private:
    QString m_shown;
};

// The text of the box for an exception caught: an IoError's Shown(), or
// what() of any other.
QString ShownText(const std::exception& e);

inline constexpr const char* kReportDir = "Отчеты";
inline constexpr const char* kReportFile = "Alarm.rep";
inline constexpr const char* kEventLogFile = "LORKAlarmLog.txt";

// "Протокол аварийной сигнализации", 31 hyphens, an empty line; CR LF ends.
QString FileHeader();

// "root (uid 0)": the account's name and number, for messages.
QString OwnerName(uid_t uid);

// The report file of the working directory `workDir`.
QString ReportPath(const QDir& workDir);

// Opens the report file for appending and closes it again; when it cannot be
// opened because it does not exist, creates it with the file header. An
// existing file is never truncated. Every failure is ignored.
void EnsureReportFile(const QDir& workDir);

// The event log, open for writing from Create() until Close().
class EventLog {
  public:
    using FailureHandler = std::function<void(const QString& message)>;

    // Who hears of the first failed record of a run: the text for the box.
    void SetFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }
    // Who hears when the log's own writes start failing (`failing` true, with
    // why) and when one goes through again after that (`failing` false).
    using WriteStateHandler = std::function<void(bool failing, const QString& message)>;
    void SetWriteStateHandler(WriteStateHandler handler) { m_onWriteState = std::move(handler); }

    // Creates the log in `workDir` anew (an existing one is emptied) and writes
    // the file header. Throws IoError when that fails (the log is closed then).
    void Create(const QDir& workDir);
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }

    // Appends `text` as it is, straight to the file (no buffer of our own), so
    // the log on disk is always complete. False when it could not be written
    // whole (or the log is not open): the failure is reported as above.
    bool LogWrite(const QString& text);
    // LogWrite of `text` followed by CR LF.
    bool LogLine(const QString& text);

    // Another record failed (a snapshot file): `message` goes into the log as
    // a line when it can, and to the failure handler unless a run of failures
    // is already under way, as `shown` when given (the box's text in the
    // language of the screen), else as `message`. The line written here does
    // not end that run.
    void ReportFailure(const QString& message, const QString& shown = {});
    void ReportFailure(const IoFailure& failure);
    // An exception caught: its what() into the log, ShownText(e) to the box.
    void ReportFailure(const std::exception& e);
    // A run of failures is under way.
    bool Failing() const { return m_failing; }

  private:
    bool Write(const QByteArray& bytes);
    void Failed(const QString& message);

    QFile m_file;
    FailureHandler m_onFailure;
    WriteStateHandler m_onWriteState;
    bool m_failing = false;
    bool m_writesFailing = false; // the log's own last write failed
};

// fdatasync(2) of the file or folder `path` alone (`flags`: O_DIRECTORY for a
// folder), so that what was written in it, or made or renamed in a folder,
// survives a power cut; a sync of the whole file system would also wait for
// every other program's pending writes. Neither a file nor a folder (a
// device, a pipe) has nothing to sync. 0, or the errno of the failure.
int SyncToDisk(const QByteArray& path, int flags);

// Makes the records a message or a frame wrote durable: the event log, the
// report file, the message journal and the snapshot of the exchange folder
// `folderPath`, each with a sync of its own, and the folders where one of them
// may have been made or renamed. Nothing else on the disk is waited for. Empty
// when it went well, otherwise why not.
QString SyncRecords(const QDir& workDir, const QString& folderPath);

} // namespace alarms
