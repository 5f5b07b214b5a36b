/*
 * Shares out modem lines among the calls of the simulated units and turns control lines into
 * calls, faults and hang-ups. A call enters through Control() or the auto-call timer and either
 * goes straight onto an idle line or joins m_waiting. Signals from the lines then drive the rest:
 * an acknowledgement settles a unit's part in a power cut, and a freed line lets the unit call
 * again if it still owes one, before the waiting calls are dispatched. m_callers records where
 * each unit stands and has to agree with m_waiting and the lines, so a unit must be Free before it
 * is placed.
 */
#include "simulator.h"

#include "eventlog.h"

#include <algorithm>

namespace zlksim {

// m_callers is sized from m_options, not from the moved-from parameter; this relies on m_options
// being declared first in the class.
Simulator::Simulator(Options options, const std::vector<PtyLine*>& lines)
    : m_options(std::move(options)), m_callers(m_options.units.size()) {
    // Seeding comes before the lines are built because they are handed m_random too. Without a
    // seed option the generator keeps its random_device start.
    if (m_options.seed)
        m_random.seed(*m_options.seed);
    for (size_t i = 0; i < lines.size(); ++i) {
        auto line = std::make_unique<ModemLine>(
            m_options, *lines[i],
            LineTag(static_cast<qsizetype>(i + 1), static_cast<qsizetype>(lines.size())), m_random);
        connect(line.get(), &ModemLine::InitAnswered, this, &Simulator::StartAutoCalls);
        connect(line.get(), &ModemLine::Cleared, this, &Simulator::OnCallCleared);
        connect(line.get(), &ModemLine::Acknowledged, this, &Simulator::OnAcknowledged);
        connect(line.get(), &ModemLine::Free, this, &Simulator::OnLineFree);
        m_lines.push_back(std::move(line));
    }
    // One firing gives at most one call; AutoCall() never rearms the timer itself, OnCallCleared()
    // does.
    m_autoCallTimer.setSingleShot(true);
    connect(&m_autoCallTimer, &QTimer::timeout, this, &Simulator::AutoCall);
}

void Simulator::Place(int unitIndex, bool powerCutCall) {
    Caller& caller = m_callers[static_cast<size_t>(unitIndex)];
    caller.powerCutCall = powerCutCall;
    // An idle line is taken directly only when nobody waits; otherwise the new call would overtake
    // older ones.
    if (ModemLine* line = m_waiting.empty() ? FirstIdleLine() : nullptr) {
        PlaceOn(*line, unitIndex);
        return;
    }
    caller.where = Where::Waiting;
    m_waiting.push_back(unitIndex);
    const Unit& unit = m_options.units[static_cast<size_t>(unitIndex)];
    Emit(QStringLiteral("waiting %1 serial=%2 word=%3")
             .arg(unitIndex + 1)
             .arg(unit.serial)
             .arg(Hex32(unit.sensorWord)));
}

void Simulator::PlaceOn(ModemLine& line, int unitIndex) {
    // Set before PlaceCall(), so a slot run from inside it would already find the unit on a line.
    m_callers[static_cast<size_t>(unitIndex)].where = Where::OnLine;
    line.PlaceCall(unitIndex);
}

// Relies on a line no longer being idle once PlaceCall() returns; otherwise the next waiting unit
// would be put on the same line.
void Simulator::Dispatch() {
    while (!m_waiting.empty()) {
        ModemLine* line = FirstIdleLine();
        if (!line)
            return;
        const int unitIndex = m_waiting.front();
        m_waiting.pop_front();
        PlaceOn(*line, unitIndex);
    }
}

// The pointer is borrowed: m_lines owns the lines and is filled only in the constructor, so it
// stays valid as long as the simulator.
ModemLine* Simulator::FirstIdleLine() const {
    for (const auto& line : m_lines) {
        if (line->IsIdle())
            return line.get();
    }
    return nullptr;
}

void Simulator::OnAcknowledged(int unitIndex) {
    Caller& caller = m_callers[static_cast<size_t>(unitIndex)];
    // An 'S' for a call placed before the power cut does not count, as powerCutCall is false for
    // it. Clearing powerCutOwed below keeps a repeated 'S' from lowering the count twice.
    if (!caller.powerCutOwed || !caller.powerCutCall)
        return;
    caller.powerCutOwed = false;
    if (--m_powerCutLeft == 0)
        Emit(QStringLiteral("all-acknowledged %1").arg(m_powerCutUnits));
}

void Simulator::OnLineFree(int unitIndex) {
    // A negative index means no unit has to be released; the line is still offered to the waiting
    // calls below.
    if (unitIndex >= 0) {
        Caller& caller = m_callers[static_cast<size_t>(unitIndex)];
        caller.where = Where::Free;
        caller.powerCutCall = false;
        // Its power-cut call failed, or the call that ended came before the
        // power cut: the unit calls (again).
        if (caller.powerCutOwed) {
            // Place() comes before Dispatch(), yet the queue keeps its order: if unit 2 fails
            // while unit 5 waits, unit 2 is queued behind 5, and Dispatch() gives 5 the line.
            TakePowerCutWord(unitIndex);
            Place(unitIndex, true);
        }
    }
    Dispatch();
}

void Simulator::TakePowerCutWord(int unitIndex) {
    if (m_powerCutWord)
        m_options.units[static_cast<size_t>(unitIndex)].sensorWord = *m_powerCutWord;
}

void Simulator::StartAutoCalls() {
    // InitAnswered can come from several lines and more than once; the flag lets only the first
    // one arm the timer.
    if (!AutoCalling() || m_autoCallsStarted)
        return;
    m_autoCallsStarted = true;
    ScheduleAutoCall(m_options.autoCallFirst);
}

void Simulator::OnCallCleared() {
    // A countdown already running is left alone, so calls that end meanwhile do not push the next
    // auto-call back.
    if (m_autoCallsStarted && !m_autoCallTimer.isActive())
        ScheduleAutoCall(NextAutoCallDelay());
}

void Simulator::ScheduleAutoCall(std::chrono::seconds delay) {
    m_autoCallTimer.start(delay);
    Emit(QStringLiteral("auto-call in %1 s").arg(delay.count()));
}

std::chrono::seconds Simulator::NextAutoCallDelay() {
    // The +1 makes the maximum reachable: with 20 and 60 the span is 41, the remainder 0 to 40 and
    // the delay 20 to 60 s. The maximum must not be below the minimum, as a span of 0 cannot
    // divide.
    const auto span =
        static_cast<quint32>(m_options.autoCallMax.count() - m_options.autoCallMin.count() + 1);
    return m_options.autoCallMin + std::chrono::seconds(m_random() % span);
}

void Simulator::AutoCall() {
    // Other calls hold every line, or wait for one: the end of a call arms
    // the next.
    ModemLine* line = m_waiting.empty() ? FirstIdleLine() : nullptr;
    if (!line)
        return;
    std::vector<int> free;
    for (size_t i = 0; i < m_callers.size(); ++i) {
        if (m_callers[i].where == Where::Free)
            free.push_back(static_cast<int>(i));
    }
    // Nobody waits at this point, so units that are not free are on lines, and the end of such a
    // call arms the timer again.
    if (free.empty())
        return;
    const int unitIndex = free[m_random() % free.size()];
    Unit& unit = m_options.units[static_cast<size_t>(unitIndex)];
    const quint32 word = NextSensorWord(unit);
    // The remainder runs from 0 to 99, so 0 percent never adds a fault, 100 always does, and 25
    // does for 0 to 24.
    if (static_cast<int>(m_random() % 100) < m_options.autoFaultPercent) {
        // Faults the station gets through within the call.
        static constexpr Fault kLineFaults[] = {Fault::Noise, Fault::LineNoise, Fault::BadFrames,
                                                Fault::ErrorReply};
        line->AddFault(kLineFaults[m_random() % std::size(kLineFaults)], true);
    }
    unit.sensorWord = word;
    m_callers[static_cast<size_t>(unitIndex)].powerCutCall = false;
    PlaceOn(*line, unitIndex);
}

// Example: from low half 0x0005, flipping bit 0 gives now = 0x0004 and the result 0x00050004, so
// the sensor that went off still shows in the upper half. changingSensors needs at least one bit
// set, since pick() divides by the number of candidates.
quint32 Simulator::NextSensorWord(const Unit& unit) {
    std::vector<int> changing;
    for (int k = 0; k < 16; ++k) {
        if ((unit.changingSensors >> k) & 1u)
            changing.push_back(k);
    }
    const auto pick = [&] { return 1u << changing[m_random() % changing.size()]; };
    const quint32 before = unit.sensorWord & 0xFFFF;
    quint32 now = before;
    const int flips = 1 + static_cast<int>(m_random() % 3);
    // Draws may repeat a sensor. Two equal flips cancel out, while three always leave at least one
    // bit changed.
    for (int i = 0; i < flips; ++i)
        now ^= pick();
    if (now == before) // two flips of one sensor: it still changes
        now ^= pick();
    return ((before | now) << 16) | now;
}

void Simulator::Control(const QString& line) {
    // simplified() trims the ends and collapses inner white space, so the split yields no empty
    // words and words[0] exists.
    const QString text = line.simplified();
    if (text.isEmpty() || text.startsWith(u'#'))
        return;
    QStringList words = text.split(u' ');
    const QString verb = words[0].toLower();
    if (verb != u"call" && verb != u"fault" && verb != u"hangup" && verb != u"quit") {
        Emit(QStringLiteral("error unknown control line \"%1\"").arg(text));
        return;
    }
    // line=K: the one line a fault or a hang-up is for.
    int lineNumber = 0;
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!words[i].startsWith(u"line=", Qt::CaseInsensitive))
            continue;
        const auto n = ParseNumber(QStringView(words[i]).sliced(5), m_lines.size());
        if (!n || *n == 0 || lineNumber != 0) {
            Emit(QStringLiteral("error line=K names one line, K from 1 to %1").arg(m_lines.size()));
            return;
        }
        lineNumber = static_cast<int>(*n);
        // Removing the word lets the handlers count positions as if it had not been typed: "fault
        // line=2 none" becomes "fault none". Stepping i back makes the loop look at the word that
        // moved into this place.
        words.removeAt(i--);
    }
    ModemLine* target =
        lineNumber > 0 ? m_lines[static_cast<size_t>(lineNumber - 1)].get() : nullptr;
    if (target && verb != u"fault" && verb != u"hangup") {
        Emit(QStringLiteral("error line=K goes with fault and hangup only"));
        return;
    }
    if (verb == u"call") {
        ControlCall(words);
    } else if (verb == u"fault") {
        ControlFault(words, target);
    } else if (verb == u"hangup" && words.size() == 1) {
        ControlHangup(target, lineNumber);
    } else if (verb == u"quit" && words.size() == 1) {
        Emit(QStringLiteral("quit"));
        Q_EMIT QuitRequested();
    } else {
        Emit(QStringLiteral("error unknown control line \"%1\"").arg(text));
    }
}

