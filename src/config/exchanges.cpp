#include "config/exchanges.h"

#include "text/cp1251.h"
#include "text/number.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace config {
namespace {

// The translation context of the register's boxes.
constexpr const char* kContext = "config::ExchangeRegister";

// A key's position here is also its slot in m_tmpPasport, and the enum below names some of these
// positions. The order decides which key wins when a line contains several, so moving an entry
// changes both.
constexpr const char* kPassportKeys[] = {
    "Site",   "Номер",     "Группа",   "ГЕРТМ",  "Модификация", "Усреднение", "РежимОтвета",
    "Версия", "ModemDial", "Password", "HubNum", "HubPort",     "S_5",        "S_6",
    "S_7",    "S_8",       "S_9",      "S_A",    "S_B",         "S_C",        "S_D",
    "S_E",    "S_F",       "Грп_0",    "Грп_1",  "Грп_2",       "Грп_3",      "Грп_4",
    "Грп_5",  "Грп_6",     "Грп_7",    "Грп_8",  "Грп_9",       "Грп_A",      "Грп_B",
    "Грп_C",  "Грп_D",     "Грп_E",    "Грп_F",
};
// m_tmpPasport is declared with the same 39 slots; a key added here needs a slot there.
static_assert(std::size(kPassportKeys) == 39);

// Indexes of the keys this system uses.
enum Key : std::size_t {
    kSite = 0,
    kSerial = 1,
    kModification = 4,
    kModemDial = 8,
    kPassword = 9,
    kFirstSensorName = 12, // "S_5": sensor names 5 .. 15 follow in order
};

// Cuts characters up to code 32 at both ends and nothing else. QString::trimmed would also remove
// other Unicode spaces, such as the no-break space.
QString Trimmed(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && s[from].unicode() <= 32)
        ++from;
    while (to > from && s[to - 1].unicode() <= 32)
        --to;
    return s.mid(from, to - from);
}

