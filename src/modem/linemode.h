#pragma once
// What a line is doing, as its modem dialogue and its control report it: a
// fact, not a caption. The window makes its caption from it where it shows
// it; the state line (--state) and the trace of the line's states write the
// mode's fixed word, which never changes with the screen's language.

#include <QString>

namespace modem {

enum class LineMode {
    Unknown,      // nothing reported yet
    Starting,     // the port being opened
    Failed,       // the port lost or the modem silent
    Paused,       // reception stopped for the settings dialog
    Recovering,   // the port being opened again after a loss
    CallReceived, // a ring while resting
    LinkBroken,   // the modem's carrier lost during a call
    Resetting,    // the modem's reset sent
    Initialising, // the modem's initialisation string sent
    Answering,    // the call being answered
    LinkStarting, // connected: the exchange link takes the line
    HangingUp,    // DTR dropped
    LineOn,       // DTR raised again
    Waiting,      // resting, ready for a call
};

// The mode's fixed word: "Ожидание сообщений" for Waiting.
QString LineModeWord(LineMode mode);

} // namespace modem
