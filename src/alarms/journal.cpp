/*
 * Turns messages into checked text lines and back, and keeps the file of them on disk. Opening
 * reads the old file, replays its additions and deletions into a list of survivors, writes these
 * under fresh ids to a temporary file and renames that over the old one. Only then is the file
 * opened for appending, one line for each later addition or deletion. The id list runs parallel to
 * the caller's message order, so a deletion by index finds the right id; both must change
 * together. Appending reaches the disk for certain only after a sync.
 */
#include "alarms/journal.h"

#include "alarms/records.h"
#include "alarms/safeopen.h"

#include <QDateTime>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alarms {
namespace {

constexpr char kHeader[] = "LORK messages 1";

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

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString WriteFailure(const QString& path, const QString& why) {
    return QStringLiteral("Ошибка ввода-вывода: не удалось записать %1: %2").arg(path, why);
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        // A signal may interrupt the call before anything is written; the same bytes are then
        // tried again. A short write is no failure either: the loop goes on from the first
        // unwritten byte.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// fsync of a folder, so that a file made or renamed in it stays.
int SyncFolder(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The error number is saved before the close, which could overwrite it.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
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

JournalContents ParseJournal(const QByteArray& bytes) {
    JournalContents out;
    QList<std::pair<quint64, JournalEntry>> kept;
    // Only the first reason is kept, while parsing goes on to collect later intact records.
    const auto damaged = [&](const QString& why) {
        if (out.damage.isEmpty())
            out.damage = why;
    };

    // Splitting gives one piece more than there are line feeds, so the list has at least one piece
    // to take, even for an empty file. Two whole lines give three pieces, the third empty.
    QList<QByteArray> lines = bytes.split('\n');
    // The piece after the last LF: empty when the file ends with a whole line.
    const QByteArray tail = lines.takeLast();
    if (!tail.isEmpty())
        out.tornTail = true;
    // Without a single line feed there is no whole line. A beginning of the header, such as "LORK
    // mes", counts as a cut-off write and not as damage.
    if (lines.isEmpty()) {
        if (!bytes.isEmpty() && !QByteArray(kHeader).startsWith(bytes))
            damaged(QStringLiteral("первая строка не заголовок журнала"));
        return out;
    }
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        // A bad line may be excused as a torn record only when nothing follows it; with a partial
        // piece after it, it counts as damage.
        const bool last = n == lines.size() - 1 && tail.isEmpty();
        if (!line.endsWith('\r')) {
            damaged(QStringLiteral("строка %1 без CR LF").arg(n + 1));
            continue;
        }
        line.chop(1);
        if (n == 0) {
            if (line != kHeader) {
                damaged(QStringLiteral("первая строка не заголовок журнала"));
                return out; // not a journal of ours: nothing in it is taken
            }
            continue;
        }
        const std::optional<QByteArray> body = Unsealed(line);
        const QList<QByteArray> f = body ? body->split('\t') : QList<QByteArray>();
        bool ok = body.has_value();
        quint64 id = 0;
        // With fewer than two fields the id is not read; such a line matches neither record form
        // below and ends up with the unreadable ones.
        if (ok && !f.isEmpty() && f.size() >= 2)
            id = f[1].toULongLong(&ok);
        // Eight fields: the sign, the id and six values, the check being already removed. The
        // entry is kept only if all six convert, so a half-read message does not get in.
        if (ok && f[0] == "+" && f.size() == 8) {
            JournalEntry e;
            bool okWord = false, okSerial = false, okChange = false;
            const auto received = Unescape(f[2]);
            e.entry.sensorWord = f[3].toUInt(&okWord, 16);
            e.serial = f[4].toInt(&okSerial);
            const auto since = Unescape(f[5]);
            e.entry.changeWord = f[6].toUInt(&okChange, 16);
            const auto site = Unescape(f[7]);
            if (received && since && site && okWord && okSerial && okChange) {
                e.entry.received = *received;
                e.entry.since = *since;
                e.site = *site;
                kept.append({id, e});
                continue;
            }
        } else if (ok && f[0] == "-" && f.size() == 2) {
            // An id that is not found is passed over without complaint: a failed addition uses up
            // its id, so its deletion may stand in the file alone.
            for (qsizetype i = 0; i < kept.size(); ++i) {
                if (kept[i].first == id) {
                    kept.removeAt(i);
                    break;
                }
            }
            continue;
        }
        // A record that does not read: the crash's cut when it is the last,
        // damage otherwise.
        if (last)
            out.tornTail = true;
        else
            damaged(QStringLiteral("запись в строке %1 повреждена").arg(n + 1));
    }
    for (const auto& [id, e] : kept)
        out.kept.append(e);
    return out;
}

void MessageJournal::Open(const QDir& workDir, JournalContents& contents) {
    Close();
    const QString path = workDir.filePath(QString::fromUtf8(kJournalFile));
    contents = {};
    QFile old(path);
    const QString refusal = LinkRefusal(QFile::encodeName(path), false);
    if (!refusal.isEmpty()) {
        contents.damage = refusal; // the link is moved aside, what it names is not read
    } else if (old.exists()) {
        if (old.open(QIODevice::ReadOnly)) {
            // Parsed before the read error is looked at, so that messages read ahead of the error
            // are still kept.
            contents = ParseJournal(old.readAll());
            if (old.error() != QFileDevice::NoError)
                contents.damage = old.errorString();
            old.close();
        } else {
            contents.damage = old.errorString();
        }
    }
    if (!contents.damage.isEmpty()) {
        // Kept for the site to look at, under a name no later start reuses.
        // rename(2) moves a link itself, never what it names.
        const QString base =
            path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = base;
        struct stat st {};
        // A successful lstat means the name is taken, even by a link that leads nowhere; the
        // suffixes -2, -3 and so on are tried until one is free.
        for (int n = 2; ::lstat(QFile::encodeName(aside).constData(), &st) == 0; ++n)
            aside = base + u'-' + QString::number(n);
        // Failure must stop here, since the rename further down would otherwise replace the
        // damaged file and lose it.
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) !=
            0)
            throw IoError(WriteFailure(path, ErrnoText(errno)));
        contents.movedTo = aside;
    }