// The UTF-8 sequence at `raw[at]`: its length, and its code point in `cp`;
// 0 when the bytes there are no valid sequence (overlong forms, surrogates
// and code points above U+10FFFF are not valid).
int Utf8SequenceAt(const QByteArray& raw, qsizetype at, char32_t& cp) {
    // Plain char may be signed, and a byte such as 0xD0 would then be negative and fail the range
    // tests below.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(raw[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is not valid; this test also keeps the loop below
    // inside `raw`.
    if (at + length > raw.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: for D0 9F, 0x10 shifted by six is 0x400, and with
        // 0x1F it gives U+041F.
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    // E0 80 80 would give 0, below the minimum of 0x800 for three bytes. Refusing surrogates
    // matters for the escapes: ED B2 80 would otherwise decode to U+DC80, the text that stands for
    // the single byte 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// The first escaped byte and the last: see FolderFromBytes.
constexpr char16_t kEscapeFirst = 0xDC80;
// Bytes below 0x80 are always valid by themselves, so escapes start at 0x80 and not at 0x00.
constexpr char16_t kEscapeLast = 0xDCFF;

// A directory entry as the file system gives it.
struct Entry {
    QByteArray raw;
    bool isDir = false;
};

// The entries of the directory `path` in the order the file system gives
// them, "." and ".." included, hidden ones left out.
std::vector<Entry> ListEntries(const QByteArray& path) {
    std::vector<Entry> entries;
    // A directory that cannot be opened gives an empty list, the same as one without entries.
    DIR* d = opendir(path.constData());
    if (!d)
        return entries;
    while (const dirent* e = readdir(d)) {
        Entry entry{QByteArray(e->d_name)};
        const bool dotOrDotDot = entry.raw == "." || entry.raw == "..";
        if (entry.raw.startsWith('.') && !dotOrDotDot)
            continue;
        entry.isDir = e->d_type == DT_DIR;
        // Some file systems do not report a type, and for a link the type is that of the link
        // itself. stat answers both cases by following the path; a link that leads nowhere counts
        // as no directory.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            const QByteArray full = path + '/' + entry.raw;
            entry.isDir = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    closedir(d);
    return entries;
}

// What reading one file of an exchange gave.
struct FileBytes {
    bool found = false; // false: there is no such file (not an error)
    QByteArray bytes;
    QString problem; // why a file that is there was not read; empty when it was
};

// Reads at most `limit` bytes of the regular file `path`. With `refuseLarger`
// a file of more than `limit` bytes is not read at all. Pipes, devices and
// folders are never read: opening a pipe that no one writes would wait for
// ever.
FileBytes ReadRegularFile(const QByteArray& path, qint64 limit, bool refuseLarger) {
    FileBytes result;
    // O_NONBLOCK makes the opening of a pipe return at once, so that fstat can refuse it
    // afterwards. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        result.found = error != ENOENT && error != ENOTDIR;
        if (result.found)
            result.problem = QString::fromLocal8Bit(std::strerror(error));
        return result;
    }
    result.found = true;
    struct stat st {};
    // The check is made on the open descriptor, so it describes the very file that is read below,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        result.problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        result.problem = QStringLiteral("это не обычный файл");
    else if (refuseLarger && st.st_size > limit)
        result.problem =
            QStringLiteral("размер %1 байт, больше допустимого (%2)").arg(st.st_size).arg(limit);
    if (result.problem.isEmpty()) {
        // One byte more than allowed tells a file that grew meanwhile.
        const qint64 want = refuseLarger ? limit + 1 : limit;
        result.bytes.resize(want);
        qint64 got = 0;
        // read may return fewer bytes than asked for, so it is repeated until the buffer is full
        // or the file ends. An interrupted call is simply tried again.
        while (got < want) {
            const ssize_t n = ::read(fd, result.bytes.data() + got, std::size_t(want - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.problem = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        result.bytes.truncate(got);
        if (refuseLarger && got > limit)
            result.problem = QStringLiteral("размер больше допустимого (%1)").arg(limit);
    }
    ::close(fd);
    // A caller never gets part of a file along with a problem: after a failed read the bytes
    // gathered so far are dropped.
    if (!result.problem.isEmpty())
        result.bytes.clear();
    return result;
}

// The file `name` of the exchange folder `folderPath`: under its UTF-8 name,
// or, when there is none, under its Windows-1251 name (as a folder copied
// from a Windows machine holds it).
FileBytes ReadExchangeFile(const QString& folderPath, const char* name, qint64 limit,
                           bool refuseLarger) {
    const QByteArray folder = FolderPathBytes(folderPath) + '/';
    const QString text = QString::fromUtf8(name);
    FileBytes file = ReadRegularFile(folder + text.toUtf8(), limit, refuseLarger);
    // The second name is tried only when the first does not exist. A file that is there under its
    // UTF-8 name but cannot be read is reported, not replaced by the other one.
    if (!file.found)
        file = ReadRegularFile(folder + text::ToCp1251(text), limit, refuseLarger);
    return file;
}

// True when `folderPath` holds a passport file (one that is not read now).
bool HoldsPassport(const QString& folderPath) {
    const QByteArray folder = FolderPathBytes(folderPath) + '/';
    const QString name = QString::fromUtf8(kPassportFile);
    struct stat st {};
    // The file is not opened, so its contents play no part: a folder is named even if its passport
    // might have been refused.
    for (const QByteArray& bytes : {name.toUtf8(), text::ToCp1251(name)}) {
        const QByteArray path = folder + bytes;
        if (::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            return true;
    }
    return false;
}

// The sink may be empty, as it is by default in ReadPassport and ReadSensorMasks; calling an empty
// std::function would throw.
void LogTo(const ExchangeRegister::LogSink& logLine, const QString& line) {
    if (logLine)
        logLine(line);
}

QString UnreadText(const QString& folder, const char* file, const QString& problem) {
    return QStringLiteral("Файл %1/%2 не прочитан: %3")
        .arg(ShownFolder(folder), QString::fromUtf8(file), problem);
}

// How many names the message on screen shows of the passports left out; the
// event log names them all.
constexpr qsizetype kShownLeftOut = 20;

// The event log's line, in Russian whatever the screen's language.
QString LeftOutText(const QStringList& folders, qsizetype shown) {
    QString text = QStringLiteral("Загружено АТС: %1, больше не загружается. Не прочитаны "
                                  "паспорта в папках (%2): ")
                       .arg(kMaxExchanges)
                       .arg(folders.size());
    text += QStringList(folders.mid(0, shown)).join(QStringLiteral(", "));
    // With 25 folders and `shown` 20, the first 20 are named and the tail says 5 more. When
    // `shown` equals the number of folders there is no tail.
    if (folders.size() > shown)
        text +=
            QStringLiteral(" и ещё %1 (все названы в журнале событий)").arg(folders.size() - shown);
    return text;
}

// The box's text of the same, in the language of the screen.
QString ShownLeftOutText(const QStringList& folders, qsizetype shown) {
    const QString names = QStringList(folders.mid(0, shown)).join(QStringLiteral(", "));
    if (folders.size() <= shown)
        //: A box: %1 exchanges loaded, the most there may be; the passports in
        //: %2 further folders, named after the colon (%3), are not read.
        return QCoreApplication::translate("config::ExchangeRegister",
                                           "Загружено АТС: %1, больше не загружается. Не прочитаны "
                                           "паспорта в папках (%2): %3")
            .arg(kMaxExchanges)
            .arg(folders.size())
            .arg(names);
    //: A box: as the text without "и ещё", with %4 further folders not named
    //: here (the event log names them all).
    return QCoreApplication::translate("config::ExchangeRegister",
                                       "Загружено АТС: %1, больше не загружается. Не прочитаны "
                                       "паспорта в папках (%2): %3 и ещё %4 (все названы в журнале "
                                       "событий)")
        .arg(kMaxExchanges)
        .arg(folders.size())
        .arg(names)
        .arg(folders.size() - shown);
}

} // namespace

std::span<const char* const> PassportKeys() {
    return kPassportKeys;
}

const std::array<QString, kSensorCount>& DefaultSensorNames() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Index i holds the name of sensor i + 1.
    static const std::array<QString, kSensorCount> kNames = [] {
        std::array<QString, kSensorCount> n;
        n[0] = QStringLiteral("АОН 1 норма");
        n[1] = QStringLiteral("АОН 2 норма");
        n[2] = QStringLiteral("АОН 3 норма");
        n[3] = QStringLiteral("ГСС 1 норма");
        n[4] = QStringLiteral("ГСС 2 норма");
        for (int i = 5; i < kSensorCount; ++i)
            n[i] = QStringLiteral("(не используется)");
        return n;
    }();
    return kNames;
}

QString FolderFromBytes(const QByteArray& raw) {
    QString name;
    name.reserve(raw.size());
    for (qsizetype at = 0; at < raw.size();) {
        char32_t cp = 0;
        const int length = Utf8SequenceAt(raw, at, cp);
        if (length == 0) {
            // Only one byte is consumed, so decoding starts afresh at the next one. The bytes CF
            // E0 are no valid sequence at either position and become U+DCCF U+DCE0.
            name.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(raw[at]))));
            ++at;
            continue;
        }
        if (QChar::requiresSurrogates(cp)) {
            name.append(QChar(QChar::highSurrogate(cp)));
            name.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            name.append(QChar(char16_t(cp)));
        }
        at += length;
    }
    return name;
}

QByteArray FolderPathBytes(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        // The low half of a real pair can lie in the escape range too: U+1F480 is D83D DC80. The
        // branch below takes both halves together, so that DC80 is not mistaken for the byte 0x80.
        if (u >= kEscapeFirst && u <= kEscapeLast &&
            (i == 0 || !QChar::isHighSurrogate(path[i - 1].unicode()))) {
            bytes.append(static_cast<char>(u - 0xDC00));
        } else if (QChar::isHighSurrogate(u) && i + 1 < path.size() &&
                   QChar::isLowSurrogate(path[i + 1].unicode())) {
            // Both halves are converted in one call, because a surrogate converted alone has no
            // UTF-8 form.
            bytes.append(path.mid(i, 2).toUtf8());
            ++i;
        } else {
            bytes.append(QString(QChar(u)).toUtf8());
        }
    }
    return bytes;
}

