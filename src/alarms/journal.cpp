#include "alarms/journal.h"

#include "alarms/records.h"
#include "alarms/safeopen.h"

#include "config/exchanges.h"

#include <QBuffer>
#include <QDateTime>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alarms {
namespace {

constexpr char kHeader[] = "LORK messages 1";

static_assert(kJournalMaxLine > 3 * config::kMaxPassportSize + 1024,
              "a record with the longest name a passport can give is read");

// Works byte by byte on UTF-8, which is sound because the four escaped characters are ASCII and
// cannot occur inside a multi-byte sequence. The result holds no raw tab or line feed, so the
// parser can split lines and fields before it unescapes anything.
QByteArray Escape(const QString& text) {
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<QString> Unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // Steps onto the character after the backslash. A field ending in a lone backslash has
        // none and is refused, as is an unknown escape.
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            return std::nullopt;
        }
    }
    return QString::fromUtf8(out);
}

// Pads on the left but does not cut a longer value: 0x2a with 8 digits becomes 0000002A.
QByteArray Hex(quint64 value, int digits) {
    return QByteArray::number(value, 16).rightJustified(digits, '0').toUpper();
}

// `body` with its check and the line end.
QByteArray Sealed(const QByteArray& body) {
    return body + '\t' + Hex(qChecksum(body), 4) + "\r\n";
}

// The body of a record line (its CR LF taken off) whose check holds.
std::optional<QByteArray> Unsealed(const QByteArray& line) {
    // The body has tabs of its own, so the check is what follows the last one. It must be exactly
    // four characters long; a shortened check is refused even if its digits would parse to the
    // right number.
    const qsizetype tab = line.lastIndexOf('\t');
    if (tab < 0 || line.size() - tab - 1 != 4)
        return std::nullopt;
    bool ok = false;
    const uint check = line.mid(tab + 1).toUInt(&ok, 16);
    const QByteArray body = line.left(tab);
    if (!ok || check != qChecksum(body))
        return std::nullopt;
    return body;
}

// A record line (its line end taken off) that reads whole.
std::optional<JournalRecord> RecordOf(const QByteArray& line) {
    const std::optional<QByteArray> body = Unsealed(line);
    if (!body)
        return std::nullopt;
    const QList<QByteArray> f = body->split('\t');
    if (f.size() < 2)
        return std::nullopt;
    JournalRecord r;
    bool ok = false;
    r.id = f[1].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (f[0] == "-" && f.size() == 2) {
        r.kind = JournalRecord::Kind::Deleted;
        return r;
    }
    if (f[0] != "+" || f.size() != 8)
        return std::nullopt;
    JournalEntry& e = r.added;
    bool okWord = false, okSerial = false, okChange = false;
    const auto received = Unescape(f[2]);
    e.entry.sensorWord = f[3].toUInt(&okWord, 16);
    e.serial = f[4].toInt(&okSerial);
    const auto since = Unescape(f[5]);
    e.entry.changeWord = f[6].toUInt(&okChange, 16);
    const auto site = Unescape(f[7]);
    if (!received || !since || !site || !okWord || !okSerial || !okChange)
        return std::nullopt;
    e.entry.received = *received;
    e.entry.since = *since;
    e.site = *site;
    r.kind = JournalRecord::Kind::Added;
    return r;
}

// The lines of a journal, read from a device in pieces: never more than
// kJournalMaxLine bytes of one line and one piece are held.
class LineReader {
  public:
    explicit LineReader(QIODevice& source) : m_source(source) {}

