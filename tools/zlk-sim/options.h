#pragma once
// The command line of zlk-sim, and its help text.

#include "faults.h"
#include "unit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace zlksim {

using namespace std::chrono_literals;

// The lines of one hunt group: the most --link options.
inline constexpr int kMaxLines = 8;

struct Options {
    // --link, once per line: symbolic links to the far ends of the lines;
    // empty for one line without a link.
    QStringList linkPaths;
    QString controlPath; // --control: file of control lines, read as it grows

    QByteArray okText = "OK";
    QByteArray errorText = "ERROR";
    QByteArray ringText = "RING";
    QByteArray connectText = "CONNECT 19200";
    QByteArray noCarrierText = "NO CARRIER";
    QByteArray resetCommand = "ATZ";
    QByteArray initCommand = "AT&F";
    QByteArray answerCommand = "ATA";

    std::chrono::milliseconds connectDelay = 1000ms;
    std::chrono::milliseconds ringInterval = 2000ms;
    int ringCount = 10;
    std::chrono::milliseconds silenceTimeout = 30000ms; // 0: never

    std::vector<Unit> units;
    std::vector<Fault> faults; // --fault, lasting until cleared
    // --call: the control line "call N" or "call all" run at start (N or
    // "all"); empty for none.
    QString callAtStart;
    // --auto-call MIN:MAX: unattended calls from random units, one every MIN
    // to MAX seconds (drawn anew each time, counted from the end of the call
    // before); off while autoCallMax is 0. The first comes autoCallFirst
    // after the station's first init command (--auto-first).
    std::chrono::seconds autoCallMin{0};
    std::chrono::seconds autoCallMax{0};
    std::chrono::seconds autoCallFirst{5};
    int autoFaultPercent = 0; // --auto-fault: the share of them with a line fault
    // --seed: the noise faults draw the same bytes in every run with the same
    // seed; without it, other bytes every run.
    std::optional<quint32> seed;
};

enum class ParseOutcome { Run, Help, Error };

// Reads `arguments` (without the program name) into `options`; on Error,
// `error` says why.
ParseOutcome ParseOptions(const QStringList& arguments, Options& options, QString& error);

QString HelpText();

} // namespace zlksim
