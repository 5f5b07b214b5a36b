#pragma once
// The window's words for what the lines and the link report as facts: a
// line's mode, how a call is going (the status pop-up), a unit that does not
// match its passport (the error box). The event log, the state line and the
// notifications keep their own fixed texts elsewhere; these are the screen's.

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

// The error box's text for a unit that does not match its passport.
QString MismatchText(exlink::PassportMismatch mismatch);

} // namespace app
