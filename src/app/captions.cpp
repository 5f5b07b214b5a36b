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

QString IndicatorText(int line, const QString& caption, bool failed, const QString& port) {
    QString text = QStringLiteral("%1: %2").arg(line).arg(caption);
    if (failed && !port.isEmpty())
        text += QStringLiteral(" — ") + port;
    return text;
}

QString IndicatorName(int line, const QString& caption, bool failed, const QString& port) {
    QString name = QStringLiteral("Линия %1: %2").arg(line).arg(caption);
    if (failed && !port.isEmpty())
        name += QStringLiteral(", порт ") + port;
    return name;
}

QString LineChangeBalloon(alarms::LineChange change, int line, const QString& port) {
    switch (change) {
    case alarms::LineChange::LineLost:
        return QStringLiteral("Линия %1 потеряна (порт %2)").arg(line).arg(port);
    case alarms::LineChange::LineBack:
        return QStringLiteral("Линия %1 снова работает (порт %2)").arg(line).arg(port);
    case alarms::LineChange::ModemSilent:
        return QStringLiteral("Модем линии %1 не отвечает (порт %2)").arg(line).arg(port);
    case alarms::LineChange::ModemBack:
        return QStringLiteral("Модем линии %1 снова отвечает (порт %2)").arg(line).arg(port);
    }
    return QString();
}

QString TrayHint(bool paused, int failedLines) {
    if (paused)
        return QStringLiteral("ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО");
    if (failedLines > 0)
        return QStringLiteral("ЛОРК Сигнализация - линий с ошибкой: %1").arg(failedLines);
    return QStringLiteral("ЛОРК Сигнализация");
}

QString LineNoticePrefix(int line) {
    return QStringLiteral("Линия %1: ").arg(line);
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
