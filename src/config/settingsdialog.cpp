/*
 * Implements the dialog's decisions as functions on plain data, without touching any widget.
 * ModemEditRules supplies the rows that both the checks and the taking over walk through, so a
 * text is never copied without having been checked. ConfirmSettings is the one-line case of
 * ConfirmLines, which checks every choice, then changes the settings in memory, then saves;
 * TakePort must be called separately beforehand, as the confirm does not copy Port or Speed.
 */
#include "config/settingsdialog.h"

#include "config/checksettings.h"
#include "text/number.h"

#include <QCoreApplication>

#include <algorithm>

namespace config {
namespace {

constexpr const char* kContext = "config::SettingsDialog";

} // namespace

QString PortRefusedText() {
    return QCoreApplication::translate(kContext, kPortRefusedText);
}

std::span<const ModemEditRule> ModemEditRules() {
    // The shown strings are the table's first rows, the hidden ones following.
    const std::span<const ModemStringRec> all = ModemStrings();
    const auto shown = std::find_if(all.begin(), all.end(), [](const ModemStringRec& s) {
        return s.column == EditColumn::Hidden;
    });
    // Dial at index 12 is the first hidden row, so the first 12 rows are returned; with no hidden
    // row it would be the whole table.
    return all.first(std::size_t(shown - all.begin()));
}

std::optional<ConfigRefusal> CheckModemTexts(const ConfigChoice& choice) {
    for (const ModemEditRule& rule : ModemEditRules())
        if (choice.Text(rule.id).size() < rule.minLength)
            return ConfigRefusal{ModemStringMessage(rule), rule.control};
    return std::nullopt;
}

QStringList OfferedPorts(const QStringList& systemPorts, const QString& configured) {
    QStringList offered = systemPorts;
    if (!configured.isEmpty() && configured != QString::fromUtf8(kNoPort) &&
        !offered.contains(configured))
        offered.append(configured);
    return offered;
}

int SpeedItem(const QString& speed) {
    const qsizetype i = SpeedList().indexOf(speed);
    // indexOf gives -1 for an unknown text, which selects the last entry.
    return int(i >= 0 ? i : SpeedList().size() - 1);
}

int PictItem(const QString& pict) {
    // Two neighbouring values share an item: 18 and 19 both give 9, while 20 gives 10, which is
    // out of range and becomes -1.
    const qint32 item = text::ReadDecimal(pict).value_or(0) / 2; // rounds toward zero
    return item >= 0 && item < kPictItems ? item : -1;
}

void TakePort(TMainConfig& config, const ConfigChoice& choice) {
    config.Port = choice.Port;
    config.Speed = choice.Speed;
}

std::optional<ConfigRefusal> ConfirmSettings(TMainConfig& config, const SettingsStore& store,
                                             const ConfigChoice& choice) {
    // The array holds the address of the caller's object, so ConfirmLines changes config itself.
    TMainConfig* const lines[] = {&config};
    return ConfirmLines(lines, store, std::span<const ConfigChoice>(&choice, 1));
}

std::optional<ConfigRefusal> ConfirmLines(std::span<TMainConfig* const> lines,
                                          const SettingsStore& store,
                                          std::span<const ConfigChoice> choices) {
    // All choices are checked before anything is assigned, so a refusal for the second line leaves
    // the first line's strings untouched too.
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (std::optional<ConfigRefusal> refusal = CheckModemTexts(choices[i])) {
            refusal->line = int(i);
            return refusal;
        }

    for (std::size_t i = 0; i < choices.size() && i < lines.size(); ++i)
        for (const ModemEditRule& rule : ModemEditRules())
            lines[i]->*rule.field = choices[i].Text(rule.id);
    // Both spans must hold at least one element, because front() is called on each without a test.
    TMainConfig& first = *lines.front();
    // The inverse of PictItem: item 3 is stored as "6".
    first.Pict = QString::number(2 * choices.front().PictItem);
    std::vector<TMainConfig> others;
    for (TMainConfig* line : lines.subspan(1))
        others.push_back(*line);
    // SaveLines runs only after SaveSettings succeeds. It is also called with an empty list when
    // the file still has line groups. If either save fails, the settings in memory keep the new
    // values.
    bool saved = store.SaveSettings(first);
    // A site with one line keeps a file without line groups, as it always had.
    if (saved && (!others.empty() || !store.LoadLines(first).empty()))
        saved = store.SaveLines(others);
    if (!saved)
        //: A box: the settings file (its path) could not be written.
        return ConfigRefusal{
            QCoreApplication::translate("config::SettingsDialog", "Настройки не записаны в файл %1")
                .arg(store.Path()),
            ConfigControl::OKBitBtn};
    return std::nullopt;
}

} // namespace config
