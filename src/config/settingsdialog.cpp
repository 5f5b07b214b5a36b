#include "config/settingsdialog.h"

#include "config/checksettings.h"
#include "text/number.h"

namespace config {
namespace {

using Ch = ConfigChoice;
using C = TMainConfig;
using K = ConfigControl;

const ModemEditRule kModemEdits[] = {
    {K::InitEdit, &Ch::Init, &C::Init, 3, "Не задана команда инициализации модема"},
    {K::ResetEdit, &Ch::Reset, &C::Reset, 1, "Не задана команда сброса модема"},
    {K::AnswerEdit, &Ch::Answer, &C::Answer, 1, "Не задана команда ответа на вызов"},
    {K::ConnectEdit, &Ch::Connect, &C::Connect, 1, "Не задано сообщение модема \"Соединение\""},
    {K::OKEdit, &Ch::OK, &C::OK, 1, "Не задано сообщение модема \"OK\""},
    {K::ErrorEdit, &Ch::Error, &C::Error, 1, "Не задано сообщение модема \"Ошибка\""},
    {K::BusyEdit, &Ch::Busy, &C::Busy, 1, "Не задано сообщение модема \"Занято\""},
    {K::NoDialtoneEdit, &Ch::NoDialtone, &C::NoDialtone, 1,
     "Не задано сообщение модема \"Нет сигнала АТС\""},
    {K::NoCarrierEdit, &Ch::NoCarrier, &C::NoCarrier, 1,
     "Не задано сообщение модема \"Нет несущей\""},
    {K::NoAnswerEdit, &Ch::NoAnswer, &C::NoAnswer, 1, "Не задано сообщение модема \"Нет ответа\""},
    {K::DelayEdit, &Ch::Delay, &C::Delay, 1, "Не задано сообщение модема \"Вызов задержан\""},
    {K::RingEdit, &Ch::Ring, &C::Ring, 1, "Не задано сообщение модема \"Звонок\""},
};

} // namespace

std::span<const ModemEditRule> ModemEditRules() {
    return kModemEdits;
}

std::optional<ConfigRefusal> CheckModemTexts(const ConfigChoice& choice) {
    for (const ModemEditRule& rule : kModemEdits)
        if ((choice.*rule.text).size() < rule.minLength)
            return ConfigRefusal{QString::fromUtf8(rule.message), rule.control};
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
    return int(i >= 0 ? i : SpeedList().size() - 1);
}

int PictItem(const QString& pict) {
    const qint32 item = text::ReadDecimal(pict).value_or(0) / 2; // rounds toward zero
    return item >= 0 && item < kPictItems ? item : -1;
}

void TakePort(TMainConfig& config, const ConfigChoice& choice) {
    config.Port = choice.Port;
    config.Speed = choice.Speed;
}

std::optional<ConfigRefusal> ConfirmSettings(TMainConfig& config, const SettingsStore& store,
                                             const ConfigChoice& choice) {
    if (std::optional<ConfigRefusal> refusal = CheckModemTexts(choice))
        return refusal;

    for (const ModemEditRule& rule : kModemEdits)
        config.*rule.field = choice.*rule.text;
    config.Pict = QString::number(2 * choice.PictItem);
    if (!store.SaveSettings(config))
        return ConfigRefusal{QStringLiteral("Настройки не записаны в файл ") + store.Path(),
                             ConfigControl::OKBitBtn};
    return std::nullopt;
}

} // namespace config