namespace {

// The WORD of a call line (words[2]), when there is one; false after an
// error line.
bool CallWord(const QStringList& words, std::optional<quint32>& word) {
    // A missing word counts as success and leaves `word` empty, so the unit keeps the sensor word
    // it has.
    if (words.size() < 3)
        return true;
    const auto parsed = ParseNumber(words[2], 0xFFFFFFFFu);
    if (!parsed) {
        Emit(QStringLiteral("error the sensor word must be a 32-bit number"));
        return false;
    }
    word = static_cast<quint32>(*parsed);
    return true;
}

} // namespace

void Simulator::ControlCall(const QStringList& words) {
    if (words.size() >= 2 && words[1].compare(u"all", Qt::CaseInsensitive) == 0) {
        ControlPowerCut(words);
        return;
    }
    const auto unitNumber =
        words.size() >= 2 ? ParseNumber(words[1], m_options.units.size()) : std::nullopt;
    if (words.size() > 3 || !unitNumber || *unitNumber == 0) {
        Emit(QStringLiteral("error usage: call N [WORD], N from 1 to %1")
                 .arg(m_options.units.size()));
        return;
    }
    std::optional<quint32> word;
    // The word is only parsed here and stored after the remaining checks, so a refused call leaves
    // the unit unchanged.
    if (!CallWord(words, word))
        return;
    const int unitIndex = static_cast<int>(*unitNumber) - 1;
    if (m_lines.size() == 1 && !m_lines.front()->IsIdle()) {
        Emit(QStringLiteral("error a call is in progress"));
        return;
    }
    if (m_callers[static_cast<size_t>(unitIndex)].where != Where::Free) {
        Emit(QStringLiteral("error unit %1 is in a call already").arg(*unitNumber));
        return;
    }
    if (word)
        m_options.units[static_cast<size_t>(unitIndex)].sensorWord = *word;
    Place(unitIndex, false);
}