    enum class Got {
        Line,    // `line` is the next line, its LF taken off
        Torn,    // `line` is what follows the last LF, up to the end
        TooLong, // the next line is longer than kJournalMaxLine
        End,     // nothing more
        Failed,  // the device could not be read
    };
    Got Next(QByteArray& line) {
        for (;;) {
            const qsizetype lf = m_buffer.indexOf('\n', m_scanned);
            if (lf >= 0 && lf - m_start < kJournalMaxLine) {
                line = m_buffer.mid(m_start, lf - m_start);
                m_start = m_scanned = lf + 1;
                return Got::Line;
            }
            if (lf >= 0 || m_buffer.size() - m_start >= kJournalMaxLine)
                return Got::TooLong;
            m_scanned = m_buffer.size();
            if (m_end) {
                if (m_start == m_buffer.size())
                    return Got::End;
                line = m_buffer.mid(m_start);
                m_start = m_scanned = m_buffer.size();
                return Got::Torn;
            }
            m_buffer.remove(0, m_start);
            m_scanned -= m_start;
            m_start = 0;
            const qsizetype had = m_buffer.size();
            m_buffer.resize(had + kPiece);
            const qint64 n = m_source.read(m_buffer.data() + had, kPiece);
            m_buffer.truncate(had + std::max<qint64>(n, 0));
            if (n < 0)
                return Got::Failed;
            m_end = n == 0;
        }
    }

  private:
    static constexpr qsizetype kPiece = 64 * 1024;
    QIODevice& m_source;
    QByteArray m_buffer;
    qsizetype m_start = 0;   // where the next line begins in m_buffer
    qsizetype m_scanned = 0; // m_buffer holds no LF from m_start up to here
    bool m_end = false;
};

// The first line of the journal file is not its header.
text::Reason NoHeader() {
    //: The first line of the message journal's file is not its header.
    return text::Reason(QT_TRANSLATE_NOOP("text::Reason", "первая строка не заголовок журнала"));
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

IoFailure WriteFailure(const QString& path, const text::Reason& why) {
    return {IoStep::Write, path, why, {}};
}

} // namespace

QByteArray JournalHeader() {
    return QByteArray(kHeader) + "\r\n";
}

QByteArray JournalAddRecord(quint64 id, const JournalEntry& e) {
    const HistoryEntry& h = e.entry;
    return Sealed("+\t" + QByteArray::number(id) + '\t' + Escape(h.received) + '\t' +
                  Hex(h.sensorWord, 8) + '\t' + QByteArray::number(e.serial) + '\t' +
                  Escape(h.since) + '\t' + Hex(h.changeWord, 8) + '\t' + Escape(e.site));
}

QByteArray JournalDeleteRecord(quint64 id) {
    return Sealed("-\t" + QByteArray::number(id));
}

JournalReading ReadJournalRecords(QIODevice& source,
                                  const std::function<void(const JournalRecord&)>& take) {
    JournalReading out;
    const auto damaged = [&](const text::Reason& why) {
        if (out.damage.IsEmpty())
            out.damage = why;
    };
    LineReader lines(source);
    QByteArray line;
    // A record line ending in CR LF that does not read: the crash's cut when
    // nothing follows it, damage when anything does.
    qint64 unread = 0;
    for (qint64 n = 1;; ++n) {
        const LineReader::Got got = lines.Next(line);
        if (got == LineReader::Got::End) {
            out.tornTail = out.tornTail || unread > 0;
            return out;
        }
        if (unread > 0)
            //: The message journal's record on line %1 does not read.
            damaged(text::Reason(QT_TRANSLATE_NOOP("text::Reason", "запись в строке %1 повреждена"),
                                 {QString::number(unread)}));
        unread = 0;
        switch (got) {
        case LineReader::Got::Failed:
            out.damage = source.errorString();
            return out;
        case LineReader::Got::TooLong:
            //: Line %1 of the message journal is longer than %2 bytes.
            damaged(text::Reason(QT_TRANSLATE_NOOP("text::Reason", "строка %1 длиннее %2 байт"),
                                 {QString::number(n), QString::number(kJournalMaxLine)}));
            return out; // nothing after it is read: it may go on for gigabytes
        case LineReader::Got::Torn:
            out.tornTail = true;
            if (n == 1 && !QByteArray(kHeader).startsWith(line))
                damaged(NoHeader());
            return out;
        case LineReader::Got::Line:
        case LineReader::Got::End:
            break;
        }
        const bool crLf = line.endsWith('\r');
        if (crLf)
            line.chop(1);
        else
            //: Line %1 of the message journal does not end in CR LF.
            damaged(text::Reason(QT_TRANSLATE_NOOP("text::Reason", "строка %1 без CR LF"),
                                 {QString::number(n)}));
        // A wrong first line is damage, and what follows is still read: a
        // flipped bit in the header takes no record with it. A first line that
        // is an intact record (the header lost) is taken.
        if (n == 1 && line == kHeader)
            continue;
        if (n == 1)
            damaged(NoHeader());
        if (std::optional<JournalRecord> record = RecordOf(line))
            take(*record);
        else if (crLf && n > 1)
            unread = n;
    }
}