QString ShownFolder(const QString& folder) {
    QStringList parts = folder.split(u'/');
    for (QString& part : parts) {
        const bool escaped = std::any_of(part.begin(), part.end(), [](QChar c) {
            return c.unicode() >= kEscapeFirst && c.unicode() <= kEscapeLast;
        });
        // The whole part is taken back to its bytes and read again, not just the escaped
        // characters, since some bytes of a Windows-1251 name may happen to form valid UTF-8.
        if (escaped)
            part = text::FromCp1251(FolderPathBytes(part));
    }
    return parts.join(u'/');
}

// The byte order is not quite alphabetical: "Ё" is 0xA8 and comes before "А", which is 0xC0. Equal
// names give false both ways, which SortExchanges needs for its inner loops to stop at the pivot.
bool SiteLess(const QString& a, const QString& b) {
    const QByteArray x = text::ToCp1251(a);
    const QByteArray y = text::ToCp1251(b);
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto cx = static_cast<unsigned char>(x[i]);
        const auto cy = static_cast<unsigned char>(y[i]);
        if (cx != cy)
            return cx < cy;
    }
    return x.size() < y.size();
}

void ExchangeRegister::ScanExchanges(const QDir& workDir, const ErrorSink& showError,
                                     const LogSink& logLine) {
    ExchangeTable.clear();
    SensorEnableMask.clear();
    SensorSignalMask.clear();
    MaskFileRead.clear();
    QStringList leftOut; // folders with a passport beyond the 100th exchange
    for (const Entry& entry : ListEntries(FolderPathBytes(workDir.path()))) {
        if (!entry.isDir)
            continue;
        const QString folder = FolderFromBytes(entry.raw);
        if (ExchangeCount() >= kMaxExchanges) {
            if (HoldsPassport(workDir.filePath(folder)))
                leftOut << ShownFolder(folder);
            continue;
        }
        if (ReadPassport(workDir, folder, showError, logLine))
            AddExchange(folder);
    }
    if (!leftOut.isEmpty()) {
        LogTo(logLine, LeftOutText(leftOut, leftOut.size()));
        showError(ShownLeftOutText(leftOut, kShownLeftOut));
    }
    SortExchanges();
    ReadSensorMasks(workDir, logLine);
}

