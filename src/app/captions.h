#pragma once
// The window's words for what the lines and the link report as facts: a
// line's mode, how a call is going (the status pop-up), a unit that does not
// match its passport (the error box). The event log, the state line and the
// notifications keep their own fixed texts elsewhere; these are the screen's.

#include "alarms/event.h"
#include "exlink/exchangelink.h"
#include "modem/linemode.h"

#include <QString>

namespace app {

// The caption of a line's mode ("Ожидание сообщений").
QString ModeCaption(modem::LineMode mode);

// The status pop-up of a notice and how many seconds it stays.
struct NoticeText {
    QString text;
    int seconds;
};
NoticeText Notice(exlink::LinkNotice notice);

// A line's indicator with several lines: "2: Ожидание сообщений", a failed
// one with its port, "3: Ошибка — /dev/ttyUSB2"; and the name a screen
// reader says, "Линия 3: Ошибка, порт /dev/ttyUSB2".
QString IndicatorText(int line, const QString& caption, bool failed, const QString& port);
QString IndicatorName(int line, const QString& caption, bool failed, const QString& port);

// The tray balloon of a line that fails or comes back.
QString LineChangeBalloon(alarms::LineChange change, int line, const QString& port);
// The tray hint: the station's title, paused, or how many lines have failed.
QString TrayHint(bool paused, int failedLines);

// Put before a status pop-up's text on a station with several lines.
QString LineNoticePrefix(int line);

// The error box's text for a unit that does not match its passport.
QString MismatchText(exlink::PassportMismatch mismatch);

} // namespace app
