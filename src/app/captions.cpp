/*
 * Turns a value reported by the line, link or alarm code into a piece of text for the window, the
 * tray or a pop-up. The functions keep no state. All but IndicatorText, which only joins what it
 * is given, pass a Russian source text to translate() and then fill in numbers and names. The
 * lookup runs at each call, so the result follows the translators installed at that moment, and
 * without a matching entry the Russian text itself comes back. The Russian literals are therefore
 * lookup keys as well as wording: change one and its existing translation no longer matches.
 */
#include "app/captions.h"

#include <QCoreApplication>

// The window's words, in the context "app::Captions" of the translation.
namespace app {

QString ModeCaption(modem::LineMode mode) {
    // In Russian the screen shows the mode's own word, as the state line
    // does (modem::LineModeWord, which never changes); translated here.
    using modem::LineMode;
    // There is no default case, so a compiler that warns about switches can point out a mode added
    // to the enum but not given a caption here.
    switch (mode) {
    case LineMode::Unknown:
        return QCoreApplication::translate("app::Captions", "Состояние");
    case LineMode::Starting:
        return QCoreApplication::translate("app::Captions", "Запуск");
    case LineMode::Failed:
        return QCoreApplication::translate("app::Captions", "Ошибка");
    case LineMode::Paused:
        return QCoreApplication::translate("app::Captions", "Приостановлено");
    case LineMode::Recovering:
        return QCoreApplication::translate("app::Captions", "Восстановление");
    case LineMode::CallReceived:
        return QCoreApplication::translate("app::Captions", "Получен вызов");
    case LineMode::LinkBroken:
        return QCoreApplication::translate("app::Captions", "Разрыв связи");
    case LineMode::Resetting:
        return QCoreApplication::translate("app::Captions", "Сброс");
    case LineMode::Initialising:
        return QCoreApplication::translate("app::Captions", "Инициализация");
    case LineMode::Answering:
        return QCoreApplication::translate("app::Captions", "Ответ");
    case LineMode::LinkStarting:
        return QCoreApplication::translate("app::Captions", "Старт");
    case LineMode::HangingUp:
        return QCoreApplication::translate("app::Captions", "Выкл");
    case LineMode::LineOn:
        return QCoreApplication::translate("app::Captions", "Вкл");
    case LineMode::Waiting:
        return QCoreApplication::translate("app::Captions", "Ожидание сообщений");
    }
    // Reached only by a value without a case above; it shows the fixed, untranslated word instead
    // of an empty caption.
    return modem::LineModeWord(mode);
}

// Text and duration are chosen together: Connecting stays up to 300 seconds, the three trouble
// notices 10.
NoticeText Notice(exlink::LinkNotice notice) {
    switch (notice) {
    case exlink::LinkNotice::Connecting:
        return {QCoreApplication::translate("app::Captions", "Установление связи"), 300};
    case exlink::LinkNotice::CrcError:
        return {QCoreApplication::translate("app::Captions", "Ошибка CRC, подождите ..."), 10};
    case exlink::LinkNotice::SyncLost:
        return {QCoreApplication::translate("app::Captions", "Потеря синхронизации, подождите ..."),
                10};
    case exlink::LinkNotice::SessionBroken:
        return {QCoreApplication::translate("app::Captions", "Сеанс связи прерван"), 10};
    }
    // A value without a case gives an empty text and 0 seconds, so there is nothing to show.
    return {QString(), 0};
}

QString IndicatorText(int line, const QString& caption, bool failed, const QString& port) {
    // The caption goes in after the number, so a percent sequence inside it is not taken for a
    // placeholder.
    QString text = QStringLiteral("%1: %2").arg(line).arg(caption);
    if (failed && !port.isEmpty())
        text += QStringLiteral(" — ") + port;
    return text;
}

QString IndicatorName(int line, const QString& caption, bool failed, const QString& port) {
    // Same condition as in IndicatorText, so the spoken name mentions the port exactly when the
    // visible text does. Caption and port go in with one arg() call, which fills %2 and %3 in a
    // single pass: a "%3" inside the caption stays as it is.
    if (failed && !port.isEmpty())
        return QCoreApplication::translate("app::Captions", "Линия %1: %2, порт %3")
            .arg(line)
            .arg(caption, port);
    return QCoreApplication::translate("app::Captions", "Линия %1: %2").arg(line).arg(caption);
}

// The line number is filled in first and the port last, so the port's own characters are never
// searched for placeholders. A change without a case gives an empty string.
QString LineChangeBalloon(alarms::LineChange change, int line, const QString& port) {
    switch (change) {
    case alarms::LineChange::LineLost:
        return QCoreApplication::translate("app::Captions", "Линия %1 потеряна (порт %2)")
            .arg(line)
            .arg(port);
    case alarms::LineChange::LineBack:
        return QCoreApplication::translate("app::Captions", "Линия %1 снова работает (порт %2)")
            .arg(line)
            .arg(port);
    case alarms::LineChange::ModemSilent:
        return QCoreApplication::translate("app::Captions", "Модем линии %1 не отвечает (порт %2)")
            .arg(line)
            .arg(port);
    case alarms::LineChange::ModemBack:
        return QCoreApplication::translate("app::Captions",
                                           "Модем линии %1 снова отвечает (порт %2)")
            .arg(line)
            .arg(port);
    }
    return QString();
}

QString TrayHint(bool paused, int failedLines) {
    // Pause wins over failures: paused with 2 failed lines shows only the paused title, and the
    // count appears once the station runs again.
    if (paused)
        return QCoreApplication::translate("app::Captions", "ЛОРК Сигнализация - ПРИОСТАНОВЛЕНО");
    if (failedLines > 0)
        return QCoreApplication::translate("app::Captions",
                                           "ЛОРК Сигнализация - линий с ошибкой: %1")
            .arg(failedLines);
    return QCoreApplication::translate("app::Captions", "ЛОРК Сигнализация");
}

QString LineNoticePrefix(int line) {
    return QCoreApplication::translate("app::Captions", "Линия %1: ").arg(line);
}

// Both texts hold a line break, so the place that shows them needs room for two lines. A mismatch
// without a case gives an empty string.
QString MismatchText(exlink::PassportMismatch mismatch) {
    switch (mismatch) {
    case exlink::PassportMismatch::Serial:
        return QCoreApplication::translate("app::Captions",
                                           "Серийный номер БК ЗЛК не совпадает с указанным.\n"
                                           "Требуется исправление Паспорта.");
    case exlink::PassportMismatch::Modification:
        return QCoreApplication::translate(
            "app::Captions", "Реальный код модификации ЗЛК не совпадает с указанным.\n"
                             "Требуется исправление Паспорта.");
    }
    return QString();
}

} // namespace app