bool ExchangeRegister::ReadPassport(const QDir& workDir, const QString& folder,
                                    const ErrorSink& showError, const LogSink& logLine) {
    for (QString& t : m_tmpPasport)
        t.clear();
    for (int i = 5; i < kSensorCount; ++i)
        m_tmpPasport[kFirstSensorName + i - 5] = DefaultSensorNames()[i];

    const FileBytes file =
        ReadExchangeFile(workDir.filePath(folder), kPassportFile, kMaxPassportSize, true);
    if (!file.problem.isEmpty())
        LogTo(logLine, UnreadText(folder, kPassportFile, file.problem));
    if (!file.found || !file.problem.isEmpty())
        return false;
    const QList<QByteArray> lines = file.bytes.split('\n');
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = text::FromCp1251(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        std::size_t key = 0;
        while (key < std::size(kPassportKeys) &&
               !line.contains(QString::fromUtf8(kPassportKeys[key])))
            ++key;
        if (key == std::size(kPassportKeys))
            continue;
        const QString value = line.mid(eq + 1);
        if (!value.isEmpty())
            m_tmpPasport[key] = Trimmed(value);
    }

    const QString& serial = m_tmpPasport[kSerial];
    const QString& password = m_tmpPasport[kPassword];
    const std::optional<qint32> serialNumber = text::ReadDecimal(serial);
    const auto passwordChar = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
    };
    const char* refusal = nullptr;
    if (m_tmpPasport[kSite].isEmpty())
        refusal = QT_TRANSLATE_NOOP("config::ExchangeRegister",
                                    "Не задано наименование пункта установки");
    else if (m_tmpPasport[kModemDial].isEmpty())
        refusal = QT_TRANSLATE_NOOP("config::ExchangeRegister", "Не задана строка вызова модема");
    else if (serial.isEmpty())
        refusal = QT_TRANSLATE_NOOP("config::ExchangeRegister", "Не задан серийный номер");
    else if (!serialNumber || *serialNumber < 0)
        refusal = QT_TRANSLATE_NOOP("config::ExchangeRegister", "Недопустимый серийный номер");
    else if (std::any_of(ExchangeTable.begin(), ExchangeTable.end(),
                         [&](const TPasport& p) { return p.Serial == *serialNumber; }))
        refusal = QT_TRANSLATE_NOOP("config::ExchangeRegister", "Повторяющийся серийный номер");
    else if (password.isEmpty())
        refusal = QT_TRANSLATE_NOOP("config::ExchangeRegister", "Не задан пароль доступа");
    else if (password.size() != 6)
        refusal = QT_TRANSLATE_NOOP("config::ExchangeRegister", "Недопустимый пароль доступа");
    else if (!std::all_of(password.begin(), password.end(), passwordChar))
        refusal =
            QT_TRANSLATE_NOOP("config::ExchangeRegister", "Недопустимый символ в пароле доступа");
    if (refusal) {
        //: A box: the passport file of exchange folder %1 is refused; %2 says why.
        showError(QCoreApplication::translate("config::ExchangeRegister", "Файл паспорта %1:\n%2")
                      .arg(ShownFolder(folder), QCoreApplication::translate(kContext, refusal)));
        return false;
    }

    QString& modification = m_tmpPasport[kModification];
    if (modification.isEmpty() || modification == u"0")
        modification = QStringLiteral("1");
    return true;
}