void Simulator::ControlPowerCut(const QStringList& words) {
    if (words.size() > 3) {
        Emit(QStringLiteral("error usage: call all [WORD]"));
        return;
    }
    std::optional<quint32> word;
    if (!CallWord(words, word))
        return;
    if (m_powerCutLeft > 0) {
        Emit(QStringLiteral("error a power cut is under way: %1 of %2 units without their S")
                 .arg(m_powerCutLeft)
                 .arg(m_powerCutUnits));
        return;
    }
    // Assigned even when empty, so a word from an earlier power cut is not used again.
    m_powerCutWord = word;
    // The full count stands before the first call is placed, so an acknowledgement is always
    // subtracted from the complete total.
    m_powerCutUnits = m_powerCutLeft = static_cast<int>(m_callers.size());
    Emit(QStringLiteral("power-cut %1").arg(m_powerCutUnits));
    for (size_t i = 0; i < m_callers.size(); ++i) {
        Caller& caller = m_callers[i];
        const int unitIndex = static_cast<int>(i);
        caller.powerCutOwed = true;
        switch (caller.where) {
        case Where::Free:
            TakePowerCutWord(unitIndex);
            Place(unitIndex, true);
            break;
        case Where::Waiting: // the call it waits with becomes its power-cut call
            TakePowerCutWord(unitIndex);
            caller.powerCutCall = true;
            break;
        // The sensor word is left alone during the running call; OnLineFree() sees powerCutOwed,
        // applies the power cut's word and places the new call.
        case Where::OnLine: // it calls again once this call is over
            break;
        }
    }
}