    // The kept messages go to a new file that replaces the old one once it is
    // whole and on disk.
    QByteArray bytes = JournalHeader();
    // Ids start over with the new file: survivors with ids 2 and 5 become 1 and 2, and the next
    // message gets 3.
    m_ids.clear();
    m_nextId = 1;
    for (const JournalEntry& e : contents.kept) {
        bytes += JournalAddRecord(m_nextId, e);
        m_ids.append(m_nextId++);
    }
    const QString temp = path + QStringLiteral(".new");
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData()); // left by a crash during an earlier start
    // O_EXCL makes the call fail if the name has been taken again since the unlink, and it does
    // not follow a link there.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw IoError(WriteFailure(temp, ErrnoText(errno)));
    int error = 0;
    // The contents are synced before the rename; otherwise a power cut could leave the journal's
    // name on an incomplete file.
    if (!WriteAll(fd, bytes) || ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    // The rename is itself a change to the folder and lasts through a power cut only once the
    // folder is synced.
    if (error == 0)
        error = SyncFolder(workDir.path());
    if (error != 0) {
        ::unlink(tempName.constData());
        throw IoError(WriteFailure(path, ErrnoText(error ? error : EIO)));
    }
    m_file.setFileName(path);
    QString why;
    // Opened after the rename, so the descriptor belongs to the new file. On success m_file takes
    // it over and closes it; only a failed open leaves the closing to this function.
    const int appendFd =
        OpenRecord(QFile::encodeName(path), O_WRONLY | O_APPEND | O_NOCTTY, 0666, false, why);
    if (appendFd < 0)
        throw IoError(WriteFailure(path, why));
    if (!m_file.open(appendFd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(appendFd);
        throw IoError(WriteFailure(path, m_file.errorString()));
    }
    // The starting point for taking back a failed append; it moves on only after a record is
    // written whole.
    m_size = m_file.size();
}

void MessageJournal::Close() {
    if (m_file.isOpen())
        m_file.close();
}

void MessageJournal::Append(const QByteArray& record) {
    if (!m_file.isOpen())
        throw IoError(
            WriteFailure(QString::fromUtf8(kJournalFile), QStringLiteral("файл не открыт")));
    // The file is unbuffered, so a short count shows here at once and not at some later flush.
    if (m_file.write(record) == record.size()) {
        m_size += record.size();
        return;
    }
    // A record cut short by a full disk is taken back, so that the next one
    // starts a line of its own and the journal stays readable.
    const QString why = m_file.errorString();
    // With m_size at 500 and 20 of 60 bytes written, the file is cut back to 500. The exception
    // follows even when this succeeds, since the record is not in the file.
    if (::ftruncate(m_file.handle(), m_size) == 0)
        m_file.seek(m_size);
    throw IoError(WriteFailure(m_file.fileName(), why));
}

void MessageJournal::Added(const JournalEntry& e) {
    // The id is taken even when the write fails: the message is kept in the
    // history all the same, and its deletion must not name another one.
    const quint64 id = m_nextId++;
    // Listed before the write, which may throw, so positions here still match the history
    // afterwards.
    m_ids.append(id);
    Append(JournalAddRecord(id, e));
}

void MessageJournal::Deleted(int index) {
    if (index < 0 || index >= m_ids.size())
        return;
    // Taken out before the write for the same reason: later indexes stay right even if the
    // deletion record fails. An index outside the list writes nothing.
    const quint64 id = m_ids.takeAt(index);
    Append(JournalDeleteRecord(id));
}

QString MessageJournal::Sync() {
    if (!m_file.isOpen())
        return QStringLiteral("файл не открыт");
    if (::fdatasync(m_file.handle()) != 0)
        return ErrnoText(errno);
    return {};
}

} // namespace alarms