// Must follow a ReadPassport that returned true for the same folder, since nothing is tested again
// here.
void ExchangeRegister::AddExchange(const QString& folder) {
    TPasport p;
    p.Site = m_tmpPasport[kSite];
    p.Serial = text::ReadDecimal(m_tmpPasport[kSerial]).value_or(0);
    p.Folder = folder;
    p.Password = m_tmpPasport[kPassword];
    // A modification that is not a number counts like an empty one: 1.
    p.Modification =
        static_cast<quint8>(text::ReadDecimal(m_tmpPasport[kModification]).value_or(1));
    // Sensors 1 to 5 keep the default names; the loop overwrites only the entries from index 5 on.
    p.SensorNames = DefaultSensorNames();
    for (int i = 5; i < kSensorCount; ++i)
        p.SensorNames[i] = m_tmpPasport[kFirstSensorName + i - 5];
    ExchangeTable.push_back(std::move(p));
    // One entry is added to each parallel vector, so their sizes match the table; the real masks
    // come from ReadSensorMasks.
    SensorEnableMask.push_back(0);
    SensorSignalMask.push_back(0);
    MaskFileRead.push_back(false);
}

void ExchangeRegister::SortExchanges() {
    // An empty table must not reach the sort, which reads its pivot from the table before
    // comparing anything.
    if (ExchangeCount() < 2)
        return;
    // This partition scheme decides the order of exchanges with equal names,
    // so it is kept as it is rather than replaced by std::sort.
    std::function<void(int, int)> sort = [&](int lo, int hi) {
        // A copy, not a reference: the swaps below may move the pivot's row, and the comparisons
        // need its name unchanged.
        const TPasport pivot = ExchangeTable[(lo + hi) / 2];
        int i = lo, j = hi;
        do {
            while (SiteLess(ExchangeTable[i].Site, pivot.Site))
                ++i;
            while (SiteLess(pivot.Site, ExchangeTable[j].Site))
                --j;
            // Rows equal to the pivot are swapped as well, so both indexes advance and the loop
            // ends. As a result two exchanges with the same name change places: with rows 0 and 1
            // equal, i is 0 and j is 1, and they are swapped.
            if (i <= j) {
                std::swap(ExchangeTable[i], ExchangeTable[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            sort(lo, j);
        if (i < hi)
            sort(i, hi);
    };
    sort(0, ExchangeCount() - 1);
}

void ExchangeRegister::ReadSensorMasks(const QDir& workDir, const LogSink& logLine) {
    MaskFileRead.assign(ExchangeTable.size(), false);
    for (int i = 0; i < ExchangeCount(); ++i) {
        SensorEnableMask[i] = 0;
        SensorSignalMask[i] = 0;
        const QString& folder = ExchangeTable[i].Folder;
        // Unlike a passport, a larger file is not refused here: its first kMaskFileSize bytes are
        // read and the rest is ignored.
        const FileBytes file =
            ReadExchangeFile(workDir.filePath(folder), kMaskFile, kMaskFileSize, false);
        if (!file.problem.isEmpty())
            LogTo(logLine, UnreadText(folder, kMaskFile, file.problem));
        if (!file.found || !file.problem.isEmpty())
            continue;
        // A file cut short gives 0 for the mask bytes it does not hold.
        QByteArray block = file.bytes;
        // The masks need 324 bytes. A file of 321 bytes keeps the low byte of the enable mask, and
        // the other three mask bytes become 0.
        if (block.size() < kSignalMaskOffset + 2)
            block.append(QByteArray(kSignalMaskOffset + 2 - block.size(), '\0'));
        const auto byte = [&](int at) {
            return static_cast<quint32>(static_cast<quint8>(block[at]));
        };
        // The low byte comes first: bytes 05 01 give 5 + 256 = 261, which has bits 0, 2 and 8 set,
        // so sensors 1, 3 and 9 are in use.
        SensorEnableMask[i] = byte(kEnableMaskOffset) + 256 * byte(kEnableMaskOffset + 1);
        SensorSignalMask[i] = byte(kSignalMaskOffset) + 256 * byte(kSignalMaskOffset + 1);
        // A file cut short also counts as read, which tells its zero masks from those of a missing
        // file.
        MaskFileRead[i] = true;
    }
}

} // namespace config
