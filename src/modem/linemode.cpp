/*
 * Turns a line mode into its fixed word with one stateless switch; the literals bypass Qt's
 * translation.
 */
#include "modem/linemode.h"

namespace modem {

QString LineModeWord(LineMode mode) {
    // With no default label, compilers that check enum switches can warn when a new mode has no
    // word here.
    switch (mode) {
    case LineMode::Unknown:
        return QStringLiteral("Состояние");
    case LineMode::Starting:
        return QStringLiteral("Запуск");
    case LineMode::Failed:
        return QStringLiteral("Ошибка");
    case LineMode::Paused:
        return QStringLiteral("Приостановлено");
    case LineMode::Recovering:
        return QStringLiteral("Восстановление");
    case LineMode::CallReceived:
        return QStringLiteral("Получен вызов");
    case LineMode::LinkBroken:
        return QStringLiteral("Разрыв связи");
    case LineMode::Resetting:
        return QStringLiteral("Сброс");
    case LineMode::Initialising:
        return QStringLiteral("Инициализация");
    case LineMode::Answering:
        return QStringLiteral("Ответ");
    // Differs from the word for Starting, so a trace tells link start from port opening.
    case LineMode::LinkStarting:
        return QStringLiteral("Старт");
    case LineMode::HangingUp:
        return QStringLiteral("Выкл");
    case LineMode::LineOn:
        return QStringLiteral("Вкл");
    case LineMode::Waiting:
        return QStringLiteral("Ожидание сообщений");
    }
    // Reached only by a value outside the enumerators, such as a cast 14; gives a null string.
    return QString();
}

} // namespace modem
