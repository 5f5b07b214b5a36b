#include "config/exchanges.h"

#include "text/cp1251.h"
#include "text/number.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace config {
namespace {

constexpr const char* kPassportKeys[] = {
    "Site",   "Номер",     "Группа",   "ГЕРТМ",  "Модификация", "Усреднение", "РежимОтвета",
    "Версия", "ModemDial", "Password", "HubNum", "HubPort",     "S_5",        "S_6",
    "S_7",    "S_8",       "S_9",      "S_A",    "S_B",         "S_C",        "S_D",
    "S_E",    "S_F",       "Грп_0",    "Грп_1",  "Грп_2",       "Грп_3",      "Грп_4",
    "Грп_5",  "Грп_6",     "Грп_7",    "Грп_8",  "Грп_9",       "Грп_A",      "Грп_B",
    "Грп_C",  "Грп_D",     "Грп_E",    "Грп_F",
};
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

QString Trimmed(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && s[from].unicode() <= 32)
        ++from;
    while (to > from && s[to - 1].unicode() <= 32)
        --to;
    return s.mid(from, to - from);
}

// The directory entries of `dir` in the order the file system gives them,
// "." and ".." included, hidden ones left out.
QStringList ListDirectories(const QDir& dir) {
    QStringList names;
    DIR* d = opendir(QFile::encodeName(dir.path()).constData());
    if (!d)
        return names;
    while (const dirent* e = readdir(d)) {
        const QByteArray raw(e->d_name);
        const bool dotOrDotDot = raw == "." || raw == "..";
        if (raw.startsWith('.') && !dotOrDotDot)
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            const QByteArray path = QFile::encodeName(dir.path()) + '/' + raw;
            isDir = ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir)
            names << QFile::decodeName(raw);
    }
    closedir(d);
    return names;
}

} // namespace

std::span<const char* const> PassportKeys() {
    return kPassportKeys;
}

const std::array<QString, kSensorCount>& DefaultSensorNames() {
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

void ExchangeRegister::ScanExchanges(const QDir& workDir, const ErrorSink& showError) {
    ExchangeTable.clear();
    SensorEnableMask.clear();
    SensorSignalMask.clear();
    for (const QString& folder : ListDirectories(workDir)) {
        if (ReadPassport(workDir, folder, showError))
            AddExchange(folder);
        if (ExchangeCount() >= kMaxExchanges)
            break;
    }
    SortExchanges();
    ReadSensorMasks(workDir);
}

bool ExchangeRegister::ReadPassport(const QDir& workDir, const QString& folder,
                                    const ErrorSink& showError) {
    for (QString& t : m_tmpPasport)
        t.clear();
    for (int i = 5; i < kSensorCount; ++i)
        m_tmpPasport[kFirstSensorName + i - 5] = DefaultSensorNames()[i];

    QFile file(workDir.filePath(folder + u'/' + QString::fromUtf8(kPassportFile)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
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
        refusal = "Не задано наименование пункта установки";
    else if (m_tmpPasport[kModemDial].isEmpty())
        refusal = "Не задана строка вызова модема";
    else if (serial.isEmpty())
        refusal = "Не задан серийный номер";
    else if (!serialNumber || *serialNumber < 0)
        refusal = "Недопустимый серийный номер";
    else if (std::any_of(ExchangeTable.begin(), ExchangeTable.end(),
                         [&](const TPasport& p) { return p.Serial == *serialNumber; }))
        refusal = "Повторяющийся серийный номер";
    else if (password.isEmpty())
        refusal = "Не задан пароль доступа";
    else if (password.size() != 6)
        refusal = "Недопустимый пароль доступа";
    else if (!std::all_of(password.begin(), password.end(), passwordChar))
        refusal = "Недопустимый символ в пароле доступа";
    if (refusal) {
        showError(QStringLiteral("Файл паспорта ") + folder + QStringLiteral(":\n") +
                  QString::fromUtf8(refusal));
        return false;
    }

    QString& modification = m_tmpPasport[kModification];
    if (modification.isEmpty() || modification == u"0")
        modification = QStringLiteral("1");
    return true;
}

void ExchangeRegister::AddExchange(const QString& folder) {
    TPasport p;
    p.Site = m_tmpPasport[kSite];
    p.Serial = text::ReadDecimal(m_tmpPasport[kSerial]).value_or(0);
    p.Folder = folder;
    p.Password = m_tmpPasport[kPassword];
    // A modification that is not a number counts like an empty one: 1.
    p.Modification =
        static_cast<quint8>(text::ReadDecimal(m_tmpPasport[kModification]).value_or(1));
    p.SensorNames = DefaultSensorNames();
    for (int i = 5; i < kSensorCount; ++i)
        p.SensorNames[i] = m_tmpPasport[kFirstSensorName + i - 5];
    ExchangeTable.push_back(std::move(p));
    SensorEnableMask.push_back(0);
    SensorSignalMask.push_back(0);
}

void ExchangeRegister::SortExchanges() {
    if (ExchangeCount() < 2)
        return;
    // This partition scheme decides the order of exchanges with equal names,
    // so it is kept as it is rather than replaced by std::sort.
    std::function<void(int, int)> sort = [&](int lo, int hi) {
        const TPasport pivot = ExchangeTable[(lo + hi) / 2];
        int i = lo, j = hi;
        do {
            while (SiteLess(ExchangeTable[i].Site, pivot.Site))
                ++i;
            while (SiteLess(pivot.Site, ExchangeTable[j].Site))
                --j;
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

void ExchangeRegister::ReadSensorMasks(const QDir& workDir) {
    for (int i = 0; i < ExchangeCount(); ++i) {
        SensorEnableMask[i] = 0;
        SensorSignalMask[i] = 0;
        QFile f(workDir.filePath(ExchangeTable[i].Folder + u'/' + QString::fromUtf8(kMaskFile)));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A file cut short gives 0 for the mask bytes it does not hold.
        QByteArray block = f.read(kMaskFileSize);
        if (block.size() < kSignalMaskOffset + 2)
            block.append(QByteArray(kSignalMaskOffset + 2 - block.size(), '\0'));
        const auto byte = [&](int at) {
            return static_cast<quint32>(static_cast<quint8>(block[at]));
        };
        SensorEnableMask[i] = byte(kEnableMaskOffset) + 256 * byte(kEnableMaskOffset + 1);
        SensorSignalMask[i] = byte(kSignalMaskOffset) + 256 * byte(kSignalMaskOffset + 1);
    }
}

} // namespace config