JournalContents ReadJournal(QIODevice& source) {
    QList<std::pair<quint64, JournalEntry>> kept;
    const JournalReading reading = ReadJournalRecords(source, [&](const JournalRecord& r) {
        if (r.kind == JournalRecord::Kind::Added) {
            kept.append({r.id, r.added});
            return;
        }
        for (qsizetype i = 0; i < kept.size(); ++i) {
            if (kept[i].first == r.id) {
                kept.removeAt(i);
                break;
            }
        }
    });
    JournalContents out;
    out.tornTail = reading.tornTail;
    out.damage = reading.damage;
    for (const auto& [id, e] : kept)
        out.kept.append(e);
    return out;
}

JournalContents ParseJournal(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadJournal(buffer);
}

namespace {

// The journal `path` read back; a missing one is empty. Read through a link
// of the station's own user only, as every record file; another user's link
// is not read. Opened non-blocking, so that a pipe put in its place cannot
// hold up the open, and read only when it is a regular file: a pipe, a
// device or a folder is damage, read no further than its open.
JournalContents ReadJournalFile(const QByteArray& path) {
    JournalContents contents;
    text::Reason why;
    const int fd = OpenRecord(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, false, why);
    const int openError = fd < 0 ? errno : 0;
    QFile file;
    struct stat st {};
    if (fd < 0) {
        if (openError != ENOENT)
            contents.damage = why;
    } else if (::fstat(fd, &st) != 0) {
        contents.damage = ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        //: The message journal's file is no regular file (a pipe, a device).
        contents.damage = text::Reason(QT_TRANSLATE_NOOP("text::Reason", "это не обычный файл"));
    } else if (!file.open(fd, QIODevice::ReadOnly)) {
        contents.damage = file.errorString();
    } else {
        contents = ReadJournal(file);
        file.close();
    }
    if (fd >= 0)
        ::close(fd);
    return contents;
}

// `base`, or the first of `base`-2, `base`-3 ... that names nothing.
QString FreeName(const QString& base) {
    QString name = base;
    struct stat st {};
    for (int n = 2; ::lstat(QFile::encodeName(name).constData(), &st) == 0; ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

StoredMessage Stored(qint64 id, const JournalEntry& e) {
    return {id,
            e.entry.received,
            e.entry.sensorWord,
            e.serial,
            e.entry.since,
            e.entry.changeWord,
            e.site,
            e.line};
}

JournalEntry EntryOf(const StoredMessage& m) {
    JournalEntry e;
    e.entry.received = m.received;
    e.entry.sensorWord = m.word;
    e.entry.since = m.since;
    e.entry.changeWord = m.change;
    e.serial = m.serial;
    e.site = m.site;
    e.line = m.line;
    return e;
}

} // namespace

void MessageJournal::Open(const QDir& workDir, JournalContents& contents) {
    contents = {};
    if (!m_db.IsOpen() || m_db.Path() != workDir.filePath(QString::fromUtf8(kDatabaseFile))) {
        Close();
        m_db.Open(workDir);
        if (!m_db.Damage().IsEmpty()) {
            contents.damage = m_db.Damage();
            contents.movedTo = m_db.MovedTo();
            contents.damaged = QString::fromUtf8(kDatabaseFile);
        }
    }
    m_ids.clear();
    for (const StoredMessage& m : m_db.Messages()) {
        contents.kept.append(EntryOf(m));
        m_ids.append(m.id);
    }
    m_nextId = m_ids.isEmpty() ? 1 : m_ids.last() + 1;
    Import(workDir, contents);
}

// The journal file of an earlier version taken in: its messages after those
// the database keeps, in one transaction, and the file renamed once that is
// committed (moved aside as damaged when it could not be read whole). Until
// the commit the file stays where it is, so a failed start takes it in again
// next time.
void MessageJournal::Import(const QDir& workDir, JournalContents& contents) {
    const QString path = workDir.filePath(QString::fromUtf8(kJournalFile));
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return; // none: nothing to take in
    const QString importedKey = QStringLiteral("journal-imported");
    JournalContents file;
    if (m_db.Meta(importedKey).value_or(0) == 0) {
        file = ReadJournalFile(name);
        m_db.Begin();
        QList<qint64> ids;
        try {
            for (const JournalEntry& e : file.kept) {
                ids.append(m_nextId);
                m_db.PutMessage(Stored(m_nextId++, e));
            }
            m_db.SetMeta(importedKey, 1);
        } catch (const IoError&) {
            // The transaction fails with it: Commit says why.
        }
        const text::Reason why = m_db.CommitReason();
        // Shown all the same; kept only when the commit went through.
        for (qsizetype i = 0; i < file.kept.size(); ++i) {
            contents.kept.append(file.kept[i]);
            m_ids.append(i < ids.size() ? ids[i] : m_nextId++);
        }
        contents.tornTail = file.tornTail;
        if (!why.IsEmpty())
            throw IoError(WriteFailure(m_db.Path(), why));
    }
    // Else its messages were committed and the rename did not follow (a
    // crash between the two): it is only renamed now.

    // Kept for the site to look at, under a name no later start reuses.
    // rename(2) moves a link itself, never what it names.
    const bool damaged = !file.damage.IsEmpty();
    const QString aside =
        damaged ? FreeName(path + QStringLiteral(".damaged-") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                : FreeName(workDir.filePath(QString::fromUtf8(kJournalImported)));
    int error = 0;
    if (::rename(name.constData(), QFile::encodeName(aside).constData()) != 0)
        error = errno;
    else
        error = SyncToDisk(config::FolderPathBytes(workDir.path()), O_DIRECTORY);
    if (damaged) {
        const QString movedTo = error == 0 ? aside : QString();
        if (contents.damaged.isEmpty()) {
            contents.damage = file.damage;
            contents.movedTo = movedTo;
            contents.damaged = QString::fromUtf8(kJournalFile);
        } else {
            // The database's damage first, then the journal file's.
            const QString journal = QString::fromUtf8(kJournalFile);
            if (movedTo.isEmpty())
                //: %1 says what is damaged in the database; the old journal file
                //: %2 is damaged too, %3 says how.
                contents.damage =
                    text::Reason(QT_TRANSLATE_NOOP("text::Reason", "%1; %2 тоже поврежден (%3)"),
                                 {contents.damage, journal, file.damage});
            else
                //: As above, and the damaged journal file was kept as %4.
                contents.damage =
                    text::Reason(QT_TRANSLATE_NOOP("text::Reason",
                                                   "%1; %2 тоже поврежден (%3), сохранен как %4"),
                                 {contents.damage, journal, file.damage, movedTo});
        }
    }
    if (error != 0)
        throw IoError(WriteFailure(path, ErrnoText(error)));
}

void MessageJournal::Close() {
    m_db.Close();
    m_ids.clear();
    m_nextId = 1;
}

void MessageJournal::Added(const JournalEntry& e) {
    // The id is taken even when the write fails: the message is kept in the
    // history all the same, and its deletion must not name another one.
    const qint64 id = m_nextId++;
    m_ids.append(id);
    m_db.PutMessage(Stored(id, e));
}

void MessageJournal::Deleted(int index) {
    if (index < 0 || index >= m_ids.size())
        return;
    m_db.DeleteMessage(m_ids.takeAt(index));
}

void MessageJournal::ReleaseMemory() {
    m_ids.squeeze();
    if (m_db.IsOpen())
        sqlite3_db_release_memory(m_db.Handle());
}

text::Reason MessageJournal::Sync() {
    return m_db.IsOpen() ? text::Reason() : DatabaseNotOpen();
}

} // namespace alarms
