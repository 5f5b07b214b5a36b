#include "app/captions.h"

namespace app {

QString ModeCaption(modem::LineMode mode) {
    // The screen shows the mode's own word, as the state line does.
    return modem::LineModeWord(mode);
}

NoticeText Notice(exlink::LinkNotice notice) {
    switch (notice) {
    case exlink::LinkNotice::Connecting:
        return {QStringLiteral("Установление связи"), 300};
    case exlink::LinkNotice::CrcError:
        return {QStringLiteral("Ошибка CRC, подождите ..."), 10};
    case exlink::LinkNotice::SyncLost:
        return {QStringLiteral("Потеря синхронизации, подождите ..."), 10};
    case exlink::LinkNotice::SessionBroken:
        return {QStringLiteral("Сеанс связи прерван"), 10};
    }
    return {QString(), 0};
}

QString MismatchText(exlink::PassportMismatch mismatch) {
    switch (mismatch) {
    case exlink::PassportMismatch::Serial:
        return QStringLiteral("Серийный номер БК ЗЛК не совпадает с указанным.\r"
                              "Требуется исправление Паспорта.");
    case exlink::PassportMismatch::Modification:
        return QStringLiteral("Реальный код модификации ЗЛК не совпадает с указанным.\r"
                              "Требуется исправление Паспорта.");
    }
    return QString();
}

} // namespace app
