// The settings store and the start-up check fed arbitrary settings files.
// Loading the same file twice gives the same texts; every text loaded, saved
// by the store and loaded again reads back exactly (the store's promise for
// what it writes); the start-up check passes only with texts it accepts, and
// changes no text but the port's name and a refused header count.
//
// The check opens the port the file names. So that no input opens a device
// of this machine, a file naming another port than "нет" or the simulated one
// is checked as the store saves it with the simulated port in its place.
#include "fuzzsupport.h"

#include "config/checksettings.h"
#include "config/mainconfig.h"
#include "config/modemstrings.h"
#include "serial/serialport.h"
#include "text/number.h"

#include <QDir>
#include <QFile>

using fuzzsupport::Require;

namespace {

bool SameTexts(const config::TMainConfig& a, const config::TMainConfig& b) {
    for (const auto table : {config::MainTable(), config::ModemTable()})
        for (const config::ConfigRec& row : table)
            if (row.Field(a) != row.Field(b))
                return false;
    return true;
}

bool HarmlessPort(const QString& port) {
    return port == QString::fromUtf8(config::kNoPort) || port.contains(u'<') || port.contains(u'>');
}

bool InRange(const QString& text, int low, int high) {
    const std::optional<qint32> n = text::ReadDecimal(text);
    return n && *n >= low && *n <= high;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString dir = fuzzsupport::ScratchDir() + QStringLiteral("/settings");
    const QString typed = dir + QStringLiteral("/typed.conf");
    const QString saved = dir + QStringLiteral("/saved.conf");
    fuzzsupport::WriteFile(typed, fuzzsupport::Bytes(data, size));
    QFile::remove(saved);

    config::TMainConfig loaded, again;
    config::SettingsStore(typed).LoadSettings(loaded);
    config::SettingsStore(typed).LoadSettings(again);
    Require(SameTexts(loaded, again), "one file loaded twice gives other texts");

    Require(config::SettingsStore(saved).SaveSettings(loaded), "the settings were not saved");
    config::TMainConfig back;
    config::SettingsStore(saved).LoadSettings(back);
    Require(SameTexts(loaded, back), "a text saved by the store reads back otherwise");

    config::TMainConfig expected = loaded;
    expected.Port = config::NormalisePort(loaded.Port);
    QString checked = typed;
    if (!HarmlessPort(expected.Port)) {
        config::TMainConfig simulated = loaded;
        simulated.Port = expected.Port = QStringLiteral("<");
        QFile::remove(saved);
        Require(config::SettingsStore(saved).SaveSettings(simulated),
                "the settings were not saved");
        checked = saved;
    }

    const QDir work(dir + QStringLiteral("/work"));
    QDir().mkpath(work.path());
    config::TMainConfig result;
    const bool ok = config::CheckSettings(result, config::SettingsStore(checked), work);
    for (const char* name : config::kWorkingDirs)
        Require(work.exists(QString::fromUtf8(name)), "a working folder was not made");
    Require(InRange(result.Headers, 100, 200), "a header count outside 100..200 kept");
    if (InRange(expected.Headers, 100, 200))
        Require(SameTexts(result, expected), "the check changed a text it accepts");
    else
        Require(!ok, "the check passed a header count outside 100..200");
    if (ok) {
        Require(InRange(result.ConnectionMode, 0, 2) && InRange(result.AutoClock, 0, 2),
                "the check passed a mode outside 0..2");
        for (const config::ModemStringRec* s :
             config::ModemStringsBy(&config::ModemStringRec::requiredAt))
            Require(!(result.*s->field).isEmpty(), "the check passed an empty modem text");
        Require(!result.Editor.isEmpty(), "the check passed an empty editor");
    }
    return 0;
}
