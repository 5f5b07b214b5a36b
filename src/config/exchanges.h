#pragma once
// The exchange register. Every exchange has a directory of its own directly
// under the working directory, holding the text passport "Паспорт.dat", the
// binary settings image "Настройки.zlk" and the snapshot "Sensor.dat". At
// start-up ScanExchanges() reads every passport once, keeps the acceptable
// ones (at most 100), sorts them by Site and reads their sensor masks. The
// register does not change afterwards; everyone addresses an exchange by its
// index in ExchangeTable.
//
// Passport line rule, for each line (Windows-1251; CR LF or LF ends):
//   - skipped when empty, without "=", or starting with "=";
//   - the first key of PassportKeys() whose name occurs ANYWHERE in the line
//     takes it (so a value holding "Site" goes to Site, whatever key the line
//     begins with);
//   - its value is the text after the first "=", trimmed of bytes up to 32;
//     a line with nothing after "=" keeps the key's current text.
//
// Directory listing: the order the file system gives; "." and ".." are
// examined like any directory (a passport in the working directory itself is
// loaded with Folder "."); names beginning with "." otherwise are hidden and
// not listed. After the 100th acceptable passport the other directories are
// not examined; those that hold a passport are named in one message (on
// screen and, in full, in the event log).
//
// Directory names come as the file system gives them, whatever their bytes:
// folders made on Windows, unpacked from a zip or found on a shared drive
// often carry Windows-1251 names, which are not UTF-8. Folder keeps such a
// name byte for byte (see FolderFromBytes), every file of the exchange is
// opened by those bytes, and messages show the name read as Windows-1251.
//
// Only regular files are read: a pipe or a device in place of a passport or a
// mask file would block the start-up. A passport larger than kMaxPassportSize
// is not read at all. Such a passport, like one that exists but cannot be
// read, is skipped with a line in the event log.

#include <QDir>
#include <QString>

#include <array>
#include <functional>
#include <span>
#include <vector>

namespace config {

inline constexpr int kMaxExchanges = 100;
inline constexpr int kSensorCount = 16;
inline constexpr const char* kPassportFile = "Паспорт.dat";
inline constexpr const char* kMaskFile = "Настройки.zlk";
inline constexpr int kMaskFileSize = 8192;
inline constexpr int kEnableMaskOffset = 320; // two bytes, little-endian
inline constexpr int kSignalMaskOffset = 322; // two bytes, little-endian
// A real passport is a few kilobytes.
inline constexpr qint64 kMaxPassportSize = 1024 * 1024;

// A directory name as the file system gives it, as a text: valid UTF-8 reads
// as UTF-8; any other byte b (0x80..0xFF) becomes the lone surrogate
// U+DC00 + b, which valid UTF-8 never yields, so no two names give one text.
QString FolderFromBytes(const QByteArray& raw);
// The bytes of a path built from such names (a working directory, "/",
// folder names): FolderPathBytes(FolderFromBytes(raw)) == raw.
QByteArray FolderPathBytes(const QString& path);
// The name as messages show it: as it is when its bytes are UTF-8, otherwise
// its bytes read as Windows-1251; in a path, each name on its own.
QString ShownFolder(const QString& folder);

struct TPasport {
    QString Site;   // name of the exchange, the sort key
    QString Folder; // directory name as listed (FolderFromBytes), relative to the working directory
    QString Password;  // six characters "0"-"9", "A"-"Z"
    qint32 Serial = 0; // serial number of the exchange's alarm unit
    quint8 Modification = 1;
    std::array<QString, kSensorCount> SensorNames;
};

// The 39 passport keys, in the order a line is matched against them.
std::span<const char* const> PassportKeys();

// The names sensors have when the passport does not name them; sensors 1 to 5
// always keep theirs.
const std::array<QString, kSensorCount>& DefaultSensorNames();

// "Site" < "Site" comparing Windows-1251 bytes as unsigned, a prefix first.
bool SiteLess(const QString& a, const QString& b);

class ExchangeRegister {
  public:
    using ErrorSink = std::function<void(const QString&)>;
    // One line for the event log.
    using LogSink = std::function<void(const QString&)>;

    // Rebuilds the register from `workDir`; each refused passport is one
    // message to `showError`, and so are the passports left out beyond the
    // 100th exchange (all of them together). What is skipped without a box
    // (unreadable passports and mask files, the full list of passports left
    // out) goes to `logLine`.
    void ScanExchanges(const QDir& workDir, const ErrorSink& showError, const LogSink& logLine);

    // Reads `folder`'s passport into the scratch record; true when acceptable.
    bool ReadPassport(const QDir& workDir, const QString& folder, const ErrorSink& showError,
                      const LogSink& logLine = {});
    // Appends the scratch record as the next exchange.
    void AddExchange(const QString& folder);
    void SortExchanges();
    void ReadSensorMasks(const QDir& workDir, const LogSink& logLine = {});

    int ExchangeCount() const { return static_cast<int>(ExchangeTable.size()); }

    std::vector<TPasport> ExchangeTable;
    std::vector<quint32> SensorEnableMask; // bit n-1: sensor n in use
    std::vector<quint32> SensorSignalMask; // bit n-1: sensor n raises an alarm
    // False when the exchange's mask file is missing or was not read: both
    // masks are then 0.
    std::vector<bool> MaskFileRead;

  private:
    // One text per passport key: the scratch record TTmpPasport.
    std::array<QString, 39> m_tmpPasport;
};

} // namespace config