void Simulator::ControlFault(const QStringList& words, ModemLine* line) {
    const bool none = words.size() == 2 && words[1].compare(u"none", Qt::CaseInsensitive) == 0;
    const auto fault = words.size() >= 2 ? FaultByName(words[1]) : std::nullopt;
    const bool callOnly = words.size() == 3 && words[2].compare(u"call", Qt::CaseInsensitive) == 0;
    // Past this check either `none` is true or `fault` holds a value, which makes the dereference
    // below valid.
    if (!none && (!fault || words.size() > 3 || (words.size() == 3 && !callOnly))) {
        Emit(QStringLiteral("error usage: fault NAME [call] | fault none; NAME: %1")
                 .arg(FaultNames()));
        return;
    }
    for (const auto& each : m_lines) {
        if (line && each.get() != line)
            continue;
        if (none)
            each->ClearFaults();
        else
            each->AddFault(*fault, callOnly);
    }
}

// Hanging up does not release a unit from a power cut: if it still owes its 'S', OnLineFree()
// places its call again.
void Simulator::ControlHangup(ModemLine* line, int number) {
    if (line) {
        if (!line->Hangup())
            Emit(QStringLiteral("error no call to hang up on line %1").arg(number));
        return;
    }
    // The calls under way now: a waiting call that takes a line freed here
    // keeps ringing.
    std::vector<ModemLine*> busy;
    for (const auto& each : m_lines) {
        if (!each->IsIdle())
            busy.push_back(each.get());
    }
    if (busy.empty()) {
        Emit(QStringLiteral("error no call to hang up"));
        return;
    }
    for (ModemLine* each : busy)
        each->Hangup();
}

} // namespace zlksim
